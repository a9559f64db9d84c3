// zep-traprelay as a real process inside a network namespace (the PC
// 192.0.2.1 named by the host name, devices beside it), with registrants
// that speak the listener's frames byte for byte over TCP 2081 and receive
// the forwarded traps on the UDP port of the same number as their TCP end.
// Traps come from sockets on the device addresses and from snmptrap.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "local_address.h"
#include "netns_test.h"
#include "trap_bytes.h"
#include "trap_identifiers.h"
#include "zep/unique_fd.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Fd = zep::UniqueFd;
using zep::testing::ChildProcess;
using zep::testing::kNetnsPcAddress;
using zep::testing::v1_trap;

constexpr const char* kDevice = "192.0.2.10";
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

struct Datagram {
  Bytes bytes;
  std::string source;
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
    Datagram datagram;
    datagram.bytes.resize(65536);
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t got = ::recvfrom(udp_.get(), datagram.bytes.data(), datagram.bytes.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &size);
    if (got < 0) return std::nullopt;
    datagram.bytes.resize(static_cast<std::size_t>(got));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    datagram.source = text;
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

// The relay process; a registrant connects once it listens.
class RelayProcess {
 public:
  // Ends with the test process even when a case crashes.
  RelayProcess() : relay_({"/usr/bin/setpriv", "--pdeathsig", "TERM", std::string(ZEP_TEST_BIN_DIR) + "/zep-traprelay"}) {}
  ~RelayProcess() {
    if (relay_.started()) ::kill(relay_.pid(), SIGTERM);
    EXPECT_EQ(relay_.wait_exit(std::chrono::seconds(5)), 0) << "the relay ends by itself on SIGTERM";
  }
  std::unique_ptr<Registrant> registrant() {
    for (int i = 0; i < 100; ++i) {
      auto registrant = std::make_unique<Registrant>();
      if (registrant->connected()) return registrant;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the relay does not listen on " << kNetnsPcAddress << ":2081";
    return std::make_unique<Registrant>();
  }

 private:
  ChildProcess relay_;
};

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

TEST(TrapRelay, ForwardsTrapsToEveryMatchingRegistrantFromTheDeviceAddress) {
  ZEP_RUN_IN_NETNS({kDevice});
  RelayProcess relay;
  auto by_default = relay.registrant();
  auto deeper = relay.registrant();
  auto text_prefix_only = relay.registrant();
  auto silent = relay.registrant();  // connected, never registered
  by_default->send(kRegisterDefault);
  deeper->send(register_frame("1.3.6.1.4.1.258.402.1.2.2"));
  text_prefix_only->send(register_frame("1.3.6.1.4.1.25"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  send_trap(kTrap);
  for (Registrant* registrant : {by_default.get(), deeper.get()}) {
    const auto got = registrant->receive(kArrives);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, kTrap) << "forwarded as it came";
    EXPECT_EQ(got->source, kDevice) << "sent from the device's own address";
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
    EXPECT_EQ(got->source, kDevice);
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
  auto registrant = relay.registrant();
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
  auto other = relay.registrant();
  other->send(kRegisterDefault);
  registrant.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  send_trap(kTrap);
  EXPECT_TRUE(other->receive(kArrives));
}

TEST(TrapRelay, MalformedFramesEndTheirConnectionOnly) {
  ZEP_RUN_IN_NETNS({kDevice});
  RelayProcess relay;
  auto keeper = relay.registrant();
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
    auto registrant = relay.registrant();
    registrant->send(c.frame);
    EXPECT_TRUE(registrant->closed_by_relay(kArrives)) << c.what;
  }
  send_trap(kTrap);
  EXPECT_TRUE(keeper->receive(kArrives));
}

TEST(TrapRelay, DatagramsThatAreNoTrapsAreDropped) {
  ZEP_RUN_IN_NETNS({kDevice});
  RelayProcess relay;
  auto registrant = relay.registrant();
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
    EXPECT_TRUE(traprelay::is_local_address(address)) << local;
  }
  for (const char* other : {"192.0.2.99", "198.51.100.7"}) {
    ::inet_pton(AF_INET, other, &address);
    EXPECT_FALSE(traprelay::is_local_address(address)) << other;
  }
}

}  // namespace
