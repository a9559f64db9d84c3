// Result codes of Sorvin.so, the LPD service (RFC 1179) that receives faxes
// and scans pushed by devices. One service per process: a second SorvinStart
// while one runs answers kAlreadyRunning.
#pragma once

#include <cstdint>

namespace zep::sorvin {

inline constexpr int32_t kOk = 0;
inline constexpr int32_t kAlreadyRunning = -1;  // a service already runs in this process
inline constexpr int32_t kListenFailed = -2;    // the TCP port cannot be taken
inline constexpr int32_t kBadArgument = -3;     // no callback, a port out of range, a folder that is not an absolute folder
inline constexpr int32_t kNotRunning = -4;      // SorvinEnd or SorvinPathChange without a running service
inline constexpr int32_t kInCallback = -5;      // SorvinEnd called from the service's own callback

// Received data lives under this prefix in the receive folder until its job is
// complete; a start removes what a dead process left there.
inline constexpr const char* kPartialPrefix = ".sorvin-";

}  // namespace zep::sorvin
