// See local_address.h.
#include "local_address.h"

#include <sys/socket.h>
#include <unistd.h>

namespace traprelay {

bool is_local_address(in_addr address) {
  const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr = address;
  const bool local = ::bind(probe, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
  ::close(probe);
  return local;
}

}  // namespace traprelay
