// The trace log of a form program: one text line per call in a fixed-width
// ring file "<program>.log" of the Debug Log Path (Ravelle.log, Tollan.log).
//
// File layout, 226-byte records (24 bytes stamp, 200 bytes text, CR LF):
//   record 1       header: its stamp field holds the byte offset of the next
//                  record as eight decimal digits, the rest blank
//   records 2-5001 the ring; the offset wraps from 1,130,226 back to 226
// A stamp is "yyyy/mm/dd HH:MM:ss.mmm" and one blank. A text longer than 200
// bytes takes several records, cut every 200 bytes; CR and LF show as ".".
// An empty text writes no record but rewrites the header.
//
// The file is opened and closed on every call, under an exclusive flock, so
// that two processes writing the same file do not interleave records. A
// missing folder is made; a header that holds no number starts the ring
// again at record 2. A log that cannot be written drops the line: tracing
// never stops a program.
#pragma once

#include <string>
#include <string_view>

namespace zep::form {

inline constexpr int kTraceRecordSize = 226;
inline constexpr int kTraceStampSize = 24;
inline constexpr int kTraceTextSize = 200;
inline constexpr int kTraceRingRecords = 5000;

// Writes `text` into the ring file at `path` (the folder is made when
// missing); false when the file could not be written.
bool write_trace_file(const std::string& path, std::string_view text);

// The running program's trace log in the Debug Log Path.
void WriteTraceLog(std::string_view text);

// "True" or "False", as trace lines show Booleans.
inline const char* trace_bool(bool value) { return value ? "True" : "False"; }

}  // namespace zep::form
