// The window-less part of LaunchApplication (see program_launch.h): the
// split of a Windows command line, its mapping to this file system and the
// start through the platform's process start, which takes an argument
// vector and never a shell.
#include "zep/scheduler/program_launch.h"

#include <cerrno>
#include <cctype>

#include "zep/paths.h"
#include "zep/process.h"

namespace zep::scheduler {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A Windows path as a path of this file system.
std::string map_path(const std::string& text) {
  if (zep::paths::is_network_path(text)) {
    const auto folder = zep::paths::map_network_path(text);
    return folder ? folder->string() : text;
  }
  std::string mapped = text;
  for (char& c : mapped)
    if (c == '\\') c = '/';
  return mapped;
}

// The last component of a path, "\" or "/" separated.
std::string file_name_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int32_t system_error_of(int error) {
  switch (error) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case ENOMEM: return kErrorNotEnoughMemory;
    case ENOEXEC: return kErrorBadExeFormat;
    default: return error != 0 ? error : kErrorFileNotFound;
  }
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& command_line) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  const std::size_t n = command_line.size();
  // The program name: up to the closing quote, or the first blank.
  std::string program;
  if (i < n && command_line[i] == '"') {
    ++i;
    while (i < n && command_line[i] != '"') program += command_line[i++];
    if (i < n) ++i;  // the closing quote; the next argument may follow at once
  } else {
    while (i < n && !is_blank(command_line[i])) program += command_line[i++];
  }
  arguments.push_back(std::move(program));
  for (std::string& argument : zep::process::split_command_line(command_line.substr(i)))
    arguments.push_back(std::move(argument));
  return arguments;
}

std::vector<std::string> MapToThisSystem(std::vector<std::string> arguments) {
  if (arguments.empty() || arguments[0].empty()) return arguments;
  const std::string name = lower(file_name_of(arguments[0]));
  if (name == "explorer" || name == "explorer.exe") {
    arguments[0] = "xdg-open";
    for (std::size_t i = 1; i < arguments.size(); ++i) arguments[i] = map_path(arguments[i]);
    return arguments;
  }
  std::string program = map_path(arguments[0]);
  if (name == "brindon.exe") program = program.substr(0, program.size() - name.size()) + "Brindon";
  // A bare name is looked up in PATH; a path is found in any letter case.
  if (program.find('/') != std::string::npos)
    program = zep::paths::resolve_case_insensitive(std::filesystem::path(program)).string();
  arguments[0] = std::move(program);
  return arguments;
}

int32_t StartCommandLine(const std::string& command_line) {
  const std::vector<std::string> arguments = MapToThisSystem(SplitCommandLine(command_line));
  if (arguments.empty() || arguments[0].empty()) return kErrorFileNotFound;
  zep::process::Process started = zep::process::Process::start(
      arguments[0], std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  if (!started.started()) return system_error_of(started.start_error());
  // No wait for input and no wait for the end: the program runs on its own.
  started.detach();
  return kLaunchStarted;
}

}  // namespace zep::scheduler
