// The scheduler's own windows, offscreen: units and geometry as pure
// functions; the notice windows as a table of kind x mode x Norbel.cfg keys
// (texts, enabled and default buttons, geometry, the listed platform window);
// stacking of a second notice; the commands posted back to the main window
// on close (1312 / 1313 with the other notice's window, 1314), on op 6 of a
// timed icon notice (1331) and on the scan notice's button 1 (1285); an icon
// notice hiding after its time; the disconnection notice's text orders and
// its close (1315); what button 1 of a journal notice starts; About, the exit
// message and the error box.
#include "zep/hestor/window_screens.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "offscreen_app.h"
#include "scheduler_root.h"
#include "zep/form/dialogs.h"
#include "zep/hestor/scheduler_program.h"
#include "zep/hestor/window_layout.h"
#include "zep/messages.h"
#include "zep/windows.h"

namespace {

namespace hestor = zep::hestor;
using hestor::Box;
using hestor::Units;
using std::chrono::milliseconds;

// Registration has to happen before the tests run, and a static initializer does that; the pointer
// itself is not read again. gtest takes ownership of the environment, so it must not be deleted
// here.
const auto* const g_app =
    ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("hestor_windows_test"));

// ---- pure layout ----

TEST(WindowUnits, AIsANinePointFontRoundedAsMulDivAndBIsItsHalf) {
  // The value a is 9 * dpi / 72 rounded to nearest, and b is a / 2 rounded down. At 100 dpi, 900 /
  // 72 is 12.5, which gives a = 13, and half of that, 6.5, gives b = 6.
  struct Case {
    int32_t dpi, a, b;
  };
  for (const Case& c : {Case{96, 12, 6}, Case{120, 15, 7}, Case{72, 9, 4}, Case{100, 13, 6}, Case{144, 18, 9}}) {
    const Units u = hestor::UnitsForDpi(c.dpi);
    EXPECT_EQ(u.a, c.a) << c.dpi;
    EXPECT_EQ(u.b, c.b) << c.dpi;
  }
}

// The expected numbers are spelled out by hand instead of being taken from the unit fields, so a
// change of a factor in the layout shows up here. Later tests compare live windows with these same
// functions and would not notice it.
TEST(WindowLayout, SizesAreMultiplesOfTheUnits) {
  const Units u = hestor::UnitsForDpi(96);  // a 12, b 6
  // The box is centred and then moved by 2b right and 2a down for each open notice, the first one
  // included. With a width of 378 (63b), (800 - 378) / 2 is 211; one open notice adds 12, two add
  // 24. Vertically, (600 - 120) / 2 is 240, plus 24 or 48.
  EXPECT_EQ(hestor::NoticeWindowBox(u, 800, 600, 1), (Box{211 + 12, 240 + 24, 378, 120}));
  EXPECT_EQ(hestor::NoticeWindowBox(u, 800, 600, 2), (Box{211 + 24, 240 + 48, 378, 120}));
  const Box notice{0, 0, 378, 120};
  // Both buttons keep 3b (18) from the right edge. Button 2 ends 2a (24) above the bottom and
  // button 1 ends 5a (60) above it, so they are stacked with button 1 on top.
  EXPECT_EQ(hestor::NoticeButtonBox(u, notice, 1), (Box{378 - 18 - 114, 120 - 60 - 27, 114, 27}));
  EXPECT_EQ(hestor::NoticeButtonBox(u, notice, 2), (Box{378 - 18 - 114, 120 - 24 - 27, 114, 27}));
  EXPECT_EQ(hestor::AboutWindowBox(u, 800, 600), (Box{112, 198, 576, 204}));
  EXPECT_EQ(hestor::AboutButtonBox(u), (Box{576 - 18 - 90, 204 - 24 - 21, 90, 21}));
  EXPECT_EQ(hestor::ExitMessageBox(u, 800, 600), (Box{208, 258, 384, 84}));
  // The height is the last argument plus 8a for two text lines: 30 + 96 = 126. The box is then
  // centred without any stacking offset: (800 - 276) / 2 = 262 and (600 - 126) / 2 = 237.
  EXPECT_EQ(hestor::DisconnectWindowBox(u, 800, 600, 2, 30), (Box{262, 237, 276, 30 + 8 * 12}));
  // The button is centred across the window, (276 - 42) / 2 = 117, and ends one a above the bottom
  // edge.
  EXPECT_EQ(hestor::DisconnectButtonBox(u, Box{0, 0, 276, 126}, 3), (Box{117, 126 - 12 - 24, 42, 24}));
  EXPECT_EQ(hestor::IconNoticeBox(800, 600), (Box{384, 284, 32, 32}));
}

TEST(DisconnectText, OrdersByThePopTitleAndMakesBackslashNALineBreak) {
  // An empty title puts the subject first and the message below it. With a title, the message
  // comes first and the title runs straight into the subject on the second line.
  EXPECT_EQ(hestor::DisconnectText("FAX-1", "lost", ""), "FAX-1\nlost");
  EXPECT_EQ(hestor::DisconnectText("pop.example", "cannot reach", "POP server: "),
            "cannot reach\nPOP server: pop.example");
  // Only a backslash directly followed by n is replaced, so the trailing backslash stays. Doubling
  // is no escape: in the next check the first of two backslashes is kept and the second still
  // forms a line break with the n.
  EXPECT_EQ(hestor::ExpandLineBreaks("one\\ntwo\\"), "one\ntwo\\");
  EXPECT_EQ(hestor::ExpandLineBreaks("\\\\n"), "\\\n");
  // For 1329 the second argument picks between the two texts. An id with no message of its own
  // yields an empty string, not a null pointer, so callers can pass the result on as a key.
  EXPECT_STREQ(hestor::DisconnectMessageKey(1329, 0), "SchedulerErrIdle");
  EXPECT_STREQ(hestor::DisconnectMessageKey(1329, 1), "SchedulerErrNetworkDevice");
  EXPECT_STREQ(hestor::DisconnectMessageKey(1330, 0), "SchedulerErrSharedServer");
  EXPECT_STREQ(hestor::DisconnectMessageKey(1334, 0), "SchedulerErrPopServerMessage");
  EXPECT_STREQ(hestor::DisconnectMessageKey(1286, 0), "");
}

// ---- the windows ----

// What the main window got.
struct Posted {
  // Commands are kept in order of arrival, and the tests compare the whole vector, so an extra,
  // missing or reordered command fails them.
  uint16_t command;
  int64_t lparam;
  bool operator==(const Posted&) const = default;
};

// Stands in for the real dialogs so that a box returns at once with Ok and its request can be
// inspected, instead of waiting for a user.
class RecordingDialogs : public zep::form::Dialogs {
 public:
  zep::form::MessageAnswer message_box(const zep::form::MessageRequest& request) override {
    requests.push_back(request);
    return zep::form::MessageAnswer::Ok;
  }
  bool choose_folder(QWidget*, const std::string&, const std::string&, const std::string&, std::string&) override {
    return false;
  }
  std::vector<zep::form::MessageRequest> requests;
};

class SchedulerWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The working folder belongs to the whole process, so it is saved here and put back in
    // TearDown; otherwise later tests would start in this test's folder.
    old_folder_ = std::filesystem::current_path();
    std::filesystem::current_path(root_.bin());
    root_.fill_table(table_);
    // The handler keeps only command messages and drops the rest. It captures the fixture, so the
    // window must not outlive posted_ while messages are still being dispatched.
    owner_ = zep::windows::Window::create("cHestor", "owner", [this](const zep::windows::Message& msg) -> int64_t {
      if (msg.id == zep::messages::kWmCommand)
        posted_.push_back({zep::windows::command_id(msg), msg.lparam});
      return 0;
    });
    ASSERT_TRUE(owner_);
    screens_ = std::make_unique<hestor::WindowScreens>(table_, root_.bin(), "Zep Scheduler");
    // The windows send their commands to this id. With an owner of 0 they post nothing, which the
    // last test relies on.
    screens_->set_owner(owner_->id());
  }
  void TearDown() override {
    // The screens go first, while the owner window they post to still exists; owner_ itself is
    // destroyed later, with the fixture's members.
    screens_.reset();
    zep::form::set_dialogs(nullptr);
    std::filesystem::current_path(old_folder_);
  }

  // Tests call this after SetUp has already built screens_, so the texts have to be read when a
  // window is shown and not cached at construction.
  void display(const std::string& key, const std::string& value) const {
    zep::profile::write_string(root_.bin() / "BravCtrl.cfg", "DisplayItem", key, value);
  }
  void display_icon(const std::string& key, const std::string& value) const {
    zep::profile::write_string(root_.bin() / "BravCtrl.cfg", "DisplayIcon", key, value);
  }
  // Runs Qt's queued calls and the platform messages for `span`.
  void pump(milliseconds span = milliseconds(60)) {
    // Both queues are served in turn because one step can feed the other: a Qt click ends in a
    // platform message to the owner, and a platform close ends in a Qt window going away. The loop
    // body runs at least once, even for a zero span.
    const auto deadline = std::chrono::steady_clock::now() + span;
    do {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      zep::windows::dispatch_pending(queue_);
      std::this_thread::sleep_for(milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
  }
  // Pumps until `done` holds (at most `limit`, for a loaded machine), then
  // once more for what followed.
  template <typename Done>
  void pump_until(Done done, milliseconds limit = milliseconds(10000)) {
    // Reaching the limit is not reported here. Callers therefore repeat their condition as an
    // expectation after the call.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) pump(milliseconds(5));
    pump();
  }
  // The whole line must match, including the number before the bar, so a different result code
  // counts as not logged.
  bool logged(const std::string& line) const {
    const auto lines = root_.log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The argument is the number of notices open once this one is shown, so the first notice is 1
  // and not 0.
  Box expected_notice_box(int32_t open) const {
    const QSize screen = hestor::ScreenSize();
    return hestor::NoticeWindowBox(hestor::ScreenUnits(), screen.width(), screen.height(), open);
  }
  static Box box_of(const QWidget& widget) {
    const QRect area = widget.geometry();  // without the frame
    return {area.x(), area.y(), area.width(), area.height()};
  }
  // Returns the platform window id that the action answers with, or nothing when there is no
  // window to name. For a close, that is the id of another notice that is still open, not of the
  // one just closed.
  std::optional<uint32_t> show(int32_t kind, int32_t mode, int32_t action = hestor::kNoticeShow) {
    return screens_->notice(table_, kind, mode, action);
  }

  zep::testing::SchedulerRoot root_;
  std::filesystem::path old_folder_;
  ZEP_SYSTEM_TABLE table_{};
  // Declared before owner_ and screens_, so it is built ahead of them and destroyed after them.
  zep::messages::ThreadQueue queue_;
  std::unique_ptr<zep::windows::Window> owner_;
  std::unique_ptr<hestor::WindowScreens> screens_;
  std::vector<Posted> posted_;
};

// One row of the table. For icon rows (message_window false) the message and button1_enabled
// fields are not looked at, because the test returns before reaching them.
struct NoticeCase {
  const char* name;
  int32_t kind;
  int32_t mode;
  std::vector<std::pair<const char*, const char*>> norbel;  // [LogDataSaveOption]
  bool message_window;
  const char* message;  // the text the window draws
  bool button1_enabled;
};

class NoticeTable : public SchedulerWindows, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(NoticeTable, TextsButtonsAndGeometryFollowKindModeAndJournalKeys) {
  const NoticeCase& c = GetParam();
  // All three prefixes get different texts, so a notice that reads another kind's keys shows a
  // wrong caption or label. Kinds 2 and 3 share the Send prefix and differ only in their message
  // key, OK or NG.
  for (const char* prefix : {"Recv", "ScnRecv", "Send"}) {
    const std::string p = prefix;
    display(p + "NoticeCaption", p + " caption");
    display(p + "NoticeButton1", p + " one");
    display(p + "NoticeButton2", p + " two");
    display(p + "NoticeProcess", "Ravelle");
  }
  display("RecvNoticeMessage", "A fax came");
  display("ScnRecvNoticeMessage", "A scan came");
  display("SendNoticeMessageOK", "Sent");
  display("SendNoticeMessageNG", "Not sent");
  display_icon("IconFile", "recv.ico");
  // A minute is far longer than the test runs, so the hide timer is still active when it is
  // checked.
  display_icon("Time", "60000");
  for (const auto& [key, value] : c.norbel) root_.norbel("LogDataSaveOption", key, value);

  const auto id = show(c.kind, c.mode);
  ASSERT_TRUE(id);
  hestor::NoticeWindow* window = screens_->notice_window(c.kind);
  ASSERT_NE(window, nullptr);
  const std::string window_class = "cZEPNotice" + std::to_string(c.kind);
  EXPECT_EQ(window->objectName().toStdString(), window_class);
  EXPECT_EQ(zep::windows::window_info(*id)->class_name, window_class);
  EXPECT_TRUE(window->isVisible());
  QPushButton* one = window->button(1);
  QPushButton* two = window->button(2);
  if (!c.message_window) {
    EXPECT_EQ(one, nullptr);
    EXPECT_EQ(two, nullptr);
    // An icon notice carries the full path of its icon file in the caption field. Only kinds 0 and
    // 1 get one; for the send kinds it stays empty although IconFile is set.
    EXPECT_EQ(window->texts().caption, c.kind <= 1 ? (root_.bin() / "recv.ico").string() : "");
    EXPECT_EQ(window->texts().message, "");
    const QSize screen = hestor::ScreenSize();
    EXPECT_EQ(box_of(*window), hestor::IconNoticeBox(screen.width(), screen.height()));
    const bool timed = c.mode == hestor::kModeIconTimed;
    EXPECT_EQ(window->hide_timer_active(), timed);
    EXPECT_EQ(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint), timed);
    // The rest concerns titles, labels and buttons, which an icon notice does not have; going on
    // would dereference null buttons.
    return;
  }
  const char* prefix = c.kind == 0 ? "Recv" : c.kind == 1 ? "ScnRecv" : "Send";
  EXPECT_EQ(window->windowTitle().toStdString(), std::string(prefix) + " caption");
  EXPECT_EQ(window->texts().message, c.message);
  EXPECT_EQ(window->texts().process, "Ravelle");
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(one->text().toStdString(), std::string(prefix) + " one");
  EXPECT_EQ(two->text().toStdString(), std::string(prefix) + " two");
  // Exactly one button is the default: button 1 when it can be used, otherwise button 2, so Enter
  // does not land on a disabled button.
  EXPECT_EQ(one->isEnabled(), c.button1_enabled);
  EXPECT_EQ(one->isDefault(), c.button1_enabled);
  EXPECT_EQ(two->isDefault(), !c.button1_enabled);
  EXPECT_EQ(box_of(*window), expected_notice_box(1));
  const Box client{0, 0, window->width(), window->height()};
  const Units u = hestor::ScreenUnits();
  EXPECT_EQ(box_of(*one), hestor::NoticeButtonBox(u, client, 1));
  EXPECT_EQ(box_of(*two), hestor::NoticeButtonBox(u, client, 2));
  // The focus message lands on the default button.
  window->activateWindow();
  pump();
  EXPECT_EQ(window->focusWidget(), c.button1_enabled ? one : two);
}

// Button 1 is off only when both the LogValue and the LogAutoSave key of the notice's own
// direction are 0. Values of 0 and 1 leave it on, as do 5 and 0, and so do absent keys. A fax
// reads the Recv keys, a send notice the Send keys, and a scan ignores both.
const NoticeCase kNoticeCases[] = {
    {"FaxJournalKept", 0, 1, {}, true, "A fax came", true},
    {"FaxNoJournalNoAutoSave", 0, 1, {{"RecvLogValue", "0"}, {"RecvLogAutoSave", "0"}}, true, "A fax came", false},
    {"FaxNoJournalAutoSave", 0, 1, {{"RecvLogValue", "0"}, {"RecvLogAutoSave", "1"}}, true, "A fax came", true},
    {"FaxReadsOnlyTheReceiveKeys", 0, 1, {{"SendLogValue", "0"}, {"SendLogAutoSave", "0"}}, true, "A fax came",
     true},
    {"ScanAlwaysUsable", 1, 1, {{"RecvLogValue", "0"}, {"SendLogValue", "0"}}, true, "A scan came", true},
    {"SendOk", 2, 1, {{"SendLogValue", "5"}, {"SendLogAutoSave", "0"}}, true, "Sent", true},
    {"SendNgNoJournalNoAutoSave", 3, 1, {{"SendLogValue", "0"}, {"SendLogAutoSave", "0"}}, true, "Not sent",
     false},
    {"FaxIconTimed", 0, 2, {}, false, "", true},
    {"ScanIconKept", 1, 0, {}, false, "", true},
    {"SendIconHasNoIconFile", 2, 3, {}, false, "", true},
};

INSTANTIATE_TEST_SUITE_P(Kinds, NoticeTable, ::testing::ValuesIn(kNoticeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The send notice is opened first on purpose: the place depends on how many notices are open, not
// on the kind number.
TEST_F(SchedulerWindows, ASecondNoticeStandsTwoBRightAndTwoADown) {
  ASSERT_TRUE(show(2, 1));
  ASSERT_TRUE(show(0, 1));
  EXPECT_EQ(box_of(*screens_->notice_window(2)), expected_notice_box(1));
  EXPECT_EQ(box_of(*screens_->notice_window(0)), expected_notice_box(2));
  const Units u = hestor::ScreenUnits();
  EXPECT_EQ(box_of(*screens_->notice_window(0)).x - box_of(*screens_->notice_window(2)).x, 2 * u.b);
  EXPECT_EQ(box_of(*screens_->notice_window(0)).y - box_of(*screens_->notice_window(2)).y, 2 * u.a);
  // Showing an open notice again keeps its window.
  EXPECT_EQ(show(0, 1), screens_->notice_id(0));
}

// The lparam names only the other receive notice. Closing the fax while the scan is open posts
// 1312 with the scan's id; closing the scan afterwards posts 1313 with 0, although a send notice
// is still open. The return value, by contrast, does name that send notice.
TEST_F(SchedulerWindows, ClosingANoticePostsItsCommandWithTheOtherReceiveNoticesWindow) {
  const auto fax = show(0, 1);
  const auto scan = show(1, 1);
  const auto sent = show(3, 1);
  ASSERT_TRUE(fax && scan && sent);
  // The first notice still open comes forward and is answered.
  EXPECT_EQ(show(0, 1, hestor::kNoticeClose), scan);
  pump();
  EXPECT_EQ(posted_, (std::vector<Posted>{{1312, *scan}}));
  EXPECT_FALSE(zep::windows::is_window(*fax));
  EXPECT_EQ(show(1, 1, hestor::kNoticeClose), sent);
  EXPECT_EQ(show(3, 1, hestor::kNoticeClose), std::nullopt);
  // A closed slot posts nothing more.
  EXPECT_EQ(show(3, 1, hestor::kNoticeClose), std::nullopt);
  pump();
  EXPECT_EQ(posted_, (std::vector<Posted>{{1312, *scan}, {1313, 0}, {1314, 0}}));
  EXPECT_EQ(screens_->notice_window(0), nullptr);
}

TEST_F(SchedulerWindows, ButtonsCloseTheirNoticeAndTheScanNoticesButtonOneAsksForTheScans) {
  ASSERT_TRUE(show(1, 1));
  ASSERT_TRUE(show(2, 1));
  // Waiting for this slot to empty before the next click fixes the order in posted_: 1314 first,
  // then the scan's commands. Of those, 1285 must come ahead of the closing 1313.
  screens_->notice_window(2)->button(2)->click();
  pump_until([&] { return screens_->notice_window(2) == nullptr; });
  EXPECT_EQ(screens_->notice_window(2), nullptr);
  screens_->notice_window(1)->button(1)->click();
  pump_until([&] { return screens_->notice_window(1) == nullptr; });
  EXPECT_EQ(screens_->notice_window(1), nullptr);
  EXPECT_EQ(posted_, (std::vector<Posted>{{1314, 0}, {1285, 0}, {1313, 0}}));
}

TEST_F(SchedulerWindows, APlatformCloseClosesTheNoticeAsItsButtonDoes) {
  const auto fax = show(0, 1);
  ASSERT_TRUE(fax);
  // The message goes to the platform window id and not to the Qt widget, so this covers the path
  // from the platform window back to the widget.
  zep::windows::post(*fax, zep::messages::kWmClose, 0, 0);
  pump();
  EXPECT_EQ(screens_->notice_window(0), nullptr);
  EXPECT_EQ(posted_, (std::vector<Posted>{{1312, 0}}));
}

// Both bring-up calls on open notices pass mode 0, so the different outcome does not come from
// that argument. The timed icon is closed, returns no id and posts 1331 in place of 1312; the
// untimed one stays and returns its id. A kind that is not open answers nothing and posts nothing.
TEST_F(SchedulerWindows, OpSixTurnsATimedIconNoticeIntoShowNoticeAndOnlyBringsUpOthers) {
  ASSERT_TRUE(show(0, hestor::kModeIconTimed));
  const auto scan = show(1, 0);
  ASSERT_TRUE(scan);
  EXPECT_EQ(show(0, 0, hestor::kNoticeBringUp), std::nullopt);
  EXPECT_EQ(screens_->notice_window(0), nullptr);
  EXPECT_EQ(show(1, 0, hestor::kNoticeBringUp), scan);
  EXPECT_EQ(show(2, 0, hestor::kNoticeBringUp), std::nullopt);
  pump();
  // No closed command for the replaced icon: the main window shows it again.
  EXPECT_EQ(posted_, (std::vector<Posted>{{1331, 0}}));
}

TEST_F(SchedulerWindows, AnIconNoticeHidesAfterItsTimeAndKeepsItsSlot) {
  display_icon("Time", "50");
  const auto id = show(0, hestor::kModeIconTimed);
  ASSERT_TRUE(id);
  EXPECT_TRUE(screens_->notice_window(0)->isVisible());
  // Well over the 50 ms set above, to leave room for a slow machine. The window must then be
  // hidden but not closed: its slot and its id remain, so a later show reuses them.
  pump(milliseconds(400));
  ASSERT_NE(screens_->notice_window(0), nullptr);
  EXPECT_FALSE(screens_->notice_window(0)->isVisible());
  EXPECT_EQ(screens_->notice_id(0), id);
  // Shown again by op 1, it runs its time once more.
  EXPECT_EQ(show(0, hestor::kModeIconTimed), id);
  EXPECT_TRUE(screens_->notice_window(0)->isVisible());
  EXPECT_TRUE(screens_->notice_window(0)->hide_timer_active());
}

// The drawn field is the final text, with line breaks expanded and the parts in their order;
// subject may hold several names, one to a line.
struct DisconnectCase {
  const char* name;
  int32_t notice_id;
  int32_t network_flag;
  const char* subject;
  const char* drawn;
};

class DisconnectTable : public SchedulerWindows, public ::testing::WithParamInterface<DisconnectCase> {};

TEST_P(DisconnectTable, TheTextOrderFollowsTheNoticeId) {
  const DisconnectCase& c = GetParam();
  display("SchedulerCaption", "Scheduler");
  // The file receives a backslash and an n as two characters; they become a line break only when
  // the text is drawn.
  display("SchedulerErrIdle", "The device is off\\nCheck its cable");
  display("SchedulerErrNetworkDevice", "The network device is gone");
  display("SchedulerErrSharedServer", "The server is gone");
  display("SchedulerErrPopServerMessage", "Mail cannot be fetched");
  // The trailing space does not survive the trip through the file, which is why the drawn text has
  // the name directly after the colon.
  display("SchedulerErrPopServerTitle", "POP server: ");
  const auto id = screens_->disconnection_notice(table_, c.subject, c.notice_id, c.network_flag, hestor::kNoticeShow);
  ASSERT_TRUE(id);
  hestor::DisconnectWindow* window = screens_->disconnect_window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->objectName(), "cZEPDisconnect");
  EXPECT_EQ(window->windowTitle(), "Scheduler");
  EXPECT_EQ(window->text(), c.drawn);
  // No SchedulerErrButton is written in this test, so the label falls back to its default. The
  // refresh test below sets the key and sees its value.
  EXPECT_EQ(window->button(1)->text(), "&OK");
  const Units u = hestor::ScreenUnits();
  // The width is fixed at 46b, while the height grows with the text and is checked in the refresh
  // test.
  EXPECT_EQ(window->width(), 46 * u.b);
}

const DisconnectCase kDisconnectCases[] = {
    {"LocalDevice", 1329, 0, "FAX-1", "FAX-1\nThe device is off\nCheck its cable"},
    {"NetworkDevice", 1329, 1, "FAX-2\nFAX-3", "FAX-2\nFAX-3\nThe network device is gone"},
    {"Server", 1330, 0, "PC-7", "PC-7\nThe server is gone"},
    {"PopServer", 1334, 0, "pop.example", "Mail cannot be fetched\nPOP server:pop.example"},
    {"OtherIdHasNoMessage", 1286, 0, "X", "X\n"},
};

INSTANTIATE_TEST_SUITE_P(Ids, DisconnectTable, ::testing::ValuesIn(kDisconnectCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SchedulerWindows, TheDisconnectionNoticeRefreshesInPlaceAndItsCloseReportsOnce) {
  display("SchedulerErrButton", "Close");
  const auto first = screens_->disconnection_notice(table_, "FAX-1", 1329, 0, hestor::kNoticeShow);
  ASSERT_TRUE(first);
  const int one_line = screens_->disconnect_window()->height();
  // Showing an open notice replaces its text and keeps its window. The second subject line makes
  // it exactly one a taller, so the height is computed again on each refresh.
  const auto again = screens_->disconnection_notice(table_, "FAX-1\nFAX-2", 1329, 0, hestor::kNoticeShow);
  EXPECT_EQ(again, first);
  EXPECT_EQ(screens_->disconnect_window()->height(), one_line + hestor::ScreenUnits().a);
  EXPECT_EQ(screens_->disconnect_window()->button(1)->text(), "Close");
  screens_->disconnect_window()->button(1)->click();
  pump();
  EXPECT_EQ(screens_->disconnect_window(), nullptr);
  EXPECT_FALSE(zep::windows::is_window(*first));
  // Closing a notice that is gone reports nothing.
  EXPECT_EQ(screens_->disconnection_notice(table_, "", 1329, 0, hestor::kNoticeClose), std::nullopt);
  pump();
  // One entry proves that neither the refresh nor the close of the vanished notice reported
  // anything; only the button did.
  EXPECT_EQ(posted_, (std::vector<Posted>{{1315, 0}}));
}

struct LaunchCase {
  const char* name;
  int32_t kind;
  std::vector<std::pair<const char*, const char*>> norbel;
  hestor::JournalLaunch::What what;
  const char* command_line;  // "<setting>" and "<dir>" stand for the paths below
};

// The journal is started unless LogValue is 0 and LogAutoSave is 1. In that case LogAutoSaveType
// decides: absent opens the explorer, 1 starts the document manager, 2 starts nothing. The
// explorer takes LogAutoSaveWinFolder if it is set, otherwise LogFolder below the setting folder,
// with SendLog as the default name for sends.
TEST(NoticeJournalLaunch, ButtonOneStartsTheJournalExplorerOrTheDocumentManager) {
  using What = hestor::JournalLaunch::What;
  const LaunchCase cases[] = {
      {"JournalKept", 2, {}, What::Journal, "/fax/Ravelle"},
      {"NoAutoSave", 0, {{"RecvLogValue", "0"}}, What::Journal, "/fax/Ravelle"},
      {"ExplorerOnTheLogFolder", 2, {{"SendLogValue", "0"}, {"SendLogAutoSave", "1"}}, What::Explorer,
       "\"explorer\" \"/set/SendLog\""},
      {"ExplorerOnTheNamedLogFolder", 0, {{"RecvLogValue", "0"}, {"RecvLogAutoSave", "1"}, {"RecvLogFolder", "R"}},
       What::Explorer, "\"explorer\" \"/set/R\""},
      {"ExplorerOnTheAutoSaveFolder", 3,
       {{"SendLogValue", "0"}, {"SendLogAutoSave", "1"}, {"SendLogAutoSaveWinFolder", "/saved"}}, What::Explorer,
       "\"explorer\" \"/saved\""},
      {"DocumentManager", 3, {{"SendLogValue", "0"}, {"SendLogAutoSave", "1"}, {"SendLogAutoSaveType", "1"}},
       What::Docuvane, "\"/brindon/Brindon.exe\""},
      {"OtherTypeStartsNothing", 2, {{"SendLogValue", "0"}, {"SendLogAutoSave", "1"}, {"SendLogAutoSaveType", "2"}},
       What::Nothing, ""},
  };
  zep::testing::TempRoot root;
  for (const LaunchCase& c : cases) {
    // Each case has a file of its own, so keys written for one cannot leak into the next. For a
    // case without keys the file is not created, and the defaults apply.
    const auto norbel = root.path() / (std::string(c.name) + ".cfg");
    for (const auto& [key, value] : c.norbel) zep::profile::write_string(norbel, "LogDataSaveOption", key, value);
    const auto launch = hestor::NoticeJournalLaunch(norbel, c.kind, "Ravelle", "/set", "/fax", "/brindon");
    EXPECT_EQ(launch.what, c.what) << c.name;
    EXPECT_EQ(launch.command_line, c.command_line) << c.name;
  }
  // Without a Directory Path nothing is named.
  EXPECT_EQ(hestor::NoticeJournalLaunch(root.path() / "Norbel.cfg", 2, "Ravelle", "/set", "", "/b").command_line, "");
}

// The failed start does not keep the notice open: both log lines are written, and the notice still
// closes and posts 1314.
TEST_F(SchedulerWindows, ButtonOneOfASendNoticeLogsTheJournalStart) {
  display("SendNoticeProcess", "Ravelle");
  ASSERT_TRUE(show(2, 1));
  screens_->notice_window(2)->button(1)->click();
  pump();
  const std::string command_line = (root_.bin() / "Ravelle").string();
  EXPECT_TRUE(logged("0|ログ管理起動(" + command_line + ")"));
  EXPECT_TRUE(logged("2|[ログ管理起動失敗]"));  // no such program: ERROR_FILE_NOT_FOUND
  EXPECT_EQ(posted_, (std::vector<Posted>{{1314, 0}}));
}

TEST_F(SchedulerWindows, AboutAndTheExitMessageTakeTheirTextsAndSizes) {
  display("SchedulerVerCaption", "About the scheduler");
  display("SchedulerVerOkButton", "OK");
  display("SchedulerCaption", "Scheduler");
  display("SchedulerExitMessage", "Stopping");
  const Units u = hestor::ScreenUnits();
  const QSize screen = hestor::ScreenSize();
  // About is checked after a pump because its button closes it, while the exit message must be
  // gone as soon as show_exit_message(false) returns. Neither window posts a command when it
  // closes.
  screens_->show_about(true);
  hestor::AboutWindow* about = screens_->about_window();
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->objectName(), "cZEPAbout");
  EXPECT_EQ(about->windowTitle(), "About the scheduler");
  EXPECT_EQ(box_of(*about), hestor::AboutWindowBox(u, screen.width(), screen.height()));
  EXPECT_EQ(box_of(*about->button(1)), hestor::AboutButtonBox(u));
  EXPECT_EQ(about->button(1)->text(), "OK");
  about->button(1)->click();
  pump();
  EXPECT_EQ(screens_->about_window(), nullptr);

  screens_->show_exit_message(true);
  ASSERT_NE(screens_->exit_window(), nullptr);
  EXPECT_EQ(screens_->exit_window()->objectName(), "cZEPExitMessage");
  EXPECT_EQ(screens_->exit_window()->message(), "Stopping");
  EXPECT_EQ(box_of(*screens_->exit_window()), hestor::ExitMessageBox(u, screen.width(), screen.height()));
  screens_->show_exit_message(false);
  EXPECT_EQ(screens_->exit_window(), nullptr);
  EXPECT_TRUE(posted_.empty());
}

TEST_F(SchedulerWindows, ABoxGoesThroughTheDialogsInterfaceWithItsDisplayText) {
  RecordingDialogs dialogs;
  zep::form::set_dialogs(&dialogs);
  display("AutoSaveErrorMessage", "The journal could not be saved");
  // The caption is the title given to the WindowScreens constructor, not a display key. A key that
  // is missing still brings up a box, with empty text.
  screens_->box("AutoSaveErrorMessage");
  screens_->box("MissingKey");
  ASSERT_EQ(dialogs.requests.size(), 2u);
  EXPECT_EQ(dialogs.requests[0].text, "The journal could not be saved");
  EXPECT_EQ(dialogs.requests[0].caption, "Zep Scheduler");
  EXPECT_EQ(dialogs.requests[0].icon, zep::form::MessageIcon::Error);
  EXPECT_EQ(dialogs.requests[0].buttons, zep::form::MessageButtons::Ok);
  EXPECT_EQ(dialogs.requests[1].text, "");
}

TEST_F(SchedulerWindows, WithoutAnOwnerNothingIsPostedOrLogged) {
  display("SendNoticeProcess", "Ravelle");
  ASSERT_TRUE(show(2, 1));
  // The owner is taken away after the notice is open, so the id must be looked up at the click and
  // not remembered from when the window was made. The same click with an owner logs the failed
  // start and posts 1314.
  screens_->set_owner(0);
  screens_->notice_window(2)->button(1)->click();
  pump();
  EXPECT_TRUE(posted_.empty());
  EXPECT_FALSE(logged("2|[ログ管理起動失敗]"));
}

}  // namespace
