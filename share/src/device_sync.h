// The device step of every pass: the fax core's devices copied into the
// registered sections of dev.ini in the shared fax-data folder, and the two
// notices raised only when their state changes: the set of disconnected
// devices (status 2) and the POP-server state (the first device at status 32).
//
// Owns the last build of each notice (zero at load): the "none" forms that
// are sent when no device is in the state are not stored, so a library that
// has seen nothing raises nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "account_sync.h"
#include "core_lists.h"
#include "zep/corrin.h"

namespace zep::corrin {

inline constexpr int32_t kStatusDisconnected = 2;
inline constexpr int32_t kStatusPopServer = 32;

// GetDeviceInfo: the device list (filled only on success), dev.ini updated,
// and with a notify callback the notices that changed. 0 or the failing
// step's result.
int32_t get_device_info(const AccountList& accounts, const FolderList& folders, DeviceList& devices,
                        CorrinNotifyCallback notify);

// UpdateDeviceInfo into `dev_ini`. 0.
int32_t update_device_info(const std::string& dev_ini, const DeviceList& devices);

// The two notice builds from a device list (a zero record when no device is
// in the state), and the forms sent for "none". Pure but for the dev.ini reads.
ShareNoticeRecord build_disconnection_notice(const std::string& dev_ini, const DeviceList& devices);
ShareNoticeRecord build_pop_server_notice(const std::string& dev_ini, const DeviceList& devices);

// Forgets the stored builds (at load, and for tests).
void forget_device_notices();

}  // namespace zep::corrin
