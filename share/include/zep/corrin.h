// The exports of Corrin.so, the sharing library, and what its host (the
// scheduler) implements for it: the share notice record and the two callbacks.
//
// Corrin keeps the job record store and dev.ini in step with the fax core. It
// runs inside the scheduler's process; the host starts it with one of the
// start exports after the fax core's device engine is up, and ends it with
// CorrinEnd. Every export answers 0 or kCorrinFailed; when the fax core could
// not be bound at load, every export answers kCorrinFailed.
//
// ShareNoticeRecord is byte-exact (it holds no handle or pointer): the host
// may keep or pass on a copy as it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zep/smarel_journal.h"

#define CORRIN_API extern "C" __attribute__((visibility("default")))

namespace zep::corrin {

inline constexpr int32_t kCorrinOk = 0;
inline constexpr int32_t kCorrinFailed = -1;

// ShareNoticeRecord::Type.
inline constexpr int32_t kNoticeSendResult = 0;
inline constexpr int32_t kNoticeReceivedFax = 1;
inline constexpr int32_t kNoticeDeviceDisconnection = 2;
inline constexpr int32_t kNoticeServerDisconnection = 3;  // built by the scheduler itself
inline constexpr int32_t kNoticePopServer = 4;
inline constexpr int32_t kNoticeError = 5;

// ShareNoticeRecord::Status of a kNoticeError notice.
inline constexpr int32_t kErrorSendResultNotStored = 12;
inline constexpr int32_t kErrorReceivedFaxNotStored = 13;

inline constexpr int kNoticeEntries = 256;

}  // namespace zep::corrin

#pragma pack(push, 1)
// One notice to the host. Bytes not named for a Type are zero; only element 0
// of Connect and SectionId is used, except by a device-disconnection notice,
// which lists one entry per disconnected device. Valid only during the
// callback: the host copies what it keeps.
struct ShareNoticeRecord {
  int32_t Type;                                    // zep::corrin::kNotice...
  int32_t Connect[zep::corrin::kNoticeEntries];    // 1 = entry present
  int32_t SectionId[zep::corrin::kNoticeEntries];  // NN of dev.ini [DeviceNN], 0 for none
  int32_t Status;
  char ComName[32];     // send result: the PC that entered the job (16 bytes used)
  char PopServer[128];  // POP-server state: dev.ini "IFaxReceivePOPServer"
};
#pragma pack(pop)

static_assert(sizeof(ShareNoticeRecord) == 2216);
static_assert(offsetof(ShareNoticeRecord, Type) == 0);
static_assert(offsetof(ShareNoticeRecord, Connect) == 4);
static_assert(offsetof(ShareNoticeRecord, SectionId) == 1028);
static_assert(offsetof(ShareNoticeRecord, Status) == 2052);
static_assert(offsetof(ShareNoticeRecord, ComName) == 2056);
static_assert(offsetof(ShareNoticeRecord, PopServer) == 2088);

// The host's notice handler: called on one of Corrin's worker threads, never
// from two threads at once; its result is ignored.
typedef int32_t (*CorrinNotifyCallback)(const ShareNoticeRecord* notice);

// The host's document registration, handed unchanged to the job store's
// journal saving (FaxLog_Save); Corrin never calls it itself.
typedef ZepDocumentRegistration DocumentRegisterCallback;

// CorrinCreate(sync_time, sync_time, no callbacks).
CORRIN_API int32_t CorrinStart(int32_t sync_time);
// CorrinCreate(sync_time, pbget_time, notify, no document callback).
CORRIN_API int32_t CorrinStartEx(int32_t sync_time, int32_t pbget_time, CorrinNotifyCallback notify);
// CorrinCreate(sync_time, pbget_time, notify, docreg).
CORRIN_API int32_t CorrinStart35(int32_t sync_time, int32_t pbget_time, CorrinNotifyCallback notify,
                                 DocumentRegisterCallback docreg);
// Stops both threads after a last pass; 0 also when nothing was started.
CORRIN_API int32_t CorrinEnd();
// Removes the send entries of one PC from the fax core and the job store.
CORRIN_API int32_t CorrinSendLogDelete(const char* computer_name);
