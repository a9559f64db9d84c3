// The fax core's debug log Quorrel.log: one record per call, with the flags
// (category bits 8 to 31, record kind in the low byte), a text, the caller's
// result value and the data the record kind renders.
//
// Owns nothing between records: every record takes the writer lock (shared by
// every process whatever its object prefix), appends to the file in one write,
// closes it, and rolls the file over to its old generation when it has grown
// past "Debug Log Size". The settings come from the shared block.
//
// Callers: every part of Quorrel.so that traces (through debug_log), and the
// tests and helpers (through write_record with explicit settings).
#pragma once

#include <cstdint>
#include <string>

namespace zep::quorrel {

// Categories and kinds the library writes under.
inline constexpr int32_t kLogLoad = 0x100;          // load and unload of the library
inline constexpr int32_t kLogTrace = 0x400;         // call tracing, start-up settings
inline constexpr int32_t kLogArguments = 0x40000;   // argument detail lines
inline constexpr int32_t kLogLibrary = 0x80000;     // library start and end
// After the record, stamped copies of the logs and the database in the
// database folder, when the mask has kMaskSnapshot.
inline constexpr int32_t kLogSnapshot = static_cast<int32_t>(0x80000000u);
inline constexpr int32_t kKindText = 0;
inline constexpr int32_t kKindBytes = 1;
inline constexpr int32_t kKindInt = 2;
inline constexpr int32_t kKindHex = 3;
inline constexpr int32_t kKindFloat = 4;
inline constexpr int32_t kKindDouble = 5;
inline constexpr int32_t kKindShort = 6;
inline constexpr int32_t kKindUShort = 7;
inline constexpr int32_t kKindSystemTime = 8;
inline constexpr int32_t kKindOleDate = 9;
inline constexpr int32_t kKindFolder = 90;
inline constexpr int32_t kKindRepeat = 99;
// Record dumps of the library's records (record_dump.h).
inline constexpr int32_t kKindQuery = 100;         // QUORREL_QUERY
inline constexpr int32_t kKindAccountList = 101;   // QUORREL_ACNTLIST
inline constexpr int32_t kKindAccountParam = 102;  // QUORREL_ACNTPARAM
inline constexpr int32_t kKindAccountInfo = 103;   // QUORREL_ACNTINFO
inline constexpr int32_t kKindDeviceList = 111;    // QUORREL_DEVLIST
inline constexpr int32_t kKindAddressBook = 121;   // QUORREL_ADDRBOOK
inline constexpr int32_t kKindLogInfo = 131;       // QUORREL_LOGINFO
inline constexpr int32_t kKindShareInfo = 191;     // QUORREL_SHAREINFO
// Debug mask bits.
inline constexpr int32_t kMaskCallTrace = 0x4;
inline constexpr int32_t kMaskRecordFields = 0x400;
// The device engine's detail lines (the arguments and the start and end of
// its imports, clearings and the external address program).
inline constexpr int32_t kMaskEngineDetail = 0x8;
inline constexpr int32_t kMaskSnapshot = 0x800000;

inline constexpr int32_t kLogWritten = 0;
inline constexpr int32_t kLogBusy = -6;
// The writer lock's name: it carries no object prefix.
inline constexpr const char* kLogLockName = "TULK QUORREL LOG Semaphore";

// What one record needs from the shared block.
struct LogSettings {
  int32_t mask = 0;
  std::string file;      // empty: Quorrel.log in the current folder
  std::string old_file;  // the old generation
  int64_t max_size = 2000000;
  uint32_t lock_wait_ms = 1000;
  std::string db_folder;  // DBPath, for the snapshot
  std::string db_file;    // the database file, for the snapshot
};

// The local time of a record.
struct LogTime {
  int year, month, day, hour, minute, second, millisecond;
  int weekday;  // 0 = Sunday
};

// True when a record of these flags is written under `mask`.
bool log_wanted(int32_t mask, int32_t flags);

// The bytes of one record (header, text and the rendering of its kind);
// empty for a kind that writes nothing. `mask` is the Debug mask: its
// kMaskRecordFields bit adds the fields to a record dump.
std::string render_record(const LogTime& time, int32_t pid, int32_t tid, int32_t flags,
                          const char* text, int32_t result, const void* data, uint32_t count,
                          int32_t mask);

// An OLE date (days since 1899-12-30, the fraction the time of day) as
// "%04d/%02d/%02d %02d:%02d:%02d", without any time-zone conversion.
std::string ole_date_text(double date);

// Writes one record with explicit settings: kLogWritten (also when the record
// is not wanted or the file cannot be opened), kLogBusy when the writer lock
// was not had within lock_wait_ms.
int32_t write_record(const LogSettings& settings, int32_t flags, const char* text, int32_t result,
                     const void* data, uint32_t count);

// Writes one record with the settings of the shared block; nothing (and
// kLogWritten) while no block is mapped.
int32_t debug_log(int32_t flags, const char* text, int32_t result, const void* data,
                  uint32_t count);

}  // namespace zep::quorrel
