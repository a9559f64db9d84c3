// Starts helper programs as real processes, all at once, and waits for them
// with a bound, for the tests of files that several processes write.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zep::testing {

// Runs every argument vector as its own process, concurrently (argv[0] is the
// program's full path; no shell). Returns each process's exit status in order,
// or -1 for one that could not start, died by a signal or was still running
// after `limit` (it is then killed).
inline std::vector<int> run_concurrently(const std::vector<std::vector<std::string>>& commands,
                                         std::chrono::seconds limit = std::chrono::seconds(120)) {
  std::vector<pid_t> pids;
  for (const auto& command : commands) {
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
    pids.push_back(pid);
  }
  std::vector<int> results(pids.size(), -1);
  std::vector<bool> done(pids.size(), false);
  for (size_t i = 0; i < pids.size(); ++i) done[i] = pids[i] < 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool all = true;
    for (size_t i = 0; i < pids.size(); ++i) {
      if (done[i]) continue;
      int status = 0;
      pid_t r = ::waitpid(pids[i], &status, WNOHANG);
      if (r == pids[i]) {
        done[i] = true;
        if (WIFEXITED(status)) results[i] = WEXITSTATUS(status);
      } else {
        all = false;
      }
    }
    if (all) break;
    if (std::chrono::steady_clock::now() > deadline) {
      for (size_t i = 0; i < pids.size(); ++i) {
        if (done[i]) continue;
        ::kill(pids[i], SIGKILL);
        int status = 0;
        ::waitpid(pids[i], &status, 0);
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return results;
}

}  // namespace zep::testing
