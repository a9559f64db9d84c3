// The address-registration service's thread: wait for a datagram or the stop,
// check it, ask the callback, answer.
#include "registration_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace zep::kettram {

bool request_is_served(const unsigned char* bytes, std::size_t length, uint32_t served_group) {
  if (length != KETTRAM_REQUEST_SIZE || std::memcmp(bytes, KETTRAM_REQUEST_MAGIC, 4) != 0) return false;
  uint32_t wire = 0;
  std::memcpy(&wire, bytes + 4, sizeof wire);
  return served_group == 0 || ntohl(wire) == served_group;
}

std::unique_ptr<RegistrationService> RegistrationService::start(int udp_port, uint32_t group_id,
                                                                KettramAddressCallback callback) {
  UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!socket || !wake) return nullptr;
  // No SO_REUSEADDR: a port another program holds must fail the start, so
  // the caller can tell its user.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(udp_port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return nullptr;
  return std::unique_ptr<RegistrationService>(
      new RegistrationService(std::move(socket), std::move(wake), group_id, callback));
}

RegistrationService::RegistrationService(UniqueFd socket, UniqueFd wake, uint32_t group_id,
                                         KettramAddressCallback callback)
    : socket_(std::move(socket)), wake_(std::move(wake)), group_id_(group_id), callback_(callback) {
  thread_ = std::thread([this] { run(); });
}

RegistrationService::~RegistrationService() {
  const uint64_t one = 1;
  // An eventfd write of 1 cannot block or fail short while the count is low.
  [[maybe_unused]] ssize_t written = ::write(wake_.get(), &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

void RegistrationService::run() {
  for (;;) {
    std::array<pollfd, 2> waits{{{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
    if (::poll(waits.data(), waits.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waits[1].revents != 0) return;
    if (waits[0].revents & POLLIN) answer_one();
  }
}

void RegistrationService::answer_one() {
  // One byte more than a request, and MSG_TRUNC for the datagram's true
  // length: a longer datagram is not a request either.
  std::array<unsigned char, KETTRAM_REQUEST_SIZE + 1> bytes{};
  sockaddr_in peer{};
  socklen_t peer_length = sizeof peer;
  const ssize_t length = ::recvfrom(socket_.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_TRUNC,
                                    reinterpret_cast<sockaddr*>(&peer), &peer_length);
  if (length < 0) return;
  if (peer_length != sizeof peer || peer.sin_family != AF_INET || peer.sin_port == 0) return;
  if (!request_is_served(bytes.data(), static_cast<std::size_t>(length), group_id_)) return;

  std::array<unsigned char, KETTRAM_RECORD_SIZE> record{};
  uint32_t local_address = 0;
  if (callback_(record.data(), peer.sin_addr.s_addr, &local_address) != 0) return;
  ::sendto(socket_.get(), record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
           reinterpret_cast<sockaddr*>(&peer), peer_length);
}

}  // namespace zep::kettram
