// The device engine's named log lines (see engine_log.h).
#include "engine_log.h"

#include <string>

#include "debug_log.h"
#include "engine_state.h"
#include "startup.h"
#include "zep/db.h"

namespace zep::quorrel {

// Forms the engine's log lines and passes them to debug_log. Each public method chooses a kind
// flag and a matching count, which is the byte length for text and byte runs and 1 for a number or
// time, and write joins name and text. The mask is taken when an EngineLog is made, so a later
// change of the setting does not reach existing objects.
int32_t engine_debug_mask() {
  const QUORREL_SHAREMEM* block = shared_block();
  return block == nullptr ? 0 : block->settings.debug_mask;
}

// The name is kept as a view, so its characters must outlive the log. detail_ is computed from
// mask_, which therefore has to be declared before it.
EngineLog::EngineLog(std::string_view name)
    : name_(name), mask_(engine_debug_mask()), detail_((mask_ & kMaskEngineDetail) != 0) {}

void EngineLog::text(std::string_view what, int32_t result, std::string_view value) const {
  write(kKindText, what, result, value.data(), static_cast<uint32_t>(value.size()));
}

void EngineLog::number(std::string_view what, int32_t result, int32_t value) const {
  write(kKindInt, what, result, &value, 1);
}

void EngineLog::bytes(std::string_view what, int32_t result, std::string_view value) const {
  write(kKindBytes, what, result, value.data(), static_cast<uint32_t>(value.size()));
}

void EngineLog::time(std::string_view what, const FaxCtrl_SystemTime& value) const {
  static_assert(sizeof(FaxCtrl_SystemTime) == sizeof(QUORREL_SYSTEMTIME));
  write(kKindSystemTime, what, 0, &value, 1);
}

void EngineLog::flagged(int32_t flags, std::string_view what, int32_t result, std::string_view value) const {
  write(flags | kKindText, what, result, value.data(), static_cast<uint32_t>(value.size()));
}

void EngineLog::engine_error(std::string_view what, const db::Error& error) const {
  text(what, error.number(), error.description());
}

void EngineLog::write(int32_t flags, std::string_view what, int32_t result, const void* data, uint32_t count) const {
  try {
    std::string line(name_);
    // An empty text leaves the bare name, without a trailing space.
    if (!what.empty()) line.append(" ").append(what);
    debug_log(kLogDeviceEngine | flags, line.c_str(), result, data, count);
  } catch (...) {
    // A line that cannot be built is lost; the work goes on.
  }
}

}  // namespace zep::quorrel
