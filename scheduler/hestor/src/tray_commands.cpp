// The user's own commands to the scheduler, on the main window's thread: the
// right click's popup menu (516), the menu entries' commands (1536 + n), the
// double click (515) and the exit question that both lead to.
//
// The exit question runs one at a time: its box runs a nested event loop in
// which a further menu command or double click may arrive, and that one does
// nothing. Exit from the menu posts WM_CLOSE; from the double click command
// 256 runs at once; both set ExitRequest, and the next poll ends the program.
#include "zep/hestor/scheduler_program.h"

#include "zep/form/dialogs.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/scheduler/device_control.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/scheduler/send_log_cleanup.h"
#include "zep/settings_chain.h"
#include "zep/text.h"

namespace zep::hestor {

namespace {

using scheduler::format_text;

constexpr const char* kReceiveNoticeKey = "Receive Notice";
constexpr const char* kScanNoticeKey = "Scanner Receive Notice";
constexpr const char* kDoubleClickMenu = "DoubleClickMenu";
constexpr const char* kEndProc = "EndProc";
constexpr const char* kNoDirectoryPath = "Directrory Pathが定義されていません";
// Text sizes of the exit question's box: the menu's, the double click's.
constexpr int32_t kMenuQuestionSize = 1024;
constexpr int32_t kDoubleClickQuestionSize = 512;
constexpr int32_t kCommandLineSize = 260;
constexpr std::size_t kCommandLineLimit = 259;
// Results of the double-click action.
constexpr int32_t kActionDone = 0;
constexpr int32_t kActionFailed = -1;
// Kinds of TrayDoubleClickAction.
constexpr int32_t kRunAction = 0;
constexpr int32_t kAskFax = 1;
constexpr int32_t kAskScanner = 2;
// "DoubleClick Mode".
constexpr int32_t kScannerFirst = 0;
constexpr int32_t kFaxFirst = 1;
constexpr int32_t kExitOnly = 2;
constexpr int32_t kOtherProgram = 3;

}  // namespace

// ShowTrayMenu (516).
void SchedulerProgram::show_tray_menu() {
  table_.ReceiveNoticeMode =
      static_cast<uint16_t>(scheduler::hestor_int(table_, kReceiveNoticeKey, 0));
  TrayMenuState state;
  state.receive_notice_mode = table_.ReceiveNoticeMode;
  state.scan_receive_notice = table_.ScanReceiveNotice;
  state.fax_available = tray_double_click_action(kAskFax) != 0;
  state.scanner_available = tray_double_click_action(kAskScanner) != 0;
  state.device_and_network_up = device_connected_ != 0 && network_fax_up_;
  screens_->tray_menu_show(BuildTrayMenu(menu_table_, state));
}

// The command of menu entry n (1536 + n); entries 200 .. 255 do not exist.
void SchedulerProgram::run_menu_entry(int32_t entry) {
  if (entry < 0 || entry >= static_cast<int32_t>(menu_table_.size())) return;
  const std::string& procedure = menu_table_[static_cast<std::size_t>(entry)].procedure;
  MenuKeyword keyword = KeywordOf(procedure);
  // A separator cannot be chosen: its text is matched as any other text.
  if (keyword == MenuKeyword::Separator) keyword = MenuKeyword::Program;
  switch (keyword) {
    case MenuKeyword::EndProc:
      return exit_question(true);
    case MenuKeyword::ConnectProc: {
      screens_->disconnection_notice(table_, "", scheduler::kCommandDeviceState, 1, kNoticeClose);
      disconnect_state_ = kDisconnectIdle;
      const uint32_t window = window_id_.load();
      post_command(window, scheduler::kCommandReconnect, 0);
      post_command(window, kCommandNetworkReceiveRestart, 0);
      return;
    }
    case MenuKeyword::AboutProc:
      if (!exit_question_busy_ && disconnect_state_ == kDisconnectIdle && !box_busy_[0] &&
          !launcher_->viewer_box_open() && !box_busy_[kCommandViewerExecuteError - kCommandScanReceiveError])
        screens_->show_about(true);
      return;
    case MenuKeyword::Program:
      launch_logged(procedure);
      return;
    default:
      return set_notice_mode(keyword);
  }
}

// The notice modes of the menu, written to Hestor.cfg after every change.
void SchedulerProgram::set_notice_mode(MenuKeyword keyword) {
  uint16_t& fax = table_.ReceiveNoticeMode;
  uint16_t& scan = table_.ScanReceiveNotice;
  switch (keyword) {
    case MenuKeyword::RecvNoticeProc: fax = fax == 0 ? 1 : 0; break;
    case MenuKeyword::FaxRecvNoticeNone: fax = 0; break;
    case MenuKeyword::FaxMessageDispProc: fax = 1; break;
    case MenuKeyword::FaxIconDispProc: fax = 2; break;
    case MenuKeyword::ScannerRecvNoticeProc: scan = scan == 0 ? 1 : 0; break;
    case MenuKeyword::ScnAutoExecuteProc: scan = 0; break;
    case MenuKeyword::ScnMessageDispProc: scan = 1; break;
    case MenuKeyword::ScnIconDispProc: scan = 2; break;
    default: return;
  }
  const bool is_fax = keyword == MenuKeyword::RecvNoticeProc || keyword == MenuKeyword::FaxRecvNoticeNone ||
                      keyword == MenuKeyword::FaxMessageDispProc || keyword == MenuKeyword::FaxIconDispProc;
  zep::profile::write_string(scheduler::hestor_cfg(table_), scheduler::kControlSection,
                             is_fax ? kReceiveNoticeKey : kScanNoticeKey, format_text("%d", is_fax ? fax : scan));
}

// The exit question of the menu (from_menu) and of the double click.
void SchedulerProgram::exit_question(bool from_menu) {
  if (exit_question_busy_) return;
  exit_question_busy_ = true;
  const int32_t text_size = from_menu ? kMenuQuestionSize : kDoubleClickQuestionSize;
  bool leave = false;
  if (scans_->executing_scan_jobs() != 0) {
    if (ask("SchedulerConfirm2", text_size)) {
      const int32_t r = scheduler::SendingFaxLogDelete(*this, network_.get(), options_.caption, options_.bravctrl);
      leave = r == 0 || r == scheduler::kQuestionOk;
    }
  } else {
    int32_t r = scheduler::SendingFaxLogDelete(*this, network_.get(), options_.caption, options_.bravctrl);
    if (r == 0) r = ask("SchedulerConfirm", text_size) ? scheduler::kQuestionOk : scheduler::kQuestionCancel;
    leave = r == scheduler::kQuestionOk;
  }
  exit_question_busy_ = false;
  if (!leave || ended_) return;
  if (from_menu)
    windows::post(window_id_.load(), messages::kWmClose, 0, 0);
  else
    command(scheduler::kCommandExitRequest, windows::Message{});
}

bool SchedulerProgram::ask(const char* text_key, int32_t text_size) {
  form::MessageRequest request;
  request.text = zep::profile::get_string(options_.bravctrl, "DisplayItem", text_key, "", text_size);
  request.caption = options_.caption;
  request.icon = form::MessageIcon::Information;
  request.buttons = form::MessageButtons::OkCancel;
  return form::dialogs().message_box(request) == form::MessageAnswer::Ok;
}

// LaunchApplication with the menu's log lines.
int32_t SchedulerProgram::launch_logged(const std::string& command_line) {
  const int32_t result = launcher_->launch(command_line);
  log(result, format_text(result == 0 ? "[%s起動] Application起動成功" : "[%s起動] Application起動失敗",
                          command_line.c_str()));
  return result;
}

// TrayDoubleClickAction.
int32_t SchedulerProgram::tray_double_click_action(int32_t kind) {
  const std::filesystem::path hestor = scheduler::hestor_cfg(table_);
  const bool scanner = ScannerEntryAvailable(hestor);
  const bool fax = FaxEntryAvailable(hestor, scheduler::norbel_cfg(options_.program_folder),
                                     scheduler::dev_ini(table_));
  if (kind == kAskFax) return fax ? 1 : 0;
  if (kind == kAskScanner) return scanner ? 1 : 0;
  if (kind != kRunAction) return kActionDone;
  const std::filesystem::path bravctrl = options_.program_folder / settings::kSettingsFileName;
  const auto scanner_action = [&] {
    const std::string line =
        zep::profile::get_string(bravctrl, kDoubleClickMenu, "ScannerConfigProcess", "", kCommandLineSize);
    return launch_logged(line) == 0 ? kActionDone : kActionFailed;
  };
  const auto fax_action = [&] {
    const auto folder = scheduler::fax_subkey_value(options_.program_folder, settings::kDirectoryPath);
    if (!folder) return kActionFailed;
    if (folder->empty()) {
      log(0, kNoDirectoryPath);
      return kActionFailed;
    }
    const std::string program =
        zep::profile::get_string(bravctrl, kDoubleClickMenu, "FaxReceiveLogProcess", "", kCommandLineSize);
    const std::string line(zep::text::utf8_cut(zep::paths::join(*folder, program), kCommandLineLimit));
    return launch_logged(line) == 0 ? kActionDone : kActionFailed;
  };
  const auto exit_action = [&] {
    if (options_.left_click.rfind(kEndProc, 0) == 0) exit_question(false);
    return kActionDone;
  };
  switch (scheduler::hestor_int(table_, "DoubleClick Mode", kScannerFirst)) {
    case kScannerFirst:
      return scanner ? scanner_action() : fax ? fax_action() : exit_action();
    case kFaxFirst:
      return fax ? fax_action() : scanner ? scanner_action() : exit_action();
    case kExitOnly:
      return exit_action();
    case kOtherProgram: {
      const std::string program = zep::profile::get_string(hestor, scheduler::kControlSection,
                                                           "DoubleClick AppName", "", kCommandLineSize);
      return launch_logged(program) == 0 ? kActionDone : kActionFailed;
    }
    default:
      return kActionDone;
  }
}

}  // namespace zep::hestor
