// LaunchApplication of the resident scheduler: starts a command line through
// the window-less start of zep/scheduler/program_launch.h and, when the
// program cannot be started, shows one of two error boxes through the
// form programs' message-box interface: "ScnRecvLorvicExecuteErrorMessage"
// when scans go to an application (ScanApplicationMode 1) and that
// application is the image viewer, else "ScnRecvAplExecuteErrorMessage".
//
// Each box has its own busy flag: while a box is open (its nested event loop
// may run another start) the same box is not shown a second time; the start
// still answers its error code.
//
// Owned by the main window (SchedulerProgram) and called on the window
// thread only; the scan side and the notice windows get it as an
// ApplicationLauncher. The scan side and the table outlive it. A start made
// on another thread (the scan receive's) goes through StartCommandLine there
// and has its failure box shown here later (show_start_failure).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "zep/hestor/scheduler_screens.h"
#include "zep/scheduler/program_launch.h"
#include "zep/system_table.h"

namespace zep::hestor {

class ProgramLauncher {
 public:
  ProgramLauncher(const ZEP_SYSTEM_TABLE& table, std::filesystem::path bravctrl, std::string caption,
                  ScanSide& scans);

  // 0 started, else the system error code (after the box, if one was shown).
  int32_t launch(const std::string& command_line);
  scheduler::ApplicationLauncher launcher();
  // The box of a start that failed: the viewer's or the application's,
  // each shown at most once at a time.
  void show_start_failure();
  // True while one of the two boxes is open.
  bool box_open() const { return viewer_box_busy_ || application_box_busy_; }
  bool viewer_box_open() const { return viewer_box_busy_; }

 private:
  void box(const char* text_key, bool& busy);

  const ZEP_SYSTEM_TABLE& table_;
  std::filesystem::path bravctrl_;
  std::string caption_;
  ScanSide& scans_;
  bool viewer_box_busy_ = false;
  bool application_box_busy_ = false;
};

}  // namespace zep::hestor
