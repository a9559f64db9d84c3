// The sixteen device types: each type's driver library and its settings
// read from Quorrel.ini into the per-type blocks of the shared block, and the
// drivers' entry points in the engine process.
//
// Binding runs in the engine process at engine start (device_engine.cpp),
// before the engine's threads exist. The per-type blocks are then read by
// every process; the loaded libraries and their entries exist only here
// (the block's hDll and entry slots only say whether they are there).
//
// Library lifetime: a driver may still run code on threads of its own, or on
// an engine thread that did not end in time, after the engine stops. A
// library is therefore unloaded only when the engine's threads ended in
// order; otherwise it is kept loaded for the rest of the process.
//
// "DLL nn" values: an absolute path is loaded as it is; a plain file name is
// loaded from the Directory Path; anything else (a relative path) is refused,
// so the loader never searches for a bare name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "zep/faxctrl.h"
#include "zep/quorrel_config.h"

namespace zep::quorrel {

inline constexpr int32_t kDeviceTypes = 16;

// A driver's seven entries, as this process bound them.
struct DriverEntries {
  FaxCtrlGetDevCapFn get_dev_cap = nullptr;
  FaxCtrlStartFn start = nullptr;
  FaxCtrlEndFn end = nullptr;
  FaxCtrlSendDataFn send_data = nullptr;
  FaxCtrlJobCancelFn job_cancel = nullptr;
  FaxCtrlGetRoutingTableFn get_routing_table = nullptr;
  FaxCtrlSetRoutingTableFn set_routing_table = nullptr;
};

// One ini section read once, its keys looked up without regard to case (an
// empty file name reads as an empty section).
class IniSection {
 public:
  IniSection(const std::filesystem::path& ini, const std::string& name);
  std::optional<std::string> find(std::string_view key) const;
  std::string text(std::string_view key, std::string_view def = {}) const;
  int32_t integer(std::string_view key, int32_t def = 0) const;

 private:
  static std::string lower(std::string_view text);
  std::map<std::string, std::string> values_;
};

// Replaces every "$DirectoryPath$" in `text` with `directory_path`.
std::string replace_directory_path(std::string_view text, std::string_view directory_path);

// Zeroes the sixteen per-type blocks, binds each type's driver and reads each
// type's sections as laid out in device_types.cpp. `directory_path` is the
// folder plain driver names are loaded from and "$DirectoryPath$" stands for.
void bind_device_types(QUORREL_SHAREMEM& block, const std::filesystem::path& ini,
                       std::string_view directory_path);

// The entries of type `type` bound in this process, or null when it has no
// driver here.
const DriverEntries* driver_of(int32_t type);

// Whether the block records a driver for `type` (any process may ask).
bool type_has_driver(const QUORREL_SHAREMEM& block, int32_t type);

// Releases the drivers at engine stop: each unloaded when `threads_ended`,
// else kept loaded for good. The block's slots are cleared either way.
void release_drivers(QUORREL_SHAREMEM& block, bool threads_ended);

}  // namespace zep::quorrel
