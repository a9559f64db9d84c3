// The scheduler program's window in-process, over the scripted device-control
// library: the init sequence, the notice commands as a table (DisconnectState,
// NetworkFaxUp, log lines), notice copies taken back and freed, a notice or
// path command carrying a plain number dropped and logged, the one-shot blink
// timer under a slow handler, reconnect and network-restart conditions, and
// the exit roads (256, WM_ENDSESSION).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <QApplication>

#include "hestor_root.h"
#include "offscreen_app.h"
#include "zep/hestor/scheduler_program.h"
#include "zep/hestor/window_screens.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/scheduler/vantrel_binding.h"
#include "zep/text.h"

namespace {

namespace hestor = zep::hestor;
namespace scheduler = zep::scheduler;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const auto* const g_app =
    ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("hestor_dispatch_test"));

// Screens that answer a window for the disconnection notices when asked to,
// and record the tray icon's changes (slowly, when asked to).
struct ScreenLog {
  bool notices_open = false;
  milliseconds icon_delay{0};
  int notice_shows = 0;
  std::vector<std::pair<Clock::time_point, std::string>> icons;
};

class RecordingScreens : public hestor::NoWindowScreens {
 public:
  explicit RecordingScreens(ScreenLog& log) : log_(log) {}
  std::optional<WindowId> disconnection_notice(const ZEP_SYSTEM_TABLE&, const std::string&, int32_t, int32_t,
                                               int32_t action) override {
    if (action != hestor::kNoticeShow) return std::nullopt;
    ++log_.notice_shows;
    return log_.notices_open ? std::optional<WindowId>(4242) : std::nullopt;
  }
  void tray_icon(const char* resource) override {
    std::this_thread::sleep_for(log_.icon_delay);
    log_.icons.emplace_back(Clock::now(), resource);
  }

 private:
  ScreenLog& log_;
};

class HestorDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    old_folder_ = std::filesystem::current_path();
    std::filesystem::current_path(root_.bin());
    // The table builder's lines before the table names its log: inside the root.
    ::setenv("TMPDIR", (root_.root().path() / "log").c_str(), 1);
    ASSERT_EQ(scheduler::vantrel().load(), 0) << scheduler::vantrel().error();
    ASSERT_EQ(scheduler::vantrel().start(), 0);
  }
  void TearDown() override {
    program_.reset();
    scheduler::vantrel().unload();
    ::unsetenv("TMPDIR");
    std::filesystem::current_path(old_folder_);
  }

  void start_program(std::unique_ptr<hestor::SchedulerScreens> screens = nullptr) {
    if (!screens) screens = std::make_unique<RecordingScreens>(screens_);
    ZEP_SYSTEM_TABLE& table = *scheduler::vantrel().table();
    // The ring log of this test process finds the root through its anchor.
    zep::text::copy_to_field(table.LogModuleName, "LogAnchor");
    hestor::ProgramOptions options;
    options.program_folder = root_.bin();
    options.hestor_cfg = root_.hestor_cfg();
    options.bravctrl = root_.bin() / "BravCtrl.cfg";
    options.caption = zep::testing::kHestorCaption;
    program_ = std::make_unique<hestor::SchedulerProgram>(table, options, std::move(screens));
    ASSERT_TRUE(program_->create_window());
    window_ = *program_->main_window();
  }
  ZEP_SYSTEM_TABLE& table() { return *scheduler::vantrel().table(); }

  // Hands every message that arrives within `span` to the window.
  void pump(milliseconds span = milliseconds(100)) {
    const auto deadline = Clock::now() + span;
    while (Clock::now() < deadline) {
      if (!zep::windows::dispatch_pending(queue_)) quit_ = true;
      // The real windows close through Qt's queued calls.
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      queue_.wait(10);
    }
  }
  void notice(uint16_t command, int32_t status, int32_t connect = 1, int32_t section = 3) {
    auto record = std::make_unique<ShareNoticeRecord>();
    std::memset(record.get(), 0, sizeof *record);
    record->Connect[0] = connect;
    record->SectionId[0] = section;
    record->Status = status;
    ASSERT_TRUE(program_->post_notice(window_, command, std::move(record)));
  }
  int count(const std::string& line) const {
    const auto lines = root_.log();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }

  zep::testing::HestorRoot root_;
  std::filesystem::path old_folder_;
  zep::messages::ThreadQueue queue_;
  ScreenLog screens_;
  std::unique_ptr<hestor::SchedulerProgram> program_;
  uint32_t window_ = 0;
  bool quit_ = false;
};

TEST_F(HestorDispatch, InitPreparesTheSendWorkAndTheScanModeAndPostsThePollCommands) {
  start_program();
  EXPECT_EQ(+program_->send_work().RecId, -1);
  EXPECT_TRUE(root_.logged("5120|<<< ZEPﾃｰﾌﾞﾙ初期設定完了 >>>"));
  EXPECT_TRUE(root_.logged("0|<<< ZepNetworkNorbelStart End"));
  // Neither the viewer nor the document manager is there: folder mode.
  EXPECT_EQ(zep::profile::get_string(root_.hestor_cfg(), "ZEP Control", "Scanner Application Mode", ""), "2");
  EXPECT_EQ(+table().ScanApplicationMode, 2);
  // The first server poll runs from the posted 1333.
  pump();
  EXPECT_TRUE(program_->network_fax_up());
  EXPECT_EQ(program_->disconnect_state(), hestor::kDisconnectIdle);
}

TEST_F(HestorDispatch, AnUnusableDocumentManagerSettingIsWrittenAsFolderModeButTheTableKeepsIt) {
  root_.hestor("Scanner Application Mode", "0");
  start_program();
  EXPECT_EQ(zep::profile::get_string(root_.hestor_cfg(), "ZEP Control", "Scanner Application Mode", ""), "2");
  EXPECT_EQ(+table().ScanApplicationMode, 0);
}

struct NoticeStep {
  uint16_t command;
  int32_t status;
  int32_t connect;
};

struct NoticeCase {
  const char* name;
  bool notices_open;
  std::vector<NoticeStep> steps;
  int32_t disconnect_state;
  bool network_fax_up;
  int notice_shows;
  std::vector<std::string> lines;  // each logged at least once
};

class NoticeCommands : public HestorDispatch, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(NoticeCommands, MoveTheNoticeStateAndLog) {
  const NoticeCase& c = GetParam();
  screens_.notices_open = c.notices_open;
  start_program();
  pump();
  for (const NoticeStep& step : c.steps) {
    notice(step.command, step.status, step.connect);
    pump(milliseconds(50));
  }
  EXPECT_EQ(program_->disconnect_state(), c.disconnect_state);
  EXPECT_EQ(program_->network_fax_up(), c.network_fax_up);
  EXPECT_EQ(screens_.notice_shows, c.notice_shows);
  for (const std::string& line : c.lines) EXPECT_TRUE(root_.logged(line)) << line;
  // Every copy was taken back and freed.
  EXPECT_EQ(program_->outstanding_copies(), 0u);
}

const NoticeCase kNoticeCases[] = {
    {"DeviceLostWithoutAWindow", false, {{1329, 2, 1}}, 0, false, 1,
     {"0|[装置切断通知(SectionId:3 Connect:1 Status:2)]"}},
    {"DeviceLostShown", true, {{1329, 2, 1}}, 1329, false, 1, {}},
    {"SecondDeviceLostIsOnlyLogged", true, {{1329, 2, 1}, {1329, 2, 1}}, 1329, false, 1, {}},
    {"RestoredWithTheSameConnectValue", true, {{1329, 2, 1}, {1329, 0, 1}}, 0, true, 1,
     {"0|[装置復旧通知(SectionId:3 Status:0)]"}},
    {"RestoredWithAnotherConnectValueKeepsTheNotice", true, {{1329, 2, 1}, {1329, 0, 0}}, 1329, true, 1, {}},
    {"ServerLostShown", true, {{1330, 2, 0}}, 1330, true, 1, {"0|[サーバー切断通知(SectionId:3 Status:2)]"}},
    {"ServerRestored", true, {{1330, 2, 0}, {1330, 0, 0}}, 0, true, 1,
     {"0|[サーバー復旧通知(SectionId:3 Status:0)]"}},
    {"ServerLostWithoutAWindow", false, {{1330, 2, 0}}, 0, true, 1, {}},
    {"PopServerLostIsStatus32", true, {{1334, 32, 0}}, 1334, true, 1,
     {"0|[ＰＯＰサーバー切断通知(SectionId:3 Status:32)]"}},
    {"PopServerStatus2IsNoLoss", true, {{1334, 2, 0}}, 0, true, 0, {}},
    {"ReceivedFax", false, {{1286, 0, 1}}, 0, true, 0,
     {"0|[FAX受信完了通知(SectionId:3 Status:0)]", "0|[ＦＡＸ受信通知ウィンドウ表示]"}},
    {"SendResult", false, {{1328, 5, 1}}, 0, true, 0,
     {"0|[FAX送信完了通知(SectionId:3 Status:5)]", "0|[ＦＡＸ送信完了通知ウィンドウ表示]"}},
};

INSTANTIATE_TEST_SUITE_P(Table, NoticeCommands, ::testing::ValuesIn(kNoticeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HestorDispatch, DisconnectClosedEndsTheNoticeState) {
  screens_.notices_open = true;
  start_program();
  notice(1329, 2, 1);
  pump();
  ASSERT_EQ(program_->disconnect_state(), 1329);
  zep::windows::post_command(window_, hestor::kCommandDisconnectClosed, 0);
  pump();
  EXPECT_EQ(program_->disconnect_state(), 0);
  EXPECT_TRUE(root_.logged("0|[装置切断通知画面より通知]"));
}

TEST_F(HestorDispatch, TheRealDisconnectionNoticeHoldsTheStateUntilItsWindowIsClosed) {
  auto screens = std::make_unique<hestor::WindowScreens>(table(), root_.bin(), zep::testing::kHestorCaption);
  hestor::WindowScreens& windows = *screens;
  start_program(std::move(screens));
  pump();
  notice(1329, 2, 1);
  pump();
  ASSERT_EQ(program_->disconnect_state(), 1329);
  ASSERT_NE(windows.disconnect_window(), nullptr);
  const auto notice_window = zep::windows::find_window("cZEPDisconnect", zep::testing::kHestorCaption);
  ASSERT_TRUE(notice_window);
  // A send result opens its notice window, which becomes the current one.
  notice(1328, 0, 1);
  pump();
  ASSERT_NE(windows.notice_window(hestor::kNoticeSendOk), nullptr);
  windows.notice_window(hestor::kNoticeSendOk)->button(2)->click();
  pump();
  EXPECT_TRUE(root_.logged("0|[ＦＡＸ送信完了画面より通知]"));
  // Its button closes the disconnection notice: 1315 ends the state.
  windows.disconnect_window()->button(1)->click();
  pump();
  EXPECT_EQ(windows.disconnect_window(), nullptr);
  EXPECT_EQ(program_->disconnect_state(), 0);
  EXPECT_TRUE(root_.logged("0|[装置切断通知画面より通知]"));
}

TEST_F(HestorDispatch, RecordCommandsCarryingANumberAreDroppedAndLogged) {
  start_program();
  const std::string dropped_notice =
      std::to_string(::getpid()) + "|*** Command 1286 dropped: lParam is no record of this process ***";
  const std::string dropped_path =
      std::to_string(::getpid()) + "|*** Command 1345 dropped: lParam is no record of this process ***";
  // A plain number where a record belongs, as another process would post it.
  zep::windows::post_command(window_, scheduler::kCommandFaxReceivedNotice, 0x12345678);
  zep::windows::post_command(window_, hestor::kCommandScanReceiveError, 0x12345678);
  // A pointer this program never handed out is not read either.
  static ShareNoticeRecord stray{};
  zep::windows::post_pointer(window_, zep::messages::kWmCommand, scheduler::kCommandDeviceState, &stray);
  pump();
  EXPECT_TRUE(root_.logged(dropped_notice));
  EXPECT_TRUE(root_.logged(dropped_path));
  EXPECT_EQ(count("0|[FAX受信完了通知(SectionId:0 Status:0)]"), 0);
  EXPECT_EQ(program_->disconnect_state(), 0);
  EXPECT_FALSE(program_->ended());
}

TEST_F(HestorDispatch, NoticeCopiesAreFreedWhenThePostFailsOrTheyAreStillQueued) {
  start_program();
  auto record = std::make_unique<ShareNoticeRecord>();
  EXPECT_FALSE(program_->post_notice(0x7ffffff0u, scheduler::kCommandSendResult, std::move(record)));
  EXPECT_EQ(program_->outstanding_copies(), 0u);
  notice(1328, 0);
  ASSERT_TRUE(program_->post_path(window_, hestor::kCommandScanReceiveError, "/tmp/scan.tif"));
  EXPECT_EQ(program_->outstanding_copies(), 2u);
  // The program goes with both still queued: its records free them (the
  // sanitizer build would report a leak otherwise).
  program_.reset();
}

TEST_F(HestorDispatch, PathCommandsTakeTheirCopyBack) {
  start_program();
  ASSERT_TRUE(program_->post_path(window_, hestor::kCommandRemoteCopyError, "/tmp/scan.tif"));
  pump();
  EXPECT_EQ(program_->outstanding_copies(), 0u);
}

TEST_F(HestorDispatch, TheBlinkTimerFiresOnceAndIsArmedAgainOnlyAfterItsCommand) {
  screens_.icon_delay = milliseconds(400);
  start_program();
  notice(1286, 0);
  pump(milliseconds(3000));
  ASSERT_GE(screens_.icons.size(), 3u);
  EXPECT_EQ(screens_.icons[0].second, "ZEPRecv");
  // A slow command never has a second tick queued behind it: ticks come one
  // period after the previous command ended.
  for (std::size_t i = 1; i < screens_.icons.size(); ++i)
    EXPECT_GE(screens_.icons[i].first - screens_.icons[i - 1].first, milliseconds(880)) << i;
  for (std::size_t i = 2; i < screens_.icons.size(); ++i)
    EXPECT_NE(screens_.icons[i].second, screens_.icons[i - 1].second) << i;
  // The notice window reports 0: the icon comes back and the blink stops.
  zep::windows::post_command(window_, hestor::kCommandFaxNoticeClosed, 0);
  pump(milliseconds(600));
  const std::size_t after_close = screens_.icons.size();
  EXPECT_EQ(screens_.icons.back().second, "ZEPIcon");
  pump(milliseconds(1500));
  EXPECT_EQ(screens_.icons.size(), after_close);
  EXPECT_TRUE(root_.logged("0|[ＦＡＸ受信通知画面より通知]"));
}

TEST_F(HestorDispatch, ANegativePollResultRunsTheLostDevicePathAndKeepsPolling) {
  struct Case {
    bool notices_open;
    int32_t state;
  };
  for (const Case c : {Case{false, 0}, Case{true, 1329}}) {
    screens_ = ScreenLog{};
    screens_.notices_open = c.notices_open;
    start_program();
    pump();
    zep::windows::post_command(window_, scheduler::kCommandEvent, -3);
    pump();
    EXPECT_EQ(program_->disconnect_state(), c.state) << c.notices_open;
    EXPECT_EQ(screens_.notice_shows, 1) << c.notices_open;
    EXPECT_FALSE(program_->ended());
    program_.reset();
  }
}

TEST_F(HestorDispatch, ReconnectRunsOnlyWithADirectDeviceThatIsNotConnected) {
  start_program();
  pump();
  zep::windows::post_command(window_, scheduler::kCommandReconnect, 0);
  pump();
  EXPECT_FALSE(root_.logged("0|*** CFP再接続開始 ***"));  // StartFlag 0
  table().StartFlag = 1;
  zep::windows::post_command(window_, scheduler::kCommandReconnect, 1);
  pump();
  EXPECT_TRUE(root_.logged("0|*** CFP再接続開始 ***"));
}

TEST_F(HestorDispatch, NetworkReceptionRestartsOnlyWhileTheNetworkSideIsDown) {
  start_program();
  pump();
  table().NetworkFaxOn = 1;
  zep::windows::post_command(window_, hestor::kCommandNetworkReceiveRestart, 0);
  pump();
  EXPECT_FALSE(root_.logged("0|>>> ZepNetworkNorbelRestart Start"));  // NetworkFaxUp
  notice(1329, 2, 1);  // lost: the network side is down
  pump();
  zep::windows::post_command(window_, hestor::kCommandNetworkReceiveRestart, 0);
  pump();
  EXPECT_TRUE(root_.logged("0|>>> ZepNetworkNorbelRestart Start"));
}

TEST_F(HestorDispatch, ExitRequestSetsTheTableAndEndSessionEndsTheProgram) {
  start_program();
  pump();
  zep::windows::post(window_, zep::messages::kWmClose, 0, 0);
  pump();
  EXPECT_EQ(+table().ExitRequest, 1);
  EXPECT_FALSE(program_->ended());
  zep::windows::post(window_, hestor::kWmEndSession, 0, 0);  // wParam false: nothing
  pump();
  EXPECT_FALSE(program_->ended());
  zep::windows::post(window_, hestor::kWmEndSession, 1, 0);
  pump();
  EXPECT_TRUE(program_->ended());
  EXPECT_TRUE(quit_);
  EXPECT_FALSE(scheduler::vantrel().loaded());
  EXPECT_FALSE(zep::windows::find_window("cHestor", zep::testing::kHestorCaption));
  EXPECT_TRUE(root_.logged("0|<<< ZepNetworkNorbelEnd End"));
  EXPECT_TRUE(root_.logged("0|>>> Norbel DB Backup Start"));
}

TEST_F(HestorDispatch, AnEmptyFaxDataPathMeansTheRegistrysFaxDataPath) {
  start_program();
  zep::registry::set_text(zep::registry::Root::LocalMachine, zep::testing::kFaxSubkey, "Fax Data Path",
                          (root_.root().path() / "shared").string());
  EXPECT_EQ(scheduler::dev_ini(table()), root_.faxdata() / "dev.ini");
  root_.hestor("Fax Data Path", "");
  EXPECT_EQ(scheduler::dev_ini(table()), root_.root().path() / "shared" / "dev.ini");
}

}  // namespace
