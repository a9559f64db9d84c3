// Kettram.so, bound by its file as the scheduler binds it and asked by a
// Python scanner over UDP on 127.0.0.1: the record the callback fills comes
// back byte for byte, the group filter, datagrams that are not whole requests,
// one service per process, and the stop that leaves no callback behind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "zep/kettram.h"
#include "zep/library.h"
#include "zep/unique_fd.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kLocalAddress = 0x0a000005;  // 10.0.0.5, host order
constexpr uint16_t kLpdPort = 515;

// What the callback saw; written on Kettram's thread, read by the test.
std::atomic<int> g_calls{0};
std::atomic<uint32_t> g_scanner_address{0};
std::atomic<bool> g_slow{false};
std::atomic<bool> g_callback_running{false};
std::atomic<int32_t> g_answer{0};

// Fills the record the way the scheduler's answer does: a name, the PC's
// address and the LPD port in network order.
int32_t fill_record(void* record, uint32_t scanner_address, uint32_t* local_address) {
  g_callback_running = true;
  ++g_calls;
  g_scanner_address = scanner_address;
  auto* bytes = static_cast<unsigned char*>(record);
  std::memcpy(bytes, "SCAN-PC", 7);
  const uint32_t local = htonl(kLocalAddress);
  std::memcpy(bytes + 80, &local, 4);
  const uint16_t port = htons(kLpdPort);
  std::memcpy(bytes + 88, &port, 2);
  bytes[511] = 0x5a;
  *local_address = local;
  if (g_slow) std::this_thread::sleep_for(400ms);
  g_callback_running = false;
  return g_answer;
}

std::string request_hex(uint32_t group) {
  char text[32];
  std::snprintf(text, sizeof text, "5a4e5352%08x", group);
  return text;
}

// A UDP port no one holds just now.
int free_udp_port() {
  zep::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

class KettramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = zep::library::Library::open_file(std::string(ZEP_TEST_BIN_DIR) + "/Kettram.so");
    ASSERT_TRUE(library_.loaded()) << library_.error();
    initialize_ = library_.function<NS_autoreg_initializeFn>("NS_autoreg_initialize");
    terminate_ = library_.function<NS_autoreg_terminateFn>("NS_autoreg_terminate");
    ASSERT_TRUE(initialize_ && terminate_);
    g_calls = 0;
    g_slow = false;
    g_answer = 0;
  }
  void TearDown() override { terminate_(); }

  // Starts the service on a free port with `group`; the port.
  int start(int32_t group) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const int port = free_udp_port();
      if (initialize_(port, group, -1, fill_record) == KETTRAM_STARTED) return port;
    }
    ADD_FAILURE() << "Kettram did not start";
    return 0;
  }

  // The answer to `datagram_hex` as hex, or "" when none came.
  static std::string ask(int port, const std::string& datagram_hex, int wait_ms = 5000) {
    zep::testing::ChildProcess client(
        {"/usr/bin/python3", std::string(ZEP_SOURCE_DIR) + "/outside/kettram/tests/scanner_client.py",
         std::to_string(port), datagram_hex, std::to_string(wait_ms)},
        {.pipe_stdout = true});
    const std::string line = client.read_line(std::chrono::milliseconds(wait_ms) + 10s).value_or("");
    EXPECT_EQ(client.finish().exit_code, 0);
    if (line.rfind("reply ", 0) == 0) return line.substr(6);
    EXPECT_EQ(line, "no reply");
    return "";
  }

  zep::library::Library library_;
  NS_autoreg_initializeFn initialize_ = nullptr;
  NS_autoreg_terminateFn terminate_ = nullptr;
};

std::vector<unsigned char> from_hex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

TEST_F(KettramTest, AnswersARequestWithTheRecordTheCallbackFilled) {
  const int port = start(0);
  const std::vector<unsigned char> reply = from_hex(ask(port, request_hex(7)));
  ASSERT_EQ(reply.size(), std::size_t{KETTRAM_RECORD_SIZE});
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data()), 8), std::string("SCAN-PC\0", 8));
  // The PC's address and the LPD port travel in network order, as filled.
  EXPECT_EQ((std::vector<unsigned char>(reply.begin() + 80, reply.begin() + 84)),
            (std::vector<unsigned char>{10, 0, 0, 5}));
  EXPECT_EQ(reply[88], 0x02);
  EXPECT_EQ(reply[89], 0x03);
  EXPECT_EQ(reply[511], 0x5a);
  // The rest of the record reaches the scanner as the zeros it was given.
  EXPECT_EQ(reply[7], 0);
  EXPECT_EQ(reply[300], 0);
  // The scanner's address reaches the callback in network order.
  EXPECT_EQ(g_scanner_address.load(), htonl(INADDR_LOOPBACK));
  EXPECT_EQ(g_calls.load(), 1);
}

TEST_F(KettramTest, AnswersOnlyTheGroupsItServes) {
  struct Case {
    int32_t configured;
    std::string datagram;
    bool answered;
  };
  const Case cases[] = {
      {0, request_hex(0), true},
      {0, request_hex(42), true},
      {42, request_hex(42), true},
      {42, request_hex(43), false},
      {42, request_hex(0), false},
      // The group id is read in network order.
      {0x01020304, "5a4e535201020304", true},
      {0x01020304, "5a4e535204030201", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.configured) + " <- " + c.datagram);
    g_calls = 0;
    const int port = start(c.configured);
    EXPECT_EQ(ask(port, c.datagram, c.answered ? 5000 : 300).size(), c.answered ? 1024u : 0u);
    EXPECT_EQ(g_calls.load(), c.answered ? 1 : 0);
    EXPECT_EQ(terminate_(), KETTRAM_STOPPED);
  }
}

TEST_F(KettramTest, IgnoresDatagramsThatAreNotWholeRequests) {
  const int port = start(0);
  const char* not_requests[] = {
      "5a4e5352000000",      // a group id cut short
      "5a4e5352",            // the magic alone
      "",                    // empty
      "5a4e535200000000ff",  // one byte too many
      "584e535200000000",    // another magic
  };
  for (const char* datagram : not_requests) {
    SCOPED_TRACE(datagram);
    EXPECT_EQ(ask(port, datagram, 300), "");
  }
  EXPECT_EQ(g_calls.load(), 0);
  // The service still answers the next whole request.
  EXPECT_EQ(ask(port, request_hex(0)).size(), 1024u);
}

TEST_F(KettramTest, SendsNothingWhenTheCallbackCannotAnswer) {
  const int port = start(0);
  g_answer = -1;
  EXPECT_EQ(ask(port, request_hex(0), 500), "");
  EXPECT_EQ(g_calls.load(), 1);
}

TEST_F(KettramTest, RunsOneServicePerProcessAndFailsOnATakenPort) {
  const int port = start(0);
  EXPECT_EQ(initialize_(free_udp_port(), 0, -1, fill_record), KETTRAM_NOT_STARTED);
  EXPECT_EQ(terminate_(), KETTRAM_STOPPED);
  EXPECT_EQ(terminate_(), KETTRAM_NOT_RUNNING);

  // A port held by another socket is refused.
  zep::UniqueFd holder(::socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ASSERT_EQ(::bind(holder.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(holder.get(), reinterpret_cast<sockaddr*>(&address), &length);
  EXPECT_EQ(initialize_(ntohs(address.sin_port), 0, -1, fill_record), KETTRAM_NOT_STARTED);
  EXPECT_EQ(initialize_(0, 0, -1, fill_record), KETTRAM_NOT_STARTED);
  EXPECT_EQ(initialize_(port, 0, -1, nullptr), KETTRAM_NOT_STARTED);
  // The stopped service's port is free again.
  EXPECT_EQ(initialize_(port, 0, 240, fill_record), KETTRAM_STARTED);
}

TEST_F(KettramTest, TerminateWaitsForARunningCallbackAndNoneFollows) {
  const int port = start(0);
  g_slow = true;
  std::thread scanner([&] { ask(port, request_hex(0), 300); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!g_callback_running && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(g_callback_running);
  EXPECT_EQ(terminate_(), KETTRAM_STOPPED);
  EXPECT_FALSE(g_callback_running);
  scanner.join();
  const int calls = g_calls;
  // Nothing answers on the port any more.
  EXPECT_EQ(ask(port, request_hex(0), 300), "");
  EXPECT_EQ(g_calls.load(), calls);
}

}  // namespace
