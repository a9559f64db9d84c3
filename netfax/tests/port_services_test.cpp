// The port threads' small services: which local IPv4 address the library
// reports, and the logged, repeated post to a port thread.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device_capability.h"
#include "port_threads.h"
#include "temp_root.h"
#include "wyvel_log.h"
#include "zep/messages.h"

namespace {

using zep::system::InterfaceAddress;

InterfaceAddress iface(const char* name, uint32_t address, bool up = true, bool loopback = false, bool p2p = false) {
  InterfaceAddress entry;
  entry.interface_name = name;
  entry.address = address;
  entry.up = up;
  entry.loopback = loopback;
  entry.point_to_point = p2p;
  return entry;
}

TEST(LocalAddress, TheFirstUsableInterfaceIsChosenAndGivenFirstOctetLowest) {
  constexpr uint32_t kDevice = 0xC000020A;   // 192.0.2.10
  constexpr uint32_t kOther = 0xC6336401;    // 198.51.100.1
  constexpr uint32_t kDeviceRecord = 0x0A0200C0;
  struct Case {
    const char* what;
    std::vector<InterfaceAddress> table;
    uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"empty table", {}, 0},
      {"plain interface", {iface("eth0", kDevice)}, kDeviceRecord},
      {"loopback first", {iface("lo", 0x7F000001, true, true), iface("eth0", kDevice)}, kDeviceRecord},
      {"127.0.0.1 on a non-loopback", {iface("dummy0", 0x7F000001), iface("eth0", kDevice)}, kDeviceRecord},
      {"down interface", {iface("eth1", kOther, false), iface("eth0", kDevice)}, kDeviceRecord},
      {"point-to-point", {iface("tun0", kOther, true, false, true), iface("eth0", kDevice)}, kDeviceRecord},
      {"named ppp", {iface("PPP0", kOther), iface("eth0", kDevice)}, kDeviceRecord},
      {"no address", {iface("eth1", 0), iface("eth0", kDevice)}, kDeviceRecord},
      {"first of two usable", {iface("eth0", kDevice), iface("eth1", kOther)}, kDeviceRecord},
      {"none usable", {iface("lo", 0x7F000001, true, true), iface("ppp0", kOther)}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(zep::wyvel::pick_local_ipv4(c.table), c.expected) << c.what;
}

TEST(ThreadPost, APostToAThreadWithoutAQueueIsTriedAgainAndEachFailureLogged) {
  zep::testing::TempRoot root;
  const auto file = root / "log" / "Wyvel.Log";
  zep::wyvel::init_log(file.c_str(), 1024, 1048576);

  // A queue on this thread takes the post at the first try.
  zep::messages::ThreadQueue queue;
  EXPECT_EQ(zep::wyvel::FaxCtrlThreadPost(zep::messages::current_thread_id(), 0x0401, 1, 2), 0);

  // No thread of that id exists: every try fails, and the failure is returned.
  EXPECT_NE(zep::wyvel::FaxCtrlThreadPost(0x7ffffff0u, 0x0401, 1, 2), 0);

  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  std::size_t failures = 0;
  for (auto at = log.find("[FaxCtrlThreadPost] PostThreadMessage"); at != std::string::npos;
       at = log.find("[FaxCtrlThreadPost] PostThreadMessage", at + 1))
    ++failures;
  EXPECT_EQ(failures, static_cast<std::size_t>(zep::messages::RetryPolicy{}.tries));
  EXPECT_NE(log.find(">>> FaxCtrlThreadPost Start"), std::string::npos);
  EXPECT_NE(log.find("<<< FaxCtrlThreadPost End"), std::string::npos);
  zep::wyvel::init_log(nullptr, 0, 0);
}

}  // namespace
