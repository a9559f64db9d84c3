// Test peer: runs the current GoogleTest case inside tests/peers/netns-run,
// for cases that need fixed ports (SNMP 161/162, the trap relay 2081) or
// several device addresses. The case calls ZEP_RUN_IN_NETNS first: outside
// the namespace it starts its own program again inside one, filtered to this
// case, and takes that run's exit code as its verdict; inside, it goes on
// with the body. Where no namespace can be made (not root) the case is
// skipped with a message.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"

namespace zep::testing {

inline constexpr int kNetnsInside = -2;       // go on with the body
inline constexpr int kNetnsUnavailable = 77;  // netns-run could not make one

// The PC's address inside the namespace (the host name resolves to it).
inline constexpr const char* kNetnsPcAddress = "192.0.2.1";

inline int run_in_netns(const std::vector<std::string>& devices) {
  const char* inside = std::getenv("ZEP_NETNS_TEST");
  if (inside != nullptr && std::string(inside) == "1") return kNetnsInside;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::vector<std::string> argv = {std::string(ZEP_SOURCE_DIR) + "/tests/peers/netns-run"};
  for (const std::string& device : devices) {
    argv.push_back("--device");
    argv.push_back(device);
  }
  argv.insert(argv.end(), {"--", "/usr/bin/env", "ZEP_NETNS_TEST=1", "/proc/self/exe",
                           std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()});
  // /proc/self/exe is read by the env program's exec, which is this program's
  // child: name the test program itself instead.
  char self[4096] = {};
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) argv[argv.size() - 2] = std::string(self, static_cast<std::size_t>(length));
  ChildProcess child(argv);
  return child.wait_exit(std::chrono::minutes(4));
}

}  // namespace zep::testing

#define ZEP_RUN_IN_NETNS(...)                                                              \
  do {                                                                                     \
    const int netns_code_ = ::zep::testing::run_in_netns(__VA_ARGS__);                    \
    if (netns_code_ == ::zep::testing::kNetnsUnavailable)                                  \
      GTEST_SKIP() << "no network namespace can be made here (needs root and unshare)";    \
    if (netns_code_ != ::zep::testing::kNetnsInside) {                                     \
      EXPECT_EQ(netns_code_, 0) << "the case failed inside its network namespace (above)"; \
      return;                                                                              \
    }                                                                                      \
  } while (0)
