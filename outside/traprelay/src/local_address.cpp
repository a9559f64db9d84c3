// See local_address.h.
#include "local_address.h"

#include <sys/socket.h>

#include <cerrno>

#include "zep/unique_fd.h"

namespace traprelay {

// Tries to bind a throwaway UDP socket to the address with port 0, letting the kernel pick a free
// port, and reads the verdict from the result.
std::optional<bool> is_local_address(in_addr address) {
  zep::UniqueFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!probe.valid()) return std::nullopt;
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr = address;
  const bool bound = ::bind(probe.get(), reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
  // Saved before the socket is closed, since closing may change errno.
  const int error = errno;
  probe.reset();
  if (bound) return true;
  if (error == EADDRNOTAVAIL) return false;
  errno = error;
  return std::nullopt;
}

}  // namespace traprelay
