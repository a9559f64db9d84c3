// The device manager's binding to the fax core: Quorrel.so loaded from the
// device manager's own folder by its absolute path, and the twelve exports
// it needs, all of them required. The binding lives as long as the list
// view; unloading it detaches this process from the core's shared block.
//
// Callers: the list view binds once at start (a failure ends the program
// with text 5); the synchronisation, the searches and the device commands
// call through it on their threads (the core serialises its own work).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "zep/devmgr/fax_core_access.h"
#include "zep/library.h"
#include "zep/quorrel.h"
#include "zep/quorrel_account.h"
#include "zep/quorrel_device.h"

namespace zep::devmgr {

inline constexpr int kBindOk = 0;
inline constexpr int kBindNotLoaded = -1;
inline constexpr int kBindExportMissing = -2;
inline constexpr int kTextCoreNotBound = 5;

struct QuorrelExports {
  decltype(&QuorrelDeviceEnumDevices) enum_devices = nullptr;
  decltype(&QuorrelDeviceGetList) get_list = nullptr;
  decltype(&QuorrelDeviceAdd) add = nullptr;
  decltype(&QuorrelDeviceDelete) delete_device = nullptr;
  decltype(&QuorrelDeviceGetInfo) get_info = nullptr;
  decltype(&QuorrelDeviceSetParam) set_param = nullptr;
  decltype(&QuorrelDeviceControl) control = nullptr;
  decltype(&QuorrelDeviceGetMinMaxCap) get_min_max_cap = nullptr;
  decltype(&QuorrelUtyGetCfg) get_cfg = nullptr;
  decltype(&QuorrelShareSetInfo) share_set_info = nullptr;
  decltype(&QuorrelAccountGetList) account_get_list = nullptr;
  decltype(&QuorrelUtyDebugLog) debug_log = nullptr;
};

class FaxCoreBinding {
 public:
  // Loads Quorrel.so from `folder` (made absolute) and binds the twelve
  // exports: kBindOk, kBindNotLoaded, or kBindExportMissing (the library is
  // then unloaded again).
  int Bind(const std::filesystem::path& folder);
  bool bound() const { return library_.loaded(); }

  const QuorrelExports& exports() const { return exports_; }
  FaxCoreAccess access() const;

  // One line of the core's debug log: kind 0, the routine's tag, a code and
  // the text. Nothing without the core.
  void DebugLog(const char* tag, int32_t code, const std::string& text) const;

  // Tests hand in exports of their own (no library is loaded then).
  void UseExports(const QuorrelExports& exports) { exports_ = exports; stand_in_ = true; }
  bool usable() const { return bound() || stand_in_; }

 private:
  library::Library library_;
  QuorrelExports exports_{};
  bool stand_in_ = false;
};

}  // namespace zep::devmgr
