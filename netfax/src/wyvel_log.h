// Wyvel.Log, the network fax-control library's own ring log: the suite's ring
// log file of 130-byte records with the writing thread's id at bytes 28-37 and
// the text (at most 89 bytes) or the dump from byte 39.
//
// Owns the process-wide log settings (path, dump limit, size limit). Both
// limits are zero until init_log() runs, and nothing is written while either
// is zero. Every part of the library writes through log_line(), log_dump() and
// the Frame guard, which writes a function's start line and, whichever way
// the function is left, its end line with the result as the code.
#pragma once

#include <cstdint>
#include <string>

namespace zep::wyvel {

inline constexpr int32_t kLogDefaultDumpLimit = 1024;
inline constexpr int32_t kLogDefaultSizeLimit = 1048576;
inline constexpr const char* kLogFileName = "Wyvel.Log";

// A non-empty path sets the path and both limits; a null or empty one selects
// "Debug Log Path" of the zep_subkey chain with Wyvel.Log, 1024 and 1 MiB.
void init_log(const char* path, int32_t dump_limit, int32_t size_limit);
// The file the log writes (empty before init_log).
std::string log_path();

// length 0: one record with the text (null: stamp and code only); length > 0:
// a dump of that many bytes, cut at the dump limit. -1 when logging is off or
// the file does not open, 0 when written.
int32_t write_log(int32_t code, const char* text, int32_t length);

// printf-style line with a code.
void log_line(int32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Frames one logged function: "<open>name Start<args>" at construction,
// "<close>name End<args>" with the result at destruction.
class Frame {
 public:
  enum class Kind { kInternal, kExport, kWrapper };  // ">>> ", ">> ", "--> "
  Frame(Kind kind, std::string name, std::string start_args = {}, std::string end_args = {});
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  int32_t result(int32_t value) { result_ = value; return value; }

 private:
  Kind kind_;
  std::string name_;
  std::string end_args_;
  int32_t result_ = 0;
};

}  // namespace zep::wyvel
