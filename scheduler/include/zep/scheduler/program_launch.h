// Starting programs for the scheduler: LaunchApplication takes a Windows
// command line, splits it into an argument vector by the Windows quoting
// rules and starts it through the platform, no shell and no wait for input
// ("explorer" on a folder is xdg-open of it; "Brindon.exe" is the program
// Brindon in its folder). 0 started, else the system error code.
//
// The scan hand-off and the windows are given the launcher as a function, so
// that the program's launcher (which also brings its window forward and shows
// the start-failure boxes) and the tests' recording one stand in the same
// place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zep::scheduler {

using ApplicationLauncher = std::function<int32_t(const std::string& command_line)>;

}  // namespace zep::scheduler
