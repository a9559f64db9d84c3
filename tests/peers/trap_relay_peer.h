// Test peer: the trap relay (zep-traprelay) as a real process, for the tests
// that run inside a network namespace of their own (netns_test.h), where it
// takes the SNMP trap port 162 and listens on the host name's address, port
// 2081.
//
// Owns the relay's process: it ends with the test process even when a case
// crashes (the parent-death signal), and the fixture's end stops it with
// SIGTERM and checks that it ended by itself.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"

namespace zep::testing {

class RelayProcess {
 public:
  // `options`: the relay's command-line options; `prefix`: a program that
  // runs the relay (its argument vector up to the relay's path), as prlimit;
  // `messages`: what the relay says (its standard error) is read by
  // read_line().
  explicit RelayProcess(const std::vector<std::string>& options = {}, const std::vector<std::string>& prefix = {},
                        bool messages = false)
      : relay_(arguments(options, prefix, messages), ChildOptions{.pipe_stdout = messages}) {}
  ~RelayProcess() {
    if (relay_.started()) ::kill(relay_.pid(), SIGTERM);
    EXPECT_EQ(relay_.wait_exit(std::chrono::seconds(5)), 0) << "the relay ends by itself on SIGTERM";
  }
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  // The relay's process (each program of the prefix runs it in its place).
  pid_t pid() const { return relay_.pid(); }
  // The relay's next message without "zep-traprelay: ", or nothing within `limit`.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::optional<std::string> line = relay_.read_line(limit);
    if (line && line->starts_with(kMessagePrefix)) line->erase(0, kMessagePrefix.size());
    return line;
  }

 private:
  static constexpr std::string_view kMessagePrefix = "zep-traprelay: ";

  static std::vector<std::string> arguments(const std::vector<std::string>& options,
                                            const std::vector<std::string>& prefix, bool messages) {
    std::vector<std::string> argv;
    if (messages) argv = {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"};
    argv.insert(argv.end(), prefix.begin(), prefix.end());
    argv.insert(argv.end(), {"/usr/bin/setpriv", "--pdeathsig", "TERM", std::string(ZEP_TEST_BIN_DIR) + "/zep-traprelay"});
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
  }

  ChildProcess relay_;
};

}  // namespace zep::testing
