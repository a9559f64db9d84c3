// Wyvel.Log: settings and the three ways of writing (line, dump, frame). The
// record handling is the suite's ring log writer (zep/ring_log.h) given
// Wyvel's layout; it takes the file's lock from the header read to the header
// write, so lines of concurrent threads never tear.
#include "wyvel_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "wyvel_settings.h"
#include "zep/paths.h"
#include "zep/ring_log.h"
#include "zep/settings_chain.h"

namespace zep::wyvel {
namespace {

constexpr std::size_t kRecordSize = 130;
constexpr std::size_t kThreadIdAt = 28;
constexpr std::size_t kBodyAt = 39;
constexpr std::size_t kTextLimit = 89;
constexpr std::size_t kDumpCharsAt = 87;

// The settings change only at load (or in tests); readers copy under the mutex.
// Plain data, constant-initialised: the library's load sets them from its
// constructor, which runs before this file's dynamic initialisers would, and
// its unload still logs after C++ statics are destroyed.
struct Settings {
  char path[zep::settings::kPathBufferSize + 16];
  int32_t dump_limit;
  int32_t size_limit;
};
constinit std::mutex settings_mutex;
constinit Settings settings{};

struct Snapshot {
  std::string path;
  int32_t dump_limit = 0;
  int32_t size_limit = 0;
};

Snapshot current() {
  std::lock_guard<std::mutex> hold(settings_mutex);
  return {settings.path, settings.dump_limit, settings.size_limit};
}

// "Debug Log Path" of the zep_subkey chain. An empty or missing value would
// put the log at the file-system root; the temporary folder serves instead.
std::string default_log_path() {
  char folder[zep::settings::kPathBufferSize] = {};
  cfg_subkey_value(zep::settings::kSchedulerSubkey, zep::settings::kDebugLogPath, folder);
  std::string base(folder, ::strnlen(folder, sizeof folder));
  if (base.empty()) base = zep::paths::temp_folder().string();
  return zep::paths::join(base, kLogFileName);
}

}  // namespace

void init_log(const char* path, int32_t dump_limit, int32_t size_limit) {
  Snapshot next;
  if (path != nullptr && path[0] != '\0') {
    next = {path, dump_limit, size_limit};
  } else {
    next = {default_log_path(), kLogDefaultDumpLimit, kLogDefaultSizeLimit};
  }
  std::lock_guard<std::mutex> hold(settings_mutex);
  if (next.path.size() >= sizeof settings.path) {
    settings = Settings{};  // a path that does not fit switches the log off
    return;
  }
  std::memcpy(settings.path, next.path.c_str(), next.path.size() + 1);
  settings.dump_limit = next.dump_limit;
  settings.size_limit = next.size_limit;
}

std::string log_path() { return current().path; }

int32_t write_log(int32_t code, const char* text, int32_t length) {
  const Snapshot now = current();
  if (now.size_limit <= 0 || now.dump_limit <= 0) return -1;
  const ring_log::Layout layout{kRecordSize, kTextLimit, now.size_limit, kThreadIdAt, kBodyAt,
                                kDumpCharsAt};
  const int32_t written =
      length > 0 ? ring_log::write_dump(now.path, layout, code, text, length, now.dump_limit)
                 : ring_log::write_text_line(now.path, layout, code, text);
  return written == ring_log::kOk ? 0 : -1;
}

void log_line(int32_t code, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  write_log(code, text, 0);
}

namespace {
const char* opener(Frame::Kind kind) {
  switch (kind) {
    case Frame::Kind::kExport: return ">> ";
    case Frame::Kind::kWrapper: return "--> ";
    default: return ">>> ";
  }
}
const char* closer(Frame::Kind kind) {
  switch (kind) {
    case Frame::Kind::kExport: return "<< ";
    case Frame::Kind::kWrapper: return "<-- ";
    default: return "<<< ";
  }
}
}  // namespace

Frame::Frame(Kind kind, std::string name, std::string start_args, std::string end_args)
    : kind_(kind), name_(std::move(name)), end_args_(std::move(end_args)) {
  log_line(0, "%s%s Start%s", opener(kind_), name_.c_str(), start_args.c_str());
}

Frame::~Frame() {
  log_line(result_, "%s%s End%s", closer(kind_), name_.c_str(), end_args_.c_str());
}

}  // namespace zep::wyvel
