// What the benchmark programs share: ending a run on a failure, the clock,
// finding and binding the built libraries, and the raw side's prepared
// SQLite statement.
//
// Header-only, included by the bench/*_bench.cpp programs alone. A program
// names itself in program_name first thing in main(), since every failure
// line starts with that name.
#pragma once

#include <dlfcn.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "zep/registry.h"

namespace zep::bench {

using Clock = std::chrono::steady_clock;

// The name failure lines start with.
inline const char* program_name = "bench";

// Prints "<program>: <why>" and ends the run.
[[noreturn]] inline void fail(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program_name, why.c_str());
  std::exit(1);
}

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The middle value of a run's rounds (the upper middle of an even count).
inline double median(std::vector<double> values) {
  if (values.empty()) fail("no rounds to take a median of");
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Where a built library lies: $BUILD_DIR/bin, else the bin folder beside the
// folder of this program (build/bench/x -> build/bin).
inline std::string library_path(const char* file_name) {
  std::filesystem::path bin;
  if (const char* build = std::getenv("BUILD_DIR"); build != nullptr && *build != '\0')
    bin = std::filesystem::path(build) / "bin";
  else
    bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
  return (bin / file_name).string();
}

// Binds one export of a loaded library into `slot`, as its callers bind it.
template <typename Fn>
void bind(void* library, const char* name, Fn* slot) {
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) fail(std::string("missing export ") + name);
  *slot = reinterpret_cast<Fn>(symbol);
}

// Ends the run unless `rc` is one of the engine's success codes.
inline void check(int rc, sqlite3* handle, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    fail(std::string(what) + ": " + sqlite3_errmsg(handle));
}

// One prepared statement, reset after every run; binds chain. Integers of any
// width bind as integers (a template, so that bind(1, 0) is no choice between
// the integer and the double overloads).
class Statement {
 public:
  Statement(sqlite3* handle, const std::string& sql) : handle_(handle) {
    check(sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement_, nullptr), handle, sql.c_str());
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return statement_; }

  template <typename Integer>
    requires std::is_integral_v<Integer>
  Statement& bind(int index, Integer value) {
    sqlite3_bind_int64(statement_, index, static_cast<int64_t>(value));
    return *this;
  }
  Statement& bind(int index, double value) {
    sqlite3_bind_double(statement_, index, value);
    return *this;
  }
  Statement& bind(int index, std::string_view text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }

  bool step() {
    const int rc = sqlite3_step(statement_);
    check(rc, handle_, "step");
    return rc == SQLITE_ROW;
  }
  void done() { sqlite3_reset(statement_); }
  void run() {
    while (step()) {
    }
    done();
  }

 private:
  sqlite3* handle_;
  sqlite3_stmt* statement_ = nullptr;
};

// Points a fax-core subkey's "Setting Path" and "Debug Log Path" at the
// "settings" and "log" folders under `root`, as an install does.
inline void set_core_paths(const std::filesystem::path& root, const char* subkey) {
  using zep::registry::Root;
  if (!zep::registry::set_text(Root::LocalMachine, subkey, "Setting Path", (root / "settings").string()) ||
      !zep::registry::set_text(Root::LocalMachine, subkey, "Debug Log Path", (root / "log").string()))
    fail("cannot write the registry file");
}

// Runs `python3 -c script arguments...` and answers what it printed; a
// Python side that fails, or cannot start, ends the run.
inline std::string run_python(std::string script, std::vector<std::string> arguments) {
  int out[2];
  if (::pipe(out) != 0) fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char python[] = "python3";
  char dash_c[] = "-c";
  std::vector<char*> argv = {python, dash_c, script.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) fail("cannot start python3");
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("python3 run failed: " + text);
  return text;
}

}  // namespace zep::bench
