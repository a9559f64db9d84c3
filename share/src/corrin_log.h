// Corrin.Log: the sharing library's own ring log, in the line layout of the
// shared ring log (130-byte records, text up to 100 bytes, no thread id),
// wrapping at the size limit. Every logged routine of the library writes its
// start and end lines here; a line that cannot be written is lost.
//
// Owns the log settings (path, dump limit, size limit): set once at load by
// init_defaults() and changeable by init(); read by every writer thread, so
// they are kept under a mutex. The file itself is shared through the ring
// log's file lock (7 open attempts 1 ms apart, then the line is dropped).
//
// Logging is off while the dump limit or the size limit is 0.
#pragma once

#include <cstdint>
#include <string>

namespace zep::corrin {

inline constexpr const char* kLogFileName = "Corrin.Log";
inline constexpr int64_t kDefaultDumpLimit = 256;
inline constexpr int64_t kDefaultSizeLimit = 1048576;

// InitCorrinLog: a non-empty path takes the three as given; an empty one
// takes default_log_path() with the default limits.
void init_log(const std::string& path, int64_t dump_limit, int64_t size_limit);
// The library's defaults, at load.
void init_default_log();
// "Debug Log Path" of zep_subkey (BravCtrl.cfg beside Corrin.so) + Corrin.Log;
// the temporary folder stands in when that folder cannot be read, so the log
// never lands in the file system's root.
std::string default_log_path();
// The path in use (tests).
std::string log_path();

// WriteCorrinLog: a text line (dump_length 0; text up to its first control
// character, at most 100 bytes) or a hex dump of min(dump_length, dump limit)
// bytes at `data`.
void write_log(int32_t code, const void* data, int32_t dump_length = 0);
// A printf-formatted text line.
void log_line(int32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zep::corrin
