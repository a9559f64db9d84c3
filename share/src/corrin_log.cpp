// Corrin.Log over the shared ring-log writer (see corrin_log.h).
#include "corrin_log.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "environment.h"
#include "zep/paths.h"
#include "zep/ring_log.h"
#include "zep/settings_chain.h"

namespace zep::corrin {

namespace {

struct LogSettings {
  std::string path;
  int64_t dump_limit = 0;  // 0 until the load sets the defaults: nothing is written
  int64_t size_limit = 0;
};

// Made on first use: the library's load sets them before any other object
// of the library exists.
struct HeldSettings {
  std::mutex mutex;
  LogSettings settings;
};
HeldSettings& held() {
  static HeldSettings instance;
  return instance;
}

// Returns a copy taken under the mutex, so a writer formats and writes its line without holding
// the lock, and an init_log() running meanwhile affects only later lines.
LogSettings current() {
  std::lock_guard<std::mutex> hold(held().mutex);
  return held().settings;
}

ring_log::Layout layout_of(const LogSettings& s) {
  return ring_log::Layout{ring_log::kRecordSize, ring_log::kTextLimit, s.size_limit};
}

}  // namespace

// cfg_subkey_value leaves the zeroed buffer alone when the value is missing, so an unset path
// arrives here as empty text and takes the temporary folder. The error_code form of is_directory
// answers false instead of throwing on an unreadable path.
std::string default_log_path() {
  char folder[settings::kPathBufferSize] = {};
  cfg_subkey_value(settings::kSchedulerSubkey, settings::kDebugLogPath, folder);
  std::string chosen(folder);
  std::error_code error;
  if (chosen.empty() || !std::filesystem::is_directory(chosen, error)) chosen = paths::temp_folder().string();
  return paths::join(chosen, kLogFileName);
}

void init_log(const std::string& path, int64_t dump_limit, int64_t size_limit) {
  LogSettings chosen{path, dump_limit, size_limit};
  // An empty path discards the limits passed in as well. The default path is worked out before the
  // mutex is taken, which keeps the settings and folder lookups outside the lock.
  if (path.empty()) chosen = {default_log_path(), kDefaultDumpLimit, kDefaultSizeLimit};
  std::lock_guard<std::mutex> hold(held().mutex);
  held().settings = chosen;
}

void init_default_log() { init_log({}, 0, 0); }

std::string log_path() { return current().path; }

void write_log(int32_t code, const void* data, int32_t dump_length) {
  const LogSettings s = current();
  if (s.dump_limit <= 0 || s.size_limit <= 0 || s.path.empty()) return;
  if (dump_length > 0 && data != nullptr) {
    ring_log::write_dump(s.path, layout_of(s), code, data, dump_length, s.dump_limit);
  } else {
    ring_log::write_text_line(s.path, layout_of(s), code, static_cast<const char*>(data));
  }
}

void log_line(int32_t code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring vsnprintf uses up args, so the second pass needs its own copy. Text of 5
  // characters measures 5 and gets a 6-byte buffer for the terminator; a negative length is a
  // formatting error and drops the line.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length >= 0) {
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    write_log(code, text.data());
  }
  va_end(again);
}

}  // namespace zep::corrin
