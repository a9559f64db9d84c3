// The device command service's meeting places: the four named shared buffers,
// the pipe record, the request messages and the busy reply. The service
// (cmmdsvc/) and its clients (zep::tamsel::Client) both compile this header,
// so both sides agree on every byte.
//
// Buffers are named prefix + suffix, the prefix being the table's
// MemoryMapPrefix. All words are 32-bit little-endian and shared without a
// lock: the handshake orders them (the service sets the length words to -1
// before it writes the serving id; a client touches the send buffer only
// while the serving id is its own; the service writes the result before the
// reply length; the client clears the serving id last).
//
// Who writes what:
//   count buffer   open count: clients raise it, the service lowers it at a
//                  close; power-save flag: the service.
//   send buffer    length and bytes: the client in hand (-1 by the service).
//   reply buffer   result, length, bytes: the service.
//   demand buffer  serving id: the service sets, the client clears;
//                  command-busy, wake and class owners: the service;
//                  power-save flag: clients set, the service clears.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zep::tamsel {

// Buffer name suffixes (the prefix goes before them).
inline constexpr const char* kCountBufferSuffix = "_ZEP_SHARED_MEMORY_STATUS_BUFFER_";
inline constexpr const char* kSendBufferSuffix = "_ZEP_SHARED_MEMORY_SEND_BUFFER_";
inline constexpr const char* kReplyBufferSuffix = "_ZEP_SHARED_MEMORY_RECV_BUFFER_";
inline constexpr const char* kDemandBufferSuffix = "_ZEP_SHARED_MEMORY_DEMAND_BUFFER_";

#pragma pack(push, 1)
// The count buffer: created or opened each time it is needed; a client holds
// it from its open to its close, so the count outlives single requests.
struct CountBuffer {
  int32_t reserved;        // 0
  int32_t open_count;      // clients holding the port; -1 after an end-session recovery
  int32_t power_save;      // 1 while the USB port is being reopened after power save
};

// The send buffer's head; the request bytes follow.
struct SendBufferHead {
  int32_t length;          // -1 not ready; else request bytes (a read: bytes wanted)
};

// The reply buffer's head; the reply bytes follow.
struct ReplyBufferHead {
  int32_t length;          // -1 not ready; else reply bytes
  int32_t result;
};

inline constexpr int32_t kMatrixClasses = 13;

// The demand buffer, 32 words.
struct DemandBuffer {
  int32_t serving_id;      // 0: the wParam of the request in hand
  int32_t command_busy;    // 1: a command is at the device while some class is held
  int32_t power_save;      // 2: set by clients when the device went into power save
  int32_t waking;          // 3: from the first command 1 after power save until a success
  int32_t reserved4[12];   // 4-15
  int32_t class_owner[kMatrixClasses];  // 16-28: owner id of each busy-matrix class, 0 = free
  int32_t reserved29[3];   // 29-31
};

// One pipe record; a shorter write is read with the missing bytes 0.
struct PipeRecord {
  uint32_t message;        // 0: stop the pipe thread
  uint32_t wparam;
  uint32_t lparam;
};
#pragma pack(pop)

static_assert(sizeof(CountBuffer) == 12);
static_assert(offsetof(CountBuffer, open_count) == 4);
static_assert(offsetof(CountBuffer, power_save) == 8);
static_assert(sizeof(SendBufferHead) == 4);
static_assert(sizeof(ReplyBufferHead) == 8);
static_assert(offsetof(ReplyBufferHead, result) == 4);
static_assert(sizeof(DemandBuffer) == 128);
static_assert(offsetof(DemandBuffer, command_busy) == 4);
static_assert(offsetof(DemandBuffer, power_save) == 8);
static_assert(offsetof(DemandBuffer, waking) == 12);
static_assert(offsetof(DemandBuffer, class_owner) == 64);
static_assert(sizeof(PipeRecord) == 12);
static_assert(offsetof(PipeRecord, wparam) == 4);
static_assert(offsetof(PipeRecord, lparam) == 8);

inline constexpr std::size_t kCountBufferSize = sizeof(CountBuffer);
inline constexpr std::size_t kDemandBufferSize = sizeof(DemandBuffer);
inline constexpr std::size_t kSendDataOffset = sizeof(SendBufferHead);
inline constexpr std::size_t kReplyDataOffset = sizeof(ReplyBufferHead);

// The request messages, posted to the service's main thread with wParam =
// requester id (the thread id) and lParam = owner id (the process id).
inline constexpr uint32_t kPortOpen = 0x0400 + 1;     // UM_PORT_OPEN
inline constexpr uint32_t kCommandSend = 0x0400 + 2;  // UM_CMMD_SEND
inline constexpr uint32_t kPortClose = 0x0400 + 3;    // UM_PORT_CLOSE
inline constexpr uint32_t kCommandRead = 0x0400 + 4;  // UM_CMMD_READ
inline constexpr uint32_t kCommandWrite = 0x0400 + 5; // UM_CMMD_WRITE
inline constexpr uint32_t kCancel = 0x0400 + 6;       // UM_CANCEL
inline constexpr uint32_t kQuit = 0x0400 + 7;         // UM_QUIT

// The service's hidden window (its owner is the thread to post to), its
// program, and the pipe's socket in the namespace folder.
inline constexpr const char* kWindowClass = "cTamselDummyWindow";
inline constexpr const char* kProgramName = "Tamsel";
inline constexpr const char* kPipeName = "zirovavad";

// Results in the reply buffer beside the port library's own.
inline constexpr int32_t kResultOk = 0;
inline constexpr int32_t kResultFailed = -1;
inline constexpr int32_t kResultUsbRetrying = 1024;  // the USB open failed; retried every second

// Bytes of a device command frame that the service reads.
inline constexpr std::size_t kFrameCommandAt = 4;     // 16-bit command code
inline constexpr std::size_t kFrameParameterAt = 6;   // 16-bit field of command 1
inline constexpr std::size_t kFrameSelectorAt = 12;   // 32-bit selector of command 38
inline constexpr std::size_t kFrameSubKindAt = 16;    // 16-bit sub-kind of command 38
// The selector of command 38 whose sub-kind picks the class.
inline constexpr uint32_t kSelectorStatusGroup = 0x80000000u;

// The 15-byte reply that stands for a refused command.
inline constexpr std::size_t kBusyReplySize = 15;
inline constexpr std::size_t kBusyReplyCauseAt = 12;
inline constexpr uint8_t kBusyCauseBase = 0x80;  // + 0 session rule, + class + 1 busy matrix

// Commands with rules of their own.
inline constexpr uint16_t kCommandSessionStart = 1;
inline constexpr uint16_t kCommandEndSession = 3;
inline constexpr uint16_t kCommandLocalCaps = 4;
inline constexpr uint16_t kCommandExtendedCaps = 37;
inline constexpr uint16_t kCommandOpenByClass = 38;
inline constexpr uint16_t kCommandCancel = 40;

}  // namespace zep::tamsel
