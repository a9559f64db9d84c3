// Bringing a device borrowed from a serving PC (Type 2 or 3) up to date with
// what that PC's dev.ini says about it now, on every refresh of the list.
//
//   resolve the serving PC ── fails ──────────────────────> Status 2, -2
//   copy its dev.ini to temp_dev ── fails: log in (the mapped share must be
//        │                          readable) and copy again ─ fails ─> Status 2, -3
//        v
//   Version, SharedAccountPass differ ─────────────────────> Status -2, -10
//   the device (ModelName and Port) not in its slots ──────> Status -2, -99,
//        │                                                   dev.iniLocal and
//        v                                                   temp_dev<PC> kept
//   PaperSize, Resolution, Receive and Status taken, 0
//   temp_dev removed (after every path that made it)
//
// The serving PC's share \\<address>\<account>$ is the folder the platform's
// network mapping gives it; "logging in" finds that folder readable. The
// share's password is only compared with the serving PC's SharedAccountPass.
// The inspection copies are named after the serving PC: a name that is not one
// path component makes none, and every copy made here takes at most dev.ini's
// own permission bits, as it holds what dev.ini holds.
//
// Caller: the list view's refresh cycle, window thread, refresh timer stopped.
// The caller writes the record back whatever the result.
#pragma once

#include <cstdint>

#include "zep/devmgr/device_record.h"
#include "zep/devmgr/fax_core_binding.h"
#include "zep/devmgr/settings_files.h"

namespace zep::devmgr {

inline constexpr int kServerRefreshed = 0;
inline constexpr int kServerRefreshNoPath = -1;
inline constexpr int kServerAddressUnknown = -2;
inline constexpr int kServerCopyFailed = -3;
inline constexpr int kServerVersionOrPassword = -10;
inline constexpr int kServerDeviceGone = -99;

inline constexpr int32_t kStatusNotConnected = 2;
inline constexpr int32_t kStatusCutOff = -2;

// Login results as the network connection reported them.
inline constexpr int kLoginAccessDenied = 5;
inline constexpr int kLoginBadNetPath = 67;

// GetNewInfoFromServerINI. Log lines go through the core's debug log.
int RefreshServerDevice(DeviceRecord& record, const SettingsFiles& files, const FaxCoreBinding& core);

// The serving PC's share folder found readable: 0, kLoginAccessDenied,
// kLoginBadNetPath, or another errno value.
int LoginToShare(const std::string& share_path);

}  // namespace zep::devmgr
