// The directly connected device's entry in the device registry dev.ini:
// registered when the device is first seen with faxing on, refreshed with
// the device's capabilities, and marked with the device's state.
//
// The entry is the first [DeviceNN] section (01 up to [Configuration]
// "RegisteredDevices") whose "Type" is 0. Its "Status" is 0 idle, 1 busy,
// 2 disconnected, 3 power save; a busy mark never replaces a disconnected
// one, so a poll that starts on a lost device does not hide the loss.
//
// dev.ini has no lock of its own: the device manager, the sharing library,
// the delivery thread and the server polling write it key by key through the
// profile layer (each write atomic, last writer wins); this file does the
// same. A new entry's section is written whole before "RegisteredDevices"
// counts it, so a process that dies in between leaves a section that the
// next registration writes again, never a counted empty one.
//
// Callers: the scheduler's window thread (the host's
// update_local_device_entry, from the connect, the poll, power save and the
// init sequence).
#pragma once

#include <cstdint>
#include <string>

#include "zep/scheduler/scheduler_host.h"
#include "zep/system_table.h"

namespace zep::scheduler {

// dev.ini "Status" of the directly connected device; kLocalStatusNone writes
// no status (the registration and the version copy only).
inline constexpr int32_t kLocalStatusNone = -1;
inline constexpr int32_t kLocalStatusIdle = 0;
inline constexpr int32_t kLocalStatusBusy = 1;
inline constexpr int32_t kLocalStatusDisconnected = 2;
inline constexpr int32_t kLocalStatusPowerSave = 3;

// The dev.ini "Resolution" mask of the device's resolution bits; bit 15 of
// `caps` chooses which of the device's two bit layouts it uses.
uint32_t LocalResolutionMask(uint16_t caps);

// UpdateLocalDeviceEntry: keeps the entry as described above; always 0.
int32_t UpdateLocalDeviceEntry(SchedulerHost& host, uint32_t window, int32_t status);

// The name the lost-device notice shows: the entry's "DisplayName",
// "(Unknown)" when the key (or the entry) is missing.
std::string LocalDeviceDisplayName(SchedulerHost& host);

}  // namespace zep::scheduler
