// The main window of the resident scheduler (see scheduler_program.h): the
// host of the library code, the window procedure, the init sequence and the
// orderly exit. The command dispatcher is scheduler_commands.cpp.
#include "zep/hestor/scheduler_program.h"

#include <unistd.h>

#include <algorithm>

#include "zep/handle_table.h"
#include "zep/profile.h"
#include "zep/scheduler/database_backup.h"
#include "zep/scheduler/delivery.h"
#include "zep/scheduler/device_control.h"
#include "zep/scheduler/document_manager.h"
#include "zep/scheduler/local_device_entry.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/scheduler/vantrel_binding.h"
#include "zep/text.h"

namespace zep::hestor {

namespace {

// The tray tip holds 63 characters of the caption.
constexpr std::size_t kTrayTipSize = 64;
constexpr const char* kScanModeKey = "Scanner Application Mode";
constexpr const char* kScanApplicationKey = "Start Scanner Application";

}  // namespace

SchedulerProgram::SchedulerProgram(ZEP_SYSTEM_TABLE& table, ProgramOptions options,
                                   std::unique_ptr<SchedulerScreens> screens, std::unique_ptr<ScanSide> scans)
    : table_(table), options_(std::move(options)), screens_(std::move(screens)), scans_(std::move(scans)),
      launcher_(std::make_unique<ProgramLauncher>(table_, options_.bravctrl, options_.caption, *scans_)) {
  screens_->set_launcher(launcher_->launcher());
}

SchedulerProgram::~SchedulerProgram() {
  // The network side goes first: its threads post into the records below.
  polling_.reset();
  network_.reset();
  window_.reset();
  notices_.clear();
  paths_.clear();
}

// ---- SchedulerHost ----

scheduler::SendWorkRecord& SchedulerProgram::send_work() {
  auto* record = zep::handles::look_up_as<scheduler::SendWorkRecord>(table_.SendWork);
  return record != nullptr ? *record : spare_send_work_;
}

std::optional<uint32_t> SchedulerProgram::main_window() {
  const uint32_t id = window_id_.load();
  if (id == 0) return std::nullopt;
  return id;
}

bool SchedulerProgram::post_command(uint32_t window, uint16_t command, int64_t lparam) {
  return windows::post_command(window, command, lparam).ok();
}

bool SchedulerProgram::post_notice(uint32_t window, uint16_t command, std::unique_ptr<ShareNoticeRecord> notice) {
  if (!notice) return false;
  return notices_.post(std::move(notice), [&](const ShareNoticeRecord* copy) {
    return windows::post_pointer(window, messages::kWmCommand, command, copy).ok();
  });
}

DocumentRegisterCallback SchedulerProgram::document_registration() {
  return table_.DocumentRegister != zep::handles::kNoHandle ? &ZepBrindonRegEx : nullptr;
}

bool SchedulerProgram::post_path(uint32_t window, uint16_t command, std::string path) {
  return paths_.post(std::make_unique<std::string>(std::move(path)), [&](const std::string* copy) {
    return windows::post_pointer(window, messages::kWmCommand, command, copy).ok();
  });
}

int32_t SchedulerProgram::delivery_create(int32_t period_ms) {
  return ZepDeliveryCreate(&table_, window_id_.load(), period_ms);
}

void SchedulerProgram::delivery_close() { ZepDeliveryClose(&table_); }

int32_t SchedulerProgram::update_local_device_entry(uint32_t window, int32_t status) {
  // After the exit the table is the unloaded library's: nothing is marked.
  if (ended_) return 0;
  return scheduler::UpdateLocalDeviceEntry(*this, window, status);
}

// ---- the window ----

bool SchedulerProgram::create_window() {
  // The tray menu is read once; a changed BravCtrl.cfg needs a restart.
  menu_table_ = LoadMenuTable(options_.bravctrl, table_.MenuInfoNumber);
  window_ = windows::Window::create(scheduler::kMainWindowClass, options_.caption,
                                    [this](const windows::Message& msg) { return window_procedure(msg); });
  if (!window_) return false;
  window_id_.store(window_->id());
  screens_->set_owner(window_->id());
  network_ = std::make_unique<scheduler::NetworkSide>(*this);
  polling_ = std::make_unique<scheduler::ServerPolling>(*this);
  // The init sequence runs before the send returns.
  windows::send(window_->id(), kUmInit, 0, 0, windows::kSendWaitForever);
  return true;
}

int64_t SchedulerProgram::window_procedure(const windows::Message& msg) {
  if (ended_ && msg.id != messages::kWmDestroy) return 0;
  switch (msg.id) {
    case messages::kWmClose:
      command(scheduler::kCommandExitRequest, windows::Message{});
      return 0;
    case messages::kWmDestroy:
      if (auto* queue = messages::ThreadQueue::current()) queue->post_quit(0);
      return 0;
    case kWmEndSession:
      if (msg.wparam != 0) {
        scheduler::HandleExitEvent(*this, window_id_.load());
        shutdown();
      }
      return 0;
    case messages::kWmCommand:
      command(windows::command_id(msg), msg);
      return 0;
    case messages::kWmTimer: {
      const auto id = static_cast<uint16_t>(msg.wparam);
      kill(id);
      post_command(window_id_.load(), id, 0);
      return 0;
    }
    case kUmInit: {
      const int32_t result = initialize();
      // 13. A positive result ends the program; otherwise the first poll
      //     command carries the connect result.
      if (result > 0)
        shutdown();
      else
        post_command(window_id_.load(), scheduler::kCommandEvent, result);
      return 0;
    }
    case kUmTrayNotify:
      if (msg.lparam == kTrayLeftDown) {
        for (int32_t kind : {kNoticeReceivedFax, kNoticeReceivedScan, kNoticeSendOk, kNoticeSendFailed})
          if (const auto window = screens_->notice(table_, kind, 0, kNoticeBringUp)) {
            current_notice_ = window;
            break;
          }
      } else if (msg.lparam == kTrayLeftDoubleClick) {
        tray_double_click_action(0);
      } else if (msg.lparam == kTrayRightDown) {
        show_tray_menu();
      }
      return 0;
    default:
      // WM_CREATE, WM_PAINT, WM_ACTIVATE and the rest: nothing drawn, no menu.
      return 0;
  }
}

// The init sequence (UM_INIT): every service in its fixed order.
int32_t SchedulerProgram::initialize() {
  const uint32_t window = window_id_.load();
  // 1. Error mode and font: nothing to do here.
  // 2. The table is ready.
  log(static_cast<int32_t>(sizeof(ZEP_SYSTEM_TABLE)), "<<< ZEPﾃｰﾌﾞﾙ初期設定完了 >>>");
  // 3. The first send event revives interrupted jobs.
  send_work().RecId = -1;
  // 4. The directly connected device.
  const int32_t connected = scheduler::ConnectDirectDevice(*this, window, -1, device_connected_);
  // 5 - 7. The network scanner's receive and address registration.
  const ScanSide::Switches switches = scans_->load_library();
  bool lpd_port_failed = false;
  if (switches.lpd_receive) {
    const int32_t started = scans_->lpd_receive_start();
    if (started != 0) log(started, "ZepLPDStart Error");
    if (started == -2) {
      screens_->box("ScnRecvLpdPortOpenErrorMessage");
      lpd_port_failed = true;
    }
  }
  if (switches.address_registration && !lpd_port_failed) {
    const int32_t reloaded = scans_->scanner_data_reload(table_, true);
    if (reloaded == 0) address_reg_started_ = true;
    if (reloaded == -2) screens_->box("ScnRecvAdRegPortOpenErrorMessage");
  }
  // 8. The network fax side.
  network_->load_libraries();
  scheduler::NetworkStartOptions start_options;
  start_options.skip_start_cleanup = options_.skip_start_cleanup;
  if (network_->start(start_options) == 0) network_fax_up_ = true;
  // 9. Nothing to run: no scan port, no device, no network side.
  int32_t result = connected;
  if (lpd_port_failed && table_.StartFlag == 0 && table_.NetworkFaxOn == 0) {
    result = kInitNothingToRun;
  } else {
    // 10. The device's dev.ini entry, and the first server poll.
    update_local_device_entry(window, -1);
    post_command(window, kCommandServerPoll, 0);
  }
  // 11. The scan hand-off mode.
  choose_scan_mode();
  // 12. The tray icon.
  if (table_.TrayIconOn != 0) {
    screens_->tray_add(std::string(zep::text::utf8_cut(options_.caption, kTrayTipSize - 1)));
  }
  return result;
}

void SchedulerProgram::choose_scan_mode() {
  const std::filesystem::path& cfg = options_.hestor_cfg;
  const int32_t mode = zep::profile::get_int(cfg, scheduler::kControlSection, kScanModeKey, -1);
  if (mode == -1) {
    if (scans_->viewer_available()) {
      zep::profile::write_string(cfg, scheduler::kControlSection, kScanModeKey, "1");
      zep::profile::write_string(cfg, scheduler::kControlSection, kScanApplicationKey, scans_->viewer_path());
      table_.ScanApplicationMode = 1;
    } else if (scans_->document_manager_check() == 0) {
      zep::profile::write_string(cfg, scheduler::kControlSection, kScanModeKey, "0");
      table_.ScanApplicationMode = 0;
    } else {
      zep::profile::write_string(cfg, scheduler::kControlSection, kScanModeKey, "2");
      table_.ScanApplicationMode = 2;
    }
  } else if (mode == 0 && scans_->document_manager_check() != 0) {
    // The table keeps its value; the setting says what will work next time.
    zep::profile::write_string(cfg, scheduler::kControlSection, kScanModeKey, "2");
  }
}

// SchedulerShutdown: every road out of the program ends here, once.
void SchedulerProgram::shutdown() {
  if (ended_) return;
  // 1. No more polls.
  kill(scheduler::kCommandEvent);
  // 2, 3. The About window goes; the exit message shows.
  screens_->show_about(false);
  current_notice_.reset();
  screens_->show_exit_message(true);
  // 4. Delivery thread, sharing library and device engine.
  network_->end();
  // 5. The scan side.
  if (address_reg_started_) scans_->address_registration_stop();
  scans_->lpd_receive_end();
  // 6, 7. The libraries go.
  screens_->show_exit_message(false);
  network_->free_libraries();
  scans_->free_library();
  // 8. The journals' backup.
  scheduler::BackUpDatabases(*this);
  // 9. The device-control library and its table: nothing below reads them.
  ended_ = true;
  scheduler::vantrel().unload();
  // 10, 11. The tray icon, then the window; WM_DESTROY posts the quit.
  screens_->tray_delete();
  screens_->set_owner(0);
  window_->destroy();
  window_id_.store(0);
}

// ---- helpers ----

void SchedulerProgram::arm(uint16_t timer, uint32_t period_ms) {
  // A timer period below the system's minimum is raised to it, as the
  // system's timers do: a period of 0 (ReceivePeriod 0 for timer 1287) must
  // not fire at once again and again and keep every other message out.
  if (window_ && !ended_) window_->set_timer(timer, std::max(period_ms, kMinimumTimerPeriodMs));
}

void SchedulerProgram::kill(uint16_t timer) {
  if (window_) window_->kill_timer(timer);
}

void SchedulerProgram::log(int32_t code, const std::string& text) {
  if (!ended_) scheduler::log_line(table_, code, text);
}

}  // namespace zep::hestor
