// Starting programs for the scheduler: LaunchApplication takes a Windows
// command line, splits it into an argument vector by the Windows quoting
// rules and starts it through the platform, no shell and no wait for input
// ("explorer" on a folder is xdg-open of it; "Brindon.exe" is the program
// Brindon in its folder). 0 started, else the system error code.
//
// The scan hand-off and the windows are given the launcher as a function, so
// that the program's launcher (which also shows the start-failure boxes) and
// the tests' recording one stand in the same place. The part here needs no
// window: the split, the mapping to this file system and the start.
//
// The launcher never waits for the started program: a program that never
// asks for input (a console program, a script) must not hold the caller's
// thread, nor any lock the caller holds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zep::scheduler {

using ApplicationLauncher = std::function<int32_t(const std::string& command_line)>;

// System error codes a start answers with.
inline constexpr int32_t kLaunchStarted = 0;
inline constexpr int32_t kErrorFileNotFound = 2;
inline constexpr int32_t kErrorPathNotFound = 3;
inline constexpr int32_t kErrorAccessDenied = 5;
inline constexpr int32_t kErrorNotEnoughMemory = 8;
inline constexpr int32_t kErrorBadExeFormat = 193;

// The argument vector of a Windows command line. The program name (argv[0])
// ends at the next double quote when it starts with one, else at the first
// blank or tab, and its backslashes stay as they are; the arguments follow
// zep::process::split_command_line (backslashes before a quote, "" inside
// quotes, "" alone an empty argument).
std::vector<std::string> SplitCommandLine(const std::string& command_line);

// The argument vector as this system starts it: "explorer" (any case, with
// or without ".exe", with or without a folder before it) becomes xdg-open
// with its folder argument mapped; a program path has "\" made "/" (a
// "\\host\share" path is its mounted folder), and "<folder>/Brindon.exe" is
// the program Brindon in that folder (found case-insensitively).
std::vector<std::string> MapToThisSystem(std::vector<std::string> arguments);

// Splits, maps and starts `command_line` with the caller's environment and
// current folder, and lets the program run on its own (it is reaped in the
// background). kLaunchStarted, or the system error code of a failed start
// (an empty command line is a program that is not found).
int32_t StartCommandLine(const std::string& command_line);

}  // namespace zep::scheduler
