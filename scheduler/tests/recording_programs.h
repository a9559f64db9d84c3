// Recording programs for the launcher's tests: small shell scripts that write
// the arguments they were started with, one a line, beside themselves
// ("<program>.args", written under a temporary name and renamed, so a reader
// never sees half of it). A folder of them goes first on PATH for the test's
// life, so a bare name ("xdg-open", "recorder") finds the recording one.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zep::testing {

class RecordingPrograms {
 public:
  explicit RecordingPrograms(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    const char* path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "";
    ::setenv("PATH", (folder_.string() + ":" + old_path_).c_str(), 1);
  }
  ~RecordingPrograms() { ::setenv("PATH", old_path_.c_str(), 1); }
  RecordingPrograms(const RecordingPrograms&) = delete;
  RecordingPrograms& operator=(const RecordingPrograms&) = delete;

  // A recording program at `program` (any folder), or of `name` on PATH.
  std::filesystem::path add(const std::filesystem::path& program) const {
    return script(program,
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
  }
  std::filesystem::path add_on_path(const std::string& name) const { return add(folder_ / name); }
  // A program on PATH that records its process id and then runs for a
  // minute, as a program that never asks for input.
  std::filesystem::path add_lingering(const std::string& name) const {
    return script(folder_ / name, "echo $$ > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\nexec sleep 60\n");
  }

  // The arguments `program` recorded, waiting up to `limit` for them.
  static std::optional<std::vector<std::string>> arguments(const std::filesystem::path& program,
                                                           std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const std::filesystem::path record = program.string() + ".args";
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(record)) {
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(record);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static bool started(const std::filesystem::path& program) {
    return std::filesystem::exists(program.string() + ".args");
  }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  static std::filesystem::path script(const std::filesystem::path& program, const std::string& body) {
    std::filesystem::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\n" << body;
    ::chmod(program.c_str(), 0700);
    return program;
  }

  std::filesystem::path folder_;
  std::string old_path_;
};

}  // namespace zep::testing
