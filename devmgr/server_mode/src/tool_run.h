// Running the system's account and share tools: an argument vector, never a
// shell; the program found only in the system folders (/usr/sbin, /usr/bin,
// /sbin, /bin), never through $PATH, since the device manager runs them with
// root's rights; a secret handed over on standard input, never on the command
// line where every local user could read it; output collected; a bounded wait.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zep::server_mode {

struct ToolResult {
  // The tool's exit code; kToolNotRun when it could not be started or did
  // not end by itself in time (it is then killed).
  int exit_code = -1;
  std::string output;  // standard output (standard error is dropped)
};

inline constexpr int kToolNotRun = -1;

ToolResult run_tool(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& standard_input = {},
                    std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace zep::server_mode
