// Tests of the size helpers: a window's minimum raised to what its layout
// needs, whatever size a label file or a stored placement asked for; a push
// button's width for its text, held against the screens report; and the
// fitting of a list's column widths into its width.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>

#include <string>
#include <vector>

#include "offscreen_app.h"
#include "zep/form/geometry.h"
#include "zep/form/screen_report.h"

namespace {

using zep::form::inspect_window;

const auto* const g_app = ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("window_size_test"));

// A main window whose controls need room: a row of buttons above a status
// text.
struct LaidOutWindow {
  LaidOutWindow() {
    auto* central = new QWidget(&window);
    auto* row = new QHBoxLayout(central);
    for (const char* text : {"Add a new entry", "Change the entry", "Remove", "Close the window"})
      row->addWidget(new QPushButton(text, central));
    window.setCentralWidget(central);
    window.statusBar()->addWidget(new QLabel("Every entry of the book is shown"), 1);
  }
  QMainWindow window;
};

TEST(WindowMinimum, ASizeBelowTheLayoutsOpensAtItAndALargerOneIsKept) {
  const struct {
    const char* what;
    QSize asked_minimum;  // a label file's
    QSize stored;
    bool raised_width;
    bool raised_height;
  } cases[] = {
      {"both below", QSize(100, 50), QSize(120, 60), true, true},
      {"narrow", QSize(0, 0), QSize(150, 400), true, false},
      {"low", QSize(0, 0), QSize(900, 20), false, true},
      {"larger", QSize(100, 50), QSize(900, 400), false, false},
      {"a label minimum above the layout's", QSize(1000, 500), QSize(120, 60), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LaidOutWindow laid_out;
    QMainWindow& window = laid_out.window;
    window.setMinimumSize(c.asked_minimum);
    window.resize(c.stored);
    const QSize layout = zep::form::layout_minimum(window);
    zep::form::raise_to_layout_minimum(window, layout);
    window.show();
    QApplication::processEvents();
    const QSize minimum = window.minimumSize();
    EXPECT_EQ(minimum, c.asked_minimum.expandedTo(layout));
    EXPECT_EQ(window.width(), c.raised_width ? minimum.width() : c.stored.width());
    EXPECT_EQ(window.height(), c.raised_height ? minimum.height() : c.stored.height());
    // Nothing is outside the window or cut.
    for (const zep::form::ScreenFinding& finding : inspect_window(window, "case"))
      ADD_FAILURE() << zep::form::report_line(finding).toStdString();
  }
}

// At the width it needs a button shows its whole text; a pixel less cuts it,
// as the screens report measures it.
TEST(ButtonWidth, TheWidthNeededHoldsTheWholeTextAndNoMore) {
  for (const char* text : {"Browse...", "&Browse\u2026", "Save && close", "A much longer text for one button"}) {
    SCOPED_TRACE(text);
    QWidget window;
    window.resize(600, 100);
    auto* button = new QPushButton(text, &window);
    button->setObjectName("Button");
    button->setGeometry(10, 10, 30, 30);
    window.show();
    QApplication::processEvents();
    const int need = zep::form::button_width_needed(*button);
    button->resize(need, 30);
    EXPECT_TRUE(inspect_window(window, "case").empty());
    button->resize(need - 1, 30);
    const auto findings = inspect_window(window, "case");
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].kind, "cut");
  }
}

TEST(ColumnFit, ColumnsFitTheRoomWhereTheirNeedsAllow) {
  const struct {
    const char* what;
    std::vector<int> start;
    std::vector<int> need;
    int room;
    std::vector<int> widths;
  } cases[] = {
      {"starting widths that hold everything", {100, 100, 100}, {40, 90, 60}, 300, {100, 100, 100}},
      {"a room with space to spare", {100, 100, 100}, {120, 40, 40}, 400, {120, 100, 100}},
      {"the spare columns give in proportion", {100, 100, 100}, {160, 40, 70}, 300, {160, 60, 80}},
      {"the rest one pixel at a time", {100, 100, 100}, {131, 40, 40}, 300, {131, 84, 85}},
      {"never below a need", {100, 100, 100}, {200, 95, 95}, 300, {200, 95, 95}},
      {"needs above the room", {50, 50}, {200, 300}, 100, {200, 300}},
      {"no columns", {}, {}, 100, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<int> widths = zep::form::fit_column_widths(c.start, c.need, c.room);
    EXPECT_EQ(widths, c.widths);
    for (std::size_t i = 0; i < widths.size(); ++i) EXPECT_GE(widths[i], c.need[i]) << i;
  }
}

}  // namespace
