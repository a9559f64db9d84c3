// The directly connected device: the scheduler never drives its port; at each
// tick of the poll timer it decides which one device event is due and calls
// the device-control library's entry for it with the system table.
//
// Events: 1 receive, 2 send, 3 end-wait, 4 exit, 5 cancel, 6 requested scan
// receive, 0 none. The poll runs at most one; the handlers stamp and clear the
// table's timers as the device-control library expects. Everything here runs
// on the window thread; only SendStamp is also written by the delivery thread.
//
// The dev.ini entry of the directly connected device is kept through
// SchedulerHost::update_local_device_entry (the program's is
// UpdateLocalDeviceEntry, local_device_entry.h).
#pragma once

#include <cstdint>

#include "zep/scheduler/scheduler_host.h"
#include "zep/system_table.h"

namespace zep::scheduler {

inline constexpr int32_t kEventNone = 0;
inline constexpr int32_t kEventReceive = 1;
inline constexpr int32_t kEventSend = 2;
inline constexpr int32_t kEventWait = 3;
inline constexpr int32_t kEventExit = 4;
inline constexpr int32_t kEventCancel = 5;
inline constexpr int32_t kEventScanReceive = 6;
// PollDirectDevice: the device was found lost.
inline constexpr int32_t kPollDeviceLost = -1;

// Window commands of the device side.
inline constexpr uint16_t kCommandExitRequest = 256;
inline constexpr uint16_t kCommandEvent = 768;
inline constexpr uint16_t kCommandCancelRequest = 1024;
inline constexpr uint16_t kCommandFaxReceiveRequest = 1280;
inline constexpr uint16_t kCommandPowerSave = 1281;
inline constexpr uint16_t kCommandUsbScannerStart = 1283;
inline constexpr uint16_t kCommandUsbScannerStop = 1284;
inline constexpr uint16_t kCommandReconnect = 1287;
inline constexpr uint16_t kCommandStopPoll = 1288;
inline constexpr uint16_t kCommandScanComplete = 1289;

// DecideDeviceEvent: the event due at `now` (seconds since 1970).
int32_t DecideDeviceEvent(ZEP_SYSTEM_TABLE& table, int64_t now);
// PollDirectDevice: the event that ran, kEventNone, or kPollDeviceLost.
int32_t PollDirectDevice(SchedulerHost& host, uint32_t window, int32_t& device_connected);

int32_t HandleReceiveEvent(SchedulerHost& host, uint32_t window);
int32_t HandleSendEvent(SchedulerHost& host, uint32_t window);
int32_t HandleWaitEvent(SchedulerHost& host, uint32_t window);
int32_t HandleExitEvent(SchedulerHost& host, uint32_t window);
int32_t HandleCancelEvent(SchedulerHost& host, uint32_t window);

// ConnectDirectDevice: 0 connected, else Init_ProcCtrl's failure. Mode -1
// chooses the connect mode from StartFlag and PortKind.
int32_t ConnectDirectDevice(SchedulerHost& host, uint32_t window, int32_t mode, int32_t& device_connected);

// Commands 1024, 1280, 1281, 1283, 1284 and 1288: their table fields, log
// lines and dev.ini marks. False for any other command (nothing done).
bool DeviceCommand(SchedulerHost& host, uint32_t window, uint16_t command, int64_t lparam);

}  // namespace zep::scheduler
