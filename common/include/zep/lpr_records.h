// The records of an LPR print job as the LPR client Pardell.so takes them and
// the LPD service Sorvin.so hands them out, and the entry points of the two
// libraries. One definition for every side: Pardell and Sorvin themselves, the
// network fax-control library (which sends jobs through Pardell and receives
// faxes through Sorvin) and the scan side (which receives scans through Sorvin).
//
// Layouts (packed, little-endian, sizes and offsets asserted below):
//   LprJobRecord      792 bytes: what to send, to which device, how many
//                     control slots and tag records follow;
//   LprControlSlot    257 bytes: one control-file line, its command character
//                     and its text;
//   LprTagRecord      258 bytes: one record of a job's tagged header (tag,
//                     value length, value); on the wire the records go back to
//                     back as tag, length, value bytes, as the first data file;
//   LprReceiveRecord  792 bytes: one file the LPD service received.
// Texts are zero-ended inside their field. A tag record's value holds `length`
// bytes and, from the service, a zero after them.
//
// The entry points use the C calling convention; the callback given to
// SorvinStart runs on the service's own threads, one call at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// The job handed to PardellTransfer.
struct LprJobRecord {
  int32_t kind;            // 0: kLprJobKindSend; passed as it is
  int32_t tcp_port;        // 4: the device's LPD port; 0 or less means 515
  int32_t job_id;          // 8: the caller's job number; its last three digits name the job's files
  char port[512];          // 12: the device: host name or dotted IPv4, optionally "#" and a suffix
  char file[260];          // 524: full path of the image to send
  int32_t control_count;   // 784: control slots that follow (0 to kLprMaxControlSlots)
  int32_t tag_count;       // 788: tag records that follow
};

// One line of the control file: the command character and its text.
struct LprControlSlot {
  char command;            // 0: 'H', 'P', ...
  char text[256];          // 1: zero-ended; an empty 'H' is sent as this computer's name
};

// One record of a job's tagged header.
struct LprTagRecord {
  uint8_t tag;             // 0
  uint8_t length;          // 1: bytes of value used
  char value[256];         // 2
};

// One received file, as the LPD service hands it to its callback.
struct LprReceiveRecord {
  int32_t kind;            // 0: kLprReceiveKindFile
  int32_t code;            // 4: the file's place among the job's image files, from 1
  int32_t job_id;          // 8: the job number the sender gave its files
  char peer[256];          // 12: the sender's address, dotted IPv4
  char document[256];      // 268: the job's document name: control line 'J', else the first 'N'
  char file[264];          // 524: full path of the stored file
  int32_t tag_count;       // 788: tag records given with it
};

#pragma pack(pop)

static_assert(sizeof(LprJobRecord) == 792);
static_assert(offsetof(LprJobRecord, tcp_port) == 4);
static_assert(offsetof(LprJobRecord, job_id) == 8);
static_assert(offsetof(LprJobRecord, port) == 12);
static_assert(offsetof(LprJobRecord, file) == 524);
static_assert(offsetof(LprJobRecord, control_count) == 784);
static_assert(offsetof(LprJobRecord, tag_count) == 788);
static_assert(sizeof(LprControlSlot) == 257);
static_assert(sizeof(LprTagRecord) == 258);
static_assert(offsetof(LprTagRecord, value) == 2);
static_assert(sizeof(LprReceiveRecord) == 792);
static_assert(offsetof(LprReceiveRecord, code) == 4);
static_assert(offsetof(LprReceiveRecord, job_id) == 8);
static_assert(offsetof(LprReceiveRecord, peer) == 12);
static_assert(offsetof(LprReceiveRecord, document) == 268);
static_assert(offsetof(LprReceiveRecord, file) == 524);
static_assert(offsetof(LprReceiveRecord, tag_count) == 788);

inline constexpr int32_t kLprJobKindSend = 2;
inline constexpr int32_t kLprReceiveKindFile = 1;
inline constexpr int32_t kLprMaxControlSlots = 3;
inline constexpr int32_t kLprDefaultPort = 515;
// The tag whose value is a destination fax number (in a job to a device) or the
// sender's number (in a job from one).
inline constexpr uint8_t kLprTagFaxNumber = 0x31;

extern "C" {
// Pardell.so
using PardellTransferFn = int32_t (*)(const LprJobRecord* job, const LprControlSlot* controls,
                                      const LprTagRecord* tags);
using ZepPingSenderFn = int32_t (*)(const char* address, int32_t timeout_ms, int32_t count);

// Sorvin.so. The callback's second argument is not used (always null).
using LprReceiveCallback = int32_t (*)(const LprReceiveRecord* record, void* unused,
                                       const LprTagRecord* tags);
using SorvinStartFn = int32_t (*)(int32_t tcp_port, const char* folder, LprReceiveCallback callback);
using SorvinEndFn = int32_t (*)();
using SorvinPathChangeFn = int32_t (*)(const char* folder);
}

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zep::lpr {

// The tagged header as it travels: each record's tag, length and value bytes,
// back to back.
std::string encode_tag_header(std::span<const LprTagRecord> records);

// The records of a received tagged header, each value zero-ended. A record
// whose value runs past the end of the bytes ends the list: the whole records
// before it are kept, and `complete` (when given) is set false.
std::vector<LprTagRecord> decode_tag_header(std::string_view bytes, bool* complete = nullptr);

}  // namespace zep::lpr
