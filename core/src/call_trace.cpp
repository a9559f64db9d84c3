// Call tracing of the exports: the line texts and the values they carry.
// Every line goes through debug_log, which makes the category test against
// the Debug mask again and writes the record under the writer lock.
#include "call_trace.h"

#include <cstring>
#include <string>

#include "record_dump.h"
#include "startup.h"
#include "zep/db.h"

namespace zep::quorrel {

namespace {

constexpr std::string_view kCallHead = " *** CALL ***  ";
constexpr std::string_view kCallAlone = " *** CALL ***";
constexpr std::string_view kRetHead = " *** RET  ***";
// The further arguments line up under the first argument's label.
constexpr std::string_view kArgumentColumn = "               ";
static_assert(kArgumentColumn.size() == kCallHead.size());

}  // namespace

// ---- TraceValue ------------------------------------------------------------

const void* TraceValue::data() const { return held_ ? static_cast<const void*>(storage_) : referred_; }

TraceValue TraceValue::held(int32_t kind, const void* data, std::size_t size) {
  TraceValue v;
  v.kind_ = kind;
  v.held_ = true;
  std::memcpy(v.storage_, data, size);
  v.count_ = 1;
  return v;
}

TraceValue TraceValue::text(const char* text) {
  TraceValue v;
  v.referred_ = text;
  return v;
}

TraceValue TraceValue::text(std::string_view text) {
  // Kind 0 takes a count of 0 as "up to the terminator", so an empty view is
  // the empty text.
  if (text.empty()) return empty();
  TraceValue v;
  v.referred_ = text.data();
  v.count_ = static_cast<uint32_t>(text.size());
  return v;
}

TraceValue TraceValue::empty() { return text(""); }

TraceValue TraceValue::password(const char* given) {
  return given == nullptr ? TraceValue() : text(kMaskedSecret);
}

TraceValue TraceValue::number(int32_t value) { return held(kKindInt, &value, sizeof value); }

TraceValue TraceValue::hex(int32_t value) {
  TraceValue v = number(value);
  v.kind_ = kKindHex;
  return v;
}

TraceValue TraceValue::pointer(const void* pointer) {
  return hex(static_cast<int32_t>(pointer_word(pointer)));
}

TraceValue TraceValue::bytes(const void* data, uint32_t count) {
  TraceValue v;
  v.kind_ = kKindBytes;
  v.referred_ = data;
  v.count_ = count;
  return v;
}

TraceValue TraceValue::date_time(const QUORREL_SYSTEMTIME& time) {
  static_assert(sizeof(QUORREL_SYSTEMTIME) <= sizeof(storage_));
  return held(kKindSystemTime, &time, sizeof time);
}

TraceValue TraceValue::date(double ole_date) { return held(kKindOleDate, &ole_date, sizeof ole_date); }

TraceValue TraceValue::record(int32_t dump_kind, const void* record) {
  TraceValue v;
  v.kind_ = dump_kind;
  v.referred_ = record;
  return v;
}

// ---- CallTrace -------------------------------------------------------------

CallTrace::CallTrace(std::string_view export_name) : name_(export_name) {
  if (const QUORREL_SHAREMEM* block = shared_block()) {
    mask_ = block->settings.debug_mask;
    on_ = (mask_ & kMaskCallTrace) != 0;
  }
}

void CallTrace::write(int32_t category, std::string_view head, std::string_view label, int32_t result,
                      const TraceValue& value) const {
  const int32_t flags = category | (value.kind() & 0xFF);
  if (!log_wanted(mask_, flags)) return;
  try {
    std::string line;
    line.reserve(name_.size() + head.size() + label.size());
    line += name_;
    line += head;
    line += label;
    debug_log(flags, line.c_str(), result, value.data(), value.count());
  } catch (...) {
    // A line that cannot be built is lost; the export goes on.
  }
}

void CallTrace::call(std::string_view label, const TraceValue& value) const {
  if (on_) write(kLogTrace, kCallHead, label, 0, value);
}

void CallTrace::call() const {
  if (on_) write(kLogTrace, kCallAlone, {}, 0, TraceValue::empty());
}

void CallTrace::argument(std::string_view label, const TraceValue& value) const {
  if (!on_) return;
  // The record's blank after the text completes the column for a dump head.
  const std::string_view indent = label.empty() ? kArgumentColumn.substr(1) : kArgumentColumn;
  write(kLogArguments, indent, label, 0, value);
}

void CallTrace::detail(std::string_view label, const TraceValue& value, int32_t result) const {
  if (on_) write(kLogArguments, " ", label, result, value);
}

void CallTrace::ret(int32_t result, const TraceValue& value, std::string_view suffix) const {
  if (on_) write(kLogTrace, kRetHead, suffix, result, value);
}

void CallTrace::note(std::string_view what, int32_t result, const TraceValue& value) const {
  write(kLogTrace, what.empty() ? std::string_view() : " ", what, result, value);
}

void CallTrace::engine_error(std::string_view what, const db::Error& error) const {
  note(what, error.number(), TraceValue::text(error.description()));
}

std::string padded_label(std::string_view name, std::size_t width) {
  std::string label(name);
  if (label.size() < width) label.append(width - label.size(), ' ');
  label += "= ";
  return label;
}

}  // namespace zep::quorrel
