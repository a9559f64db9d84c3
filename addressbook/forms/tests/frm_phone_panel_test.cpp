// Tests of the address book's main window as a whole, offscreen over a real
// NorbelNet.mdb: the first start without registry values, the placement and
// splitter kept in the registry, the status bar switched, the splitter
// dragged to either edge, the size limits of labels 201 and 202 and debug
// mode, the trace lines, and the hand-over with a send panel that is a real
// process: answered, silent (the 5 s timer ends the wait), absent.
#include <QAction>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include "child_process.h"
#include "panel_fixture.h"
#include "zep/form/geometry.h"
#include "zep/form/screen_report.h"

namespace zep::brennow::testing {
namespace {

using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::helper_path;

class MainWindow : public PanelWorld {
 protected:
  int px(int twips) { return form::twips_to_pixels(twips, panel().logicalDpiX()); }
  int twips(int pixels) { return form::pixels_to_twips(pixels, panel().logicalDpiX()); }
  // The first activation ends the loading: from then on resizes are stored.
  void activate() {
    panel().activateWindow();
    ASSERT_TRUE(pump_until([&] { return panel().isActiveWindow(); }));
  }
  void mouse(QWidget* target, QEvent::Type type, int x_pixels) {
    const QPointF at(x_pixels, 5);
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }
  void forget_size() {
    for (const char* value : {"MainWidth", "MainHeight"})
      registry::delete_value(registry::Root::CurrentUser, std::string(kFaxSubkey) + "\\Brennow",
                             value);
  }
  // The send panel as a real process.
  ChildProcess start_send_panel(const char* mode) {
    root_.write("bin/Language.ini", "[NorbelLabelName]\nFormCaption=Send Panel\n");
    ChildProcess helper({helper_path("brennow_send_panel"), "Send Panel", mode, kCaption},
                        ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
    EXPECT_EQ(helper.read_line(), "ready");
    return helper;
  }
};

// The button bar's width: the narrowest window that shows every button.
constexpr int kButtonBarTwips = 9495;

TEST_F(MainWindow, AFirstStartWithoutRegistryValuesOpensWhereEverythingShows) {
  forget_size();
  FrmPhonePanel& window = open_panel();
  const QRect g = window.frameGeometry();
  EXPECT_EQ(g.left(), 0);
  EXPECT_EQ(g.top(), 0);
  // Asked for 2000 x 2000 twips: raised to the smallest size, the button
  // bar's width (above the 3000 twips of the resize) and the height of the
  // menus, the lists, the bar and the status bar.
  EXPECT_EQ(window.width(), px(kButtonBarTwips));
  EXPECT_EQ(window.height(), window.minimumHeight());
  const QWidget* bar = window.findChild<QWidget*>("Frame1");
  EXPECT_TRUE(window.centralWidget()->rect().contains(bar->geometry()));
  EXPECT_LE(bar->geometry().bottom(), window.status_bar()->geometry().top());
  // The tree pane starts wide enough for the names it shows (more than the
  // 1400 twips that the stored default of 1000 is laid out as).
  EXPECT_GT(window.splitter_position(), 1400);
  EXPECT_EQ(window.tree()->width(), px(window.splitter_position()));
  EXPECT_LE(window.tree()->header()->sectionSize(0), window.tree()->viewport()->width());
  EXPECT_EQ(window.list()->x(), px(window.splitter_position() + 40));
  EXPECT_EQ(window.windowTitle().toStdString(), kCaption);
  EXPECT_TRUE(window.menu_item("menu22(0)")->isChecked());
  EXPECT_TRUE(window.status_bar()->isVisible());
  EXPECT_EQ(window.help_file(), (root_ / "bin" / "Help" / "Kestrum.html").string());
  EXPECT_NE(trace_log().find("AddressBook Start"), std::string::npos);
  window.close();
  EXPECT_NE(trace_log().find("AddressBook End"), std::string::npos);
}

// A stored size below what the window's controls need opens at their
// minimum (the button bar's width, the menus, lists, bar and status bar's
// height) with every control inside the window; a larger one is kept.
TEST_F(MainWindow, AStoredSizeBelowTheControlsOpensAtTheirMinimum) {
  const struct {
    const char* what;
    int width;  // stored, twips
    int height;
    bool kept;
  } cases[] = {
      {"far too small", 1500, 1200, false},
      {"narrower than the button bar", kButtonBarTwips - 600, 8000, false},
      {"too low", 12000, 1500, false},
      {"larger", 12000, 8000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store("MainWidth", static_cast<uint32_t>(c.width));
    store("MainHeight", static_cast<uint32_t>(c.height));
    FrmPhonePanel& window = open_panel();
    const QSize frame = window.frameGeometry().size() - window.size();
    const QSize stored = QSize(px(c.width), px(c.height)) - frame;
    EXPECT_EQ(window.size(), stored.expandedTo(window.minimumSize()));
    EXPECT_EQ(window.size() == stored, c.kept);
    EXPECT_GE(window.width(), px(kButtonBarTwips));
    for (const form::ScreenFinding& finding : form::inspect_window(window, "brennow"))
      if (finding.kind == "outside") ADD_FAILURE() << form::report_line(finding).toStdString();
    window.close();
  }
}

TEST_F(MainWindow, ThePlacementIsStoredAndComesBack) {
  store("MainLeft", 1500);
  store("MainTop", 900);
  store("MainWidth", 10000);
  store("MainHeight", 6000);
  store("SplitterVertical", 2500);
  FrmPhonePanel& window = open_panel();
  EXPECT_EQ(window.frameGeometry(), QRect(px(1500), px(900), px(10000), px(6000)));
  EXPECT_EQ(window.splitter_position(), 2500);
  EXPECT_EQ(window.tree()->width(), px(2500));
  activate();
  // Resizes store the place at once; the splitter waits for the unload.
  window.resize(px(10500), px(7500));
  QApplication::processEvents();
  EXPECT_EQ(stored("MainWidth"), static_cast<uint32_t>(twips(window.frameGeometry().width())));
  EXPECT_EQ(stored("MainHeight"), static_cast<uint32_t>(twips(window.frameGeometry().height())));
  EXPECT_GT(stored("MainWidth"), 10000u);
  int x = 4000;
  window.SizeControls(x);
  EXPECT_EQ(stored("SplitterVertical"), 2500u);
  window.close();
  EXPECT_EQ(stored("SplitterVertical"), 4000u);
  EXPECT_EQ(stored("StatusBar"), 1u);
}

TEST_F(MainWindow, ExitWhileMaximizedKeepsThePlaceButStoresTheStatusBar) {
  store("MainWidth", 9000);
  store("MainHeight", 6000);
  store("SplitterVertical", 2500);
  FrmPhonePanel& window = open_panel();
  activate();
  window.menu_item("menu22(0)")->trigger();
  window.showMaximized();
  ASSERT_TRUE(pump_until([&] { return window.isMaximized(); }));
  int x = 3000;
  window.SizeControls(x);
  window.close();
  EXPECT_EQ(stored("MainWidth"), 9000u);
  EXPECT_EQ(stored("MainHeight"), 6000u);
  EXPECT_EQ(stored("SplitterVertical"), 2500u);
  EXPECT_EQ(stored("StatusBar"), 0u);
}

TEST_F(MainWindow, TheStatusBarSwitchedTwiceLeavesEverythingWhereItWas) {
  store("MainWidth", 9000);
  store("MainHeight", 6000);
  FrmPhonePanel& window = open_panel();
  const auto geometry = [&] {
    return std::vector<QRect>{window.button_bar()->geometry(), window.tree()->geometry(),
                              window.list()->geometry()};
  };
  const std::vector<QRect> before = geometry();
  QAction* item = window.menu_item("menu22(0)");
  item->trigger();
  EXPECT_FALSE(item->isChecked());
  EXPECT_FALSE(window.status_bar()->isVisible());
  // The button bar lies on the bottom edge and the panes reach down to it.
  const int client = window.centralWidget()->height();
  EXPECT_NEAR(window.button_bar()->y() + window.button_bar()->height(), client, 1);
  EXPECT_GT(window.tree()->height(), before[1].height());
  EXPECT_EQ(window.list()->height(), window.tree()->height());
  item->trigger();
  EXPECT_TRUE(window.status_bar()->isVisible());
  EXPECT_EQ(geometry(), before);

  // Switched off, it stays off at the next start.
  item->trigger();
  window.close();
  EXPECT_EQ(stored("StatusBar"), 0u);
  FrmPhonePanel& again = open_panel();
  EXPECT_FALSE(again.menu_item("menu22(0)")->isChecked());
  EXPECT_FALSE(again.status_bar()->isVisible());
}

TEST_F(MainWindow, TheSplitterDragStopsAtItsBarLimitsAndLaysOutAtTheLayoutOnes) {
  store("MainWidth", 9000);
  store("MainHeight", 6000);
  store("SplitterVertical", 3000);
  FrmPhonePanel& window = open_panel();
  struct Case {
    int pointer;  // twips from the handle's left
    int bar;
    int splitter;
  };
  const Case cases[] = {
      {600, 0, 0},  // 0: the bar and the layout follow the pointer
      {-20000, 500, 1400},
      {20000, -500, -1400},  // from the outer width
  };
  for (const Case& c : cases) {
    const int outer = twips(window.frameGeometry().width());
    QLabel* handle = window.splitter_handle();
    const int start = window.splitter_position();
    mouse(handle, QEvent::MouseButtonPress, 0);
    EXPECT_TRUE(window.splitter_bar()->isVisible());
    EXPECT_EQ(window.splitter_bar()->width(), px(75));
    mouse(handle, QEvent::MouseMove, px(c.pointer));
    const int bar = c.bar > 0 ? c.bar : c.bar < 0 ? outer + c.bar : start + c.pointer;
    EXPECT_NEAR(twips(window.splitter_bar()->x()), bar, 15) << c.pointer;
    // The panes move only at the release.
    EXPECT_EQ(window.splitter_position(), start);
    mouse(handle, QEvent::MouseButtonRelease, px(c.pointer));
    EXPECT_FALSE(window.splitter_bar()->isVisible());
    const int splitter =
        c.splitter > 0 ? c.splitter : c.splitter < 0 ? outer + c.splitter : start + c.pointer;
    EXPECT_NEAR(window.splitter_position(), splitter, 15) << c.pointer;
    EXPECT_EQ(window.tree()->width(), px(window.splitter_position()));
  }
}

TEST_F(MainWindow, Labels201And202LimitTheSizeOutsideDebugMode) {
  struct Case {
    const char* labels;
    const char* settings;
    int min_width;
    int min_height;
    int max;
  };
  // The labels' width lies below the button bar's, which holds in every
  // case, debug mode too: a narrower window would cut off buttons.
  const Case cases[] = {
      {"name1201=480\nname1202=320\n", "", 480, 320, 2048},
      {"name1201=wide\nname1202=12x\n", "", 0, -1, 2048},
      {"", "", 0, -1, 2048},
      {"name1201=1200\nname1202=700\n", "", 1200, 700, 2048},
      // Debug mode: no limits of the window's own.
      {"name1201=480\nname1202=320\n", "[Debug]\nDebugMode=1\n", 0, -1, QWIDGETSIZE_MAX},
  };
  for (const Case& c : cases) {
    forget_size();
    root_.write("bin/VessikLabel.ini", std::string(kLabels) + c.labels);
    write_settings(c.settings);
    FrmPhonePanel& window = open_panel();
    const std::string name = std::string(c.labels) + c.settings;
    const int min_width = std::max(c.min_width, px(kButtonBarTwips));
    EXPECT_EQ(window.minimumWidth(), min_width) << name;
    if (c.min_height >= 0) {
      EXPECT_EQ(window.minimumHeight(), c.min_height) << name;
    }
    EXPECT_EQ(window.maximumSize(), QSize(c.max, c.max)) << name;
    // The smallest width wins over the 3000 twips of the resize.
    EXPECT_EQ(window.width(), std::max(min_width, px(3000) - (window.frameGeometry().width() -
                                                              window.width())))
        << name;
    window.close();
  }
}

// A command that changed data tells the send panel; the window is usable
// again when the command ends, and Timer1 waits for the answer.
TEST_F(MainWindow, TheSendPanelIsToldAndItsAnswerEndsTheWait) {
  ChildProcess helper = start_send_panel("answer");
  FrmPhonePanel& window = open_panel(
      {.personal_data = {}, .group_dialog = {}, .device_phone_book = [](QWidget*) {},
       .import_entries = {}, .export_entries = {}});
  window.button(5)->click();
  EXPECT_TRUE(window.window_enabled());
  EXPECT_TRUE(window.hand_over_timer()->isActive());
  EXPECT_EQ(helper.read_line(), "F8");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(pump_until([&] { return !window.hand_over_timer()->isActive(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_TRUE(window.window_enabled());
}

TEST_F(MainWindow, ASilentSendPanelIsWaitedForFiveSeconds) {
  ChildProcess helper = start_send_panel("silent");
  FrmPhonePanel& window = open_panel();
  const auto started = std::chrono::steady_clock::now();
  window.NotifySendPanel();
  EXPECT_EQ(helper.read_line(), "F8");
  EXPECT_FALSE(window.window_enabled());
  EXPECT_TRUE(window.hand_over_timer()->isActive());
  EXPECT_TRUE(pump_until([&] { return window.window_enabled(); }, 15000));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4900));
  EXPECT_FALSE(window.hand_over_timer()->isActive());

  // F8 pressed in the window ends a wait as well.
  window.NotifySendPanel();
  EXPECT_EQ(helper.read_line(), "F8");
  QKeyEvent f8(QEvent::KeyPress, Qt::Key_F8, Qt::ShiftModifier);
  QApplication::sendEvent(&window, &f8);
  EXPECT_TRUE(window.window_enabled());
  EXPECT_FALSE(window.hand_over_timer()->isActive());
}

TEST_F(MainWindow, WithoutASendPanelNothingIsPostedAndNothingWaits) {
  const char* languages[] = {
      nullptr,                                         // no Language.ini
      "[NorbelLabelName]\nFormCaption=Send Panel\n",   // no such window
      "[NorbelLabelName]\nFormCaption=\n",             // no caption: not any form window
  };
  for (const char* language : languages) {
    std::filesystem::remove(root_ / "bin" / "Language.ini");
    if (language != nullptr) root_.write("bin/Language.ini", language);
    FrmPhonePanel& window = open_panel();
    window.NotifySendPanel();
    EXPECT_TRUE(window.window_enabled()) << (language ? language : "none");
    EXPECT_FALSE(window.hand_over_timer()->isActive());
    window.close();
  }
}

}  // namespace
}  // namespace zep::brennow::testing

int main(int argc, char** argv) {
  return zep::testing::run_offscreen_tests(argc, argv);
}
