// The SMTP connection test (see gavrin_connect_test.h).
//
// One socket, non-blocking, linger off (a close drops unsent data), no Nagle
// delay. The loop waits for readable data until the current deadline; a wait
// that ends without data ends the loop. Deadlines are fixed points in time,
// never pushed back by data, so a server that drips its bytes cannot hold
// the test: first the caller's time-out from the start for the reply line,
// then, once the line is complete, 10 s from that moment for the rest.
//
//   reading the reply   (no complete line yet, or a reply that is not 2xx)
//       receive after what the reply buffer holds; a chunk ending in CR or LF
//       completes the line (result 0; the 10 s deadline starts); a 2xx line
//       is answered with QUIT at once. A receive error gives -7 and shuts
//       the connection down. The end of the stream means no more data can
//       come.
//   after a 2xx reply (QUIT sent)
//       read into a scratch buffer; once a line ends (or the stream ends)
//       shut down.
//   shut down           nothing more to read: the loop ends.
//
// Then what the socket still holds is read and dropped and the socket closed.
// A reply longer than the buffer keeps its first reply_size - 1 bytes; the
// rest of its line is read and dropped until the line ends.
#include "gavrin_connect_test.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>

namespace zep::gavrin {

namespace {

using Clock = std::chrono::steady_clock;

// How long the test stays once the reply line is complete.
constexpr auto kAfterReply = std::chrono::milliseconds(10000);
constexpr size_t kScratchSize = 255;
constexpr size_t kMostDrained = 64 * 1024;
constexpr char kQuit[] = "QUIT\r\n";

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool resolve_ipv4(const char* server, in_addr* address) {
  if (::inet_pton(AF_INET, server, address) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(server, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
}

bool ends_line(const char* data, ssize_t size) {
  return size > 0 && (data[size - 1] == '\r' || data[size - 1] == '\n');
}

}  // namespace

int32_t connect_test(const GavrinServer& server, int32_t timeout_ms, char* reply, int32_t reply_size) {
  // Without a usable reply buffer the test still runs; the text is dropped.
  char own_reply[2];
  if (reply == nullptr || reply_size < 1) {
    reply = own_reply;
    reply_size = 1;
  }
  reply[0] = '\0';

  in_addr address{};                                                   // 2
  if (server.server == nullptr || !resolve_ipv4(server.server, &address)) return kConnectNoAddress;
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return kConnectNoAddress;

  linger no_linger{1, 0};                                              // 3
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_LINGER, &no_linger, sizeof no_linger);
  int one = 1;
  ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::fcntl(socket.fd(), F_SETFL, ::fcntl(socket.fd(), F_GETFL) | O_NONBLOCK);

  sockaddr_in peer{};                                                  // 5
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(server.port));
  peer.sin_addr = address;
  if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0 &&
      errno != EINPROGRESS)
    return kConnectRefused;

  int32_t result = kConnectNoLine;                                     // 6
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  size_t length = 0;
  bool line_complete = false;
  bool shut = false;
  auto shut_down = [&] {
    if (!shut) ::shutdown(socket.fd(), SHUT_RDWR);
    shut = true;
  };
  while (!shut) {
    pollfd waiter{socket.fd(), POLLIN, 0};
    if (::poll(&waiter, 1, milliseconds_until(deadline)) <= 0) break;
    if (!line_complete || reply[0] != '2') {
      char* into = reply + length;
      size_t room = static_cast<size_t>(reply_size) - 1 - length;
      char scratch[kScratchSize];
      if (room == 0) {  // the buffer is full: drop the rest of the line
        into = scratch;
        room = sizeof scratch;
      }
      ssize_t got = ::recv(socket.fd(), into, room, 0);
      if (got < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        // A refusal that arrives after the connect started is still a refusal.
        result = errno == ECONNREFUSED ? kConnectRefused : kConnectReceiveFailed;
        shut_down();
        break;
      }
      if (got == 0) break;  // the server closed: no more data will come
      if (into != scratch) {
        length += static_cast<size_t>(got);
        reply[length] = '\0';
      }
      if (ends_line(into, got) && !line_complete) {
        line_complete = true;
        result = kConnectLineReceived;
        deadline = Clock::now() + kAfterReply;
        if (reply[0] == '2') ::send(socket.fd(), kQuit, sizeof kQuit - 1, MSG_NOSIGNAL);
      }
    } else {
      char scratch[kScratchSize];
      ssize_t got = ::recv(socket.fd(), scratch, sizeof scratch, 0);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0 || ends_line(scratch, got)) shut_down();
    }
  }

  shut_down();                                                         // 7
  // What is already there, not what a fast sender keeps adding.
  char drain[kScratchSize];
  for (size_t dropped = 0; dropped < kMostDrained;) {
    ssize_t got = ::recv(socket.fd(), drain, sizeof drain, MSG_DONTWAIT);
    if (got <= 0) break;
    dropped += static_cast<size_t>(got);
  }
  return result;
}

}  // namespace zep::gavrin
