// The trap listener against a relay played by the test on the host name's
// address, port 2081 (inside a network namespace of its own): the frames it
// sends byte for byte, counted start and stop, registering again after the
// relay dropped it, a trap forwarded to its port settling a job, the trap's
// community masked in the log's dump, and a relay's header believed only
// from the relay's trap port. Traps are sent by the device
// simulator (snmptrap) from the device's address. Against the real relay, a
// device on another host settles its job too.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fax_device_sim.h"
#include "netns_rerun.h"
#include "relay_stand_in.h"
#include "trap_bytes.h"
#include "trap_relay_peer.h"
#include "port_table.h"
#include "snmp_access.h"
#include "table_port.h"
#include "temp_root.h"
#include "trap_listener.h"
#include "wyvel_log.h"
#include "zep/relayed_trap.h"
#include "zep/unique_fd.h"

namespace {

namespace wyvel = zep::wyvel;
using Bytes = std::vector<uint8_t>;

using zep::testing::RecordedReports;

using zep::testing::RelayStandIn;

class TrapListener : public ::testing::Test {
 protected:
  zep::testing::TempRoot root;
  void SetUp() override { wyvel::init_log((root / "log" / "Wyvel.Log").c_str(), 1024, 1048576); }
  void TearDown() override {
    while (wyvel::trap_listener_running()) wyvel::stop_trap_listener();
    wyvel::init_log(nullptr, 0, 0);
  }
};

TEST_F(TrapListener, RegistersCountsItsStartsAndUnregistersAtTheLastStop) {
  if (zep::testing::rerun_in_netns({"--device", "192.0.2.2"})) return;
  RelayStandIn relay;
  const Bytes registration = {0x00, 0x11, 0x00, 0x02, '1', '.', '3', '.', '6', '.', '1', '.', '4', '.', '1', '.', '2', '5', '8'};
  ASSERT_EQ(wyvel::start_trap_listener(wyvel::kDefaultFilterOid), 0);
  ASSERT_TRUE(relay.accept());
  EXPECT_EQ(relay.read(registration.size()), registration);

  // A second start only counts; its stop leaves the listener registered.
  ASSERT_EQ(wyvel::start_trap_listener(wyvel::kDefaultFilterOid), 0);
  EXPECT_EQ(wyvel::stop_trap_listener(), 0);
  EXPECT_TRUE(wyvel::trap_listener_running());
  EXPECT_TRUE(relay.quiet(300)) << "a counted stop sent a frame";

  // The relay drops the connection: the listener connects and registers again.
  relay.drop();
  ASSERT_TRUE(relay.accept());
  EXPECT_EQ(relay.read(registration.size()), registration);

  // The last stop unregisters and ends the thread.
  EXPECT_EQ(wyvel::stop_trap_listener(), 0);
  EXPECT_FALSE(wyvel::trap_listener_running());
  EXPECT_EQ(relay.read(4), (Bytes{0x00, 0x02, 0x00, 0x01}));
  EXPECT_TRUE(relay.closed_by_peer());
  EXPECT_EQ(wyvel::stop_trap_listener(), 0) << "a stop without a listener";
}

// A UDP socket held on the namespace's PC address.
zep::UniqueFd hold_udp_port(uint16_t port) {
  zep::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  ::inet_pton(AF_INET, "192.0.2.1", &at.sin_addr);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return zep::UniqueFd();
  return fd;
}

// The first local port comes from the system; when its UDP twin is taken the
// listener tries 10000 and up until both protocols' ports are free.
TEST_F(TrapListener, AListenerWhoseUdpPortIsTakenMovesTo10000AndUp) {
  if (zep::testing::rerun_in_netns({"--device", "192.0.2.2"})) return;
  // The namespace's own range of system-chosen ports: two, both taken for UDP.
  {
    std::ofstream range("/proc/sys/net/ipv4/ip_local_port_range");
    range << "40000 40001\n";
  }
  std::vector<zep::UniqueFd> taken;
  for (uint16_t port : {40000, 40001, 10000}) {
    taken.push_back(hold_udp_port(port));
    ASSERT_TRUE(taken.back().valid()) << port;
  }
  RelayStandIn relay;
  ASSERT_EQ(wyvel::start_trap_listener(wyvel::kDefaultFilterOid), 0);
  ASSERT_TRUE(relay.accept());
  EXPECT_EQ(relay.peer_port, 10001);
  const Bytes registration = wyvel::relay_frame(wyvel::kRelayRegister, wyvel::kDefaultFilterOid);
  EXPECT_EQ(relay.read(registration.size()), registration);
  EXPECT_EQ(wyvel::stop_trap_listener(), 0);
}

TEST_F(TrapListener, AForwardedTrapSettlesTheJobOfTheSendingDevice) {
  if (zep::testing::rerun_in_netns({"--device", "192.0.2.2"})) return;
  RelayStandIn relay;
  constexpr const char* kPort = "192.0.2.2";
  zep::testing::TablePort table(kPort, 1);
  table.set(16, "Trap");
  table.wait_for_job(7, {"0311112222"});
  RecordedReports::clear();
  ASSERT_EQ(wyvel::start_trap_listener(wyvel::kDefaultFilterOid), 0);
  ASSERT_TRUE(relay.accept());
  const std::string own = wyvel::own_address_text();
  zep::testing::FaxDeviceOptions options;
  options.address = kPort;
  options.pc_address = own;
  zep::testing::FaxDeviceSim device(options);
  const std::string target = R"(,"target":"192.0.2.1:)" + std::to_string(relay.peer_port) + "\"";
  // Malformed and foreign traps first: none of them settles anything.
  device.command(R"({"cmd":"trap","job":"7","number":"0311112222","requester":"198.51.100.4")" + target + "}");
  device.command(R"({"cmd":"trap","job":"8","number":"0311112222")" + target + "}");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(RecordedReports::all().empty());
  device.command(R"({"cmd":"trap","job":"7","number":"0311112222","pages":4)" + target + "}");
  for (int i = 0; i < 500 && RecordedReports::all().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::vector<FaxCtrl_Status> seen = RecordedReports::all();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].job_status, kFaxCtrlJobFinished);
  EXPECT_EQ(seen[0].pages, 4);
  EXPECT_EQ(table.port->jobs_in_use, 0);
  EXPECT_EQ(wyvel::stop_trap_listener(), 0);
}

// The relay sends every trap from its own port; the device, here on
// another host, is named by the relay's header.
TEST_F(TrapListener, ATrapFromADeviceOnAnotherHostSettlesItsJobThroughTheRelay) {
  constexpr const char* kRemote = "198.51.100.7";
  if (zep::testing::rerun_in_netns({"--remote-device", kRemote})) return;
  zep::testing::RelayProcess relay;
  zep::testing::TablePort table(kRemote, 1);
  table.set(16, "Trap");
  table.wait_for_job(7, {"0311112222"});
  RecordedReports::clear();
  ASSERT_EQ(wyvel::start_trap_listener(wyvel::kDefaultFilterOid), 0);
  zep::testing::FaxDeviceOptions options;
  options.address = kRemote;
  options.pc_address = wyvel::own_address_text();
  options.launcher = {"/usr/bin/nsenter", std::string("--net=") + std::getenv("ZEP_REMOTE_NETNS"), "--"};
  zep::testing::FaxDeviceSim device(options);
  // Sent again while the listener may still be on its way to its registration.
  for (int attempt = 0; attempt < 5 && RecordedReports::all().empty(); ++attempt) {
    device.command(R"({"cmd":"trap","job":"7","number":"0311112222","pages":2,"target":"192.0.2.1:162"})");
    for (int i = 0; i < 50 && RecordedReports::all().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::vector<FaxCtrl_Status> seen = RecordedReports::all();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].job_status, kFaxCtrlJobFinished);
  EXPECT_EQ(seen[0].pages, 2);
  EXPECT_EQ(wyvel::stop_trap_listener(), 0);
}

// A UDP socket bound to `address` and `port` (0: one the system picks).
zep::UniqueFd udp_socket_at(const char* address, uint16_t port) {
  zep::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &at.sin_addr);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return zep::UniqueFd();
  return fd;
}

// The log's text for a sender as the listener's receive line shows it: the
// port's two bytes, then the address.
std::string logged_sender(const sockaddr_in& sender) {
  const auto* port = reinterpret_cast<const uint8_t*>(&sender.sin_port);
  char address[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address);
  return "Trap from Address: " + std::to_string(port[0]) + "." + std::to_string(port[1]) + "." + address;
}

sockaddr_in bound_address(const zep::UniqueFd& socket) {
  sockaddr_in own{};
  socklen_t size = sizeof own;
  ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&own), &size);
  return own;
}

// The relay's header names the device only in a datagram from the relay's
// trap port of the PC's own address. The same header sent by anyone else (a
// program of the PC on a port of its own, another address's trap port) is
// taken as from its sender, so the device it names keeps its job; from the
// relay's port it settles the job.
TEST_F(TrapListener, ARelayHeaderIsBelievedOnlyFromTheRelaysTrapPort) {
  constexpr const char* kNamed = "192.0.2.2";
  constexpr const char* kPc = "192.0.2.1";  // the host name's address, where the listener is
  if (zep::testing::rerun_in_netns({"--device", kNamed})) return;
  RelayStandIn relay;
  zep::testing::TablePort table(kNamed, 1);
  table.set(16, "Trap");
  table.wait_for_job(7, {"0311112222"});
  RecordedReports::clear();
  ASSERT_EQ(wyvel::start_trap_listener(wyvel::kDefaultFilterOid), 0);
  ASSERT_TRUE(relay.accept());

  // The device's own trap for the job, caught on its way to the PC.
  zep::UniqueFd catcher = udp_socket_at(kPc, 0);
  ASSERT_TRUE(catcher.valid());
  const sockaddr_in caught_at = bound_address(catcher);
  zep::testing::FaxDeviceOptions options;
  options.address = kNamed;
  options.pc_address = wyvel::own_address_text();
  zep::testing::FaxDeviceSim device(options);
  device.command(R"({"cmd":"trap","job":"7","number":"0311112222","pages":4,"target":")" + std::string(kPc) + ":" +
                 std::to_string(ntohs(caught_at.sin_port)) + "\"}");
  pollfd arrived{catcher.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&arrived, 1, 10000), 1) << "the device sent no trap";
  Bytes trap(65536);
  sockaddr_in device_at{};
  socklen_t size = sizeof device_at;
  const ssize_t got =
      ::recvfrom(catcher.get(), trap.data(), trap.size(), 0, reinterpret_cast<sockaddr*>(&device_at), &size);
  ASSERT_GT(got, 0);
  trap.resize(static_cast<std::size_t>(got));
  const Bytes forged = zep::relayed_trap::encode(device_at, trap);

  sockaddr_in listener{};
  listener.sin_family = AF_INET;
  listener.sin_port = htons(relay.peer_port);
  ::inet_pton(AF_INET, kPc, &listener.sin_addr);
  auto send_from = [&](const zep::UniqueFd& sender) {
    return ::sendto(sender.get(), forged.data(), forged.size(), 0, reinterpret_cast<const sockaddr*>(&listener),
                    sizeof listener) == static_cast<ssize_t>(forged.size());
  };
  const std::filesystem::path log = root / "log" / "Wyvel.Log";
  auto log_text = [&] {
    std::ifstream in(log, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };

  struct Sender {
    const char* what;
    const char* address;
    uint16_t port;
  };
  const Sender forgers[] = {
      {"a program of the PC, on a port of its own", kPc, 0},
      {"another address of the PC, from its trap port", "127.0.0.1", 162},
  };
  for (const Sender& forger : forgers) {
    SCOPED_TRACE(forger.what);
    const zep::UniqueFd sender = udp_socket_at(forger.address, forger.port);
    ASSERT_TRUE(sender.valid());
    ASSERT_TRUE(send_from(sender));
    // The receive line names the datagram's sender, not the header's device.
    const std::string shown = logged_sender(bound_address(sender));
    for (int i = 0; i < 250 && log_text().find(shown) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(log_text().find(shown), std::string::npos) << shown;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(RecordedReports::all().empty()) << "a forged header settled the named device's job";
  EXPECT_EQ(log_text().find(logged_sender(device_at)), std::string::npos) << "a trap was taken as the device's";

  // The same datagram from the relay's port settles it.
  const zep::UniqueFd relay_port = udp_socket_at(kPc, zep::relayed_trap::kRelayTrapPort);
  ASSERT_TRUE(relay_port.valid());
  ASSERT_TRUE(send_from(relay_port));
  for (int i = 0; i < 250 && RecordedReports::all().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::vector<FaxCtrl_Status> seen = RecordedReports::all();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].job_status, kFaxCtrlJobFinished);
  EXPECT_EQ(seen[0].pages, 4);
  EXPECT_EQ(wyvel::stop_trap_listener(), 0);
}

TEST_F(TrapListener, TheLogShowsATrapWithItsCommunityMasked) {
  if (zep::testing::rerun_in_netns({"--device", "192.0.2.2"})) return;
  RelayStandIn relay;
  ASSERT_EQ(wyvel::start_trap_listener(wyvel::kDefaultFilterOid), 0);
  ASSERT_TRUE(relay.accept());
  const Bytes trap = zep::testing::v1_trap("1.3.6.1.4.1.258.402", "1.3.6.1.4.1.258.402.1.2.2.1.2.1", "x", "S3cr3t");
  zep::UniqueFd device(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, "192.0.2.2", &from.sin_addr);
  ASSERT_EQ(::bind(device.get(), reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  sockaddr_in to = from;
  ::inet_pton(AF_INET, "192.0.2.1", &to.sin_addr);
  to.sin_port = htons(relay.peer_port);
  ASSERT_EQ(::sendto(device.get(), trap.data(), trap.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(trap.size()));
  // The dump is written before the trap is read; the trap itself names no port.
  const std::filesystem::path log = root / "log" / "Wyvel.Log";
  std::string text;
  for (int i = 0; i < 250 && text.find("情報なし") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(log, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_NE(text.find("Receive Packet Size"), std::string::npos);
  EXPECT_EQ(text.find("S3cr3t"), std::string::npos);
  EXPECT_EQ(text.find("53 33 63 72 33 74"), std::string::npos) << "the community's bytes";
  EXPECT_NE(text.find("******"), std::string::npos);
  EXPECT_NE(text.find("2a 2a 2a 2a 2a 2a"), std::string::npos);
  EXPECT_EQ(wyvel::stop_trap_listener(), 0);
}

TEST_F(TrapListener, APortWhoseDirectoryCannotBeReadDoesNotStartTheListener) {
  // Ferrad is not bound in this program: the directory read answers 2.
  zep::testing::TablePort table("192.0.2.50");
  EXPECT_EQ(wyvel::FaxCtrlTrapServiceStart(*table.port), wyvel::kFerradNotBound);
  EXPECT_FALSE(wyvel::trap_listener_running());
  EXPECT_EQ(wyvel::FaxCtrlTrapServiceStop(*table.port), 0);
}

}  // namespace
