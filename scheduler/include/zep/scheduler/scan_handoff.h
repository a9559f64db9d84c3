// Opening and handing off received scans. ZepViewer opens a scan by the
// table's current scan mode (ScanApplicationMode): the document manager's
// program Brindon (0), the configured application with the scan's path (1;
// a viewer that does not start switches the mode to the folder), or the
// scan's folder (2 and 3). ScanHandOff hands a single scan or a completed
// scan group to its destination by the job's mode and releases the group.
//
// Every program starts through the ApplicationLauncher given here (the
// program's launcher, or a test's recording one). ScanHandOff runs under the
// scan lock (its locked form takes it) and releases groups with the unlocked
// ScanGroups::initialize(); ZepViewer takes no lock.
//
// Callers: the receive callback and the window commands (scan notice, scan
// and viewer errors, the tray's open command).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "zep/scheduler/program_launch.h"
#include "zep/scheduler/scan_groups.h"
#include "zep/system_table.h"

namespace zep::scheduler {

inline constexpr int32_t kViewerDone = 0;
inline constexpr int32_t kNothingOpened = -1;
inline constexpr int32_t kNoGroup = -1;

class ScanHandOff {
 public:
  // `program_folder` holds the scheduler's BravCtrl.cfg. The table, the
  // groups and the launcher outlive this object.
  ScanHandOff(ZEP_SYSTEM_TABLE& table, std::filesystem::path program_folder, ScanGroups& groups,
              ApplicationLauncher launch);

  // ZepViewer: opens `path` (may be empty) by the table's scan mode; 0.
  int32_t open(const std::string& path);
  // ScanHandOff (caller holds the scan lock): `slot` is a group's slot, or
  // kNoGroup for a single scan at `path`. The last open()'s result, or
  // kNothingOpened.
  int32_t hand_off(int32_t slot, int32_t mode, const std::string& path);
  // The same under the scan lock.
  int32_t hand_off_locked(int32_t slot, int32_t mode, const std::string& path);

 private:
  void open_document_manager();
  void open_application(const std::string& path);
  void open_folder(const std::string& path);
  void log(int32_t code, const std::string& text) const;

  ZEP_SYSTEM_TABLE& table_;
  std::filesystem::path program_folder_;
  ScanGroups& groups_;
  ApplicationLauncher launch_;
};

}  // namespace zep::scheduler
