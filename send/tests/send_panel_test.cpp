// The send panel's window: the layout arithmetic as tables, then the real
// panel offscreen in a suite root of the test: its start (window place, track
// sizes, scheduler, phone books, country move and tree, the device offer),
// its close, its menus and icons, the Edit menu's enabling, the label texts
// it reads, and the keys other programs post to it, handled in arrival order
// after a running command.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include "offscreen_app.h"
#include "panel_world.h"
#include "shipped_labels.h"
#include "zep/form/form_windows.h"
#include "zep/form/icon_pane.h"
#include "zep/form/send_panel_notice.h"
#include "zep/form/window_place.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/panel_layout.h"
#include "zep/windows.h"

namespace zep::tollan::testing {
namespace {

using zep::testing::pump;
using zep::testing::pump_until;

// ---- The layout arithmetic ----------------------------------------------------

PanelMetrics window(int width, int height, int pane = 980) {
  // A menu bar of 300 twips and a status bar of 345.
  return {.width = width, .height = height, .scale_height = height - 300, .status_height = 345, .pane_width = pane};
}

// ArrangePanelAreas takes both splitter positions by reference and corrects them in place, so each
// case checks the corrected numbers as well as the copies that end up in the geometry.
TEST(PanelLayout, TheSplittersAreHeldInsideTheWindow) {
  struct Case {
    const char* what;
    PanelMetrics m;
    // The positions handed in, in twips, as a stored setting or a drag might give them. The next
    // two fields are what must come back.
    int left, top;
    int want_left, want_top;
  };
  // With a pane of 980 the left bound is 980 + 1000 = 1980 and the right bound is 9480 - 1980 =
  // 7500. At a width of 3000 the right bound falls to 1020, below the left one, and wins. The
  // lowest top in a height of 8220 is 8220 - 300 - 345 - 700 = 6875. In a height of 1500 that
  // bound is 155, so 1200 drops to 155, while 800 is raised to 1000 and stays there.
  const Case cases[] = {
      {"as stored", window(9480, 8220), 5660, 3315, 5660, 3315},
      {"left of the pane", window(9480, 8220), 100, 3315, 1980, 3315},
      {"right of the window", window(9480, 8220), 9000, 3315, 7500, 3315},
      {"narrow: the right bound wins", window(3000, 8220), 2500, 3315, 1020, 3315},
      {"a wide pane", window(9480, 8220, 2000), 2500, 3315, 3000, 3315},
      {"above 1000", window(9480, 8220), 5660, 400, 5660, 1000},
      {"below the bottom", window(9480, 8220), 5660, 8000, 5660, 6875},
      {"low window: 1000 stands", window(9480, 1500), 5660, 800, 5660, 1000},
      {"low window: the bound lies below 1000", window(9480, 1500), 5660, 1200, 5660, 155},
  };
  for (const Case& c : cases) {
    // Each case starts from the design geometry, so no rectangle of the case before can satisfy an
    // expectation.
    PanelGeometry g = PanelGeometry::design();
    int left = c.left;
    int top = c.top;
    ArrangePanelAreas(left, top, c.m, g);
    EXPECT_EQ(left, c.want_left) << c.what;
    EXPECT_EQ(top, c.want_top) << c.what;
    EXPECT_EQ(g.img_splitter.left, c.want_left) << c.what;
    EXPECT_EQ(g.img_splitter2.top, c.want_top) << c.what;
  }
}

// The expected rectangles are written as sums, so that each shows what it hangs on: the pane's
// width, the two splitters, the menu bar and the status bar. Another box's value is used where one
// box follows from another.
TEST(PanelLayout, TheAreasFollowTheWindowAndARefusedSizeKeepsTheOldOne) {
  PanelGeometry g = PanelGeometry::design();
  int left = 5660;
  int top = 3315;
  const PanelMetrics m = window(9480, 8220);
  ArrangePanelAreas(left, top, m, g);
  // The strip begins 100 right of the 980 pane. Its height is the horizontal splitter's top less
  // 150: 3315 - 150 = 3165.
  EXPECT_EQ(g.tab_strip, (Rect{1080, 120, 4560, 3165}));
  // The frame starts 150 below the splitter, at 3465, and takes what the menu bar and the status
  // bar leave: 8220 - 300 - 3465 - 345 = 4110.
  EXPECT_EQ(g.frame5, (Rect{1080, 3465, 8220, 8220 - 300 - 3465 - 345}));
  EXPECT_EQ(g.text3.height, g.frame5.height - 840);
  EXPECT_EQ(g.combo1.top, g.text3.top + g.text3.height + 40);
  EXPECT_EQ(g.label9.left, g.combo1.left + g.combo1.width + 50);
  EXPECT_EQ(g.text2.width, 8220 - 1920);
  // This frame begins 120 right of the tab strip's end, 1080 + 4560 + 120 = 5760, and stops 100
  // short of the window's right edge, which leaves a width of 3620.
  EXPECT_EQ(g.frame3, (Rect{1080 + 4560 + 120, 120, 9480 - 5760 - 100, 3165}));
  EXPECT_EQ(g.list_view1.height, 3165 - 530);
  EXPECT_EQ(g.list_view1.width, g.frame3.width - 420);
  EXPECT_EQ(g.frame4[0], (Rect{1120, 480, 4435, 2665}));
  EXPECT_EQ(g.frame4[1].height, 2685);
  EXPECT_EQ(g.text1[3].width, 4435 - 1740);
  EXPECT_EQ(g.img_splitter2.left, 1160);
  EXPECT_EQ(g.label7.width, 8220 - 100);
  EXPECT_EQ(g.command2[1].top, g.command2[0].top + 600);

  // A window too low for the cover-sheet frame: its height and the boxes'
  // that follow from it keep what they had.
  const Rect frame5_before = g.frame5;
  const int text3_before = g.text3.height;
  top = 999;  // below 1000: 1000, whatever the window's height
  // The same geometry is passed again on purpose, because a refused height can be seen only
  // against an earlier one. Here the frame would get 1400 - 300 - 1150 - 345 = -395, so the old
  // height stays.
  ArrangePanelAreas(left, top, window(9480, 1400), g);
  EXPECT_EQ(g.frame5.height, frame5_before.height);
  EXPECT_EQ(g.text3.height, text3_before);
  // The top still moves although the height was refused: 1000 for the corrected splitter plus 150.
  EXPECT_EQ(g.frame5.top, 1150);
}

// The divider is held between 350 and the frame's width less 700, and the upper bound wins when
// the two cross. In a frame of 4435 the limit is 3735. In one of 900 it is 200, so both 100 and
// 600 end at 200.
TEST(PanelLayout, TheDividerStaysInsideTheAddressFrame) {
  const std::tuple<int, int, int> cases[] = {
      // frame width, wanted, kept
      {4435, 2040, 2040}, {4435, 100, 350}, {4435, 4000, 3735}, {900, 100, 200}, {900, 600, 200}};
  for (const auto& [frame, wanted, kept] : cases) {
    PanelGeometry g = PanelGeometry::design();
    g.frame4[0].width = frame;
    int x = wanted;
    // The position is corrected in place, and the label and the second list are laid out from the
    // corrected value, not from the wanted one.
    SizeControls2(x, g);
    EXPECT_EQ(x, kept) << frame << " " << wanted;
    EXPECT_EQ(g.label8.left, kept);
    EXPECT_EQ(g.list_view2.left, kept + 40);
    // The list gets what is left beside the divider, for example 4435 - (2040 + 140) = 2255. A
    // negative remainder is no width to compare with.
    if (frame - (kept + 140) >= 0) {
      EXPECT_EQ(g.list_view2.width, frame - (kept + 140));
    }
  }
}

TEST(PanelLayout, DragBarsStop500TwipsFromTheWindowsEdges) {
  // The second argument is a distance, not a position: 5660 + 200 = 5860. A distance of -5500
  // would give 160 and is held at 500, and 4000 would give 9660 and is held at 9480 - 500 = 8980.
  EXPECT_EQ(drag_position(5660, 200, 9480), 5860);
  EXPECT_EQ(drag_position(5660, -5500, 9480), 500);
  EXPECT_EQ(drag_position(5660, 4000, 9480), 8980);
  // The bar drawn while dragging is half as thick as its splitter, in whole twips (121 gives 60),
  // and 20 shorter (3165 gives 3145). The horizontal bar follows the same rule with its sides
  // exchanged.
  EXPECT_EQ(vertical_drag_bar({5660, 120, 121, 3165}), (Rect{5660, 120, 60, 3145}));
  EXPECT_EQ(horizontal_drag_bar({1160, 3315, 8140, 120}), (Rect{1160, 3315, 8120, 60}));
  // The divider's position is relative to its frame, so the bar is shifted by the frame's origin:
  // 1120 + 2040 = 3160 and 480 + 0 = 480. It is 20 narrower than the divider and keeps the full
  // height.
  EXPECT_EQ(divider_drag_bar({1120, 480, 4435, 2685}, {2040, 0, 75, 2615}), (Rect{3160, 480, 55, 2615}));
}

// The defaults are computed from label texts, which may hold anything. An empty result tells the
// caller that the text gave no usable number, as for a word, an empty text or 40000.
TEST(PanelLayout, SplitterDefaultsComeFromTheLabels) {
  EXPECT_EQ(splitter_vertical_default("5660"), 5660);
  EXPECT_EQ(splitter_vertical_default("LOSS"), std::nullopt);
  EXPECT_EQ(splitter_vertical_default("40000"), std::nullopt);
  EXPECT_EQ(splitter_vertical_default("5660.5"), 5660);  // half to even
  EXPECT_EQ(splitter_side_default("3000"), 1500);
  // Halves are rounded to the even neighbour: 3001 / 2 = 1500.5 gives 1500, and 3003 / 2 = 1501.5
  // gives 1502. Plain truncation would pass the first and fail the second.
  EXPECT_EQ(splitter_side_default("3001"), 1500);
  EXPECT_EQ(splitter_side_default("3003"), 1502);
  // Half of 7000 is 3500, which is above the ceiling of 3315, so the ceiling is returned.
  EXPECT_EQ(splitter_side_default("7000"), 3315);
  EXPECT_EQ(splitter_side_default(""), std::nullopt);
  EXPECT_EQ(splitter_vertical2_default("5000", 5660), 5400);
  // Two fifths of the vertical splitter's position: 5660 * 2 / 5 = 2264.
  EXPECT_EQ(splitter_vertical2_default("9480", 5660), 2264);
  EXPECT_EQ(splitter_vertical2_default("LOSS", 5660), std::nullopt);
}

// ---- The real panel -------------------------------------------------------------

class Panel : public PanelWorld {
 protected:
  std::string key() const { return std::string(kFaxSubkey) + "\\Tollan"; }
  // Returns the names of the values and not their contents, so an empty list shows that nothing at
  // all was written under the key.
  std::vector<std::string> stored() const {
    return zep::registry::value_names(zep::registry::Root::CurrentUser, key());
  }
  // A missing value comes back as 0xFFFFFFFF, which turns into -1 here. Tests read -1 as "not
  // stored".
  int stored_value(const char* name) const {
    return static_cast<int>(zep::form::GetUserRegistryDword(name, 0xFFFFFFFF));
  }
  // Goes straight to the registry, past the panel, so a test can prepare a stored place before the
  // panel loads or put in a value that the panel must correct.
  void store(const char* name, int value) const {
    zep::registry::set_dword(zep::registry::Root::CurrentUser, key(), name, static_cast<uint32_t>(value));
  }
  // The label file with these keys' texts replaced ("key=text" lines).
  void labels(const std::string& lines) {
    std::istringstream wanted(lines);
    for (std::string line; std::getline(wanted, line);) {
      // The line is cut at its first equals sign, so a text may contain further ones.
      const std::size_t equals = line.find('=');
      zep::profile::write_string(root_.bin() / "Language.ini", "NorbelLabelName", line.substr(0, equals),
                                 line.substr(equals + 1));
    }
  }
  // Uses the resolution of the panel itself, so a panel must exist before this is called.
  int twips(int pixels) const { return zep::form::pixels_to_twips(pixels, panel_->logicalDpiX()); }
};

TEST_F(Panel, AFirstStartOpensAtTheLabelSizeAndStoresNoPlaceWhileLoading) {
  // The labels are written before the first call of panel(), because the load reads them. A later
  // change would not reach a panel that already exists.
  labels("FromWidth=9480\nFromHeight=8220\nFromVertical=5660\n");
  SendPanel& p = panel();
  // The frame, title bar included, as the window will be shown.
  const zep::form::Rect frame = zep::form::frame_of(p);
  // The window is sized in whole pixels, and one pixel is 15 twips at 96 dpi, hence the tolerance.
  EXPECT_NEAR(twips(frame.width), 9480, 15);
  EXPECT_NEAR(twips(frame.height), 8220, 15);
  EXPECT_EQ(QPoint(frame.left, frame.top), QPoint(0, 0));
  EXPECT_TRUE(stored().empty());
  // The defaults of the splitters: 5660, half of 8220 held at 3315, two
  // fifths of 5660.
  EXPECT_EQ(p.geometry_twips().img_splitter.left, 5660);
  EXPECT_EQ(p.geometry_twips().img_splitter2.top, 3315);
  EXPECT_EQ(p.geometry_twips().label8.left, 2264);
  EXPECT_EQ(p.windowTitle().toStdString(), kCaption);
  // After the first activation a resize stores the place; the splitters only
  // at a release or the close.
  shown_panel();
  p.resize(p.width() + 30, p.height());
  pump(50);
  EXPECT_NEAR(stored_value("MainWidth"), twips(p.frameGeometry().width()), 1);
  // -1 means still missing: the resize has stored the window's place but not the splitters, which
  // the close below then writes.
  EXPECT_EQ(stored_value("SplitterSide"), -1);
  p.close();
  EXPECT_EQ(stored_value("SplitterVertical"), 5660);
  EXPECT_EQ(stored_value("SplitterSide"), 3315);
  EXPECT_EQ(stored_value("SplitterVertical2"), 2264);
  EXPECT_TRUE(root_.traced("Corvex Desktop -Started"));
  EXPECT_TRUE(root_.traced("Corvex Desktop -Unload"));
}

TEST_F(Panel, AStoredPlaceComesBackOnTheScreenAndAMaximisedCloseStoresNothing) {
  // 60000 twips are 4000 pixels at 96 dpi, meant to lie beyond the offscreen screen so that the
  // load has to bring the window back.
  store("MainLeft", 60000);
  store("MainTop", 60000);
  store("MainWidth", 9000);
  store("MainHeight", 7000);
  store("SplitterSide", 400);  // held to 1000
  SendPanel& p = panel();
  const QRect area = p.screen()->availableGeometry();
  const zep::form::Rect frame = zep::form::frame_of(p);
  EXPECT_TRUE(area.contains(QRect(frame.left, frame.top, frame.width, frame.height))) << frame.left << "," << frame.top;
  EXPECT_NEAR(twips(frame.width), 9000, 15);
  EXPECT_EQ(p.geometry_twips().img_splitter2.top, 1000);
  shown_panel();
  p.showMaximized();
  // The change of window state may arrive with a later event, so the test waits for it. Closing
  // earlier would test an ordinary close.
  pump_until([&] { return p.isMaximized(); }, 2000);
  p.close();
  // The panel works with 1000 but the registry still holds the 400 put there by the test. An
  // ordinary close would have written the corrected 1000.
  EXPECT_EQ(stored_value("SplitterSide"), 400);
  EXPECT_EQ(stored_value("MainWidth"), 9000);
}

TEST_F(Panel, ReleasedSplittersAreStoredAndTheDividersOwnReleaseIsNot) {
  SendPanel& p = shown_panel();
  // The horizontal splitter: the bar's top less 60, held to its bounds.
  p.splitter_press(SendPanel::Splitter::Horizontal);
  p.splitter_move(SendPanel::Splitter::Horizontal, -200);
  p.splitter_release(SendPanel::Splitter::Horizontal);
  EXPECT_EQ(p.geometry_twips().img_splitter2.top, 3315 - 200 - 60);
  EXPECT_EQ(stored_value("SplitterSide"), 3315 - 260);
  // The vertical one: dragged past the window's edge, the bar stops 500
  // twips from it and the layout holds the splitter inside.
  p.splitter_press(SendPanel::Splitter::Vertical);
  // The two limits act one after the other. The drag bar stops at 500, and the layout then raises
  // the splitter to the pane's 980 plus 1000, which is also the number stored.
  p.splitter_move(SendPanel::Splitter::Vertical, -20000);
  p.splitter_release(SendPanel::Splitter::Vertical);
  EXPECT_EQ(p.geometry_twips().img_splitter.left, 980 + 1000);
  EXPECT_EQ(stored_value("SplitterVertical"), 1980);
  // The divider moves, is not stored, and a resize puts it back.
  const int stored_divider = stored_value("SplitterVertical2");
  p.splitter_press(SendPanel::Splitter::Divider);
  p.splitter_move(SendPanel::Splitter::Divider, 30);
  p.splitter_release(SendPanel::Splitter::Divider);
  EXPECT_EQ(stored_value("SplitterVertical2"), stored_divider);
  p.resize(p.width() - 10, p.height());
  pump(50);
  // The resize lays the divider out from the stored value again, limited to the frame's width less
  // 700. The smaller of the two is expected because the vertical splitter now stands far left and
  // the frame is narrow.
  EXPECT_EQ(p.geometry_twips().label8.left,
            std::min(stored_divider, p.geometry_twips().frame4[0].width - 700));
}

TEST_F(Panel, TrackSizesComeFromTheLabelsOutsideDebugMode) {
  struct Case {
    const char* labels;
    const char* debug;
    QSize minimum;
  };
  // A text that is no number drops only its own side to 0, so the height of 400 survives a bad
  // width. In debug mode good numbers are ignored as well.
  const Case cases[] = {
      {"MainWindowMinWidth=500\nMainWindowMinHeght=400\n", "0", {500, 400}},
      {"MainWindowMinWidth=LOSS\nMainWindowMinHeght=400\n", "0", {0, 400}},
      {"MainWindowMinWidth=500\nMainWindowMinHeght=400\n", "1", {0, 0}},
  };
  for (const Case& c : cases) {
    labels(c.labels);
    root_.set("Debug", "DebugMode", c.debug);
    // The sizes are read when a panel is built, so the old one has to go before panel() makes the
    // next with the new settings.
    panel_.reset();
    // In debug mode only the layout's own minimum (a few pixels) holds.
    EXPECT_EQ(panel().minimumSize().width(), c.minimum.width()) << c.labels << c.debug;
    EXPECT_NEAR(panel().minimumSize().height(), c.minimum.height(), 10) << c.labels << c.debug;
    if (std::string(c.debug) == "0") {
      EXPECT_EQ(panel().maximumSize(), QSize(2048, 2048));
    }
  }
}

// The setting at 1 means that the scheduler starts itself, so the panel leaves it alone. Missing
// counts like 0. When the program is not there, the panel shows a box instead.
TEST_F(Panel, TheSchedulerIsStartedUnlessItStartsItself) {
  const fs::path zep = root_.path() / "zep";
  struct Case {
    const char* setting;  // "" missing
    bool present;
    bool started;
  };
  const Case cases[] = {{"", true, true}, {"0", true, true}, {"1", true, false}, {"0", false, false}};
  std::size_t starts = 0;
  for (const Case& c : cases) {
    // An empty setting stands for a key that is absent, not for one with an empty text, so the key
    // is deleted.
    if (*c.setting == '\0')
      zep::profile::delete_key(root_.norbel(), "Configuration", "Hestor Of Starting");
    else
      root_.set("Configuration", "Hestor Of Starting", c.setting);
    // Renaming the program away makes the start fail. It is renamed back at the end of the turn.
    if (!c.present) fs::rename(zep / "Hestor", zep / "Hestor.away");
    boxes_.boxes.clear();
    panel_.reset();
    panel();
    if (c.started) ++starts;
    const std::vector<std::string> lines = records(zep, starts);
    ASSERT_EQ(lines.size(), starts) << c.setting;
    if (c.started) {
      EXPECT_EQ(lines.back(), "cwd=" + zep.string() + " stdout=/dev/null arg=" + (zep / "Hestor").string() + " arg=-n");
    }
    EXPECT_EQ(boxes_.boxes, c.present ? std::vector<std::string>{}
                                      : std::vector<std::string>{"MessageCaption20|Message56"})
        << c.setting;
    if (!c.present) fs::rename(zep / "Hestor.away", zep / "Hestor");
  }
  // The start leaves the Directory Path the current folder.
  EXPECT_EQ(fs::current_path(), root_.bin());
}

TEST_F(Panel, PhoneBooksAreImportedAtTheStartOnlyWithGetDevPhone) {
  for (const char* setting : {"0", "1"}) {
    root_.set("Option", "GetDevPhone", setting);
    panel_.reset();
    // The trace is removed before each start, so that a line from the earlier turn cannot count
    // for this one.
    fs::remove(root_.trace_log());
    panel();
    // One comparison covers both directions: the line must be there for "1" and must be missing
    // for "0".
    EXPECT_EQ(root_.traced("[GetDevicePhoneStart] [lngRegisteredDeviceCount]=0"), std::string(setting) == "1");
  }
}

TEST_F(Panel, TheShippedFoldersFollowTheCountryWithoutTakingAnIdItHas) {
  struct Case {
    int country;
    std::vector<std::string> nodes;  // by position
  };
  add_folder(102, "Own ABC", 44);  // country 44 already has folder 102
  // The folder is renamed while it belongs to country 1. Finding "Persons" under country 44 later
  // shows that the user's own row moved along and was not replaced by a fresh one.
  database().execute("UPDATE datFolda SET foldaname = 'Persons' WHERE foldaid = 101 AND countrycode = 1");
  // The order matters, because each start works on the database as the previous country left it,
  // and 44 with its own folder 102 comes last.
  for (int country : {1, 81, 44}) {
    root_.set("Configuration", "CountryCode", std::to_string(country));
    boxes_.boxes.clear();
    panel_.reset();
    panel();
    // GoogleTest evaluates the streamed message only when the check fails, so front() is not
    // reached with an empty list.
    EXPECT_TRUE(boxes_.boxes.empty()) << country << " " << boxes_.boxes.front();
    const std::vector<std::string> nodes = node_texts();
    ASSERT_GE(nodes.size(), 2u) << country << " " << program_state().g_CountryCode;
    // Node 1 is the folder root, node 2 the group root (expanded), then the
    // folders by id.
    EXPECT_EQ(panel().node_at(1)->data(0, Qt::UserRole).toInt(), 101);
    EXPECT_EQ(panel().node_at(2)->data(0, Qt::UserRole).toInt(), 201);
    EXPECT_TRUE(panel().node_at(2)->isExpanded());
    EXPECT_EQ(panel().TreeView1()->currentItem(), panel().node_at(1));
    if (country == 44) {
      EXPECT_EQ(nodes[0], "Persons");
      EXPECT_EQ(nodes[2], "Own ABC");  // its own 102 stays, the shipped one waits in country 1
    }
  }
  db::Database db = database();
  // One row is left behind in country 1, the shipped folder whose id country 44 had already taken.
  EXPECT_EQ(db.open_recordset("SELECT count(*) FROM datFolda WHERE countrycode = 1").get_int(0), 1);
  EXPECT_EQ(db.open_recordset("SELECT count(*) FROM datFolda WHERE countrycode = 81 AND foldaid = 112").get_int(0), 1);
}

TEST_F(Panel, TheDeviceOfferComesOnceAtTheFirstActivation) {
  root_.temp().write("faxdata/dev.ini", "[Configuration]\nRegisteredDevices=0\nDevice=0\n");
  // One answer is queued, for the first offer. The second panel further down gets the recorder's
  // own answer, which accepts the offer.
  boxes_.answers = {zep::form::MessageAnswer::Cancel};
  SendPanel& p = shown_panel();
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"Fax Send|Message88"});
  // A second activation of the same panel must add no box. A new panel asks again, which the
  // second half of the test relies on.
  p.Form_Activate();
  EXPECT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_TRUE(records(root_.bin(), 0).empty());
  // OK starts the device manager of the Directory Path.
  panel_.reset();
  boxes_.boxes.clear();
  shown_panel();
  const std::vector<std::string> lines = records(root_.bin(), 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, lines[0].find(' ')), "cwd=" + root_.bin().string());
  // The 5 is the length of " arg=", so the rest of the line is the program's path and whatever
  // arguments follow it.
  EXPECT_EQ(lines[0].substr(lines[0].find(" arg=") + 5), (root_.bin() / "Dovrik").string());
}

TEST_F(Panel, TheCloseSavesTheOptionsAndRemovesTheWorkFiles) {
  SendPanel& p = shown_panel();
  write_document(root_.fax_document(), 1);
  for (const char* name : {"Thumbnail0000.jpg", "Thumbnail0003.jpg", "PreviewCoverSheet.tif", "CStmp.cvr"})
    root_.temp().write("settings/common/" + std::string(name), "x");
  // Changed in memory only. The value can reach the settings file solely through the close, and
  // the 0 given as default below would show that it did not.
  program_state().g_nResolution = 3;
  p.close();
  EXPECT_FALSE(fs::exists(root_.fax_document()));
  for (const char* name : {"Thumbnail0000.jpg", "Thumbnail0003.jpg", "PreviewCoverSheet.tif", "CStmp.cvr"})
    EXPECT_FALSE(fs::exists(root_.cover_folder() / name)) << name;
  EXPECT_EQ(zep::form::GetIniInt("Option", "Resolution", root_.norbel().string(), 0), 3);
}

// ---- Menus and icons ------------------------------------------------------------

TEST_F(Panel, EveryMenuEntryAndIconReachesItsCommand) {
  SendPanel& p = shown_panel();
  const fs::path bin = root_.bin();
  struct Case {
    const char* what;
    std::function<void()> act;
    std::string started;  // the program a stand-in recorded, "" none
  };
  // The helpers return a closure that acts later, so the table can be built first and each command
  // run in its turn. They copy the name or number and refer to the one panel.
  const auto item = [&](const char* name) { return [&p, name] { p.menu_item(name)->trigger(); }; };
  const auto icon = [&](int k) { return [&p, k] { p.IconCommand(k); }; };
  // A click on the caption under an icon, as the mouse makes it.
  const auto caption = [&](const char* name) {
    return [&p, name] {
      // In a scroll area such as a plain text box the mouse events go to the viewport, so the
      // click is sent there and not to the box itself.
      QWidget* text = p.findChild<QPlainTextEdit*>(name)->viewport();
      QTest::mouseClick(text, Qt::LeftButton, {}, text->rect().center());
    };
  };
  const std::string help = (bin / "Help" / "Kestrum.html").string();
  const Case cases[] = {
      {"menu33(4) cover-sheet editor", item("menu33(4)"), (bin / "Vessik").string()},
      {"menu33(6) journal", item("menu33(6)"), (bin / "Ravelle").string()},
      {"menu33(8) device manager", item("menu33(8)"), (bin / "Dovrik").string()},
      {"menu22(0) address book", item("menu22(0)"), (bin / "Brennow").string()},
      {"menu44(0) help", item("menu44(0)"), (bin / "opener").string() + " arg=" + help},
      {"icon 3 journal", icon(3), (bin / "Ravelle").string()},
      {"icon 4 address book", icon(4), (bin / "Brennow").string()},
      {"icon 5 cover-sheet editor", icon(5), (bin / "Vessik").string()},
      {"icon 6 help", icon(6), (bin / "opener").string() + " arg=" + help},
      {"caption of icon 3 journal", caption("Text4(5)"), (bin / "Ravelle").string()},
      {"caption of icon 5 cover-sheet editor", caption("Text4(4)"), (bin / "Vessik").string()},
  };
  std::size_t count = 0;
  for (const Case& c : cases) {
    c.act();
    // The record is not cleared between the cases, so case n must leave exactly n lines and the
    // last line belongs to it.
    const std::vector<std::string> lines = records(bin, ++count);
    ASSERT_EQ(lines.size(), count) << c.what;
    const std::string& line = lines.back();
    EXPECT_EQ(line.substr(0, line.find(' ')), "cwd=" + bin.string()) << c.what;
    EXPECT_EQ(line.substr(line.find(" arg=") + 5), c.started) << c.what;
  }
  // Send with nothing to send, the tabs of the hidden sub-menu, the refresh.
  boxes_.boxes.clear();
  // No document and no number have been prepared, so Send must answer with one box. The list was
  // emptied just before, so the whole of it can be compared.
  p.IconCommand(0);
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"MessageCaption1|Message6"});
  p.menu_item("menu222(1)")->trigger();
  EXPECT_EQ(p.selected_tab(), 2);
  EXPECT_TRUE(p.Frame4(1)->isVisible());
  p.menu_item("menu222(0)")->trigger();
  EXPECT_EQ(p.selected_tab(), 1);
  fs::remove(root_.trace_log());
  p.menu_item("menu22(4)")->trigger();
  EXPECT_TRUE(root_.traced("[GetDevicePhoneStart] [lngRegisteredDeviceCount]=0"));
  // A preview opened by hand is never an automatic one.
  program_state().g_bStartFromOtherApp = true;
  program_state().g_bCommandTiff = true;
  p.IconCommand(1);
  EXPECT_FALSE(program_state().g_bStartFromOtherApp);
  EXPECT_FALSE(program_state().g_bCommandTiff);
  // A missing program.
  fs::remove(bin / "Vessik");
  p.menu_item("menu33(4)")->trigger();
  // Looks at the last box only, because the list still holds the one from Send.
  EXPECT_EQ(boxes_.boxes.back(), "Fax Send|Message52");
  // The close entry closes the panel.
  p.menu_item("menu11(6)")->trigger();
  EXPECT_FALSE(p.isVisible());
}

TEST_F(Panel, TheIconCaptionsAndTheMenuCaptionsAreTheirLabels) {
  SendPanel& p = panel();
  const zep::form::IconPane* pane = p.Picture1();
  // The journal's caption box in cell 3, the address book's in cell 4.
  const std::pair<const char*, const char*> captions[] = {
      {"Frame6(3)", "Text4(5)"}, {"Frame6(4)", "Text4(3)"}, {"Frame6(5)", "Text4(4)"}, {"Frame6(0)", "Text4(0)"}};
  for (const auto& [cell, box] : captions) {
    const auto* text = pane->findChild<QWidget*>(cell)->findChild<QPlainTextEdit*>(box);
    ASSERT_NE(text, nullptr) << box;
    // The digit in the box's name picks the label and not the cell: "Text4(5)" has its 5 at index
    // 6, so cell 3 must show "IconCommand5".
    EXPECT_EQ(text->toPlainText().toStdString(), "IconCommand" + std::string(box).substr(6, 1)) << box;
  }
  EXPECT_EQ(p.menu_item("menu11(3)")->text(), "MenuFile3");
  EXPECT_EQ(p.menu_item("menu11(3)")->shortcut(), QKeySequence("Ctrl+S"));
  EXPECT_EQ(p.menu_item("menu22(4)")->shortcut(), QKeySequence("F5"));
  EXPECT_EQ(p.menu_item("menu66")->text(), "MenuPop11");
  EXPECT_EQ(p.TabStrip1()->tabText(0), "PhoneCommand2");
  EXPECT_EQ(p.Label3(3)->text(), "DesignateLabel3");
}

TEST_F(Panel, TheEditMenuFollowsTheFocusAndTheClipboard) {
  SendPanel& p = shown_panel();
  QLineEdit* subject = p.Text2();
  // No cover sheet is chosen, so the subject box is closed until opened here.
  SendPanel::SetBoxOpen(subject, true);
  struct Case {
    const char* what;
    std::function<void()> set_up;
    bool undo, cut, copy, paste, select_all;
  };
  // The cases build on each other. setText clears the undo history of a line edit, so the first
  // has nothing to undo. The second then inserts text as typing would, which can be undone, and
  // selects two of the five letters. The third keeps that subject and moves the focus away, so
  // every entry goes off although the clipboard holds text.
  const Case cases[] = {
      {"empty subject, text on the clipboard",
       [&] {
         subject->setText("");
         subject->setFocus();
         QApplication::clipboard()->setText("x");
       },
       false, false, false, true, false},
      {"typed subject with a selection",
       [&] {
         subject->setFocus();
         subject->insert("Hello");
         subject->setSelection(0, 2);
         QApplication::clipboard()->clear();
       },
       true, true, true, false, true},
      {"the send list focused", [&] {
         QApplication::clipboard()->setText("x");
         p.ListView1()->setFocus();
       },
       false, false, false, false, false},
  };
  for (const Case& c : cases) {
    c.set_up();
    // Gives the focus change and the clipboard's notice time to arrive before the menu looks at
    // them.
    pump(20);
    p.EditMenuOpening();
    const auto on = [&](const char* name) { return p.menu_item(name)->isEnabled(); };
    EXPECT_EQ(on("menu77(0)"), c.undo) << c.what;
    EXPECT_EQ(on("menu77(2)"), c.cut) << c.what;
    EXPECT_EQ(on("menu77(3)"), c.copy) << c.what;
    EXPECT_EQ(on("menu77(4)"), c.paste) << c.what;
    EXPECT_EQ(on("menu77(6)"), c.select_all) << c.what;
  }
}

// ---- Label texts -----------------------------------------------------------------

// Every text of the panel, its menus, pop-ups and icon pane, and every box,
// size and caption it reads, comes from the shipped label file.
TEST_F(Panel, EveryLabelKeyReadIsShipped) {
  // The shipped file replaces the test's own before the panel is built, because the captions are
  // taken from it during the load.
  fs::copy_file(shipped_label_file(), root_.bin() / "Language.ini", fs::copy_options::overwrite_existing);
  SendPanel& p = shown_panel();
  p.SelectTab(2);
  // A text fails if the mark for a missing label appears anywhere in it, so captions put together
  // from several labels are checked too.
  for (const std::string& text : shown_texts(p)) EXPECT_EQ(text.find(kMissingLabel), std::string::npos) << text;
  // These keys are listed by name because boxes, sizes and messages do not appear among the texts
  // of a panel that is merely shown. The function returns the keys it cannot find, so an empty
  // list is the good result.
  EXPECT_EQ(unshipped_labels({"FormCaption", "FromWidth", "FromHeight", "FromVertical", "MainWindowMinWidth",
                              "MainWindowMinHeght", "CommentCmd0", "LabelCaption0", "Message1", "Message1Caption",
                              "Message2", "Message11", "Message12", "Message13", "Message24", "Message25",
                              "Message52", "Message56", "Message88", "Message89", "MessageCaption7",
                              "MessageCaption10", "MessageCaption13", "MessageCaption20", "NoDeviceMsg1"}),
            std::vector<std::string>{});
  // The window's design sizes.
  EXPECT_EQ(GetLanguageText("FromWidth"), "9480");
  EXPECT_EQ(GetLanguageText("FromHeight"), "8220");
  EXPECT_EQ(GetLanguageText("FromVertical"), "5660");
}

// ---- Keys from other programs ---------------------------------------------------

TEST_F(Panel, F8ReloadsAndAnswersTheAddressBookWhoeverIsThere) {
  zep::form::FormWindowHub hub;
  SendPanel& p = panel();
  // The person is added after the panel has loaded, so the number can get into the list only
  // through the reload that F8 causes.
  add_person({1, "Added Later", "0311"});
  fs::remove(root_.trace_log());
  p.OnKeyPosted(zep::form::kVirtualKeyF8, 1);
  EXPECT_EQ(listed_numbers(), std::vector<std::string>{"0311"});
  EXPECT_TRUE(root_.traced("[frmSendPanel] F8 Keydown Event"));
  EXPECT_TRUE(root_.traced("Return Message to Address Book"));
  // With the address book listed, it gets F8 back; an empty caption in the
  // label file posts nothing (it would name this very panel).
  int answers = 0;
  auto book = zep::form::FormWindow::create("Address Book");
  QObject::connect(book.get(), &zep::form::FormWindow::keyPosted, [&](uint32_t key, int64_t) {
    if (key == zep::form::kVirtualKeyF8) ++answers;
  });
  // Counts the keys this panel handles from here on, so the first F8 above is not included.
  int own = 0;
  QObject::connect(&p, &SendPanel::keyHandled, [&](uint32_t) { ++own; });
  p.OnKeyPosted(zep::form::kVirtualKeyF8, 1);
  EXPECT_TRUE(pump_until([&] { return answers == 1; }, 5000));
  root_.temp().write("bin/VessikLabel.ini", "[PhoneLabelName]\nname1000=\n");
  p.OnKeyPosted(zep::form::kVirtualKeyF8, 1);
  // Nothing should happen, so there is no condition to wait for. The pause gives a wrongly posted
  // key time to arrive.
  pump(200);
  EXPECT_EQ(answers, 1);
  // Two keys were posted since the counting began. A third would mean that the empty caption had
  // matched the panel's own window and the answer had come back to it.
  EXPECT_EQ(own, 2);
}

TEST_F(Panel, AKeyPostedWhileACommandRunsWaitsForItsEnd) {
  zep::form::FormWindowHub hub;
  SendPanel& p = panel();
  std::vector<uint32_t> handled;
  QObject::connect(&p, &SendPanel::keyHandled, [&](uint32_t key) { handled.push_back(key); });
  // The keys come in while the command is still on the stack. They must be kept and not handled
  // inside it, which the check within the lambda confirms.
  p.run_command([&] {
    p.OnKeyPosted(zep::form::kVirtualKeyF8, 1);
    p.OnKeyPosted(zep::form::kVirtualKeyF7, 1);
    EXPECT_TRUE(handled.empty());
  });
  // One more after the command's end, before the waiting ones had their turn.
  p.OnKeyPosted(zep::form::kVirtualKeyF10, 1);
  EXPECT_TRUE(pump_until([&] { return handled.size() == 3; }, 5000));
  EXPECT_EQ(handled, (std::vector<uint32_t>{zep::form::kVirtualKeyF8, zep::form::kVirtualKeyF7,
                                            zep::form::kVirtualKeyF10}));
}

TEST_F(Panel, F9BringsThePanelForwardAndF10WaitsForTheDocument) {
  zep::form::FormWindowHub hub;
  SendPanel& p = shown_panel();
  write_document(root_.fax_document(), 3);
  p.OnKeyPosted(zep::form::kVirtualKeyF9, 1);
  // A zero here would mean that the search for the panel's window had failed, so the line must be
  // absent.
  EXPECT_FALSE(root_.traced("[frmSendPanel] F9 Keydown Event FindWindow=0"));
  EXPECT_TRUE(root_.traced("[frmSendPanel] F9 Keydown Event g_AutoPreview=False"));
  EXPECT_EQ(p.StatusBarPanel(2)->text().toStdString(), "PageCountCaption0 3 PageCountCaption1");
  // F10: disabled, the timer runs until the lock can be taken.
  LockHolder holder(root_.bin() / "Pixmont.so");
  const std::string handle = holder.take("Tollan Test Document");
  ASSERT_NE(handle, "0");
  p.OnKeyPosted(zep::form::kVirtualKeyF10, 1);
  EXPECT_FALSE(p.isEnabled());
  EXPECT_TRUE(p.Timer1()->isActive());
  // This line shows that the timer has fired at least once while the lock was held. The panel must
  // still be disabled after it.
  EXPECT_TRUE(pump_until([&] { return root_.traced("[frmSendPanel.Timer1] PreviewOpenFromOtherApp=False"); }, 5000));
  EXPECT_FALSE(p.isEnabled());
  EXPECT_EQ(holder.release(handle), "1");
  // With the lock released, a later tick gets it, stops the timer and enables the panel again.
  EXPECT_TRUE(pump_until([&] { return !p.Timer1()->isActive(); }, 5000));
  EXPECT_TRUE(p.isEnabled());
  EXPECT_TRUE(root_.traced("[frmSendPanel.Timer1] Timer OFF"));
}

}  // namespace
}  // namespace zep::tollan::testing

// The tests build real widgets, which need a QApplication, so they run through the shared
// offscreen runner and not through GoogleTest's default main.
int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }
