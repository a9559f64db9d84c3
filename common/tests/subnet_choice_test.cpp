// The choice of this PC's address for a device, as a table: the first address
// on the device's subnet, else the last eligible one, else 0.0.0.0; loopback,
// point-to-point and "ppp" interfaces and 0.0.0.0 / 127.0.0.1 never chosen;
// addresses looked at in ascending order, however many there are.
#include "zep/subnet_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zep::system::InterfaceAddress;

constexpr uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }
constexpr uint32_t k24 = 0xFFFFFF00;
constexpr uint32_t k16 = 0xFFFF0000;

// Builds one row of an interface table. The entry is marked up, so when a case expects an address
// to be skipped, the reason is its name, its address or one of the two flags.
InterfaceAddress iface(const char* name, uint32_t address, uint32_t mask, bool loopback = false, bool p2p = false) {
  InterfaceAddress entry;
  entry.interface_name = name;
  entry.address = address;
  entry.netmask = mask;
  entry.up = true;
  entry.loopback = loopback;
  entry.point_to_point = p2p;
  return entry;
}

TEST(SubnetChoice, ChoosesAsTheTableSays) {
  const uint32_t device = ip(192, 168, 1, 50);
  struct Case {
    const char* what;
    std::vector<InterfaceAddress> table;
    uint32_t chosen;
    bool on_subnet;
    std::size_t looked_at;
  } cases[] = {
      {"no interfaces", {}, 0, false, 0},
      {"only loopback", {iface("lo", ip(127, 0, 0, 1), 0xFF000000, true)}, 0, false, 0},
      {"one adapter on another subnet is used (NG)", {iface("eth0", ip(10, 0, 0, 5), k24)}, ip(10, 0, 0, 5), false, 1},
      {"the adapter on the device's subnet wins",
       {iface("eth0", ip(10, 0, 0, 5), k24), iface("eth1", ip(192, 168, 1, 7), k24)},
       ip(192, 168, 1, 7),
       true,
       2},
      {"ascending order: the subnet match stops the search",
       {iface("eth2", ip(192, 168, 9, 9), k24), iface("eth1", ip(192, 168, 1, 7), k24),
        iface("eth0", ip(172, 16, 0, 1), k16)},
       ip(192, 168, 1, 7),
       true,
       2},
      {"no match: the last eligible (highest) address",
       {iface("eth1", ip(192, 168, 9, 9), k24), iface("eth0", ip(172, 16, 0, 1), k16)},
       ip(192, 168, 9, 9),
       false,
       2},
      {"a wider mask puts the device on the subnet",
       {iface("eth0", ip(192, 168, 200, 1), k16)},
       ip(192, 168, 200, 1),
       true,
       1},
      {"0.0.0.0, 127.0.0.1, point-to-point and ppp are skipped",
       {iface("eth9", 0, k24), iface("dummy", ip(127, 0, 0, 1), 0xFF000000),
        iface("tun0", ip(192, 168, 1, 8), k24, false, true), iface("PPP1", ip(192, 168, 1, 9), k24),
        iface("eth0", ip(10, 1, 1, 1), k24)},
       ip(10, 1, 1, 1),
       false,
       1},
  };
  for (const Case& c : cases) {
    const auto choice = zep::subnet::choose_local_address(c.table, device);
    EXPECT_EQ(choice.address, c.chosen) << c.what;
    EXPECT_EQ(choice.on_subnet, c.on_subnet) << c.what;
    EXPECT_EQ(choice.checks.size(), c.looked_at) << c.what;
  }
}

TEST(SubnetChoice, MoreThanSixteenAddressesAreAllLookedAt) {
  std::vector<InterfaceAddress> table;
  for (uint32_t i = 1; i <= 20; ++i) table.push_back(iface("eth0", ip(10, 0, static_cast<uint32_t>(i), 1), k24));
  table.push_back(iface("eth1", ip(192, 168, 1, 3), k24));
  const auto choice = zep::subnet::choose_local_address(table, ip(192, 168, 1, 50));
  EXPECT_EQ(choice.address, ip(192, 168, 1, 3));
  EXPECT_TRUE(choice.on_subnet);
  EXPECT_EQ(choice.checks.size(), 21u);
}

}  // namespace
