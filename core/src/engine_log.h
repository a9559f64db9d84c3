// The debug-log lines of the device engine's operations: every line is
// "<operation name> <what>" in the engine's category (0x200000), with a
// number as its result and a text, number, byte run or time as its data.
// Detail lines (argument and field dumps) are written only while Debug bit
// 0x8 is set; the mask is read once, when the operation's log is made.
//
// Callers: the device address-table imports, the status callback, and the
// other engine operations that write their own named lines. A line that
// cannot be built is lost; nothing here throws or touches anything but the
// debug log.
#pragma once

#include <cstdint>
#include <string_view>

#include "debug_log.h"
#include "zep/faxctrl.h"

namespace zep::db {
class Error;
}

namespace zep::quorrel {

// The Debug mask of the shared block; 0 while none is mapped.
int32_t engine_debug_mask();

class EngineLog {
 public:
  explicit EngineLog(std::string_view name);

  bool detail_on() const { return detail_; }
  int32_t mask() const { return mask_; }

  void text(std::string_view what, int32_t result, std::string_view value) const;
  void number(std::string_view what, int32_t value) const { number(what, value, value); }
  void number(std::string_view what, int32_t result, int32_t value) const;
  void bytes(std::string_view what, int32_t result, std::string_view value) const;
  void time(std::string_view what, const FaxCtrl_SystemTime& value) const;
  // A line with flags besides the category (the snapshot flag, the
  // call-tracing category 0x400), with a text as its data.
  void flagged(int32_t flags, std::string_view what, int32_t result, std::string_view value = {}) const;
  // Lines that only Debug bit 0x8 writes.
  void detail_number(std::string_view what, int32_t value) const {
    if (detail_) number(what, value);
  }
  // An engine error: its number as the result, its description as the data.
  void engine_error(const db::Error& error) const { engine_error({}, error); }
  void engine_error(std::string_view what, const db::Error& error) const;

 private:
  void write(int32_t flags, std::string_view what, int32_t result, const void* data, uint32_t count) const;

  std::string_view name_;
  int32_t mask_;
  bool detail_;
};

}  // namespace zep::quorrel
