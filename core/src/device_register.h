// Registration and removal of fax devices: the work behind QuorrelDeviceAdd
// and QuorrelDeviceDelete (exports_device_register.cpp).
//
// Both run on the caller's thread in any process that loaded the fax core;
// the engine (its drivers, type blocks and device-control thread) may run in
// another one. Neither holds the database session while it waits for the
// device-control thread, so the engine's own database work goes on.
//
// Invariants:
//   - One device per port text, at most DeviceMax devices in all and "Device
//     Max" of a type: checked before the capability query and again under the
//     lock the row is added with, so two registrations of one port that
//     overlap in time cannot both be stored.
//   - A type's registered count changes only with the device session held,
//     together with the row it counts.
//   - A removal deletes a row only after it was read, or found to be gone: an
//     engine error while reading stops it, so the row of a running port is
//     never deleted behind the device-control thread's back.
#pragma once

#include <cstdint>

#include "zep/quorrel_records.h"

namespace zep::quorrel {

// The new device's id (above 0), or kQuorrelNameTaken (-5) a device has the
// port, kQuorrelBusy (-6) a lock or the capability query was busy,
// kQuorrelDeviceLimit (-7) DeviceMax reached, kQuorrelBadArgument (-8) no
// record, a parameter too long or an engine error while adding,
// kQuorrelNotSupported (-9) no driver for the type or its "Device Max"
// reached, kQuorrelTableNotOpened (-12), or the capability query's own
// negative result (-14 when the device never named its product). Option
// values are copied into `param`'s parameters.
int32_t DeviceAdd(int32_t type, QUORREL_DEVPARAM* param);

// 0 removed; kQuorrelBusy (-6) a lock was busy or the device is busy or
// waits for its stop or restart; kQuorrelBadArgument (-8) id 0, no such row,
// or an engine error; kQuorrelTableNotOpened (-12) the row could not be
// opened for change.
int32_t DeviceDelete(int32_t id);

}  // namespace zep::quorrel
