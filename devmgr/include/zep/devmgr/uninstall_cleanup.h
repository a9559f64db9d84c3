// The uninstall clean-up that "Dovrik -remove" runs before the suite is
// removed: server mode undone (the hidden share, the shared account, its
// folder rights and the Guest rule), then every device freed in dev.ini with
// its address-book and journal rows moved away, and every device deleted from
// the fax core.
//
// Each step binds Quorrel.so from the current folder (the program's own)
// only for its debug log and, in the second step, the device calls; the
// library then stays loaded to the end of the process, as the core's
// per-thread state asks. Without the library or an export a step runs
// without log lines (the second then deletes nothing from the core). ServerService
// records whether the share or the account removal succeeded, so that a
// failed removal is seen as a server still set up.
//
// Caller: the program's start, before any window, on the main thread.
#pragma once

#include <filesystem>

#include "zep/devmgr/settings_files.h"
#include "zep/server_mode/server_backend.h"

namespace zep::devmgr {

// RemoveAllSharedDir.
void RemoveAllSharedDir(const SettingsFiles& files, server_mode::ServerBackend& backend);
// DeleteAllDeviceForUninstall.
void DeleteAllDeviceForUninstall(const SettingsFiles& files);

}  // namespace zep::devmgr
