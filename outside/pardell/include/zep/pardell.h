// Result codes of Pardell.so, the LPR client: PardellTransfer sends one job to
// a device's LPD service (RFC 1179), ZepPingSender tests that an address
// answers an ICMP echo. 0 is success for both; every other value is a failure
// that callers only log.
#pragma once

#include <cstdint>

namespace zep::pardell {

inline constexpr int32_t kOk = 0;
inline constexpr int32_t kBadArgument = -1;     // a null record, a count out of range, an empty address
inline constexpr int32_t kBadControlText = -2;  // a control character in a control line's text or command
inline constexpr int32_t kFileError = -3;       // the image cannot be read
inline constexpr int32_t kHostUnknown = -4;     // the device's name does not resolve to an IPv4 address
inline constexpr int32_t kConnectFailed = -5;   // no connection within the connect time-out
inline constexpr int32_t kRefused = -6;         // the service answered a command with a refusal
inline constexpr int32_t kIoError = -7;         // the connection failed or stalled during the job
inline constexpr int32_t kNoSocket = -8;        // no ICMP socket can be made (neither datagram nor raw)
inline constexpr int32_t kNoAnswer = -9;        // no echo reply within the tries

// The queue every job goes to.
inline constexpr const char* kQueueName = "lp";

}  // namespace zep::pardell
