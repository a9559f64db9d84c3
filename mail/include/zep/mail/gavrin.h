// Gavrin.so, the mail-sending library: its call records, exports and result
// codes.
//
// Caller: the network fax-control library (GavrinTransfer and
// GavrinConnectTest through its wrappers), which binds the exports by name at
// run time. GavrinTransferEx has no caller in the suite.
//
// GavrinServer and GavrinMail hold pointers and pass only within one process,
// so they keep the natural 64-bit layout: GavrinServer is 16 bytes (port at
// 8); GavrinMail's six text pointers take 48 bytes, header_count is at 48,
// attach_count at 52 and the 260-byte attachment paths start at 56.
// GavrinHeader (706 bytes) and GavrinOption (8 bytes) hold no pointer and
// keep their layout. Texts are UTF-8, zero-terminated.
#pragma once

#include <cstddef>
#include <cstdint>

#define ZEP_MAIL_EXPORT __attribute__((visibility("default")))

extern "C" {

struct GavrinServer {
  const char* server;  // name or dotted IPv4 address; null: the component's own
  int32_t port;        // 0: the component's own (the connection test uses it as is)
};

inline constexpr int32_t kGavrinPathSize = 260;

struct GavrinMail {
  const char* to;       // recipient list ("a@b, c@d")
  const char* extra1;   // copy recipients (Cc); the suite's callers leave it null
  const char* extra2;   // blind copy recipients (Bcc); left null as well
  const char* from;
  const char* subject;
  const char* text;
  int32_t header_count;  // GavrinHeader records in the third argument
  int32_t attach_count;  // path fields that follow; an empty one is skipped
  char attach[][kGavrinPathSize];
};

#pragma pack(push, 1)
struct GavrinHeader {
  char name[65];
  char value[641];
};
struct GavrinOption {
  int32_t size;   // at least 8 for the record to count
  int32_t value;  // low 16 bits: the message priority (1 highest .. 5 lowest)
};
#pragma pack(pop)

// Sends one mail: 0, or an error below.
ZEP_MAIL_EXPORT int32_t GavrinTransfer(const GavrinServer* server, const GavrinMail* mail,
                                       const GavrinHeader* headers);
ZEP_MAIL_EXPORT int32_t GavrinTransferEx(const GavrinServer* server, const GavrinMail* mail,
                                         const GavrinHeader* headers, const GavrinOption* option);
// Connects, reads the greeting line into reply and says goodbye. timeout_ms
// (the caller's; there is no default) bounds the whole wait for the line;
// once the line is in, the call ends at most 10 s later, however the server
// paces its bytes. (GavrinTransfer gives each server answer 300 s; the POP3
// side of Osprel 60 s per command.)
ZEP_MAIL_EXPORT int32_t GavrinConnectTest(const GavrinServer* server, int32_t timeout_ms,
                                          char* reply, int32_t reply_size);

}  // extern "C"

static_assert(sizeof(GavrinServer) == 16 && offsetof(GavrinServer, port) == 8);
static_assert(offsetof(GavrinMail, header_count) == 48 && offsetof(GavrinMail, attach_count) == 52 &&
              offsetof(GavrinMail, attach) == 56);
static_assert(sizeof(GavrinHeader) == 706 && offsetof(GavrinHeader, value) == 65);
static_assert(sizeof(GavrinOption) == 8);

namespace zep::gavrin {

// GavrinTransfer / GavrinTransferEx
inline constexpr int32_t kGavrinSent = 0;
inline constexpr int32_t kGavrinRetryLater = -12;       // the server answered 4xx
inline constexpr int32_t kGavrinConnectFailed = -20;    // server not reached
inline constexpr int32_t kGavrinConnectionLost = -21;   // closed before taking the mail: retry
inline constexpr int32_t kGavrinTimedOut = -22;         // server stopped answering
inline constexpr int32_t kGavrinTlsFailed = -23;
inline constexpr int32_t kGavrinAuthRequired = -24;
inline constexpr int32_t kGavrinAttachmentFailed = -25; // attachment unreadable, compose failed
inline constexpr int32_t kGavrinFieldRefused = -26;     // line break in a field, no sender...
inline constexpr int32_t kGavrinFailed = -99;

// GavrinConnectTest
inline constexpr int32_t kConnectLineReceived = 0;
inline constexpr int32_t kConnectSocketsUnavailable = -1;
inline constexpr int32_t kConnectNoAddress = -3;      // name not resolved, or no socket
inline constexpr int32_t kConnectRefused = -4;
inline constexpr int32_t kConnectReceiveFailed = -7;
inline constexpr int32_t kConnectNoLine = -99;        // no complete line before the time-out

constexpr std::size_t mail_record_size(std::size_t attachments) {
  return offsetof(GavrinMail, attach) + kGavrinPathSize * attachments;
}

}  // namespace zep::gavrin
