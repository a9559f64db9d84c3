// Bringing dev.ini in step with the fax core's device table, one refresh
// cycle's first step.
//
//   count the core's devices ── busy (-6), none ─────────> dev.ini unchanged, 0
//         │                  └─ other failure ───────────> that result
//         v
//   request the list ───────── any failure ──────────────> dev.ini unchanged, 0
//         │  (refresh timer stopped from here)
//         v
//   pass 1: Type 1 slots up to the registry's end: AutoID in the list ->
//           section refreshed from the core; not in it (or taken by an
//           earlier slot) -> Type 99
//   pass 2: devices no slot took -> the lowest free slots, in list order
//         v
//   recount, refresh timer started again, 0
//
// A device that has just joined the core enters the priority order at the
// core's send priority like any device written into a free slot. At most the
// first 100 listed devices count (the registry has 99 slots).
// Callers: the list view's refresh cycle, on the window thread.
#pragma once

#include <cstdint>
#include <functional>

#include "zep/devmgr/fax_core_binding.h"
#include "zep/devmgr/settings_files.h"

namespace zep::devmgr {

inline constexpr int32_t kCoreBusy = -6;

// The refresh timer, stopped while the sync rewrites dev.ini.
struct RefreshTimerHooks {
  std::function<void()> stop;
  std::function<void()> start;
};

// GetDevInfoFromMDB: 0, or the count request's failure other than busy.
int SyncDevicesWithCore(const SettingsFiles& files, const FaxCoreBinding& core, const RefreshTimerHooks& timer = {});

}  // namespace zep::devmgr
