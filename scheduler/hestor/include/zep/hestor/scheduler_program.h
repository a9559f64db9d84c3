// The resident scheduler's main window and everything that runs on it: the
// host the library code of the scheduler calls (SchedulerHost), the window
// procedure, the init sequence, the command dispatcher with its one-shot
// timers, the notice state, and the orderly exit.
//
// One SchedulerProgram per process, made on the thread that owns the
// ThreadQueue and created after the device-control library bound and filled
// its table (vantrel()). Only that thread changes the program state; other
// threads call main_window(), post_command() and post_notice() only.
//
// DisconnectState (only the window thread changes it):
//
//   any  --device lost (768 < 0, 1287 failing, 1329 status 2)--> 1 --> 1329 | 0
//   !1330 --1330 status 2--> 1 --> 1330 | 0      1330 --1330 other--> 0
//   !1334 --1334 status 32--> 1 --> 1334 | 0     1334 --1334 other--> 0
//   1329 --1287 connected; 1329 restored, same connect value--> 0
//   any  --1315 (the notice was closed)--> 0
//   (open_disconnection_notice performs every "1 --> n | 0" step)
//
// Timers fire once: WM_TIMER kills its timer and posts the command of the
// same id, and the command arms it again, so a slow poll never queues a
// second one behind it.
//
// Records in lParam: commands 1286, 1328-1330 and 1334 carry a notice record,
// 1345, 1347 and 1348 a path; both are heap copies posted by this process
// (post_notice, post_path) and taken back through PostedRecords. The same
// commands from another process, or as plain numbers, are dropped and logged.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "zep/hestor/posted_records.h"
#include "zep/hestor/program_launcher.h"
#include "zep/hestor/scheduler_screens.h"
#include "zep/hestor/tray_menu.h"
#include "zep/scheduler/network_fax.h"
#include "zep/scheduler/scan_receive.h"
#include "zep/scheduler/scheduler_host.h"
#include "zep/scheduler/server_polling.h"
#include "zep/windows.h"

namespace zep::hestor {

// Window messages of the main window beside those of zep/messages.h.
inline constexpr uint32_t kWmCreate = 0x0001;
inline constexpr uint32_t kWmPaint = 0x000F;
inline constexpr uint32_t kWmEndSession = 0x0016;
inline constexpr uint32_t kWmActivate = 0x0006;
inline constexpr uint32_t kUmInit = 1324;
inline constexpr uint32_t kUmTrayNotify = 1328;
// lParam of UM_TRAY_NOTIFY.
inline constexpr int64_t kTrayLeftDown = 513;
inline constexpr int64_t kTrayLeftDoubleClick = 515;
inline constexpr int64_t kTrayRightDown = 516;

// Commands of the dispatcher (the device side's own are in device_control.h).
inline constexpr uint16_t kCommandMinimize = 512;
inline constexpr uint16_t kCommandOpenViewer = 1282;
// The scan side's commands are defined once, by the receive code that posts
// them (scan_receive.h); the dispatcher knows them by these names.
inline constexpr uint16_t kCommandScanReceivedNotice = scheduler::kCommandScanNotice;
inline constexpr uint16_t kCommandAddressRegStop = 1296;
inline constexpr uint16_t kCommandAddressRegStart = 1297;
inline constexpr uint16_t kCommandAddressRegReload = 1298;
inline constexpr uint16_t kCommandFaxNoticeClosed = 1312;
inline constexpr uint16_t kCommandScanNoticeClosed = 1313;
inline constexpr uint16_t kCommandSendNoticeClosed = 1314;
inline constexpr uint16_t kCommandDisconnectClosed = 1315;
inline constexpr uint16_t kCommandShowNotice = 1331;
inline constexpr uint16_t kCommandNetworkReceiveRestart = 1332;
inline constexpr uint16_t kCommandServerPoll = 1333;
inline constexpr uint16_t kCommandSaveLogs = 1344;
inline constexpr uint16_t kCommandScanReceiveError = scheduler::kCommandScanError;
inline constexpr uint16_t kCommandRemoteCopyError = 1347;
inline constexpr uint16_t kCommandViewerExecuteError = scheduler::kCommandViewerError;
inline constexpr uint16_t kCommandBlink = 1535;
inline constexpr uint16_t kCommandMenuFirst = 1536;
inline constexpr uint16_t kCommandMenuLast = 1791;

// DisconnectState values beside the notice ids.
inline constexpr int32_t kDisconnectIdle = 0;
inline constexpr int32_t kDisconnectOpening = 1;

// Results of the init sequence beside ConnectDirectDevice's.
inline constexpr int32_t kInitNothingToRun = 1;
// PollDirectDevice's result that ends the scheduler.
inline constexpr int32_t kPollExit = 4;
// The shortest timer period; shorter ones are raised to it.
inline constexpr uint32_t kMinimumTimerPeriodMs = 10;
// The blink period of the tray icon.
inline constexpr uint32_t kBlinkPeriodMs = 500;

struct ProgramOptions {
  std::filesystem::path program_folder;  // holds BravCtrl.cfg
  std::filesystem::path hestor_cfg;      // SchedulerCfgPath: Hestor.cfg of zep_subkey's Setting Path
  std::filesystem::path bravctrl;        // SchedulerBravCtrlPath
  std::string caption;
  std::string left_click;                // [DisplayItem] "SchedulerLeftClickProc"
  bool skip_start_cleanup = false;       // started with "-n"
};

class SchedulerProgram : public scheduler::SchedulerHost {
 public:
  SchedulerProgram(ZEP_SYSTEM_TABLE& table, ProgramOptions options,
                   std::unique_ptr<SchedulerScreens> screens = std::make_unique<NoWindowScreens>(),
                   std::unique_ptr<ScanSide> scans = std::make_unique<NoScanSide>());
  ~SchedulerProgram() override;
  SchedulerProgram(const SchedulerProgram&) = delete;
  SchedulerProgram& operator=(const SchedulerProgram&) = delete;

  // Steps 10 to 12 of the start-up: the window of class cHestor, then
  // UM_INIT. False when the window cannot be made (the start ends).
  bool create_window();
  // SchedulerWndProc.
  int64_t window_procedure(const windows::Message& msg);

  // The in-process post of a scan path (commands 1345, 1347, 1348).
  bool post_path(uint32_t window, uint16_t command, std::string path);

  // Read by tests and by the program's end.
  int32_t disconnect_state() const { return disconnect_state_; }
  bool network_fax_up() const { return network_fax_up_; }
  bool ended() const { return ended_; }
  std::size_t outstanding_copies() const { return notices_.outstanding() + paths_.outstanding(); }

  // LaunchApplication, as the scan side and the windows are given it.
  ProgramLauncher& launcher() { return *launcher_; }
  // TrayDoubleClickAction: kind 0 runs the double-click action (0, or -1
  // when a program cannot be started); kind 1 and 2 answer 1 when the fax or
  // the scanner entry is available.
  int32_t tray_double_click_action(int32_t kind);

  // SchedulerHost.
  ZEP_SYSTEM_TABLE& table() override { return table_; }
  scheduler::SendWorkRecord& send_work() override;
  std::filesystem::path program_folder() override { return options_.program_folder; }
  std::optional<uint32_t> main_window() override;
  bool post_command(uint32_t window, uint16_t command, int64_t lparam) override;
  bool post_notice(uint32_t window, uint16_t command, std::unique_ptr<ShareNoticeRecord> notice) override;
  int32_t delivery_create(int32_t period_ms) override;
  void delivery_close() override;
  // ZepBrindonRegEx once the scan side bound the document manager.
  DocumentRegisterCallback document_registration() override;
  int32_t update_local_device_entry(uint32_t window, int32_t status) override;
  void release_expired_scan_group() override { scans_->release_expired_group(); }

 private:
  int32_t initialize();
  void command(uint16_t id, const windows::Message& msg);
  void shutdown();

  void poll_result(int32_t result);
  void reconnect(int64_t mode);
  void open_device_notice();
  uint32_t reconnect_period_ms() const;
  void device_state(const ShareNoticeRecord& notice);
  void server_state(const ShareNoticeRecord& notice, int32_t notice_id, int32_t lost_status, const char* lost_log,
                    const char* restored_log);
  void received_fax(const ShareNoticeRecord& notice);
  void send_result(const ShareNoticeRecord& notice);
  void scan_received(int64_t lparam);
  void scan_complete(int64_t lparam);
  void path_box(uint16_t id, const std::string& path);
  void open_disconnection_notice(int32_t notice_id, int32_t connect_flag, const std::string& names);
  void choose_scan_mode();
  // The tray (tray_commands.cpp).
  void show_tray_menu();
  void run_menu_entry(int32_t entry);
  void set_notice_mode(MenuKeyword keyword);
  void exit_question(bool from_menu);
  bool ask(const char* text_key, int32_t text_size);
  int32_t launch_logged(const std::string& command_line);
  bool from_this_process(const windows::Message& msg) const;
  void drop(uint16_t id, const windows::Message& msg);

  void arm(uint16_t timer, uint32_t period_ms);
  void kill(uint16_t timer);
  void log(int32_t code, const std::string& text);

  ZEP_SYSTEM_TABLE& table_;
  ProgramOptions options_;
  std::unique_ptr<SchedulerScreens> screens_;
  std::unique_ptr<ScanSide> scans_;
  std::unique_ptr<ProgramLauncher> launcher_;
  MenuTable menu_table_;
  scheduler::SendWorkRecord spare_send_work_{};
  std::unique_ptr<windows::Window> window_;
  std::atomic<uint32_t> window_id_{0};
  PostedRecords<ShareNoticeRecord> notices_;
  PostedRecords<std::string> paths_;
  // Made after the window, so CorrinNotify meets the window's host.
  std::unique_ptr<scheduler::NetworkSide> network_;
  std::unique_ptr<scheduler::ServerPolling> polling_;

  // Window-thread state.
  int32_t disconnect_state_ = kDisconnectIdle;
  int32_t device_connected_ = 0;
  bool network_fax_up_ = false;
  bool address_reg_started_ = false;
  int32_t notice_connect_value_ = 0;
  int32_t blink_phase_ = 0;
  std::optional<messages::WindowId> current_notice_;
  bool box_busy_[4] = {};  // commands 1345 .. 1348
  bool saving_logs_ = false;
  bool scan_notice_busy_ = false;
  bool exit_question_busy_ = false;
  bool ended_ = false;
};

}  // namespace zep::hestor
