// The port threads' small services: which local IPv4 and adapter address the
// library reports, the logged, repeated post to a port thread and timer set,
// and the outside-library wrappers' handling of the port text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device_capability.h"
#include "library_bindings.h"
#include "port_threads.h"
#include "temp_root.h"
#include "wyvel_log.h"
#include "zep/messages.h"

namespace {

using zep::system::InterfaceAddress;

std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Wyvel.Log in a temporary root for the length of a test.
struct ScopedLog {
  zep::testing::TempRoot root;
  std::filesystem::path file = root / "log" / "Wyvel.Log";
  ScopedLog() { zep::wyvel::init_log(file.c_str(), 1024, 1048576); }
  ~ScopedLog() { zep::wyvel::init_log(nullptr, 0, 0); }
  std::string text() const { return read_all(file); }
};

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

TEST(LocalAddress, TheAdapterIsTheFirstInterfaceWithANonZeroHardwareAddress) {
  using Adapter = std::array<uint8_t, 6>;
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> interfaces;  // name, address text
    Adapter expected;
  };
  const Adapter eth0 = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
  const Adapter eth1 = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  const std::vector<Case> cases = {
      {"no interfaces", {}, {}},
      {"loopback's zeros are skipped", {{"eth0", "52:54:00:12:34:56\n"}, {"lo", "00:00:00:00:00:00\n"}}, eth0},
      {"a zero address sorted first is skipped", {{"a-tun", "00:00:00:00:00:00\n"}, {"eth1", "02:00:00:00:00:01\n"}}, eth1},
      {"first by name", {{"eth1", "02:00:00:00:00:01\n"}, {"eth0", "52:54:00:12:34:56\n"}}, eth0},
      {"unreadable text is skipped", {{"eth0", "none\n"}, {"eth1", "02:00:00:00:00:01"}}, eth1},
      {"only zeros", {{"lo", "00:00:00:00:00:00\n"}}, {}},
  };
  for (const Case& c : cases) {
    zep::testing::TempRoot net;
    for (const auto& [name, text] : c.interfaces) net.write(name + "/address", text);
    EXPECT_EQ(zep::wyvel::pick_adapter_address(net.path()), c.expected) << c.what;
  }
}

TEST(ThreadPost, APostToAThreadWithoutAQueueIsTriedAgainAndEachFailureLogged) {
  ScopedLog log;

  // A queue on this thread takes the post at the first try.
  zep::messages::ThreadQueue queue;
  EXPECT_EQ(zep::wyvel::FaxCtrlThreadPost(zep::messages::current_thread_id(), 0x0401, 1, 2), 0);

  // No thread of that id exists: every try fails, and the failure is returned.
  EXPECT_NE(zep::wyvel::FaxCtrlThreadPost(0x7ffffff0u, 0x0401, 1, 2), 0);

  const std::string text = log.text();
  EXPECT_EQ(occurrences(text, "[FaxCtrlThreadPost] PostThreadMessage"),
            static_cast<std::size_t>(zep::messages::RetryPolicy{}.tries));
  EXPECT_NE(text.find(">>> FaxCtrlThreadPost Start"), std::string::npos);
  EXPECT_NE(text.find("<<< FaxCtrlThreadPost End"), std::string::npos);
}

TEST(ThreadTimer, ATimerThatCannotBeSetIsTriedThreeTimesThenReportedAsNone) {
  ScopedLog log;
  zep::messages::ThreadQueue queue;
  ASSERT_TRUE(queue.valid());
  EXPECT_EQ(zep::wyvel::FaxCtrlSetTimer(queue, 1, 60000), 1u);
  EXPECT_NE(log.text().find("--- 1 = SetTimer(,1,60000,)"), std::string::npos);
  EXPECT_EQ(log.text().find("[FaxCtrlSetTimer]"), std::string::npos);
  queue.kill_timer(1);

  // A second queue on the same thread is not set up: its timer never starts.
  zep::messages::ThreadQueue second;
  ASSERT_FALSE(second.valid());
  EXPECT_EQ(zep::wyvel::FaxCtrlSetTimer(second, 1, 60000), 0u);
  EXPECT_EQ(occurrences(log.text(), "[FaxCtrlSetTimer] SetTimer(,1,60000,) 失敗"), 3u);
}

TEST(MailWrappers, TheServerIsCutAtTheHashInACopyNeverInTheCallersText) {
  ScopedLog log;
  // The caller's text is a port's shared record: other threads read it while
  // the wrapper runs, so it must come back whole.
  char port[] = "192.0.2.10#second";
  const GavrinServer server{port, 25};
  zep::wyvel::CallGavrinTransfer(&server, nullptr, nullptr);
  EXPECT_STREQ(port, "192.0.2.10#second");
  char reply[64] = {};
  zep::wyvel::CallGavrinConnectTest(&server, 250, reply, sizeof reply);
  EXPECT_STREQ(port, "192.0.2.10#second");
  const OsprelParam mailbox{port, 110, "fax", "secret"};
  zep::wyvel::CallOsprelPolling(&mailbox, "/nonexistent", nullptr, 0);
  EXPECT_STREQ(port, "192.0.2.10#second");

  // What the libraries are handed (and the log shows) is the cut text.
  const std::string text = log.text();
  EXPECT_NE(text.find("GavrinTransfer Start(Server:192.0.2.10 TCPPort:25)"), std::string::npos) << text;
  EXPECT_NE(text.find("GavrinConnectTest Start(Server:192.0.2.10 TCPPort:25 TimeOut:250ms)"), std::string::npos);
  EXPECT_NE(text.find("OsprelPolling Start(Server:192.0.2.10 Port:110 User:fax Pass:********)"), std::string::npos);
  EXPECT_EQ(text.find("secret"), std::string::npos);
}

}  // namespace
