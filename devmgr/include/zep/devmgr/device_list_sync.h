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
// Callers: the list view's refresh cycle and, for DeleteAllDevices, the
// device search command and the search settings dialog; the window thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "zep/devmgr/fax_core_binding.h"
#include "zep/devmgr/settings_files.h"

namespace zep::devmgr {

inline constexpr int32_t kCoreBusy = -6;

// The zeroed list a device list request passes: room for `capacity` device
// records (the core's DeviceMax), its count field set to that capacity.
struct CoreDeviceList {
  explicit CoreDeviceList(int32_t capacity)
      : bytes(sizeof(QUORREL_DEVLIST) + static_cast<std::size_t>(capacity) * sizeof(QUORREL_DEVINFO)) {
    list()->num = capacity;
  }
  QUORREL_DEVLIST* list() { return reinterpret_cast<QUORREL_DEVLIST*>(bytes.data()); }
  std::vector<unsigned char> bytes;
};

// The refresh timer, stopped while the sync rewrites dev.ini.
struct RefreshTimerHooks {
  std::function<void()> stop;
  std::function<void()> start;
};

// GetDevInfoFromMDB: 0, or the count request's failure other than busy.
int SyncDevicesWithCore(const SettingsFiles& files, const FaxCoreBinding& core, const RefreshTimerHooks& timer = {});

// Empties both lists before a new search: every device leaves the fax core,
// then every slot but the directly connected device's is freed, each with its
// address-book and journal rows moved away. 0 done (or nothing to do); 1 the
// fax core refused, and dev.ini is left as it was.
inline constexpr int kClearRefused = 1;
int DeleteAllDevices(const SettingsFiles& files, const FaxCoreBinding& core);

}  // namespace zep::devmgr
