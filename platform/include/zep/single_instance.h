// Single instance of a program: the first copy holds a lock file named after
// the program (a NamedLock in the namespace folder, held with flock, so the
// kernel frees it when the copy dies, crash included); a later copy sees the
// lock taken and finds the first copy's main window with find_window (class
// and caption) or find_window_with_property, to hand its work over and end.
//
// Callers: the scheduler, the form programs, the device manager and the
// double-click settings program. One SingleInstance per program per process:
// the lock is re-entrant for the thread that holds it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zep/api.h"
#include "zep/kernel_objects.h"
#include "zep/windows.h"

namespace zep::instance {

class ZEP_API SingleInstance {
 public:
  // Tries once, without waiting, to become the first copy of `program_name`
  // (any text, e.g. "Hestor" or the device manager's prefixed instance name).
  explicit SingleInstance(std::string_view program_name);

  // True when this process is the first copy and holds the lock until this
  // object ends.
  bool first() const { return lock_.held(); }
  // True when another copy holds the lock. False with first() false means the
  // lock could not be tried at all (see error()).
  bool another_runs() const { return !lock_.held() && lock_.error() == IpcError::kTimeout; }
  IpcError error() const { return lock_.error(); }

  // The first copy's window by class and caption (an empty one matches any).
  static std::optional<windows::WindowId> find_first(std::string_view class_name,
                                                     std::string_view caption) {
    return windows::find_window(class_name, caption);
  }

 private:
  NamedLock lock_;
};

}  // namespace zep::instance
