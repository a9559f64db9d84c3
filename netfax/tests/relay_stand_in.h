// The trap relay's side, played by a test inside its network namespace: a
// listener on the namespace's host-name address (192.0.2.1), port 2081, that
// takes registrations and reads their frames.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "trap_listener.h"
#include "zep/unique_fd.h"

namespace zep::testing {

// The relay's side: a listener on 192.0.2.1:2081 (the namespace's host name).
class RelayStandIn {
 public:
  RelayStandIn() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int on = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(zep::wyvel::kTrapRelayPort);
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
  std::vector<uint8_t> read(std::size_t count) {
    std::vector<uint8_t> out;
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

}  // namespace zep::testing
