// The subnet choice of subnet_choice.h: a pure function over the interface
// table that the caller read.
#include "zep/subnet_choice.h"

#include <algorithm>

#include "zep/text.h"

namespace zep::subnet {

namespace {

constexpr uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1

bool eligible(const zep::system::InterfaceAddress& entry) {
  if (entry.address == 0 || entry.address == kLoopbackAddress) return false;
  if (entry.loopback || entry.point_to_point) return false;
  // Dial-up links are named "ppp0", "ppp1", ...: a device is never reached there.
  return !zep::text::starts_with_ignore_case(entry.interface_name, "ppp");
}

}  // namespace

Choice choose_local_address(std::vector<zep::system::InterfaceAddress> table, uint32_t device) {
  std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
  Choice choice;
  for (const auto& entry : table) {
    if (!eligible(entry)) continue;
    const uint32_t host_bits = ~entry.netmask;
    const bool on_subnet = (entry.address | host_bits) == (device | host_bits);
    choice.checks.push_back({entry.address, on_subnet});
    choice.address = entry.address;
    choice.on_subnet = on_subnet;
    if (on_subnet) break;
  }
  return choice;
}

}  // namespace zep::subnet
