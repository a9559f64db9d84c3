// The choice of this PC's own IPv4 address for talking to a device: the
// address on the device's subnet when the PC has one there, else the last
// address that could serve at all. The sharing library puts it into the jobs
// it hands to the fax core, and the scheduler makes the same choice for its
// server polling, so both go through this one pure function.
//
// Eligible addresses: every interface address except 0.0.0.0 and 127.0.0.1,
// loopback interfaces, point-to-point links and interfaces named "ppp...",
// taken in ascending address order (there is no limit on their number).
// An address A with mask M is on the device's subnet when A and the device's
// address agree once the host bits of M are set in both.
#pragma once

#include <cstdint>
#include <vector>

#include "zep/system.h"

namespace zep::subnet {

// One eligible address looked at, in the order looked at.
struct Check {
  uint32_t address = 0;  // host byte order
  bool on_subnet = false;
};

struct Choice {
  uint32_t address = 0;       // 0.0.0.0 when no address is eligible
  bool on_subnet = false;     // the address is on the device's subnet
  std::vector<Check> checks;  // what was looked at, for the caller's log
};

// `device` in host byte order (192.168.1.37 is 0xC0A80125).
Choice choose_local_address(std::vector<zep::system::InterfaceAddress> table, uint32_t device);

}  // namespace zep::subnet
