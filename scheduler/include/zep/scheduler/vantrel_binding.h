// The scheduler's binding of the device-control library Vantrel: LoadVantrel
// binds the library from the Directory Path and looks up all 25 exports; the
// start step takes the system table and has the library fill it; the nine
// exports the scheduler calls are reached through forwarding members that
// pass the window and the table on unchanged.
//
// Owner: one VantrelBinding per scheduler process (vantrel()), loaded once
// before the main window exists and freed when the scheduler ends; the table
// pointer stays valid for that whole time. Callers: start-up, the device
// control and the local job logs, all on the window thread.
//
//   unbound --load() 0--> bound --start() 0--> started --unload()--> unbound
//   load() failing at any step leaves it unbound, the library freed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "zep/library.h"
#include "zep/system_table.h"
#include "zep/vantrel.h"

namespace zep::scheduler {

// Results of LoadVantrel beside 0: -10 for a subkey that does not open, else
// the system error code of the step that failed.
inline constexpr int32_t kBindRegistryKey = -10;
inline constexpr int32_t kErrorModuleNotFound = 126;  // the library does not load
inline constexpr int32_t kErrorProcNotFound = 127;    // an export is missing

class VantrelBinding {
 public:
  VantrelBinding() = default;
  VantrelBinding(const VantrelBinding&) = delete;
  VantrelBinding& operator=(const VantrelBinding&) = delete;

  // LoadVantrel: binds Vantrel.so from the "Directory Path" of BravCtrl.cfg
  // [initialization] "subkey" in the current folder. 0, kBindRegistryKey, the
  // errno of an unreadable current folder, kErrorModuleNotFound or
  // kErrorProcNotFound (the first missing export ends the binding).
  int32_t load();
  // Takes the table (ZepGetTableAddress) and fills it (ZepGetSystemValue with
  // (table, 0)): the library's result; kNoTable when no table is handed out.
  int32_t start();
  void unload();

  bool loaded() const { return library_.loaded(); }
  ZEP_SYSTEM_TABLE* table() const { return table_; }
  // What the last failed load() met, for the caller's log ("" after success).
  const std::string& error() const { return error_; }

  // The forwarding stubs of the entries the scheduler calls; unbound, they
  // answer as a library without a device (kDeviceAbsent).
  int32_t connect(vantrel::WindowId window) const;          // Init_ProcCtrl
  int32_t fax_receive(vantrel::WindowId window) const;      // FaxRecv_ProcCtrl
  int32_t scan_receive(vantrel::WindowId window) const;     // ScnRecv_ProcCtrl
  int32_t send(vantrel::WindowId window) const;             // Tollan_ProcCtrl
  int32_t end_wait(vantrel::WindowId window, int32_t* result_value) const;  // EndWait_ProcCtrl
  void exit(vantrel::WindowId window) const;                // Exit_ProcCtrl
  int32_t cancel(vantrel::WindowId window) const;           // Cancel_ProcCtrl

 private:
  int32_t device_call(std::size_t index, vantrel::WindowId window) const;
  template <typename Fn>
  Fn entry(std::size_t index) const {
    return reinterpret_cast<Fn>(entries_[index]);
  }

  library::Library library_;
  std::array<void*, vantrel::kExportCount> entries_{};  // in the order of kExportNames
  ZEP_SYSTEM_TABLE* table_ = nullptr;
  std::string error_;
};

// The process's binding.
VantrelBinding& vantrel();

}  // namespace zep::scheduler

// The system's name for vantrel().load().
int32_t LoadVantrel();
