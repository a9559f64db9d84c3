// The scheduler program's window in-process, over the scripted device-control
// library: the init sequence, the notice commands as a table (DisconnectState,
// NetworkFaxUp, log lines), notice copies taken back and freed, a notice or
// path command carrying a plain number dropped and logged, the one-shot blink
// timer under a slow handler, reconnect and network-restart conditions, and
// the exit roads (256, WM_ENDSESSION); and the directly connected device's
// dev.ini entry as the program keeps it: the marks of the connect and the poll
// by start flag, a lost device's notice, its reconnect on timer 1287 and the
// notice closed by the user, power save.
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
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(zep::testing::InProcessVantrel::start()); }
  void TearDown() override { program_.reset(); }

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
  // Pumps until `done` holds, up to `limit`.
  template <typename Done>
  bool pump_until(Done done, milliseconds limit = milliseconds(15000)) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      pump(milliseconds(20));
    }
    return true;
  }
  int count(const std::string& line) const {
    const auto lines = root_.log();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }

  zep::testing::HestorRoot root_;
  zep::testing::InProcessVantrel in_process_{root_};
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
  // Real windows open and close through Qt's queued calls, which take their
  // time on a loaded machine (the sanitizer build above all): each step waits
  // for its effect.
  notice(1329, 2, 1);
  ASSERT_TRUE(pump_until([&] { return windows.disconnect_window() != nullptr; }));
  ASSERT_EQ(program_->disconnect_state(), 1329);
  const auto notice_window = zep::windows::find_window("cZEPDisconnect", zep::testing::kHestorCaption);
  ASSERT_TRUE(notice_window);
  // A send result opens its notice window, which becomes the current one.
  notice(1328, 0, 1);
  ASSERT_TRUE(pump_until([&] { return windows.notice_window(hestor::kNoticeSendOk) != nullptr; }));
  windows.notice_window(hestor::kNoticeSendOk)->button(2)->click();
  EXPECT_TRUE(pump_until([&] { return root_.logged("0|[ＦＡＸ送信完了画面より通知]"); }));
  // Its button closes the disconnection notice: 1315 ends the state.
  windows.disconnect_window()->button(1)->click();
  EXPECT_TRUE(pump_until([&] { return windows.disconnect_window() == nullptr && program_->disconnect_state() == 0; }))
      << "state " << program_->disconnect_state();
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

// ---- the directly connected device's entry and the lost device ----

// The receive event logs the request that made it due.
constexpr const char* kRequestedReceiveLine = "1|●●● ZEPrecieve_EVENT ●●●";
constexpr const char* kReconnectLine = "0|*** CFP再接続開始 ***";
constexpr const char* kDisconnectClosedLine = "0|[装置切断通知画面より通知]";

class LocalDevice : public HestorDispatch {
 protected:
  void SetUp() override {
    HestorDispatch::SetUp();
    zep::profile::write_string(root_.bin() / "BravCtrl.cfg", "DisplayItem", "SchedulerErrIdle", "is not answering");
    zep::profile::write_string(root_.bin() / "BravCtrl.cfg", "DisplayItem", "SchedulerErrNetworkDevice",
                               "network device lost");
    // A device that faxes (its send poll far off) and is polled every
    // second; a receive result of -1 counts as a lost device.
    table().StartFlag = 1;
    table().SendPeriod = 600;
    table().ReceivePeriod = 1;
    table().EnableWriteFileError = 1;
    zep::text::copy_to_field(table().ModelName, "      MFX 3000");
  }
  std::string status() const { return root_.dev_value("Device01", "Status"); }
  // Starts the program with the real windows.
  hestor::WindowScreens& start_with_windows() {
    auto screens = std::make_unique<hestor::WindowScreens>(table(), root_.bin(), zep::testing::kHestorCaption);
    hestor::WindowScreens& windows = *screens;
    start_program(std::move(screens));
    return windows;
  }
  bool notice_listed() const {
    return zep::windows::find_window("cZEPDisconnect", zep::testing::kHestorCaption).has_value();
  }
  int calls_of(const std::string& entry) const {
    const auto lines = root_.vantrel_calls();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& line) { return line.rfind(entry + " ", 0) == 0; }));
  }
};

TEST_F(LocalDevice, ALostDeviceShowsItsNoticeMarksTwoAndReconnectsOnTheTimer) {
  // The start connects; the receive poll finds the device gone; the first
  // reconnect fails, the second finds it back (and later polls find it).
  root_.script("[Init_ProcCtrl]\nResults=0,-1,0\n[FaxRecv_ProcCtrl]\nResults=-1,1\n");
  hestor::WindowScreens& windows = start_with_windows();
  // The start registered the device, idle.
  EXPECT_EQ(root_.dev_value("Device01", "Type"), "0");
  EXPECT_EQ(root_.dev_value("Device01", "DisplayName"), "MFX 3000");
  EXPECT_EQ(status(), "0");

  ASSERT_TRUE(pump_until([&] { return program_->disconnect_state() == 1329; }));
  EXPECT_EQ(status(), "2");
  ASSERT_NE(windows.disconnect_window(), nullptr);
  EXPECT_TRUE(notice_listed());
  // The device's own name and the message of a device on this PC.
  EXPECT_EQ(windows.disconnect_window()->texts().subject, "MFX 3000");
  EXPECT_EQ(windows.disconnect_window()->texts().message, "is not answering");
  // Polling stopped with the loss.
  EXPECT_EQ(+table().ReceiveStamp, 0);
  EXPECT_EQ(+table().SendStamp, 0);

  // Timer 1287 tries again every ReceivePeriod: one failure keeps the
  // notice, the next success closes it and restamps the polls.
  ASSERT_TRUE(pump_until([&] { return program_->disconnect_state() == 0; }));
  EXPECT_EQ(count(kReconnectLine), 2);
  EXPECT_TRUE(root_.logged("-1|*** CFP再接続終了 ***"));
  EXPECT_TRUE(root_.logged("0|*** CFP再接続終了 ***"));
  EXPECT_EQ(windows.disconnect_window(), nullptr);
  EXPECT_FALSE(notice_listed());
  EXPECT_EQ(status(), "0");
  EXPECT_NE(+table().ReceiveStamp, 0);
  ASSERT_TRUE(pump_until([&] { return root_.logged(kDisconnectClosedLine); }, milliseconds(2000)));
  // Connected again: the timer is gone and further receive polls find the
  // device there.
  pump(milliseconds(2500));
  EXPECT_EQ(count(kReconnectLine), 2);
  EXPECT_EQ(calls_of("Init_ProcCtrl"), 3);
  EXPECT_EQ(program_->disconnect_state(), 0);
  EXPECT_EQ(status(), "0");
}

TEST_F(LocalDevice, ClosingTheNoticeEndsTheStateAndTheReconnectTimer) {
  root_.script("[Init_ProcCtrl]\nResults=0,-1\n[FaxRecv_ProcCtrl]\nResults=-1\n");
  hestor::WindowScreens& windows = start_with_windows();
  ASSERT_TRUE(pump_until([&] { return program_->disconnect_state() == 1329; }));
  ASSERT_TRUE(pump_until([&] { return count(kReconnectLine) >= 1; }));
  ASSERT_NE(windows.disconnect_window(), nullptr);
  windows.disconnect_window()->button(1)->click();
  ASSERT_TRUE(pump_until([&] { return root_.logged(kDisconnectClosedLine); }, milliseconds(2000)));
  EXPECT_EQ(program_->disconnect_state(), 0);
  EXPECT_FALSE(notice_listed());
  const int reconnects = count(kReconnectLine);
  // No reconnect follows: timer 1287 is killed; the device stays marked lost.
  pump(milliseconds(3000));
  EXPECT_EQ(count(kReconnectLine), reconnects);
  EXPECT_EQ(program_->disconnect_state(), 0);
  EXPECT_EQ(status(), "2");
  // The tray's connect entry (command 1287 from elsewhere) still reconnects.
  root_.script("[Init_ProcCtrl]\nResults=0\n[FaxRecv_ProcCtrl]\nResults=1\n");
  zep::windows::post_command(window_, scheduler::kCommandReconnect, 0);
  ASSERT_TRUE(pump_until([&] { return status() == "0"; }, milliseconds(3000)));
}

TEST_F(LocalDevice, AFailedReconnectLeavesAServerNoticeAlone) {
  root_.script("[Init_ProcCtrl]\nResults=-1\n");
  screens_.notices_open = true;
  table().ReceivePeriod = 0;
  start_program();
  // The failed start opened the device's notice with the first poll command.
  ASSERT_TRUE(pump_until([&] { return program_->disconnect_state() == 1329; }, milliseconds(3000)));
  zep::windows::post_command(window_, hestor::kCommandDisconnectClosed, 0);
  notice(1330, 2, 0);  // a server is lost: its notice is shown
  pump();
  ASSERT_EQ(program_->disconnect_state(), 1330);
  const int shows = screens_.notice_shows;
  zep::windows::post_command(window_, scheduler::kCommandReconnect, 1);
  pump();
  EXPECT_EQ(count(kReconnectLine), 1);
  EXPECT_EQ(program_->disconnect_state(), 1330);
  EXPECT_EQ(screens_.notice_shows, shows);
}

TEST_F(LocalDevice, WithoutAReceivePeriodTheReconnectWaitsTheFallbackPeriod) {
  root_.script("[Init_ProcCtrl]\nResults=-1\n");
  screens_.notices_open = true;
  table().ReceivePeriod = 0;
  start_program();
  ASSERT_TRUE(pump_until([&] { return program_->disconnect_state() == 1329; }, milliseconds(3000)));
  // The notice is up and the device keeps failing: no reconnect runs within
  // a second, let alone one after another.
  pump(milliseconds(1000));
  EXPECT_EQ(count(kReconnectLine), 0);
  EXPECT_EQ(calls_of("Init_ProcCtrl"), 1);
}

struct StartFlagCase {
  const char* name;
  uint16_t start_flag;
  bool entry_before;             // a Type 0 entry, idle, before the start
  std::string type_after;        // Device01 "Type" after one receive event
  std::string status_after;
};

class StartFlagMarks : public LocalDevice, public ::testing::WithParamInterface<StartFlagCase> {};

// The connect and the poll keep the entry with start flag 1 only; with 2 an
// existing entry still takes the busy mark of each event, and nothing clears it.
TEST_P(StartFlagMarks, OfTheConnectAndThePoll) {
  const StartFlagCase& c = GetParam();
  root_.script("[Init_ProcCtrl]\nResults=0\n[FaxRecv_ProcCtrl]\nResults=1\n");
  if (c.entry_before) {
    root_.dev("Configuration", "RegisteredDevices", "1");
    root_.dev("Device01", "Type", "0");
    root_.dev("Device01", "Status", "0");
  }
  table().StartFlag = c.start_flag;
  table().ReceivePeriod = 0;
  start_program();
  zep::windows::post_command(window_, scheduler::kCommandFaxReceiveRequest, 0);
  ASSERT_TRUE(pump_until([&] { return root_.logged(kRequestedReceiveLine); }, milliseconds(5000)));
  pump();
  EXPECT_EQ(root_.dev_value("Device01", "Type"), c.type_after);
  EXPECT_EQ(status(), c.status_after);
}

const StartFlagCase kStartFlagCases[] = {
    {"OneRegistersAndMarksIdle", 1, false, "0", "0"},
    {"OneMarksAnEntryIdleAfterTheEvent", 1, true, "0", "0"},
    {"TwoRegistersNothing", 2, false, "<none>", "<none>"},
    {"TwoLeavesAnEntryBusy", 2, true, "0", "1"},
};

INSTANTIATE_TEST_SUITE_P(Table, StartFlagMarks, ::testing::ValuesIn(kStartFlagCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalDevice, PowerSaveMarksThreeAndItsEndRestartsTheReceivePollOnly) {
  root_.script("[Init_ProcCtrl]\nResults=0\n[FaxRecv_ProcCtrl]\nResults=1\n");
  table().ReceivePeriod = 0;
  start_program();
  pump();
  ASSERT_EQ(status(), "0");
  zep::windows::post_command(window_, scheduler::kCommandPowerSave, 1);
  pump();
  EXPECT_EQ(status(), "3");
  EXPECT_EQ(+table().ReceiveStamp, 0);
  EXPECT_TRUE(root_.logged("3|$$$ Local Device Status $$$"));
  zep::windows::post_command(window_, scheduler::kCommandPowerSave, 0);
  pump();
  EXPECT_NE(+table().ReceiveStamp, 0);
  EXPECT_EQ(status(), "3");
}

}  // namespace
