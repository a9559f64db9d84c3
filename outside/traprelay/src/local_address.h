// Whether an IPv4 address belongs to this machine (network namespace): the
// trap relay takes registrations only from local programs.
#pragma once

#include <netinet/in.h>

#include <optional>

namespace traprelay {

// True when a socket can be bound to the address, false when the address is
// not one of ours, nullopt (errno set) when the probe itself failed, as
// when no socket is to be had: no verdict either way.
std::optional<bool> is_local_address(in_addr address);

}  // namespace traprelay
