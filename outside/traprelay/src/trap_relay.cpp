// zep-traprelay: the local trap relay. Programs on this machine register an
// identifier filter over TCP (port 2081 on the host name's address); every
// trap datagram that arrives on the SNMP trap port (162) is forwarded, from
// that port, to each registrant whose filter prefixes one of its
// identifiers, to the registrant's TCP address and port over UDP, behind a
// header that names the device it came from (zep/relayed_trap.h).
//
// Frames from a registrant: u16 big-endian length (of what follows), 0x00,
// type (2 register with the filter text as payload, 1 unregister, no
// payload). A new register replaces the filter; a frame of any other shape
// ends the connection. The relay never writes to the connection: a
// registrant learns of the relay's end by the connection closing.
//
// Bounds, so that idle connections cannot shut registrants out: at most
// --max-connections (256, and fewer when the open-file limit is lower) are
// held; one past them is closed at once. A connection that holds no
// registration is closed after --registration-timeout-ms (10,000 ms) without
// one; a registered one may stay idle for good.
//
//   zep-traprelay [--max-connections N] [--registration-timeout-ms MS]
//
// Runs in the foreground until SIGTERM or SIGINT; one thread, one poll loop.
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_address.h"
#include "trap_identifiers.h"
#include "zep/relayed_trap.h"
#include "zep/unique_fd.h"

namespace {

using Fd = zep::UniqueFd;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kRelayPort = 2081;
constexpr uint16_t kTrapPort = zep::relayed_trap::kRelayTrapPort;
constexpr std::size_t kMaxFrame = 1024;  // a filter is a short identifier text
constexpr uint8_t kUnregister = 1;
constexpr uint8_t kRegister = 2;
// Descriptors besides the connections: the three standard streams, the
// listener, the trap socket, the signal descriptor, one connection being
// accepted past the bound and the local-address probe, and a spare.
constexpr rlim_t kOwnDescriptors = 10;

struct Settings {
  std::size_t max_connections = 256;
  std::chrono::milliseconds registration_timeout{10000};
};

std::string address_text(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

void say(const std::string& line) { std::fprintf(stderr, "zep-traprelay: %s\n", line.c_str()); }

std::optional<in_addr> host_name_address() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
  const in_addr address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return address;
}

Fd bound_socket(int type, in_addr address, uint16_t port) {
  Fd fd(::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return fd;
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr = address;
  where.sin_port = htons(port);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) return Fd();
  if (type == SOCK_STREAM && ::listen(fd.get(), 16) != 0) return Fd();
  return fd;
}

struct Registrant {
  Fd connection;
  sockaddr_in peer{};
  std::vector<uint8_t> pending;  // bytes of an incomplete frame
  std::optional<std::string> filter;
  Clock::time_point unregistered_since;  // while `filter` is empty
};

class Relay {
 public:
  Relay(Fd listener, Fd traps, Fd signals, Settings settings)
      : listener_(std::move(listener)), traps_(std::move(traps)), signals_(std::move(signals)), settings_(settings) {}

  void run() {
    for (;;) {
      std::vector<pollfd> watched = {{signals_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0},
                                     {traps_.get(), POLLIN, 0}};
      for (const Registrant& registrant : registrants_)
        watched.push_back({registrant.connection.get(), POLLIN, 0});
      if (::poll(watched.data(), watched.size(), next_timeout_ms()) < 0) {
        if (errno == EINTR) continue;
        say(std::string("poll failed: ") + std::strerror(errno));
        return;
      }
      if (watched[0].revents != 0) return;
      if (watched[1].revents & POLLIN) accept_registrant();
      if (watched[2].revents & POLLIN) forward_traps();
      const Clock::time_point now = Clock::now();
      std::size_t index = 3;
      for (auto it = registrants_.begin(); it != registrants_.end(); ++index) {
        // Registrants accepted during this round are not in `watched` yet.
        if (index < watched.size() && watched[index].revents != 0 && !read_frames(*it)) {
          say("connection ended: " + address_text(it->peer));
          it = registrants_.erase(it);
        } else if (!it->filter && now - it->unregistered_since >= settings_.registration_timeout) {
          say("connection ended, no registration in time: " + address_text(it->peer));
          it = registrants_.erase(it);
        } else {
          ++it;
        }
      }
    }
  }

 private:
  // Until the first unregistered connection runs out of time; -1: none.
  int next_timeout_ms() const {
    std::optional<Clock::time_point> first;
    for (const Registrant& registrant : registrants_)
      if (!registrant.filter && (!first || registrant.unregistered_since < *first)) first = registrant.unregistered_since;
    if (!first) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*first + settings_.registration_timeout - Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60000));
  }

  void accept_registrant() {
    Registrant registrant;
    socklen_t size = sizeof registrant.peer;
    registrant.connection = Fd(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&registrant.peer), &size,
                                         SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!registrant.connection.valid()) return;
    if (registrants_.size() >= settings_.max_connections) {
      if (!at_bound_) say("at the bound of " + std::to_string(settings_.max_connections) +
                          " connections: new ones are closed until one ends");
      at_bound_ = true;
      return;
    }
    at_bound_ = false;
    // Traps carry the jobs of this machine's programs: no other host may
    // have them delivered. A probe that fails tells nothing either way.
    const std::optional<bool> local = traprelay::is_local_address(registrant.peer.sin_addr);
    if (!local) {
      say("cannot tell whether " + address_text(registrant.peer) + " is this machine's (" + std::strerror(errno) +
          "): connection closed");
      return;
    }
    if (!*local) {
      say("connection from another host refused: " + address_text(registrant.peer));
      return;
    }
    registrant.unregistered_since = Clock::now();
    registrants_.push_back(std::move(registrant));
  }

  // False when the connection ended or broke the frame format.
  bool read_frames(Registrant& registrant) {
    uint8_t buffer[2048];
    const ssize_t got = ::recv(registrant.connection.get(), buffer, sizeof buffer, 0);
    if (got < 0) return errno == EAGAIN || errno == EINTR;
    if (got == 0) return false;
    registrant.pending.insert(registrant.pending.end(), buffer, buffer + got);
    while (registrant.pending.size() >= 2) {
      const std::size_t length = (std::size_t{registrant.pending[0]} << 8) | registrant.pending[1];
      if (length < 2 || length > kMaxFrame) return false;
      if (registrant.pending.size() < 2 + length) break;
      const uint8_t* frame = registrant.pending.data() + 2;
      if (frame[0] != 0) return false;
      if (frame[1] == kRegister && length > 2) {
        registrant.filter = std::string(reinterpret_cast<const char*>(frame + 2), length - 2);
        say("registered " + address_text(registrant.peer) + " for " + *registrant.filter);
      } else if (frame[1] == kUnregister && length == 2) {
        registrant.filter.reset();
        registrant.unregistered_since = Clock::now();
        say("unregistered " + address_text(registrant.peer));
      } else {
        return false;
      }
      registrant.pending.erase(registrant.pending.begin(), registrant.pending.begin() + 2 + length);
    }
    return true;
  }

  void forward_traps() {
    for (;;) {
      uint8_t datagram[65536];
      sockaddr_in source{};
      socklen_t size = sizeof source;
      const ssize_t got =
          ::recvfrom(traps_.get(), datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&source), &size);
      if (got < 0) return;
      const std::span<const uint8_t> message(datagram, static_cast<std::size_t>(got));
      const auto identifiers = traprelay::trap_identifiers(message);
      if (!identifiers) {
        say("not a trap message, dropped: " + std::to_string(got) + " bytes from " + address_text(source));
        continue;
      }
      // The registrant sees the relay as the sender; the header names the device.
      const std::vector<uint8_t> relayed = zep::relayed_trap::encode(source, message);
      for (const Registrant& registrant : registrants_) {
        if (!registrant.filter || !matches(*registrant.filter, *identifiers)) continue;
        if (::sendto(traps_.get(), relayed.data(), relayed.size(), 0,
                     reinterpret_cast<const sockaddr*>(&registrant.peer), sizeof registrant.peer) < 0)
          say("forward to " + address_text(registrant.peer) + " failed: " + std::strerror(errno));
      }
    }
  }

  static bool matches(const std::string& filter, const std::vector<std::string>& identifiers) {
    for (const std::string& identifier : identifiers)
      if (traprelay::filter_matches(filter, identifier)) return true;
    return false;
  }

  Fd listener_;
  Fd traps_;
  Fd signals_;
  Settings settings_;
  std::list<Registrant> registrants_;
  bool at_bound_ = false;  // the bound was met and said so
};

// A whole number from 1 to `most`, else nothing.
std::optional<long> number_option(std::string_view text, long most) {
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > most) return std::nullopt;
  return value;
}

std::optional<Settings> parse_settings(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view value = argv[++i];
    if (option == "--max-connections") {
      const auto n = number_option(value, 65536);
      if (!n) return std::nullopt;
      settings.max_connections = static_cast<std::size_t>(*n);
    } else if (option == "--registration-timeout-ms") {
      const auto n = number_option(value, 3600000);
      if (!n) return std::nullopt;
      settings.registration_timeout = std::chrono::milliseconds(*n);
    } else {
      return std::nullopt;
    }
  }
  // Every connection and the relay's own descriptors within the open-file limit.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    const rlim_t room = files.rlim_cur > kOwnDescriptors ? files.rlim_cur - kOwnDescriptors : 1;
    settings.max_connections = std::min<std::size_t>(settings.max_connections, static_cast<std::size_t>(room));
  }
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Settings> settings = parse_settings(argc, argv);
  if (!settings) {
    say("usage: zep-traprelay [--max-connections N] [--registration-timeout-ms MS]");
    return 2;
  }
  sigset_t stop;
  ::sigemptyset(&stop);
  ::sigaddset(&stop, SIGTERM);
  ::sigaddset(&stop, SIGINT);
  ::sigprocmask(SIG_BLOCK, &stop, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  Fd signals(::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));

  const std::optional<in_addr> own = host_name_address();
  if (!own) {
    say("the host name has no IPv4 address");
    return 1;
  }
  Fd listener = bound_socket(SOCK_STREAM, *own, kRelayPort);
  Fd traps = bound_socket(SOCK_DGRAM, in_addr{htonl(INADDR_ANY)}, kTrapPort);
  if (!signals.valid() || !listener.valid() || !traps.valid()) {
    say(std::string("cannot open the relay's ports: ") + std::strerror(errno));
    return 1;
  }
  sockaddr_in shown{};
  shown.sin_addr = *own;
  shown.sin_port = htons(kRelayPort);
  say("listening on " + address_text(shown));
  Relay(std::move(listener), std::move(traps), std::move(signals), *settings).run();
  return 0;
}
