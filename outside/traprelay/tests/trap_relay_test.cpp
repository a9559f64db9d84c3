// zep-traprelay as a real process inside a network namespace (the PC
// 192.0.2.1 named by the host name, devices beside it and on another host),
// with registrants that speak the listener's frames byte for byte over TCP
// 2081 and receive the forwarded traps, behind the header naming their
// device, on the UDP port of the same number as their TCP end. Traps come
// from sockets on the device addresses and from snmptrap.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "local_address.h"
#include "netns_test.h"
#include "trap_bytes.h"
#include "trap_identifiers.h"
#include "trap_relay_peer.h"
#include "zep/relayed_trap.h"
#include "zep/unique_fd.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Fd = zep::UniqueFd;
using zep::testing::ChildProcess;
using zep::testing::kNetnsPcAddress;
using zep::testing::RelayProcess;
using zep::testing::v1_trap;

constexpr const char* kDevice = "192.0.2.10";
constexpr const char* kRemoteDevice = "198.51.100.7";
constexpr auto kArrives = std::chrono::milliseconds(3000);
constexpr auto kNothing = std::chrono::milliseconds(400);

// The register frame of the default filter "1.3.6.1.4.1.258" as the
// listener sends it, and its unregister frame.
const Bytes kRegisterDefault = {0x00, 0x11, 0x00, 0x02, '1', '.', '3', '.', '6', '.', '1',
                                '.',  '4',  '.',  '1',  '.', '2', '5', '8'};
const Bytes kUnregister = {0x00, 0x02, 0x00, 0x01};

Bytes register_frame(const std::string& filter) {
  Bytes frame(4 + filter.size());
  frame[1] = static_cast<uint8_t>(filter.size() + 2);
  frame[3] = 0x02;
  std::copy(filter.begin(), filter.end(), frame.begin() + 4);
  return frame;
}

sockaddr_in address_of(const char* text, uint16_t port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  ::inet_pton(AF_INET, text, &where.sin_addr);
  where.sin_port = htons(port);
  return where;
}

bool readable(int fd, std::chrono::milliseconds limit) {
  pollfd watched{fd, POLLIN, 0};
  return ::poll(&watched, 1, static_cast<int>(limit.count())) == 1;
}

std::string address_text(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

// A forwarded trap: who sent the datagram and what its header names.
struct Datagram {
  Bytes bytes;         // the trap behind the header (the whole datagram when it has none)
  std::string source;  // the datagram's sender, "address:port"
  std::string device;  // the header's device address; empty without a header
};

// A registrant as the trap listener is one: a TCP and a UDP socket on the
// PC's address and the same port, the TCP one connected to the relay.
class Registrant {
 public:
  Registrant() {
    tcp_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    udp_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in own = address_of(kNetnsPcAddress, 0);
    ::bind(tcp_.get(), reinterpret_cast<sockaddr*>(&own), sizeof own);
    socklen_t size = sizeof own;
    ::getsockname(tcp_.get(), reinterpret_cast<sockaddr*>(&own), &size);
    ::bind(udp_.get(), reinterpret_cast<sockaddr*>(&own), sizeof own);
    sockaddr_in relay = address_of(kNetnsPcAddress, 2081);
    connected_ = ::connect(tcp_.get(), reinterpret_cast<sockaddr*>(&relay), sizeof relay) == 0;
  }
  bool connected() const { return connected_; }

  void send(const Bytes& bytes) {
    ASSERT_EQ(::send(tcp_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }

  std::optional<Datagram> receive(std::chrono::milliseconds limit) {
    if (!readable(udp_.get(), limit)) return std::nullopt;
    Bytes bytes(65536);
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t got =
        ::recvfrom(udp_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (got < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(got));
    Datagram datagram{bytes, address_text(from) + ":" + std::to_string(ntohs(from.sin_port)), ""};
    if (const auto relayed = zep::relayed_trap::decode(bytes)) {
      datagram.bytes.assign(relayed->trap.begin(), relayed->trap.end());
      datagram.device = address_text(relayed->device);
    }
    return datagram;
  }

  // True when the relay closed the connection within `limit`.
  bool closed_by_relay(std::chrono::milliseconds limit) {
    if (!readable(tcp_.get(), limit)) return false;
    char byte = 0;
    return ::recv(tcp_.get(), &byte, 1, 0) == 0;
  }

 private:
  Fd tcp_;
  Fd udp_;
  bool connected_ = false;
};

// A registrant connected to the relay, once the relay listens.
std::unique_ptr<Registrant> connect_registrant() {
  for (int i = 0; i < 100; ++i) {
    auto registrant = std::make_unique<Registrant>();
    if (registrant->connected()) return registrant;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "the relay does not listen on " << kNetnsPcAddress << ":2081";
  return std::make_unique<Registrant>();
}

// Sends a datagram to the PC's trap port from a device's address.
void send_trap(const Bytes& message, const char* from = kDevice) {
  Fd sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in own = address_of(from, 0);
  ASSERT_EQ(::bind(sender.get(), reinterpret_cast<sockaddr*>(&own), sizeof own), 0);
  const sockaddr_in to = address_of(kNetnsPcAddress, 162);
  ASSERT_EQ(::sendto(sender.get(), message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(message.size()));
}

const Bytes kTrap = v1_trap("1.3.6.1.4.1.258.402", "1.3.6.1.4.1.258.402.1.2.2.1.2.5", std::string("\x00\x01\x02\xff", 4));

TEST(TrapRelay, ForwardsTrapsToEveryMatchingRegistrantNamingTheDevice) {
  ZEP_RUN_IN_NETNS({kDevice});
  RelayProcess relay;
  auto by_default = connect_registrant();
  auto deeper = connect_registrant();
  auto text_prefix_only = connect_registrant();
  auto silent = connect_registrant();  // connected, never registered
  by_default->send(kRegisterDefault);
  deeper->send(register_frame("1.3.6.1.4.1.258.402.1.2.2"));
  text_prefix_only->send(register_frame("1.3.6.1.4.1.25"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  send_trap(kTrap);
  const std::string relay_port = std::string(kNetnsPcAddress) + ":162";
  for (Registrant* registrant : {by_default.get(), deeper.get()}) {
    const auto got = registrant->receive(kArrives);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, kTrap) << "forwarded as it came";
    EXPECT_EQ(got->device, kDevice) << "the header names the device";
    EXPECT_EQ(got->source, relay_port) << "sent from the relay's trap port";
  }
  EXPECT_FALSE(text_prefix_only->receive(kNothing));
  EXPECT_FALSE(silent->receive(kNothing));

  // Traps of a real sender, SNMPv1 and SNMPv2c, from the device's address.
  const std::vector<std::vector<std::string>> senders = {
      {"/usr/bin/snmptrap", "-v", "1", "-c", "public", "--clientaddr=" + std::string(kDevice),
       std::string(kNetnsPcAddress) + ":162", "1.3.6.1.4.1.258.402", kDevice, "6", "1", "",
       "1.3.6.1.4.1.258.402.1.2.2.1.2.9", "x", "0102ff"},
      {"/usr/bin/snmptrap", "-v", "2c", "-c", "public", "--clientaddr=" + std::string(kDevice),
       std::string(kNetnsPcAddress) + ":162", "", "1.3.6.1.4.1.258.402.0.1", "1.3.6.1.4.1.258.402.1.2.2.1.2.9",
       "x", "0102ff"},
  };
  for (const auto& argv : senders) {
    ChildProcess sender(argv);
    ASSERT_EQ(sender.wait_exit(), 0) << argv[2];
    const auto got = by_default->receive(kArrives);
    ASSERT_TRUE(got) << argv[2];
    EXPECT_EQ(got->device, kDevice);
    const auto identifiers = traprelay::trap_identifiers(got->bytes);
    ASSERT_TRUE(identifiers);
    EXPECT_NE(std::find(identifiers->begin(), identifiers->end(), "1.3.6.1.4.1.258.402.1.2.2.1.2.9"),
              identifiers->end());
    const Bytes payload = {0x04, 0x03, 0x01, 0x02, 0xff};
    EXPECT_NE(std::search(got->bytes.begin(), got->bytes.end(), payload.begin(), payload.end()), got->bytes.end());
    EXPECT_TRUE(deeper->receive(kArrives)) << argv[2];
  }
}

TEST(TrapRelay, RegistrationFollowsTheLatestFrameOfTheConnection) {
  ZEP_RUN_IN_NETNS({kDevice});
  RelayProcess relay;
  auto registrant = connect_registrant();
  registrant->send(register_frame("1.3.6.1.4.1.999"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  send_trap(kTrap);
  EXPECT_FALSE(registrant->receive(kNothing)) << "another maker's filter";

  // Registering again replaces the filter; the frame may arrive in pieces.
  registrant->send(Bytes(kRegisterDefault.begin(), kRegisterDefault.begin() + 3));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  registrant->send(Bytes(kRegisterDefault.begin() + 3, kRegisterDefault.end()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  send_trap(kTrap);
  EXPECT_TRUE(registrant->receive(kArrives));

  registrant->send(kUnregister);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  send_trap(kTrap);
  EXPECT_FALSE(registrant->receive(kNothing)) << "unregistered";
  registrant->send(kRegisterDefault);  // the connection still stands
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  send_trap(kTrap);
  EXPECT_TRUE(registrant->receive(kArrives));

  // A registrant that goes away is forgotten; the others are still served.
  auto other = connect_registrant();
  other->send(kRegisterDefault);
  registrant.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  send_trap(kTrap);
  EXPECT_TRUE(other->receive(kArrives));
}

TEST(TrapRelay, MalformedFramesEndTheirConnectionOnly) {
  ZEP_RUN_IN_NETNS({kDevice});
  RelayProcess relay;
  auto keeper = connect_registrant();
  keeper->send(kRegisterDefault);
  struct Case {
    const char* what;
    Bytes frame;
  };
  const Case cases[] = {
      {"length below its own header", {0x00, 0x01, 0x00}},
      {"second byte not zero", {0x00, 0x03, 0x01, 0x02, '1'}},
      {"unknown type", {0x00, 0x03, 0x00, 0x03, '1'}},
      {"register without a filter", {0x00, 0x02, 0x00, 0x02}},
      {"unregister with a payload", {0x00, 0x03, 0x00, 0x01, '1'}},
      {"over-long frame", {0x7f, 0xff, 0x00, 0x02}},
  };
  for (const Case& c : cases) {
    auto registrant = connect_registrant();
    registrant->send(c.frame);
    EXPECT_TRUE(registrant->closed_by_relay(kArrives)) << c.what;
  }
  send_trap(kTrap);
  EXPECT_TRUE(keeper->receive(kArrives));
}

TEST(TrapRelay, DatagramsThatAreNoTrapsAreDropped) {
  ZEP_RUN_IN_NETNS({kDevice});
  RelayProcess relay;
  auto registrant = connect_registrant();
  registrant->send(kRegisterDefault);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Bytes truncated(kTrap.begin(), kTrap.end() - 2);
  Bytes get_request = kTrap;
  get_request[2 + 3 + 8] = 0xA0;
  for (const Bytes& bad : {truncated, get_request, Bytes{'h', 'e', 'l', 'l', 'o'}, Bytes{}}) send_trap(bad);
  send_trap(kTrap);
  const auto got = registrant->receive(kArrives);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, kTrap) << "only the trap itself came through";
  EXPECT_FALSE(registrant->receive(kNothing));
}

TEST(TrapRelay, OnlyThisMachinesAddressesCountAsLocal) {
  ZEP_RUN_IN_NETNS({kDevice});
  in_addr address{};
  for (const char* local : {kNetnsPcAddress, kDevice, "127.0.0.1"}) {
    ::inet_pton(AF_INET, local, &address);
    EXPECT_EQ(traprelay::is_local_address(address), std::optional<bool>(true)) << local;
  }
  for (const char* other : {"192.0.2.99", "198.51.100.7"}) {
    ::inet_pton(AF_INET, other, &address);
    EXPECT_EQ(traprelay::is_local_address(address), std::optional<bool>(false)) << other;
  }
}

// A device on another host: its trap reaches the registrant with the
// device's address, though the relay is the sender.
TEST(TrapRelay, ATrapFromAnotherHostNamesItsDevice) {
  if (zep::testing::rerun_in_netns({"--remote-device", kRemoteDevice})) return;
  RelayProcess relay;
  auto registrant = connect_registrant();
  registrant->send(kRegisterDefault);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ChildProcess sender({"/usr/bin/nsenter", std::string("--net=") + std::getenv("ZEP_REMOTE_NETNS"), "--",
                       "/usr/bin/snmptrap", "-v", "1", "-c", "public", "--clientaddr=" + std::string(kRemoteDevice),
                       std::string(kNetnsPcAddress) + ":162", "1.3.6.1.4.1.258.402", kRemoteDevice, "6", "1", "",
                       "1.3.6.1.4.1.258.402.1.2.2.1.2.9", "x", "0102ff"});
  ASSERT_EQ(sender.wait_exit(), 0);
  const auto got = registrant->receive(kArrives);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->device, kRemoteDevice);
  EXPECT_EQ(got->source, std::string(kNetnsPcAddress) + ":162");
  EXPECT_TRUE(traprelay::trap_identifiers(got->bytes));
}

// Connections that never register cannot shut registrants out: past the
// bound (here set by the open-file limit) new ones are closed at once, and
// each unregistered one ends after the registration time-out, while a
// registered one stays however long it is idle.
TEST(TrapRelay, IdleConnectionsShutNoRegistrantOut) {
  ZEP_RUN_IN_NETNS({kDevice});
  RelayProcess relay({"--registration-timeout-ms", "500"}, {"/usr/bin/prlimit", "--nofile=24:24", "--"});
  auto registered = connect_registrant();
  registered->send(kRegisterDefault);
  std::vector<std::unique_ptr<Registrant>> idle;
  for (int i = 0; i < 30; ++i) idle.push_back(connect_registrant());

  // A newcomer gets in once the idle ones are gone, as the trap listener
  // does: connect, register, and connect again when the relay closes. It is
  // in when a trap reaches it.
  const auto began = std::chrono::steady_clock::now();
  std::unique_ptr<Registrant> newcomer;
  while (!newcomer && std::chrono::steady_clock::now() - began < std::chrono::seconds(5)) {
    auto attempt = connect_registrant();
    attempt->send(kRegisterDefault);
    if (attempt->closed_by_relay(std::chrono::milliseconds(100))) continue;
    send_trap(kTrap);
    if (const auto got = attempt->receive(std::chrono::milliseconds(500)); got && got->device == kDevice)
      newcomer = std::move(attempt);
  }
  ASSERT_TRUE(newcomer) << "no registration got in";
  for (auto& connection : idle) EXPECT_TRUE(connection->closed_by_relay(kArrives));
  // The registered connection, idle all along, still takes traps.
  const auto got = registered->receive(kArrives);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->device, kDevice);
}

// The two lowest descriptor numbers a process has free.
std::pair<int, int> lowest_free_descriptors(pid_t pid) {
  std::set<int> open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    open.insert(std::stoi(entry.path().filename().string()));
  int first = 0;
  while (open.contains(first)) ++first;
  int second = first + 1;
  while (open.contains(second)) ++second;
  return {first, second};
}

// A local-address probe that fails tells nothing about the peer: with a
// descriptor for the accepted connection and none left for the probe, the
// connection is closed and the failure said, not refused as another host's;
// once descriptors are back, a registrant gets in.
TEST(TrapRelay, AFailedLocalAddressProbeClosesTheConnectionAsAnError) {
  ZEP_RUN_IN_NETNS({kDevice});
  RelayProcess relay({}, {}, /*messages=*/true);
  ASSERT_EQ(relay.read_line(), std::string("listening on ") + kNetnsPcAddress + ":2081");
  rlimit before{};
  ASSERT_EQ(::prlimit(relay.pid(), RLIMIT_NOFILE, nullptr, &before), 0);
  const rlimit tight{static_cast<rlim_t>(lowest_free_descriptors(relay.pid()).second), before.rlim_max};
  ASSERT_EQ(::prlimit(relay.pid(), RLIMIT_NOFILE, &tight, nullptr), 0);

  // It sends nothing: the probe comes at the accept, and a close with a
  // frame unread would reset the connection rather than end it.
  auto shut_out = connect_registrant();
  EXPECT_TRUE(shut_out->closed_by_relay(kArrives));
  const std::optional<std::string> said = relay.read_line();
  ASSERT_TRUE(said);
  EXPECT_TRUE(said->starts_with(std::string("cannot tell whether ") + kNetnsPcAddress + ":")) << *said;
  EXPECT_NE(said->find(std::strerror(EMFILE)), std::string::npos) << *said;

  ASSERT_EQ(::prlimit(relay.pid(), RLIMIT_NOFILE, &before, nullptr), 0);
  auto registrant = connect_registrant();
  registrant->send(kRegisterDefault);
  const std::optional<std::string> registered = relay.read_line();
  ASSERT_TRUE(registered);
  EXPECT_TRUE(registered->starts_with("registered ")) << *registered;
  send_trap(kTrap);
  const auto got = registrant->receive(kArrives);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->device, kDevice);
}

}  // namespace
