// The status callback the engine hands to a driver with every port it starts
// (FaxCtrlStart's third argument): the only road by which results come back
// from the devices into Quorrel.mdb. One call takes one driver report and
//   - writes the device's state into its Device row;
//   - finds the fax-log entries of the job (by device, job id and, for a
//     send job, the destination's device form), or adds one, and writes the
//     job's status, error, times, pages and the sender's identification;
//   - files a received image into the entry's folder below the image folder;
//   - deletes the sent image once a send job has ended;
//   - stamps the fax log's lastupdate;
//   - sets the sharing library's update event, and, when the device became
//     idle, wakes the send scheduler and waits for it to take its turn.
//
// The callback keeps nothing between calls. The count of callbacks in
// progress in the shared block is raised on entry and lowered on every
// return, atomically (several driver threads and processes share it); the
// send passes and the control event back off while it is above 0. Nothing
// is thrown to the driver: every failure ends as the call's result, which
// the driver only logs.
//
// Callers: drivers, through the address device_status_callback() gives; the
// port start passes that address to FaxCtrlStart.
#pragma once

#include <cstdint>

#include "zep/faxctrl.h"

namespace zep::quorrel {

// Results of the callback.
inline constexpr int32_t kNotifyDone = 0;
inline constexpr int32_t kNotifyFailed = -1;      // no session, no record, row or entry not written, image not filed
inline constexpr int32_t kNotifyNoFaxLog = -3;    // the entry's fax log has no row
inline constexpr int32_t kNotifyStampFailed = -8; // an engine error while stamping the fax log

// How the callback waits for the database session (fax logs and devices):
// a try is a full session wait; a failed try is followed by the pause.
struct NotifySessionRetry {
  int32_t tries = 120;
  int32_t pause_ms = 500;
};

// The callback with the session wait above.
int32_t DeviceNotifyStatus(FaxCtrl_Status* status);
// The same with another session wait (the tests' short one).
int32_t notify_status(FaxCtrl_Status* status, const NotifySessionRetry& retry);

// The address a port start hands to FaxCtrlStart.
FaxCtrl_NotifyStatus device_status_callback();

}  // namespace zep::quorrel
