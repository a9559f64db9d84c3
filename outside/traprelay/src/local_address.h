// Whether an IPv4 address belongs to this machine (network namespace): the
// trap relay takes registrations only from local programs and forwards a
// trap from its device's address when that address is one of ours.
#pragma once

#include <netinet/in.h>

namespace traprelay {

// True when a socket can be bound to the address.
bool is_local_address(in_addr address);

}  // namespace traprelay
