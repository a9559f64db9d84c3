// The ring log BravLog.log: the debug trace every C-side deliverable writes
// through WriteBravLog. The file is a sequence of fixed 130-byte records; record
// 0 (the header) holds the offset of the next data record as decimal text, data
// records start at 130 and wrap back to 130 when the next offset reaches the
// table's LogFileSize, so the file never grows past LogFileSize plus one record.
//
// Data record: "yy/mm/dd HH:MM:SS.mmm" (local time from one clock reading), the code
// as "%5d", then either up to 100 bytes of text or a hex dump of up to 16 bytes
// ("%02x " from byte 28, the bytes as characters from byte 76). Every unused
// byte is a space; every record ends with CR LF.
//
// The folder comes from "Debug Log Path" of the [initialization] "subkey"
// registry key (beside the module named in LogModuleName, or the program), read
// on every call: nothing is cached, so a changed setting applies at the next line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zep/system_table.h"

namespace zep::ring_log {

inline constexpr int32_t kOk = 0;                 // written, or logging is off
inline constexpr int32_t kOpenFailed = -61;       // file held by others 7 times, or not openable
inline constexpr int32_t kHeaderUnreadable = -63; // the header record cannot be read
inline constexpr int32_t kWriteFailed = -64;      // a record or the header cannot be written

inline constexpr int32_t kRecordSize = 130;
inline constexpr int32_t kTextLimit = 100;        // most bytes of text on one line
inline constexpr int32_t kDumpBytesPerRecord = 16;
inline constexpr const char* kFileName = "BravLog.log";

// The shape of a ring log file. BravLog.log is {130, 100, LogFileSize}; other
// logs of the same line layout (the job record store's Smarel.log) differ only
// in these.
struct Layout {
  std::size_t record_size;  // bytes per record, CR LF included
  std::size_t text_limit;   // most text bytes from body_at (the text must end before CR LF)
  int64_t wrap_size;        // the next offset returns to the first data record here
  // Logs that name the writing thread (Wyvel.Log) put "[%08x]" with its id at
  // thread_id_at and move the text and the dump behind it; 0 leaves it out.
  std::size_t thread_id_at = 0;
  std::size_t body_at = 28;        // first byte of the text, or of a dump's hex columns
  std::size_t dump_chars_at = 76;  // first byte of a dump's character column
};

// Writes one text line (the stamp, the code as "%5d", the text up to its first
// control byte and at most layout.text_limit bytes) into the ring log file at
// `path`, creating the file with a blank header when it is missing. The folder
// is used as it is (never created). Results as for WriteBravLog; a layout that
// does not fit the line layout gives kWriteFailed and writes nothing.
int32_t write_text_line(const std::string& path, const Layout& layout, int32_t code,
                        const char* text);

// Writes a hex dump of min(length, dump_limit) bytes at `data`, 16 bytes a
// record: the first record carries the stamp and the code, every record the
// thread id when the layout has one. A length of 0 or below writes the stamped
// record alone. Results as write_text_line.
int32_t write_dump(const std::string& path, const Layout& layout, int32_t code,
                   const void* data, int64_t length, int64_t dump_limit);

}  // namespace zep::ring_log

// Writes one line (dump_length 0: `text` is a text, or null for a line with
// date, time and code alone) or one hex dump (dump_length > 0 bytes at `text`,
// at most table->LogDataSize of them) to BravLog.log. A null table, or a zero
// LogFileSize or LogDataSize, switches logging off: nothing is written and the
// result is kOk. Results are the zep::ring_log codes; callers may ignore them,
// a failing log never stops a program.
int32_t WriteBravLog(const ZEP_SYSTEM_TABLE* table, int32_t code, const void* text,
                     int32_t dump_length);
