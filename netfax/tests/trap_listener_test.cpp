// The trap listener against a relay played by the test on the host name's
// address, port 2081 (inside a network namespace of its own): the frames it
// sends byte for byte, counted start and stop, registering again after the
// relay dropped it, and a trap forwarded to its port settling a job. Traps are
// sent by the device simulator (snmptrap) from the device's address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fax_device_sim.h"
#include "netns_rerun.h"
#include "port_table.h"
#include "snmp_access.h"
#include "table_port.h"
#include "temp_root.h"
#include "trap_listener.h"
#include "wyvel_log.h"
#include "zep/unique_fd.h"

namespace {

namespace wyvel = zep::wyvel;
using Bytes = std::vector<uint8_t>;

using zep::testing::RecordedReports;

// The relay's side: a listener on 192.0.2.1:2081 (the namespace's host name).
class RelayStandIn {
 public:
  RelayStandIn() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int on = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(wyvel::kTrapRelayPort);
    ::inet_pton(AF_INET, "192.0.2.1", &at.sin_addr);
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener_.get(), 4) != 0)
      throw std::runtime_error("the relay's port is taken");
  }

  // The next registrant, within 10 s; its UDP port is its TCP port.
  bool accept() {
    pollfd p{listener_.get(), POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return false;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    connection_ = zep::UniqueFd(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
    peer_port = ntohs(peer.sin_port);
    return connection_.valid();
  }
  // Exactly `count` bytes from the registrant, within 10 s.
  Bytes read(std::size_t count) {
    Bytes out;
    while (out.size() < count) {
      pollfd p{connection_.get(), POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) break;
      uint8_t buffer[256];
      const ssize_t got = ::recv(connection_.get(), buffer, std::min(sizeof buffer, count - out.size()), 0);
      if (got <= 0) break;
      out.insert(out.end(), buffer, buffer + got);
    }
    return out;
  }
  // True when nothing more arrives within `ms` (the connection may stay open).
  bool quiet(int ms) {
    pollfd p{connection_.get(), POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
  }
  bool closed_by_peer() {
    pollfd p{connection_.get(), POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return false;
    uint8_t byte;
    return ::recv(connection_.get(), &byte, 1, 0) == 0;
  }
  void drop() { connection_ = zep::UniqueFd(); }

  uint16_t peer_port = 0;

 private:
  zep::UniqueFd listener_;
  zep::UniqueFd connection_;
};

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

TEST_F(TrapListener, APortWhoseDirectoryCannotBeReadDoesNotStartTheListener) {
  // Ferrad is not bound in this program: the directory read answers 2.
  zep::testing::TablePort table("192.0.2.50");
  EXPECT_EQ(wyvel::FaxCtrlTrapServiceStart(*table.port), wyvel::kFerradNotBound);
  EXPECT_FALSE(wyvel::trap_listener_running());
  EXPECT_EQ(wyvel::FaxCtrlTrapServiceStop(*table.port), 0);
}

}  // namespace
