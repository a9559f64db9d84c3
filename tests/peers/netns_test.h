// Test peer: the device-address form of netns_rerun.h, for cases that need
// fixed ports (SNMP 161/162, the trap relay 2081) or several device
// addresses. The case calls ZEP_RUN_IN_NETNS with the device addresses first:
// outside the namespace it runs again inside one (rerun_in_netns), filtered
// to this case, and returns with that run's verdict; inside, it goes on with
// the body. Where no namespace can be made (not root) the case is skipped
// with a message.
#pragma once

#include <string>
#include <vector>

#include "netns_rerun.h"

namespace zep::testing {

// The PC's address inside the namespace (the host name resolves to it).
inline constexpr const char* kNetnsPcAddress = "192.0.2.1";

// netns-run's options that give the namespace these device addresses.
inline std::vector<std::string> netns_device_options(const std::vector<std::string>& devices) {
  std::vector<std::string> options;
  for (const std::string& device : devices) {
    options.push_back("--device");
    options.push_back(device);
  }
  return options;
}

}  // namespace zep::testing

#define ZEP_RUN_IN_NETNS(...)                                                                      \
  do {                                                                                             \
    if (::zep::testing::rerun_in_netns(::zep::testing::netns_device_options(__VA_ARGS__))) return; \
  } while (0)
