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
#include <string>
#include <vector>

#include "child_process.h"

namespace zep::testing {

class RelayProcess {
 public:
  // `options`: the relay's command-line options; `prefix`: a program that
  // runs the relay (its argument vector up to the relay's path), as prlimit.
  explicit RelayProcess(const std::vector<std::string>& options = {}, const std::vector<std::string>& prefix = {})
      : relay_(arguments(options, prefix)) {}
  ~RelayProcess() {
    if (relay_.started()) ::kill(relay_.pid(), SIGTERM);
    EXPECT_EQ(relay_.wait_exit(std::chrono::seconds(5)), 0) << "the relay ends by itself on SIGTERM";
  }
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

 private:
  static std::vector<std::string> arguments(const std::vector<std::string>& options,
                                            const std::vector<std::string>& prefix) {
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {"/usr/bin/setpriv", "--pdeathsig", "TERM", std::string(ZEP_TEST_BIN_DIR) + "/zep-traprelay"});
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
  }

  ChildProcess relay_;
};

}  // namespace zep::testing
