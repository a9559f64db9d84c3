// What the benchmark programs share: ending a run on a failure, the clock,
// the turns a benchmark takes under its time bound and the result line,
// finding and binding the built libraries, and the raw side's prepared
// SQLite statement.
//
// Header-only, included by the bench/*_bench.cpp programs alone. A program
// names itself in program_name first thing in main(), since every failure
// line starts with that name.
//
// Every benchmark measures its sides (the code under test and its peer) in
// turns: within a turn each side does the same work once, so that whatever
// load the machine carries falls on every side alike, and each side's figure
// is the median of its turns. The turns are bounded by time, not by count
// alone, so that a benchmark ends on a loaded machine too (see Turns).
// bench_support.py keeps the same rules for the benchmarks written in Python.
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
#include <fstream>
#include <initializer_list>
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

// Writes `text` to `file` as it stands, making the file's folders first.
inline void write_file(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The middle value of a side's turns (the upper middle of an even count).
inline double median(std::vector<double> values) {
  if (values.empty()) fail("no rounds to take a median of");
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The time bound of one side of a benchmark, in seconds: the environment's
// ZEP_BENCH_SIDE_SECONDS (bench/run hands each program its share of the
// run's time), else a minute.
inline double side_bound_seconds() {
  constexpr double kDefault = 60;
  const char* text = std::getenv("ZEP_BENCH_SIDE_SECONDS");
  if (text == nullptr || *text == '\0') return kDefault;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  return end != text && *end == '\0' && seconds > 0 ? seconds : kDefault;
}

// The turns of a benchmark's sides under its time bound.
//
//   Turns turns({"store", "raw"}, 7);
//   while (turns.next()) {
//     turns.time(0, [&] { ... });
//     turns.time(1, [&] { ... });
//   }
//   result("jobstore", turns.median(0) / turns.median(1), 5);
//
// next() starts another turn while fewer than `most` turns are taken and the
// next one fits: every side's time so far plus its longest turn stays within
// the side bound (its `share` of it, for a program that measures several
// cases one after another), and the whole run so far, untimed preparation
// included, plus its longest turn stays within the sides' bounds together.
// The first turn always runs. A benchmark asks for at least three turns, and
// gets them whenever three fit.
class Turns {
 public:
  Turns(std::initializer_list<const char*> sides, int most, double share = 1.0)
      : names_(sides.begin(), sides.end()), times_(names_.size()), most_(most),
        bound_(side_bound_seconds() * share) {}

  bool next() {
    const Clock::time_point now = Clock::now();
    if (taken_ > 0) longest_wall_ = std::max(longest_wall_, std::chrono::duration<double>(now - turn_start_).count());
    if (taken_ >= most_) return false;
    if (taken_ > 0) {
      for (const std::vector<double>& side : times_) {
        double total = 0;
        double longest = 0;
        for (double t : side) {
          total += t;
          longest = std::max(longest, t);
        }
        if (total + longest > bound_) return false;
      }
      const double wall = std::chrono::duration<double>(now - start_).count();
      if (wall + longest_wall_ > bound_ * static_cast<double>(names_.size())) return false;
    }
    turn_start_ = now;
    ++taken_;
    return true;
  }

  // Counts `seconds` as this turn's time of side `side`; a side timed twice
  // in one turn adds up.
  void record(std::size_t side, double seconds) {
    std::vector<double>& times = times_.at(side);
    if (times.size() < static_cast<std::size_t>(taken_)) times.push_back(0);
    times.back() += seconds;
  }

  // Runs `work` as side `side` of this turn and counts its time.
  template <typename Work>
  double time(std::size_t side, Work&& work) {
    const Clock::time_point start = Clock::now();
    work();
    const double seconds = seconds_since(start);
    record(side, seconds);
    return seconds;
  }

  // The turns started so far; the number of the current one, from 1.
  int taken() const { return taken_; }
  const std::vector<double>& times(std::size_t side) const { return times_.at(side); }
  double median(std::size_t side) const { return zep::bench::median(times_.at(side)); }

  // One line per side: its median and range over the turns, each time
  // multiplied by `scale` and printed in `unit` (1000 and "ms": milliseconds).
  void print(double scale = 1.0, const char* unit = "s") const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const auto [low, high] = std::minmax_element(times_[i].begin(), times_[i].end());
      if (low == times_[i].end()) continue;
      std::printf("%-12s median %.3f %s over %zu turns (%.3f .. %.3f)\n", names_[i].c_str(), median(i) * scale, unit,
                  times_[i].size(), *low * scale, *high * scale);
    }
  }

 private:
  std::vector<std::string> names_;
  std::vector<std::vector<double>> times_;
  int most_;
  double bound_;
  int taken_ = 0;
  Clock::time_point start_ = Clock::now();
  Clock::time_point turn_start_ = start_;
  double longest_wall_ = 0;
};

// What a ratio's target is: the most it may be (a cost against its peer's)
// or the least (a speed-up over the peer).
enum class Goal { AtMost, AtLeast };

// The line bench/run reads: "BENCH <name> ratio=<r> target=<t>", followed by
// " at-least" when the target is a minimum.
inline void result(const char* name, double ratio, double target, Goal goal = Goal::AtMost) {
  std::printf("BENCH %s ratio=%.3f target=%g%s\n", name, ratio, target, goal == Goal::AtLeast ? " at-least" : "");
  std::fflush(stdout);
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

// The form programs' folders under `root` as an install names them: the fax
// subkey's "Setting Path", "Directory Path", "Debug Log Path" and "Fax Data
// Path" (settings, bin, log, faxdata), and bin/BravCtrl.cfg naming the subkey.
inline void set_form_paths(const std::filesystem::path& root, const char* subkey) {
  using zep::registry::Root;
  std::filesystem::create_directories(root / "bin");
  std::ofstream(root / "bin" / "BravCtrl.cfg", std::ios::binary)
      << "[initialization]\nfax_subkey=" << subkey << "\n";
  for (const auto& [value, folder] : {std::pair{"Setting Path", root / "settings"}, std::pair{"Directory Path", root / "bin"},
                                      std::pair{"Debug Log Path", root / "log"},
                                      std::pair{"Fax Data Path", root / "faxdata"}})
    if (!zep::registry::set_text(Root::LocalMachine, subkey, value, folder.string()))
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
