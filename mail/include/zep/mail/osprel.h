// Osprel.so, the mail-polling library: its call records, callback type,
// exports and result codes.
//
// Callers: the network fax-control library (OsprelPolling, through its
// polling wrapper and lock) and the device manager (OsprelCheckAccount, for
// an account test). Both bind the exports by name at run time.
//
// The records hold pointers and pass only within one process, so they keep
// the natural 64-bit layout: every text pointer is 8 bytes, OsprelParam is
// 32 bytes (port at 8), OsprelMessage has its header pairs of 16 bytes from
// offset 48 (header_count at 40), and the callback's context is
// pointer-sized (the callers pass a pointer in it). OsprelAttachList holds no
// pointer and keeps its layout: count, then 260-byte path fields from 4.
// Texts are UTF-8, zero-terminated.
#pragma once

#include <cstddef>
#include <cstdint>

#define ZEP_MAIL_EXPORT __attribute__((visibility("default")))

extern "C" {

// Filled by the caller, read only. A null text or a port of 0 leaves the
// mail component's own setting.
struct OsprelParam {
  const char* server;
  int32_t port;
  const char* user;
  const char* pass;
};

struct OsprelHeader {
  char* name;
  char* value;
};

// One message, valid only during the callback; Osprel owns it and every text
// it points to. header holds header_count entries (at most 64).
struct OsprelMessage {
  char* from_name;
  char* from_address;
  char* subject;
  char* body;
  char* message_id;  // the server's identifier of the message
  int32_t header_count;
  OsprelHeader header[];
};

inline constexpr int32_t kOsprelPathSize = 260;
inline constexpr int32_t kOsprelMaxHeaders = 64;

// The message's attachments as saved; the files belong to the callback from
// the moment it is called (Osprel never deletes them).
struct OsprelAttachList {
  int32_t count;
  char path[][kOsprelPathSize];
};

// Returns 1 to keep the message on the server; any other value deletes it.
typedef int32_t (*OsprelCallback)(OsprelMessage* message, OsprelAttachList* attachments,
                                  intptr_t context);

// Reads every message of the mailbox, hands each to the callback with its
// attachments saved in save_folder, and deletes those the callback does not
// keep. Results: kOsprelDeleted, kOsprelNothingDeleted or an error below.
ZEP_MAIL_EXPORT int32_t OsprelPolling(const OsprelParam* param, const char* save_folder,
                                      OsprelCallback callback, intptr_t context);
// Logs in to the mailbox and out again: 0, or an error below.
ZEP_MAIL_EXPORT int32_t OsprelCheckAccount(const OsprelParam* param);

}  // extern "C"

static_assert(sizeof(OsprelParam) == 32 && offsetof(OsprelParam, port) == 8 &&
              offsetof(OsprelParam, pass) == 24);
static_assert(offsetof(OsprelMessage, message_id) == 32 &&
              offsetof(OsprelMessage, header_count) == 40 && offsetof(OsprelMessage, header) == 48 &&
              sizeof(OsprelHeader) == 16);
static_assert(offsetof(OsprelAttachList, path) == 4);

namespace zep::osprel {

inline constexpr int32_t kOsprelDeleted = 0;         // at least one message deleted
inline constexpr int32_t kOsprelNothingDeleted = 1;  // none deleted (also: mailbox empty)
inline constexpr int32_t kOsprelAccountOk = 0;
inline constexpr int32_t kOsprelConnectFailed = -20;   // server not reached
inline constexpr int32_t kOsprelMailboxBusy = -21;     // mailbox locked or session broken: retry
inline constexpr int32_t kOsprelTimedOut = -22;        // polling only
inline constexpr int32_t kOsprelTlsFailed = -23;       // polling only
inline constexpr int32_t kOsprelLoginDenied = -24;     // wrong user or password
inline constexpr int32_t kOsprelFailed = -99;          // anything else

// Bytes allocated for a message record with `headers` header entries and for
// an attachment list with `attachments` entries (one spare path field).
constexpr std::size_t message_record_size(std::size_t headers) {
  return offsetof(OsprelMessage, header) + sizeof(OsprelHeader) * headers;
}
constexpr std::size_t attach_list_size(std::size_t attachments) {
  return offsetof(OsprelAttachList, path) + kOsprelPathSize * (attachments + 1);
}

}  // namespace zep::osprel
