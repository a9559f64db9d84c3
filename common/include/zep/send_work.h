// The send work record: the 428-byte block that the device-control library
// owns and names by handle in the system table's SendWork field. The
// scheduler's job read fills it with the next job of the directly connected
// device; the library's send entry (Tollan_ProcCtrl) reads it.
//
// Byte-exact: the device-control side reads the same bytes. Param holds bytes
// 0 to 417 of the job's 436-byte send-job parameter record, so the record's
// own offsets apply inside it (ErrCode at 7, ComName at 200, CSNumber at 248).
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct SendWorkRecord {
  uint8_t Reserved0[4];
  uint16_t WorkMode;   // 0 plain, 1 or 2 for a JobId "3" job, 3 a fax job with a number
  int32_t RecId;       // the job's RecId; kRecIdReturnInterrupted asks for interrupted jobs back
  char Param[418];     // bytes 0 to 417 of the send-job parameter record
};
#pragma pack(pop)

static_assert(sizeof(SendWorkRecord) == 428);
static_assert(offsetof(SendWorkRecord, WorkMode) == 4);
static_assert(offsetof(SendWorkRecord, RecId) == 6);
static_assert(offsetof(SendWorkRecord, Param) == 10);

namespace zep::send_work {

inline constexpr int32_t kRecIdReturnInterrupted = -1;
inline constexpr uint16_t kWorkModePlain = 0;
inline constexpr uint16_t kWorkModeOptionOff = 1;  // a JobId "3" job, its option off
inline constexpr uint16_t kWorkModeOptionOn = 2;   // and on
inline constexpr uint16_t kWorkModeFax = 3;
// Offsets of the parameter record's fields that readers of the block use,
// counted from the start of the block.
inline constexpr std::size_t kErrCodeAt = 17;
inline constexpr std::size_t kComNameAt = 210;
inline constexpr std::size_t kCSNumberAt = 258;

}  // namespace zep::send_work
