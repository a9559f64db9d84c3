// The double-click settings program Ambrel from process start to its end:
//
//   make the program's folder current (BravCtrl.cfg lies there)
//   take the single-instance lock named by [DoubleClickMenu] "Caption"
//   another copy holds it -> find the window that carries the property of
//                            that name, post it restore-and-raise; end
//   otherwise -> dialog 102, modal; end when it closes (the lock goes then)
//
// No command line; the exit code is always 0.
#pragma once

#include <string>

namespace zep::ambrel {

inline constexpr const char* kProgramName = "Ambrel";

int RunAmbrel(int argc, char** argv);

// A second start's hand-over: the running copy's dialog, found by the window
// property `instance_name`, is asked to come forward. False when none is
// listed or the post failed.
bool RaiseRunningCopy(const std::string& instance_name);

}  // namespace zep::ambrel
