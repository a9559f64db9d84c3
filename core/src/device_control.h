// The device start/stop state machine that the device-control thread runs:
// the control event (at engine start, on each timer tick and refresh) and
// the stop of one port's devices, or of every device at engine stop.
//
// All state lives in two columns of each Device row, [start] (what is
// wanted) and [status] (what the device is doing), so the device API, the
// scheduler, the status callback and this file see one picture across
// processes:
//
//   [start] 0 start wanted, 1 started, 2 stop wanted (device API),
//           3 restart wanted, 4 the type has no driver, 10 start failed
//   [status] 256 stopping, 512 starting, 2 failure, 5 kept out of service;
//           other values are the driver's own (1 and 33 busy)
//
//   10 -> 0/512 (prepared) -> 1/512 (FaxCtrlStart) or 10/2 (failed)
//   1 with status 2 or 4 -> 3/256 -> FaxCtrlEnd -> 1/512 (or 0/2) -> a start
//   2 with status 5 -> FaxCtrlEnd -> 0/5 (next control event)
//   1, or 2 of the port -> 0/256 (stop) -> the driver's report, or 0/2
//
// The control event keeps nothing between runs: a run cut short leaves rows
// the next run picks up again. Its "control event running" bit of the event
// word is set while it works and cleared on every way out.
//
// The device-control thread is the only caller; both functions run there and
// never overlap.
#pragma once

#include <cstdint>

#include "zep/faxctrl.h"

namespace zep::quorrel {

// 0 done; 1 busy (the session or a status callback was in the way, or a
// restarted device's row was not had again: the thread reruns it after a
// tenth of its interval); -1 a database error ended it.
int32_t DeviceControlEvent();
// Stops the devices of `port` that wait for a stop, or every started device
// when null (then the common device folder goes too, unless "Debug" keeps
// folders). 0 done; -1 FaxCtrlEnd still failed for some device.
int32_t DeviceControlStop(const char* port);

}  // namespace zep::quorrel
