// The client side of server-attached devices (dev.ini Type 2 and 3): the
// server polling pass, run on the window thread every "ServerPolling Timer"
// ms; and the two dev.ini lookups the window's notices use.
//
// A pass, per server-attached entry: map the server's hidden share, read its
// dev.ini (one connection attempt per pass, for the first server whose
// dev.ini cannot be read), find the server's device by Port, check the
// registry version and the shared-account password, mirror the device's
// Status and CCCount, fetch the send results and received-fax counts left
// for this PC, and collect device and server notices, handed to CorrinNotify
// at the end of the pass.
//
// State kept between passes: only the next-check times of the received-fax
// counters, one per local device number, on the 64-bit tick, so they never
// stall when the 32-bit tick wraps. Everything else lives in dev.ini.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "zep/scheduler/scheduler_host.h"

namespace zep::scheduler {

class ServerPolling {
 public:
  using TickSource = std::function<uint64_t()>;
  // `tick` gives milliseconds since the system started (the tests give their own).
  explicit ServerPolling(SchedulerHost& host, TickSource tick = {});

  // PollFaxServers: the number of server-attached entries seen.
  int32_t poll();

 private:
  SchedulerHost& host_;
  TickSource tick_;
  std::map<int32_t, uint64_t> next_check_;
};

// GetDeviceDisplayNames: the "DisplayName" of each device number of `devices`
// up to `max_count` and the first 0, joined by "\n", never longer than
// `buffer_size` - 1 bytes (names that do not fit are left out).
std::string GetDeviceDisplayNames(SchedulerHost& host, std::size_t max_count, const std::vector<int32_t>& devices,
                                  std::size_t buffer_size);

// FindFirstLocalDevice: the first dev.ini device of Type 0, or 0.
int32_t FindFirstLocalDevice(SchedulerHost& host);

}  // namespace zep::scheduler
