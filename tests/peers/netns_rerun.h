// Test fixture: runs the current GoogleTest test again inside a network
// namespace of its own (tests/peers/netns-run), for tests that need the fixed
// ports (LPD 515) or the namespace's addresses (the PC 192.0.2.1, devices on
// the veth pair). The test body starts with
//
//   if (zep::testing::rerun_in_netns({"--device", "192.0.2.2"})) return;
//
// Outside the namespace that runs this test program with a filter naming this
// test only, under netns-run, reports its result as this test's (a skip when
// no namespace can be made: netns-run's exit code 77) and answers true. Inside
// it answers false and the body goes on. The environment mark
// ZEP_TEST_IN_NETNS says which side we are on; fixtures that change the mount
// table (lprng_peer.h) refuse to run without it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"

namespace zep::testing {

inline bool inside_test_netns() {
  const char* mark = std::getenv("ZEP_TEST_IN_NETNS");
  return mark != nullptr && std::string(mark) == "1";
}

inline std::string this_test_program() {
  char path[4096];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// Runs this test again under `wrapper` (a tests/peers script and its options,
// which takes "-- COMMAND..." and answers 77 when it cannot run), filtered to
// this test, and reports its result as this test's; 77 skips with `why`.
inline void run_this_test_through(std::vector<std::string> wrapper, const char* why) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::vector<std::string> argv = std::move(wrapper);
  argv.insert(argv.end(), {"--", "/usr/bin/env", "ZEP_TEST_IN_NETNS=1", this_test_program(),
                           std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()});
  ChildProcess run(argv, ChildOptions{.pipe_stdout = true});
  // The whole case with its peers' start-up, on a machine that may be busy.
  ChildResult result = run.finish(std::chrono::minutes(4));
  if (result.exit_code == 77) GTEST_SKIP() << why;
  EXPECT_EQ(result.exit_code, 0) << result.output;
}

inline void run_this_test_in_netns(const std::vector<std::string>& netns_options) {
  std::vector<std::string> wrapper{std::string(ZEP_SOURCE_DIR) + "/tests/peers/netns-run"};
  wrapper.insert(wrapper.end(), netns_options.begin(), netns_options.end());
  run_this_test_through(std::move(wrapper), "no network namespace can be made here (needs root and unshare)");
}

// True when the test ran (or was skipped) in a namespace and the caller returns.
inline bool rerun_in_netns(const std::vector<std::string>& netns_options = {}) {
  if (inside_test_netns()) return false;
  run_this_test_in_netns(netns_options);
  return true;
}

}  // namespace zep::testing
