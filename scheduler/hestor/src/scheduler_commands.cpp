// SchedulerCommand: the dispatcher of the main window's WM_COMMAND ids and
// of the timers that share them (see scheduler_program.h for the notice
// state and the records in lParam).
#include <unistd.h>

#include <vector>

#include "zep/hestor/scheduler_program.h"
#include "zep/profile.h"
#include "zep/scheduler/device_control.h"
#include "zep/scheduler/job_logs.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/scheduler/server_polling.h"
#include "zep/text.h"

namespace zep::hestor {

namespace {

using scheduler::format_text;

// Carries out the commands that window_procedure passes on. Notices and paths are taken back from
// lParam first; the plain ids then go through one switch. A timer is killed when it fires and its
// id is posted as a command with lParam 0, so a repeating task has to arm itself again. The loss,
// restore and reconnect handlers share disconnect_state_, which is idle, opening, or the command
// id of the notice on show; they use it to ignore repeats and to decide whether to retry.
constexpr uint32_t kMsPerSecond = 1000;
// The lost states of the notice records.
constexpr int32_t kStatusLost = 2;
constexpr int32_t kStatusPopLost = 32;
// The name text of a disconnection notice: at most 256 devices, 1,024 bytes.
constexpr std::size_t kNoticeDevices = 256;
constexpr std::size_t kNamesBufferSize = 1024;
// Scan file kinds of command 1289.
constexpr int64_t kScanBitmap = 10;
constexpr int64_t kScanJpeg = 12;

// An id added here also needs its own case in command(): the inner switch there treats any
// remaining notice id as the POP server's.
bool is_notice_command(uint16_t id) {
  return id == scheduler::kCommandFaxReceivedNotice || id == scheduler::kCommandSendResult ||
         id == scheduler::kCommandDeviceState || id == scheduler::kCommandServerState ||
         id == scheduler::kCommandPopServerState;
}

bool is_path_command(uint16_t id) {
  return id == kCommandScanReceiveError || id == kCommandRemoteCopyError || id == kCommandViewerExecuteError;
}

// The device numbers of a notice up to the first 0.
std::vector<int32_t> notice_devices(const ShareNoticeRecord& notice) {
  std::vector<int32_t> devices;
  // Stops at 256 entries, at the end of the array or at the first 0, whichever comes first: 3, 7,
  // 0, 9 gives 3 and 7.
  for (std::size_t i = 0; i < kNoticeDevices && i < std::size(notice.SectionId); ++i) {
    if (notice.SectionId[i] == 0) break;
    devices.push_back(notice.SectionId[i]);
  }
  return devices;
}

}  // namespace

bool SchedulerProgram::from_this_process(const windows::Message& msg) const {
  // Both tests are needed: a number is no address, and a pointer from another process means
  // nothing here.
  return msg.lparam_is_pointer && msg.sender_pid == ::getpid();
}

// A record command whose lParam is no copy of this process: reading it would
// take another process's number for an address.
void SchedulerProgram::drop(uint16_t id, const windows::Message& msg) {
  log(msg.sender_pid, format_text("*** Command %u dropped: lParam is no record of this process ***", id));
}

void SchedulerProgram::command(uint16_t id, const windows::Message& msg) {
  const uint32_t window = window_id_.load();
  const int64_t lparam = msg.lparam;

  // Commands with a record in lParam take it back first, whatever follows,
  // so that no copy stays behind.
  if (is_notice_command(id)) {
    // take hands over ownership, so the record is freed on every return below. A null result, for
    // a foreign message or a pointer the store does not return, ends in drop.
    std::unique_ptr<ShareNoticeRecord> notice =
        from_this_process(msg) ? notices_.take(msg.pointer<const void>()) : nullptr;
    if (!notice) return drop(id, msg);
    switch (id) {
      case scheduler::kCommandFaxReceivedNotice: return received_fax(*notice);
      case scheduler::kCommandSendResult: return send_result(*notice);
      case scheduler::kCommandDeviceState: return device_state(*notice);
      case scheduler::kCommandServerState:
        return server_state(*notice, scheduler::kCommandServerState, kStatusLost,
                            "[サーバー切断通知(SectionId:%d Status:%d)]", "[サーバー復旧通知(SectionId:%d Status:%d)]");
      default:
        return server_state(*notice, scheduler::kCommandPopServerState, kStatusPopLost,
                            "[ＰＯＰサーバー切断通知(SectionId:%d Status:%d)]",
                            "[ＰＯＰサーバー復旧通知(SectionId:%d Status:%d)]");
    }
  }
  if (is_path_command(id)) {
    std::unique_ptr<std::string> path = from_this_process(msg) ? paths_.take(msg.pointer<const void>()) : nullptr;
    if (!path) return drop(id, msg);
    return path_box(id, *path);
  }

  switch (id) {
    case scheduler::kCommandExitRequest:
      table_.ExitRequest = 1;
      // While a disconnection notice is opening the program ends at once. In other states only the
      // request is recorded here, and the end comes through poll_result when a poll returns
      // kPollExit.
      if (disconnect_state_ == kDisconnectOpening) shutdown();
      return;
    case kCommandMinimize:  // the window stays hidden
      return;
    case scheduler::kCommandEvent:
      // lParam 0 asks for a real poll; any other value is itself the result. The init sequence
      // posts its connect result this way, so a negative one goes straight to the lost-device
      // path, while 0 leads to the first poll.
      return poll_result(lparam == 0 ? scheduler::PollDirectDevice(*this, window, device_connected_)
                                     : static_cast<int32_t>(lparam));
    case scheduler::kCommandCancelRequest:
    case scheduler::kCommandFaxReceiveRequest:
    case scheduler::kCommandPowerSave:
    case scheduler::kCommandUsbScannerStart:
    case scheduler::kCommandUsbScannerStop:
    case scheduler::kCommandStopPoll:
      scheduler::DeviceCommand(*this, window, id, lparam);
      return;
    case kCommandOpenViewer:
      scans_->viewer(table_, "");
      return;
    case kCommandScanReceivedNotice:
      return scan_received(lparam);
    case scheduler::kCommandReconnect:
      return reconnect(lparam);
    case scheduler::kCommandScanComplete:
      return scan_complete(lparam);
    case kCommandAddressRegStop:
      scans_->address_registration_stop();
      address_reg_started_ = false;
      return;
    case kCommandAddressRegStart: {
      const int32_t result = scans_->scanner_data_reload(table_, true);
      // shutdown stops the address registration only if this flag is set. Of the failures, only -2
      // brings up a box.
      if (result == 0) address_reg_started_ = true;
      if (result == -2) screens_->box("ScnRecvAdRegPortOpenErrorMessage");
      return;
    }
    case kCommandAddressRegReload:
      scans_->scanner_data_reload(table_, false);
      return;
    case kCommandFaxNoticeClosed:
    case kCommandScanNoticeClosed:
      log(static_cast<int32_t>(lparam),
          id == kCommandFaxNoticeClosed ? "[ＦＡＸ受信通知画面より通知]" : "[スキャナ受信通知画面より通知]");
      // Only lParam 0 restores the normal icon and ends the blinking; with another value both stay
      // as they are.
      if (lparam == 0) {
        screens_->tray_icon(kIconNormal);
        kill(kCommandBlink);
      }
      // scan_notice_busy_ is set while scan_received hands scans off; a close arriving in that
      // time must not release the entries being worked on.
      if (id == kCommandScanNoticeClosed && !scan_notice_busy_ && table_.PendingScanCount > 0)
        scans_->release_pending(table_);
      return;
    case kCommandSendNoticeClosed:
      log(0, "[ＦＡＸ送信完了画面より通知]");
      return;
    case kCommandDisconnectClosed:
      log(0, "[装置切断通知画面より通知]");
      // Both retry timers go with the notice, so closing it ends the automatic retries until a
      // later loss arms them again.
      kill(scheduler::kCommandReconnect);
      kill(kCommandNetworkReceiveRestart);
      disconnect_state_ = kDisconnectIdle;
      return;
    case kCommandShowNotice:
      // If no window is shown, the previous current_notice_ is kept.
      if (const auto shown = screens_->notice(table_, static_cast<int32_t>(lparam), 1, kNoticeShow))
        current_notice_ = shown;
      return;
    case kCommandNetworkReceiveRestart:
      // Nothing to restart while a notice is opening, when network fax is switched off, or once
      // device_state has marked the side as up again.
      if (disconnect_state_ == kDisconnectOpening || table_.NetworkFaxOn == 0 || network_fax_up_) return;
      network_->restart();
      // Retries go on only while the device notice is up. NetworkRestartPeriod is passed as
      // milliseconds, unlike ReceivePeriod and PollPeriod, which are multiplied by 1000.
      if (disconnect_state_ == scheduler::kCommandDeviceState)
        arm(kCommandNetworkReceiveRestart, static_cast<uint32_t>(table_.NetworkRestartPeriod));
      return;
    case kCommandServerPoll:
      polling_->poll();
      // Armed after the poll, so the period counts from its end and a slow poll cannot overlap the
      // next one.
      arm(kCommandServerPoll, static_cast<uint32_t>(table_.ServerPollPeriod));
      return;
    case kCommandSaveLogs:
      // A save command that arrives while the journals are being trimmed is ignored.
      if (saving_logs_) return;
      saving_logs_ = true;
      scheduler::TrimJobLogs(*this, scheduler::kTrimSendJournal);
      scheduler::TrimJobLogs(*this, scheduler::kTrimReceiveJournal);
      saving_logs_ = false;
      return;
    case scheduler::kCommandAutoSaveError:
      screens_->box("AutoSaveErrorMessage");
      return;
    case kCommandBlink:
      // The phase flips between 0 and 1, and each tick arms the next. The blinking ends when a
      // closed-notice command with lParam 0 kills the timer.
      blink_phase_ = 1 - blink_phase_;
      screens_->tray_icon(blink_phase_ == 1 ? kIconReceived : kIconNormal);
      arm(kCommandBlink, kBlinkPeriodMs);
      return;
    default:
      // The menu entry number is the distance from the first menu id, so kCommandMenuFirst itself
      // is entry 0.
      if (id >= kCommandMenuFirst && id <= kCommandMenuLast)
        run_menu_entry(static_cast<int32_t>(id - kCommandMenuFirst));
      return;  // any other id is ignored
  }
}

// Command 768's result: exit, the lost-device path, or the next poll.
void SchedulerProgram::poll_result(int32_t result) {
  if (result == kPollExit) return shutdown();
  if (result < 0) {
    scheduler::HandleExitEvent(*this, window_id_.load());
    const int32_t local = scheduler::FindFirstLocalDevice(*this);
    // The list ends with 0, the same end mark that notice_devices stops at.
    open_disconnection_notice(scheduler::kCommandDeviceState, 1,
                              scheduler::GetDeviceDisplayNames(*this, kNoticeDevices, {local, 0}, kNamesBufferSize));
    // The state is tested again because the notice may have failed to open; then no reconnect is
    // armed here.
    if (disconnect_state_ == scheduler::kCommandDeviceState)
      arm(scheduler::kCommandReconnect, table_.ReceivePeriod * kMsPerSecond);
  }
  // This test must come before arm, although arm checks ended_ too: the argument reads table_,
  // which is gone once shutdown has unloaded its library. A PollPeriod of 5 gives 5000 ms.
  if (ended_) return;
  arm(scheduler::kCommandEvent, table_.PollPeriod * kMsPerSecond);
}

// DisconnectState 1 while the notice opens, then its id or 0.
void SchedulerProgram::open_disconnection_notice(int32_t notice_id, int32_t connect_flag, const std::string& names) {
  // Set before the call so that commands handled while the notice opens can see it: reconnects and
  // network restarts return at once, and an exit request shuts down directly.
  disconnect_state_ = kDisconnectOpening;
  const auto shown = screens_->disconnection_notice(table_, names, notice_id, connect_flag, kNoticeShow);
  disconnect_state_ = shown ? notice_id : kDisconnectIdle;
}

// Command 1287: the reconnect of the directly connected device.
void SchedulerProgram::reconnect(int64_t mode) {
  // Mode 0, which the timer's command carries, skips a device that is already connected; any other
  // mode connects regardless. StartFlag 0 rules out both.
  if (disconnect_state_ == kDisconnectOpening || table_.StartFlag == 0 || (mode == 0 && device_connected_ != 0))
    return;
  log(0, "*** CFP再接続開始 ***");
  const int32_t result =
      scheduler::ConnectDirectDevice(*this, window_id_.load(), static_cast<int32_t>(mode), device_connected_);
  log(result, "*** CFP再接続終了 ***");
  if (result == 0) {
    kill(scheduler::kCommandReconnect);
    if (disconnect_state_ == scheduler::kCommandDeviceState) {
      screens_->disconnection_notice(table_, "", scheduler::kCommandDeviceState, 1, kNoticeClose);
      disconnect_state_ = kDisconnectIdle;
    }
    return;
  }
  // A failed retry leaves a device notice that is already up alone, so it is not opened again on
  // each attempt.
  if (disconnect_state_ != scheduler::kCommandDeviceState) {
    const int32_t local = scheduler::FindFirstLocalDevice(*this);
    open_disconnection_notice(scheduler::kCommandDeviceState, 1,
                              scheduler::GetDeviceDisplayNames(*this, kNoticeDevices, {local, 0}, kNamesBufferSize));
  }
  // The timer fired only once, so each failure has to arm the next attempt.
  if (disconnect_state_ == scheduler::kCommandDeviceState)
    arm(scheduler::kCommandReconnect, table_.ReceivePeriod * kMsPerSecond);
}

// Command 1329: a network device lost or restored.
void SchedulerProgram::device_state(const ShareNoticeRecord& notice) {
  const int32_t connect = notice.Connect[0];
  if (notice.Status == kStatusLost) {
    log(0, format_text("[装置切断通知(SectionId:%d Connect:%d Status:%d)]", notice.SectionId[0], connect,
                       notice.Status));
    // A further loss while the device notice is up changes nothing, not even the names on show.
    if (disconnect_state_ == scheduler::kCommandDeviceState) return;
    open_disconnection_notice(scheduler::kCommandDeviceState, 1,
                              scheduler::GetDeviceDisplayNames(*this, kNoticeDevices, notice_devices(notice),
                                                               kNamesBufferSize));
    // Remembered so that only a restore with the same Connect value closes the notice: a loss with
    // 1 is not cleared by a restore with 2.
    notice_connect_value_ = connect;
    if (disconnect_state_ == scheduler::kCommandDeviceState && connect == 1)
      arm(kCommandNetworkReceiveRestart, static_cast<uint32_t>(table_.NetworkRestartPeriod));
    network_fax_up_ = false;
    return;
  }
  if (disconnect_state_ == scheduler::kCommandDeviceState && notice_connect_value_ == connect) {
    log(0, format_text("[装置復旧通知(SectionId:%d Status:%d)]", notice.SectionId[0], notice.Status));
    screens_->disconnection_notice(table_, "", scheduler::kCommandDeviceState, 1, kNoticeClose);
    disconnect_state_ = kDisconnectIdle;
  }
  // Set on any status other than lost, whether or not a notice was closed; a restart timer still
  // running then finds nothing to do.
  network_fax_up_ = true;
}

// Commands 1330 and 1334: a server or POP server lost or restored.
void SchedulerProgram::server_state(const ShareNoticeRecord& notice, int32_t notice_id, int32_t lost_status,
                                    const char* lost_log, const char* restored_log) {
  if (notice.Status == lost_status) {
    log(0, format_text(lost_log, notice.SectionId[0], notice.Status));
    // A repeated loss is logged but does not open the notice again.
    if (disconnect_state_ == notice_id) return;
    open_disconnection_notice(notice_id, 0, std::string(zep::text::read_field(notice.PopServer)));
    return;
  }
  // A restore counts only for the notice on show: a restored server (1330) leaves a POP server
  // notice (1334) open.
  if (disconnect_state_ != notice_id) return;
  log(0, format_text(restored_log, notice.SectionId[0], notice.Status));
  screens_->disconnection_notice(table_, "", notice_id, 0, kNoticeClose);
  disconnect_state_ = kDisconnectIdle;
}

// Command 1286.
void SchedulerProgram::received_fax(const ShareNoticeRecord& notice) {
  log(0, format_text("[FAX受信完了通知(SectionId:%d Status:%d)]", notice.SectionId[0], notice.Status));
  screens_->tray_icon(kIconReceived);
  // Icon and blinking start before the notice is asked for, so they appear even if no window is
  // shown.
  arm(kCommandBlink, kBlinkPeriodMs);
  if (const auto shown = screens_->notice(table_, kNoticeReceivedFax, table_.ReceiveNoticeMode, kNoticeShow))
    current_notice_ = shown;
  log(0, "[ＦＡＸ受信通知ウィンドウ表示]");
}

// Command 1328: the icon does not blink for a send result.
void SchedulerProgram::send_result(const ShareNoticeRecord& notice) {
  log(0, format_text("[FAX送信完了通知(SectionId:%d Status:%d)]", notice.SectionId[0], notice.Status));
  // Status 0 is the only success; every other value shows the failure notice.
  const int32_t kind = notice.Status == 0 ? kNoticeSendOk : kNoticeSendFailed;
  if (const auto shown = screens_->notice(table_, kind, 1, kNoticeShow)) current_notice_ = shown;
  log(0, "[ＦＡＸ送信完了通知ウィンドウ表示]");
}

// Command 1285.
void SchedulerProgram::scan_received(int64_t lparam) {
  if (lparam == 1) {
    screens_->tray_icon(kIconReceived);
    arm(kCommandBlink, kBlinkPeriodMs);
    if (const auto shown = screens_->notice(table_, kNoticeReceivedScan, table_.ScanReceiveNotice, kNoticeShow))
      current_notice_ = shown;
    log(0, "[スキャナ受信通知ウィンドウ表示]");
    return;
  }
  // Marks the hand-off so that a scan notice closed meanwhile does not release the pending scans.
  scan_notice_busy_ = true;
  if (table_.PendingScanCount > 0) {
    // Modes 1 and 4 ask for every pending entry to be handed off.
    scans_->hand_off_pending(table_, table_.ScanApplicationMode == 1 || table_.ScanApplicationMode == 4);
  } else {
    if (table_.ScanApplicationMode == 1 && scans_->application_is_viewer(scans_->viewer_path())) {
      // The table changes the mode for this run and the file for the next start, when
      // choose_scan_mode reads the key.
      table_.ScanApplicationMode = 0;
      zep::profile::write_string(options_.hestor_cfg, scheduler::kControlSection, "Scanner Application Mode", "0");
      screens_->box("ScnRecvLorvicExecuteErrorMessage");
    }
    scans_->viewer(table_, "");
  }
  scan_notice_busy_ = false;
}

// Command 1289.
void SchedulerProgram::scan_complete(int64_t lparam) {
  log(static_cast<int32_t>(lparam), "[USB SCANNER受信完了通知]");
  if (table_.ScanReceiveNotice == 0) return;
  screens_->tray_icon(kIconReceived);
  arm(kCommandBlink, kBlinkPeriodMs);
  const char* format = lparam == kScanBitmap ? "%d.bmp" : lparam == kScanJpeg ? "%d.jpg" : "%d.tif";
  // No separator is added, so ScanDataPath must already end in one: "/scan/" with file number 7
  // and kind 12 gives "/scan/7.jpg".
  scans_->viewer(table_, std::string(zep::text::read_field(table_.ScanDataPath)) +
                             format_text(format, table_.ScanFileNumber));
}

// Commands 1345, 1347, 1348: a box, then the viewer on the path; a command
// arriving while its own box is open does nothing.
void SchedulerProgram::path_box(uint16_t id, const std::string& path) {
  // Ids 1345, 1347 and 1348 give the indexes 0, 2 and 3, so box_busy_ needs at least four entries.
  // A new path command must fit this range.
  bool& busy = box_busy_[id - kCommandScanReceiveError];
  if (busy) return;
  busy = true;
  screens_->box(id == kCommandScanReceiveError   ? "ScnRecvErrorMessage"
                : id == kCommandRemoteCopyError ? "ScnRecvRemoteCopyErrorMessage"
                                                : "ScnRecvLorvicExecuteErrorMessage");
  busy = false;
  // Runs only after the box has closed; the path stays valid because command() owns it until this
  // method returns.
  scans_->viewer(table_, path);
}

}  // namespace zep::hestor
