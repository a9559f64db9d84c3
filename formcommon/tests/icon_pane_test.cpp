// Tests of the icon pane's geometry (pure, in twips) and of the widget's
// names and captions, offscreen.
#include "zep/form/icon_pane.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include <vector>

#include "offscreen_app.h"
#include "temp_root.h"
#include "zep/form/form_program.h"

namespace {

namespace form = zep::form;

std::vector<int> visible_tops(const form::IconPaneGeometry& g) {
  std::vector<int> tops;
  for (std::size_t k = 0; k < g.tops.size(); ++k)
    if (g.visible[k]) tops.push_back(g.tops[k]);
  return tops;
}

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
    auto g = form::IconPaneGeometry::at_start(7, 980, 1060);
    g.resize(height);
    EXPECT_EQ(g.down_visible, shown) << height;
  }
}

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
  for (int i = 0; i < 6; ++i) g.scroll_down();
  EXPECT_EQ(g.first_icon, 6);
  EXPECT_EQ(visible_tops(g), std::vector<int>{450});
  EXPECT_FALSE(g.down_visible);
}

TEST(IconPaneGeometry, FittingAfterAResize) {
  // Scrolled by one, then enlarged so that all cells fit: back to the top.
  auto g = form::IconPaneGeometry::at_start(7, 980, 1060);
  g.resize(4000);
  g.scroll_down();
  g.resize(7 * 1060 + 260 + 295);
  EXPECT_EQ(g.first_icon, 0);
  EXPECT_FALSE(g.up_visible);
  EXPECT_EQ(visible_tops(g).size(), 7u);
  EXPECT_EQ(visible_tops(g).front(), 200);

  // Scrolled to 4, enlarged so that five cells fit: first icon 2, from 450.
  g = form::IconPaneGeometry::at_start(7, 980, 1060);
  g.resize(3000);
  for (int i = 0; i < 4; ++i) g.scroll_down();
  g.resize(5 * 1060 + 260 + 295 + 1);
  EXPECT_EQ(g.first_icon, 2);
  EXPECT_EQ(g.tops[2], 450);
  // Made lower instead: the position stays.
  g.resize(2500);
  EXPECT_EQ(g.first_icon, 2);
}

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
  form::set_program_folder({});
  form::set_form_program(form::FormProgram::journal());
}

TEST(IconPaneWidget, AMoveOverAnImageRaisesItsButtonUntilTheMouseMovesOnToTheFrames) {
  zep::testing::TempRoot root;
  form::set_program_folder(root / "bin");
  form::set_form_program(form::FormProgram::send_program());
  form::IconPane pane(form::IconPaneSpec::send_panel());
  pane.show();
  const auto move_over = [](QWidget* widget) {
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
  };
  auto* button = pane.findChild<QPushButton*>("Command1(2)");
  move_over(pane.findChild<QWidget*>("Image1(2)"));
  EXPECT_TRUE(button->isVisible());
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

}  // namespace

int main(int argc, char** argv) {
  return zep::testing::run_offscreen_tests(argc, argv);
}
