// The job cancel: cancel requests of the fax log passed to the drivers.
//
// A user's cancel sets bit 0x08 of the entry's attribute (QuorrelLogSetEntry,
// which also sets "Do Cancel" for a job that runs at the driver). On that
// event and on every time-out of its wait the scheduler thread calls
// DeviceJobCancel: for each started device in a state that can take a
// cancel, the first running job (jobid >= 0, status 110-118 or 210-218) whose
// entry asks to be cancelled goes to the driver's FaxCtrlJobCancel, repeated
// while the driver answers busy. No entry is changed here: the driver's
// status report ends the entry. A request the driver refuses is asked again
// on the next call.
//
// Runs on the scheduler thread of the engine process only (the drivers are
// bound there). Locks: Device while the device list is read, the fax log
// while one device's entries are read; none during the driver calls.
#pragma once

#include <cstdint>

namespace zep::quorrel {

// 0 nothing to do or the last driver call answered 0; else the last driver
// answer; 1 a status callback still runs; -6 busy (device pass or lock); -8 a
// database error reading the devices; -12 no device started, or reading a
// device's entries failed.
int32_t DeviceJobCancel();

}  // namespace zep::quorrel
