// ICMP echo for ZepPingSender. A datagram ICMP socket (no privilege needed
// where net.ipv4.ping_group_range admits the caller) is tried first; a raw
// socket (root, or CAP_NET_RAW) next. The socket is connected to the target,
// so the kernel hands us only that address's packets; a reply counts when it
// is an echo reply carrying our sequence number (and, on a raw socket, our
// identifier: the kernel sets it only for datagram sockets).
#include "icmp_ping.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "zep/pardell.h"
#include "zep/unique_fd.h"

namespace zep::pardell {
namespace {

uint16_t checksum(const unsigned char* bytes, std::size_t length) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < length; i += 2) sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
  if (length % 2 != 0) sum += static_cast<uint32_t>(bytes[length - 1] << 8);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

bool resolve(std::string_view address, sockaddr_in& out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(std::string(address).c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  std::memcpy(&out, found->ai_addr, sizeof out);
  ::freeaddrinfo(found);
  return true;
}

struct EchoSocket {
  UniqueFd fd;
  bool raw = false;
};

EchoSocket open_echo_socket() {
  EchoSocket echo;
  echo.fd.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (!echo.fd) {
    echo.fd.reset(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    echo.raw = true;
  }
  return echo;
}

bool send_echo(const EchoSocket& echo, uint16_t id, uint16_t sequence) {
  unsigned char packet[sizeof(icmphdr) + 16] = {};
  auto* header = reinterpret_cast<icmphdr*>(packet);
  header->type = ICMP_ECHO;
  header->un.echo.id = htons(id);
  header->un.echo.sequence = htons(sequence);
  std::memcpy(packet + sizeof(icmphdr), "zep reachability", 16);
  header->checksum = htons(checksum(packet, sizeof packet));
  return ::send(echo.fd.get(), packet, sizeof packet, 0) == static_cast<ssize_t>(sizeof packet);
}

// True when `bytes` (as the socket delivered them) are our echo reply.
bool is_our_reply(const EchoSocket& echo, const unsigned char* bytes, std::size_t length, uint16_t id,
                  uint16_t sequence) {
  if (echo.raw) {
    if (length < sizeof(iphdr)) return false;
    std::size_t header_length = static_cast<std::size_t>(reinterpret_cast<const iphdr*>(bytes)->ihl) * 4;
    if (header_length < sizeof(iphdr) || length < header_length) return false;
    bytes += header_length;
    length -= header_length;
  }
  if (length < sizeof(icmphdr)) return false;
  icmphdr reply;
  std::memcpy(&reply, bytes, sizeof reply);
  if (reply.type != ICMP_ECHOREPLY || ntohs(reply.un.echo.sequence) != sequence) return false;
  return !echo.raw || ntohs(reply.un.echo.id) == id;
}

// Waits up to `timeout` for our reply.
bool await_reply(const EchoSocket& echo, std::chrono::milliseconds timeout, uint16_t id, uint16_t sequence) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{echo.fd.get(), POLLIN, 0};
    int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    unsigned char buffer[1500];
    ssize_t got = ::recv(echo.fd.get(), buffer, sizeof buffer, 0);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;  // e.g. an ICMP error for the connected address
    }
    if (is_our_reply(echo, buffer, static_cast<std::size_t>(got), id, sequence)) return true;
  }
}

}  // namespace

int32_t ping_address(std::string_view address, int32_t timeout_ms, int32_t count) {
  sockaddr_in target{};
  if (!resolve(address, target)) return kHostUnknown;
  EchoSocket echo = open_echo_socket();
  if (!echo.fd) return kNoSocket;
  if (::connect(echo.fd.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) return kNoAnswer;
  auto id = static_cast<uint16_t>(::getpid());
  static std::atomic<uint16_t> next_sequence{1};
  for (int32_t attempt = 0; attempt < count; ++attempt) {
    uint16_t sequence = next_sequence.fetch_add(1);
    if (send_echo(echo, id, sequence) && await_reply(echo, std::chrono::milliseconds(timeout_ms), id, sequence)) return kOk;
  }
  return kNoAnswer;
}

}  // namespace zep::pardell
