// The reachability test behind ZepPingSender: ICMP echo to an IPv4 address.
#pragma once

#include <cstdint>
#include <string_view>

namespace zep::pardell {

// Sends up to `count` echo requests to `address` (dotted IPv4 or a host name),
// each waited for up to `timeout_ms`, and answers kOk at the first reply from
// that address, else a failure code of zep/pardell.h. Uses a datagram ICMP
// socket where the system allows one, else a raw socket (root).
int32_t ping_address(std::string_view address, int32_t timeout_ms, int32_t count);

}  // namespace zep::pardell
