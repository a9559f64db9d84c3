// The directly connected device (see device_control.h): the poll decision,
// the five event handlers, the connect and the device commands. The device
// itself is driven by the device-control library (vantrel()); this file only
// decides which of its entries is due, calls it with the system table and
// keeps the table's three stamps.
//
// A job on the device, as the stamps and the job row see it:
//
//   SendStamp due --HandleSendEvent: Tollan_ProcCtrl 0--> WaitStamp set (row Status 2)
//   WaitStamp due --HandleWaitEvent: EndWait_ProcCtrl 2--> WaitStamp set again
//                                    (CancelPending 1 and Cancel_ProcCtrl 0: end-wait over)
//                 --EndWait_ProcCtrl other, value 0--> OutLogDone (row Status 16), send notice
//                 --value 1..9--> received-fax notice; 10 or more --> command 1289
//
// While WaitStamp is set no other event is decided, so one job at a time is
// on the device. The handlers run on the window thread; the delivery thread
// only stores 1 into SendStamp.
#include "zep/scheduler/device_control.h"

#include <cstring>
#include <ctime>

#include "zep/corrin.h"
#include "zep/job_param_records.h"
#include "zep/scheduler/job_logs.h"
#include "zep/scheduler/local_device_entry.h"
#include "zep/scheduler/network_fax.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/scheduler/server_polling.h"
#include "zep/scheduler/table_stamps.h"
#include "zep/scheduler/vantrel_binding.h"
#include "zep/vantrel.h"

namespace zep::scheduler {
namespace {

// Values of the table fields this file tests.
constexpr uint16_t kRequestFaxReceive = 1;
constexpr uint16_t kRequestScanReceive = 2;
constexpr uint8_t kReceiveModeAlternate = 2;
constexpr uint16_t kStartFlagKeepEntry = 1;
constexpr uint16_t kStartFlagWithoutEntry = 2;
constexpr int32_t kPortUsb = 2;
constexpr uint16_t kConnectModeNone = 0;
constexpr uint16_t kConnectModeUsbFirst = 1;
constexpr uint16_t kConnectModeUsbSecond = 2;
constexpr int32_t kConnectChooseMode = -1;

// Results of the handlers beside the library's own.
constexpr int32_t kHandlerNothing = 1;  // receive or send: nothing to do, no end-wait
constexpr int32_t kHandlerLost = -1;    // receive: the device is lost

// End-wait values of EndWait_ProcCtrl.
constexpr int32_t kValueSendEnded = 0;
constexpr int32_t kValueLastReceive = 9;
constexpr int32_t kValueFirstScan = 10;

bool due(int32_t stamp, uint16_t period, int64_t now) {
  return static_cast<int64_t>(stamp) + period < now;
}

// The end-wait is due at the next poll: stamped, then one period back.
void start_end_wait(ZEP_SYSTEM_TABLE& table) {
  StampTableTimer(&table, kTimerEndWait);
  table.WaitStamp -= table.WaitPeriod;
}

// The notice the sharing library would send for a job the device ended.
void notify_device_result(SchedulerHost& host, int32_t kind, int32_t status) {
  ShareNoticeRecord notice{};
  notice.Type = kind;
  notice.Connect[0] = 1;
  notice.SectionId[0] = FindFirstLocalDevice(host);
  notice.Status = status;
  std::memcpy(notice.ComName, host.send_work().Param + offsetof(SendJobParamRecord, ComName),
              sizeof(SendJobParamRecord::ComName));
  CorrinNotify(&notice);
}

int16_t work_err_code(const SendWorkRecord& work) {
  int16_t err_code = 0;
  std::memcpy(&err_code, work.Param + offsetof(SendJobParamRecord, ErrCode), sizeof err_code);
  return err_code;
}

}  // namespace

int32_t DecideDeviceEvent(ZEP_SYSTEM_TABLE& table, int64_t now) {
  if (table.ExitRequest != 0) return kEventExit;
  if (table.CancelRequest != 0) {
    table.EventRequest = 0;
    return kEventCancel;
  }
  // While a job awaits its end, nothing else starts on the device.
  if (table.WaitStamp != 0) return due(table.WaitStamp, table.WaitPeriod, now) ? kEventWait : kEventNone;
  if ((table.ReceiveStamp != 0 && table.ReceivePeriod != 0) || table.EventRequest == kRequestFaxReceive) {
    if (table.ReceiveMode == kReceiveModeAlternate) {
      if (due(table.ReceiveStamp, table.AltReceivePeriod, now)) return kEventReceive;
    } else if (due(table.ReceiveStamp, table.ReceivePeriod, now) && table.BusyFlag == 0) {
      return kEventReceive;
    }
  }
  if (table.EventRequest == kRequestScanReceive && table.BusyFlag == 0) return kEventScanReceive;
  if (table.SendStamp != 0 && table.SendPeriod != 0 && due(table.SendStamp, table.SendPeriod, now) &&
      table.BusyFlag == 0)
    return kEventSend;
  return kEventNone;
}

int32_t PollDirectDevice(SchedulerHost& host, uint32_t window, int32_t& device_connected) {
  ZEP_SYSTEM_TABLE& table = host.table();
  const int32_t event = DecideDeviceEvent(table, std::time(nullptr));
  if (event != kEventNone) host.update_local_device_entry(window, kLocalStatusBusy);
  // Every tick, with or without an event, releases an overdue scan group.
  host.release_expired_scan_group();
  if (event == kEventNone) return kEventNone;
  int32_t result = event;
  bool keep_busy = false;
  switch (event) {
    case kEventReceive:
    case kEventScanReceive:
      if (HandleReceiveEvent(host, window) == kHandlerLost) {
        device_connected = 0;
        result = kPollDeviceLost;
      } else {
        device_connected = 1;
      }
      break;
    case kEventSend:
      keep_busy = HandleSendEvent(host, window) == vantrel::kOk;
      break;
    case kEventWait:
      keep_busy = HandleWaitEvent(host, window) == vantrel::kJobRunning;
      break;
    case kEventExit:
      HandleExitEvent(host, window);
      device_connected = 0;
      break;
    case kEventCancel:
      HandleCancelEvent(host, window);
      keep_busy = true;
      break;
    default:
      break;
  }
  if (table.StartFlag == kStartFlagKeepEntry) {
    if (device_connected == 1) {
      if (!keep_busy) host.update_local_device_entry(window, kLocalStatusIdle);
    } else if (device_connected == 0) {
      host.update_local_device_entry(window, kLocalStatusDisconnected);
    }
  }
  return result;
}

int32_t HandleReceiveEvent(SchedulerHost& host, uint32_t window) {
  ZEP_SYSTEM_TABLE& table = host.table();
  log_line(table, table.EventRequest, "●●● ZEPrecieve_EVENT ●●●");
  ClearTableTimer(&table, kTimerReceive);
  const uint16_t request = table.EventRequest;
  table.EventRequest = 0;
  const int32_t r =
      request == kRequestScanReceive ? vantrel().scan_receive(window) : vantrel().fax_receive(window);
  if (r == vantrel::kOk) {
    start_end_wait(table);
    StampTableTimer(&table, kTimerReceive);
    return vantrel::kOk;
  }
  // A USB device kept without its dev.ini steps comes and goes with its
  // cable; only the other devices count a failed receive as lost.
  const bool usb_without_entry = table.StartFlag == kStartFlagWithoutEntry && table.PortKind == kPortUsb;
  if (r == vantrel::kDeviceAbsent && table.EnableWriteFileError != 0 && !usb_without_entry) return kHandlerLost;
  StampTableTimer(&table, kTimerReceive);
  return kHandlerNothing;
}

int32_t HandleSendEvent(SchedulerHost& host, uint32_t window) {
  ZEP_SYSTEM_TABLE& table = host.table();
  log_line(table, 0, "●●● ZEPsend_EVENT    ●●●");
  ClearTableTimer(&table, kTimerSend);
  SendWorkRecord& work = host.send_work();
  // The first send poll after the start returns interrupted jobs to waiting.
  if (work.RecId == send_work::kRecIdReturnInterrupted) {
    log_line(table, 0, "...実行中あるいは強制終了JOBを復活させる。");
    if (const int32_t r = OutLogWrite(host); r != kJobLogOk) log_line(table, r, "<OutLogWrite 更新異常>");
    work.RecId = 0;
  }
  if (const int32_t r = OutLogRead(host); r != kJobLogOk) log_line(table, r, "<OutLogRead 出力要求なし>");
  if (table.SendRecordCount > 0) {
    const int32_t r = vantrel().send(window);
    if (r == vantrel::kOk) start_end_wait(table);
    StampTableTimer(&table, kTimerSend);
    return r;
  }
  StampTableTimer(&table, kTimerSend);
  return kHandlerNothing;
}

int32_t HandleWaitEvent(SchedulerHost& host, uint32_t window) {
  ZEP_SYSTEM_TABLE& table = host.table();
  log_line(table, 0, "●●● ZEPwait_EVENT    ●●●");
  ClearTableTimer(&table, kTimerEndWait);
  int32_t value = 0;
  const int32_t r = vantrel().end_wait(window, &value);
  if (r == vantrel::kJobRunning) {
    // A cancel waits for the running job: hand the device the job whose
    // cancellation was asked for.
    if (table.CancelPending == 1) {
      if (const int32_t read = OutLogRead(host); read != kJobLogOk)
        log_line(table, read, "<OutLogRead ｷｬﾝｾﾙ要求なし>");
      if (table.SendRecordCount > 0 && vantrel().cancel(window) == vantrel::kOk) {
        table.CancelRead = 0;
        table.CancelPending = 0;
        return vantrel::kOk;
      }
    }
    StampTableTimer(&table, kTimerEndWait);
    return vantrel::kJobRunning;
  }
  // The job ended. A send job's row is finished before anything is shown,
  // so that a later start does not return it to waiting and send it again.
  if (value == kValueSendEnded) OutLogDone(host);
  if (window == 0) return r;
  if (value == kValueSendEnded) {
    notify_device_result(host, zep::corrin::kNoticeSendResult,
                         static_cast<uint16_t>(work_err_code(host.send_work())));
  } else if (value > kValueSendEnded && value <= kValueLastReceive) {
    notify_device_result(host, zep::corrin::kNoticeReceivedFax, value);
  } else if (value >= kValueFirstScan) {
    host.post_command(window, kCommandScanComplete, value);
  }
  return r;
}

int32_t HandleExitEvent(SchedulerHost& host, uint32_t window) {
  ZEP_SYSTEM_TABLE& table = host.table();
  log_line(table, 0, "●●● ZEPexit_EVENT    ●●●");
  table.ExitRequest = 0;
  ClearTableTimer(&table, kTimerSend);
  ClearTableTimer(&table, kTimerReceive);
  ClearTableTimer(&table, kTimerEndWait);
  // The library's exit entry answers nothing the scheduler relies on.
  if (table.StartFlag == kStartFlagKeepEntry || table.StartFlag == kStartFlagWithoutEntry) vantrel().exit(window);
  return vantrel::kOk;
}

int32_t HandleCancelEvent(SchedulerHost& host, uint32_t window) {
  ZEP_SYSTEM_TABLE& table = host.table();
  log_line(table, 0, "●●● ZEPcancel_EVENT   ●●●");
  table.CancelRequest = 0;
  return vantrel().cancel(window);
}

int32_t ConnectDirectDevice(SchedulerHost& host, uint32_t window, int32_t mode, int32_t& device_connected) {
  ZEP_SYSTEM_TABLE& table = host.table();
  device_connected = 0;
  int32_t r = vantrel::kOk;
  const auto connect = [&](uint16_t connect_mode) {
    table.ConnectMode = connect_mode;
    const int32_t result = vantrel().connect(window);
    table.ConnectMode = kConnectModeNone;
    return result;
  };
  if (mode != kConnectChooseMode) {
    r = connect(static_cast<uint16_t>(mode));
  } else if (table.StartFlag == kStartFlagKeepEntry ||
             (table.StartFlag == kStartFlagWithoutEntry && table.PortKind != kPortUsb)) {
    r = connect(kConnectModeNone);
  } else if (table.StartFlag == kStartFlagWithoutEntry) {
    // A USB device connects in two steps; it counts as connected whatever
    // they answer, since its cable may come later.
    if (connect(kConnectModeUsbFirst) == vantrel::kOk) connect(kConnectModeUsbSecond);
  }
  if (r == vantrel::kOk) {
    device_connected = 1;
    StampTableTimer(&table, kTimerReceive);
    StampTableTimer(&table, kTimerSend);
  }
  if (table.StartFlag == kStartFlagKeepEntry)
    host.update_local_device_entry(window, device_connected == 1 ? kLocalStatusIdle : kLocalStatusDisconnected);
  return r;
}

bool DeviceCommand(SchedulerHost& host, uint32_t window, uint16_t command, int64_t lparam) {
  ZEP_SYSTEM_TABLE& table = host.table();
  switch (command) {
    case kCommandCancelRequest:
      table.CancelRequest = 1;
      return true;
    case kCommandFaxReceiveRequest:
      log_line(table, 0, "*** FAX受信通知 ***");
      table.EventRequest = kRequestFaxReceive;
      return true;
    case kCommandPowerSave:
      if (lparam != 0) {
        if (table.ReceiveStamp != 0) ClearTableTimer(&table, kTimerReceive);
        log_line(table, 0, "*** ﾊﾟﾜｰｾｰﾌﾞﾓｰﾄﾞONによりﾎﾟｰﾘﾝｸﾞ停止 ***");
        host.update_local_device_entry(window, kLocalStatusPowerSave);
      } else {
        if (table.ReceiveStamp == 0) StampTableTimer(&table, kTimerReceive);
        log_line(table, 0, "*** ﾊﾟﾜｰｾｰﾌﾞﾓｰﾄﾞOFFによりﾎﾟｰﾘﾝｸﾞ再開 ***");
      }
      return true;
    case kCommandUsbScannerStart:
      log_line(table, 0, "[USB Scanner] 起動通知");
      table.EventRequest = kRequestScanReceive;
      return true;
    case kCommandUsbScannerStop:
      log_line(table, 0, "[USB Scanner] 停止通知");
      table.CancelRequest = 1;
      return true;
    case kCommandStopPoll:
      log_line(table, 0, "*** ﾎﾟｰﾘﾝｸﾞﾀｲﾏｰ停止要求 ***");
      ClearTableTimer(&table, kTimerReceive);
      ClearTableTimer(&table, kTimerSend);
      return true;
    default:
      return false;
  }
}

}  // namespace zep::scheduler
