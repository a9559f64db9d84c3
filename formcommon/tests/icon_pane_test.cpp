// Tests of the icon pane's geometry (pure, in twips) and of the widget's
// names and captions, and the pane under real mouse moves and clicks, offscreen.
#include "zep/form/icon_pane.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include <memory>

#include <vector>

#include "offscreen_app.h"
#include "temp_root.h"
#include "zep/form/form_program.h"

namespace {

namespace form = zep::form;

// Collects the tops of the cells marked visible, in cell order, so that one comparison checks both
// which cells show and where they lie. The values are counted by visible cell, not by cell number:
// after scrolling, the front one is the top of the first cell still shown.
std::vector<int> visible_tops(const form::IconPaneGeometry& g) {
  std::vector<int> tops;
  for (std::size_t k = 0; k < g.tops.size(); ++k)
    if (g.visible[k]) tops.push_back(g.tops[k]);
  return tops;
}

// The seven cells lie 1060 twips apart from 80 on, so cell k starts at 80 + k * 1060 and cell 6 at
// 6440. A height of 9000 leaves room below its end at 7500, so the resize needs no scroll button
// and leaves the cells where they started.
TEST(IconPaneGeometry, AHighWindowShowsNoScrollButtonsAndKeepsStartPlaces) {
  auto g = form::IconPaneGeometry::at_start(7, 980, 1060);
  g.resize(9000);
  EXPECT_FALSE(g.up_visible);
  EXPECT_FALSE(g.down_visible);
  EXPECT_EQ(visible_tops(g), (std::vector<int>{80, 1140, 2200, 3260, 4320, 5380, 6440}));
  EXPECT_EQ(g.cell_width(), 820);
  EXPECT_EQ(g.caption_width(), 825);
  EXPECT_EQ(g.inner_left(), 120);
  EXPECT_EQ(g.scroll_button_left(), 640);
}

TEST(IconPaneGeometry, TheDownButtonShowsWhenTheLastCellReachesIt) {
  // Cell 6 ends at 7500; shown when the pane height - 295 < 7300.
  for (const auto& [height, shown] : {std::pair{7594, true}, std::pair{7595, false}}) {
    // The two heights stand on either side of the limit: 7594 - 295 = 7299 is below 7300 and shows
    // the button, 7595 - 295 = 7300 is not and hides it. So the last cell may run up to 200 twips
    // past that line before the button comes.
    auto g = form::IconPaneGeometry::at_start(7, 980, 1060);
    g.resize(height);
    EXPECT_EQ(g.down_visible, shown) << height;
  }
}

// The first cell shown gets a fixed top and the others follow 1060 apart. That top is 450 while
// the up button shows and 200 once scrolling has come back to cell 0, which does not return to its
// start place of 80.
TEST(IconPaneGeometry, ScrollingMovesOneCellAndStopsAtTheLast) {
  auto g = form::IconPaneGeometry::at_start(7, 980, 1060);
  g.resize(4000);
  g.scroll_down();
  EXPECT_EQ(g.first_icon, 1);
  EXPECT_TRUE(g.up_visible);
  EXPECT_FALSE(g.visible[0]);
  EXPECT_EQ(g.tops[1], 450);
  EXPECT_EQ(g.tops[6], 450 + 5 * 1060);
  g.scroll_up();
  EXPECT_EQ(g.first_icon, 0);
  EXPECT_FALSE(g.up_visible);
  EXPECT_EQ(visible_tops(g).front(), 200);
  // Six steps from cell 0 reach cell 6, the last. It alone is left, from 450 to 1510, well within
  // the height of 4000, so the down button goes too.
  for (int i = 0; i < 6; ++i) g.scroll_down();
  EXPECT_EQ(g.first_icon, 6);
  EXPECT_EQ(visible_tops(g), std::vector<int>{450});
  EXPECT_FALSE(g.down_visible);
}

// Enlarging a scrolled pane scrolls it back as far as the new height allows, so that no cell stays
// hidden above while there is room for it below. Making it lower leaves first_icon alone.
TEST(IconPaneGeometry, FittingAfterAResize) {
  // Scrolled by one, then enlarged so that all cells fit: back to the top.
  auto g = form::IconPaneGeometry::at_start(7, 980, 1060);
  g.resize(4000);
  g.scroll_down();
  // The height is 7420 + 260 + 295 = 7975.
  g.resize(7 * 1060 + 260 + 295);
  EXPECT_EQ(g.first_icon, 0);
  EXPECT_FALSE(g.up_visible);
  EXPECT_EQ(visible_tops(g).size(), 7u);
  EXPECT_EQ(visible_tops(g).front(), 200);

  // Scrolled to 4, enlarged so that five cells fit: first icon 2, from 450.
  g = form::IconPaneGeometry::at_start(7, 980, 1060);
  g.resize(3000);
  for (int i = 0; i < 4; ++i) g.scroll_down();
  // The height is 5856. Cells 2 to 6 take 5 * 1060 = 5300 of it, so the pane goes back two cells
  // from cell 4, and cell 2 gets the top of a scrolled pane.
  g.resize(5 * 1060 + 260 + 295 + 1);
  EXPECT_EQ(g.first_icon, 2);
  EXPECT_EQ(g.tops[2], 450);
  // Made lower instead: the position stays.
  g.resize(2500);
  EXPECT_EQ(g.first_icon, 2);
}

// The folder, the program and both settings files must be in place before the pane is made, as its
// width and captions are checked straight after construction. Only IconCommand5 is given, so
// caption 0 shows LOSS, the text for an entry that is not there.
TEST(IconPaneWidget, CellsCarryTheirNamesAndCaptions) {
  zep::testing::TempRoot root;
  form::set_program_folder(root / "bin");
  form::set_form_program(form::FormProgram::send_program());
  root.write("bin/Language.ini", "[NorbelLabelName]\nIconCommand5=Journal\n");
  root.write("bin/Norbel.cfg", "[Pellmark]\nIconAreaWidth=1100\n");
  form::IconPane pane(form::IconPaneSpec::send_panel());
  EXPECT_EQ(pane.geometry_twips().pane_width, 1100);
  // Cell 3 (the journal) holds caption 5.
  auto* caption = pane.findChild<QPlainTextEdit*>("Text4(5)");
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->parentWidget()->objectName(), "Frame6(3)");
  EXPECT_EQ(caption->toPlainText(), "Journal");
  EXPECT_EQ(pane.findChild<QPlainTextEdit*>("Text4(0)")->toPlainText(), "LOSS");
  int clicked = -1;
  QObject::connect(&pane, &form::IconPane::commandClicked, [&](int cell) { clicked = cell; });
  pane.findChild<QPushButton*>("Command1(4)")->click();
  EXPECT_EQ(clicked, 4);
  // Folder and program outlive the pane, so they are put back for the tests that follow.
  form::set_program_folder({});
  form::set_form_program(form::FormProgram::journal());
}

TEST(IconPaneWidget, AMoveOverAnImageRaisesItsButtonUntilTheMouseMovesOnToTheFrames) {
  zep::testing::TempRoot root;
  form::set_program_folder(root / "bin");
  form::set_form_program(form::FormProgram::send_program());
  form::IconPane pane(form::IconPaneSpec::send_panel());
  pane.show();
  // Hands the move straight to the named widget, whatever lies on top of it. The IconPaneMouse
  // tests go through the pointer's real path instead.
  const auto move_over = [](QWidget* widget) {
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
  };
  auto* button = pane.findChild<QPushButton*>("Command1(2)");
  move_over(pane.findChild<QWidget*>("Image1(2)"));
  EXPECT_TRUE(button->isVisible());
  // A move over the raised button itself must keep it up, or it would drop as soon as the pointer
  // met it.
  move_over(button);
  EXPECT_TRUE(button->isVisible());
  move_over(pane.findChild<QWidget*>("Text4(2)"));
  EXPECT_FALSE(button->isVisible());
  move_over(pane.findChild<QWidget*>("Image1(2)"));
  move_over(pane.findChild<QWidget*>("Frame7(2)"));
  EXPECT_FALSE(button->isVisible());
  form::set_program_folder({});
  form::set_form_program(form::FormProgram::journal());
}

// A pane as the mouse meets it: real moves and clicks, by control name.
class IconPaneMouse : public ::testing::Test {
 protected:
  void SetUp() override {
    form::set_program_folder(root_ / "bin");
    form::set_form_program(form::FormProgram::send_program());
    pane_ = std::make_unique<form::IconPane>(form::IconPaneSpec::send_panel());
    QObject::connect(pane_.get(), &form::IconPane::commandClicked, [this](int cell) { clicked_.push_back(cell); });
    for (int k = 0; k < 7; ++k) {
      QPixmap picture(32, 32);
      picture.fill(Qt::blue);
      pane_->set_icon(k, picture);
    }
    pane_->show();
    // Moves and clicks by pointer position need the window on the screen, so no test body starts
    // before it is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane_.get()));
  }
  void TearDown() override {
    // The pane goes first: its signal is connected to a lambda that writes to clicked_, which is
    // declared after pane_ and would be destroyed before it.
    pane_.reset();
    form::set_program_folder({});
    form::set_form_program(form::FormProgram::journal());
  }
  QWidget* named(const char* name) const {
    auto* widget = pane_->findChild<QWidget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // The widget the mouse meets: a caption's text area is its viewport.
  static QWidget* surface(QWidget* widget) {
    if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) return box->viewport();
    return widget;
  }
  void move_to(const char* name) {
    QWidget* target = surface(named(name));
    // Two moves: a move to where the last one ended brings no event.
    QTest::mouseMove(target, QPoint(1, 1));
    QTest::mouseMove(target, target->rect().center());
    QApplication::processEvents();
  }
  void click(const char* name, Qt::MouseButton button = Qt::LeftButton) {
    QWidget* target = surface(named(name));
    QTest::mouseClick(target, button, {}, target->rect().center());
    QApplication::processEvents();
  }

  zep::testing::TempRoot root_;
  std::unique_ptr<form::IconPane> pane_;
  std::vector<int> clicked_;
};

TEST_F(IconPaneMouse, AClickedIconRunsOnceAndShowsItsFlatPictureAgain) {
  move_to("Image1(2)");
  ASSERT_TRUE(named("Command1(2)")->isVisible());
  // The click has to report cell 2 exactly once and lower the button, although the pointer is
  // still where the button was.
  click("Command1(2)");
  EXPECT_EQ(clicked_, std::vector<int>{2});
  EXPECT_FALSE(named("Command1(2)")->isVisible());
  EXPECT_TRUE(named("Image1(2)")->isVisible());
  // The mouse back on the picture raises it again.
  move_to("Frame7(2)");
  move_to("Image1(2)");
  EXPECT_TRUE(named("Command1(2)")->isVisible());
}

TEST_F(IconPaneMouse, ACaptionRunsItsCellsCommandAndItsMoveLowersTheRaisedButton) {
  // Cell 3 (the journal) holds caption 5; cell 0 caption 0.
  const struct {
    const char* caption;
    Qt::MouseButton button;
    std::vector<int> runs;
  } cases[] = {
      {"Text4(5)", Qt::LeftButton, {3}},
      {"Text4(0)", Qt::LeftButton, {0}},
      {"Text4(6)", Qt::RightButton, {}},
  };
  for (const auto& c : cases) {
    clicked_.clear();
    click(c.caption, c.button);
    EXPECT_EQ(clicked_, c.runs) << c.caption;
  }
  // A caption is a text box, which on a click could take the focus or select text; after the
  // clicks above it must have done neither.
  auto* caption = qobject_cast<QPlainTextEdit*>(named("Text4(5)"));
  EXPECT_TRUE(caption->textCursor().selectedText().isEmpty());
  EXPECT_FALSE(caption->hasFocus());
  move_to("Image1(4)");
  ASSERT_TRUE(named("Command1(4)")->isVisible());
  move_to("Text4(3)");
  EXPECT_FALSE(named("Command1(4)")->isVisible());
}

TEST_F(IconPaneMouse, ADisabledCellRaisesNothingAndItsCaptionRunsNothing) {
  pane_->set_cell_enabled(1, false);
  EXPECT_FALSE(named("Image1(1)")->isVisible());
  QWidget* inner = named("Frame7(1)");
  // A hidden picture gets no mouse events, so the move is aimed at the frame, at the place the
  // picture holds in it.
  QTest::mouseMove(inner, named("Image1(1)")->geometry().center());
  QApplication::processEvents();
  EXPECT_FALSE(named("Command1(1)")->isVisible());
  click("Text4(1)");
  EXPECT_TRUE(clicked_.empty());
  // Enabled again, the same click reports cell 1. This shows that the silence before came from the
  // disabled cell and not from a click that missed the caption.
  pane_->set_cell_enabled(1, true);
  click("Text4(1)");
  EXPECT_EQ(clicked_, std::vector<int>{1});
}

}  // namespace

int main(int argc, char** argv) {
  return zep::testing::run_offscreen_tests(argc, argv);
}
