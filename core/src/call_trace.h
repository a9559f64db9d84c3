// Call tracing of the exports: the lines every export of Quorrel.so writes
// into the debug log when the Debug mask asks for them.
//
//   <name> *** CALL ***  <label>   first argument      category 0x400
//   <name>               <label>   each further one    category 0x40000
//   <name> <label>                 a labelled field    category 0x40000
//   <name> <what>                  error or busy line  category 0x400
//   <name> *** RET  ***<suffix>    the result          category 0x400
//
// A line's data is a TraceValue: it carries the record kind that renders it
// (a text, a number, a pointer in hexadecimal, a date, a record dump). A
// password never reaches the log: TraceValue::password writes "********".
//
// Use: one CallTrace per call, made at the top of the export after the
// "not loaded" check. It reads the Debug mask once; while call tracing (mask
// bit 0x4) is off, every call, argument and return line costs one test and
// builds nothing. Error lines go to the log's category test alone. Tracing
// never disturbs the export: nothing here throws.
//
//   const CallTrace trace("QuorrelAccountDelete");
//   trace.call("id = ", TraceValue::number(id));
//   if (id == 0) { trace.note("パラメータエラー id =", kQuorrelBadArgument, TraceValue::number(id)); ... }
//   ...
//   trace.ret(result);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "debug_log.h"
#include "zep/quorrel_config.h"

namespace zep::db {
class Error;
}

namespace zep::quorrel {

// The texts of the two notes most operations write: the session was busy, an
// argument was refused.
inline constexpr std::string_view kBusyText = "ビジー";
inline constexpr std::string_view kParameterErrorText = "パラメータエラー";

// One value of a trace line: the data and count handed to the debug log,
// and the record kind that renders them. Numbers and dates are held inside
// the value; texts, byte runs and records are referred to, so they must
// outlive the line.
class TraceValue {
 public:
  // NULL data: the line shows "NULL".
  TraceValue() = default;

  static TraceValue text(const char* text);  // NULL stays NULL
  static TraceValue text(std::string_view text);
  static TraceValue empty();  // a text of no characters: the line ends after its label
  // "********" for a given password, NULL for none.
  static TraceValue password(const char* given);
  static TraceValue number(int32_t value);        // "%d"
  static TraceValue hex(int32_t value);           // "%08X"
  static TraceValue pointer(const void* pointer); // "%08X" of the pointer's low word
  static TraceValue bytes(const void* data, uint32_t count);
  static TraceValue date_time(const QUORREL_SYSTEMTIME& time);
  static TraceValue date(double ole_date);
  // A record dump of one of the dump kinds (kKindQuery ...); NULL shows "NULL".
  static TraceValue record(int32_t dump_kind, const void* record);

  int32_t kind() const { return kind_; }
  const void* data() const;
  uint32_t count() const { return count_; }

 private:
  // A number or date held inside the value: `size` bytes of `data`.
  static TraceValue held(int32_t kind, const void* data, std::size_t size);

  int32_t kind_ = kKindText;
  const void* referred_ = nullptr;
  bool held_ = false;  // the data is storage_
  alignas(8) unsigned char storage_[16] = {};
  uint32_t count_ = 0;
};

class CallTrace {
 public:
  // Reads whether call tracing is on (no shared block: off).
  explicit CallTrace(std::string_view export_name);

  // True while call tracing is on: callers test it before building costly
  // lines of their own.
  bool on() const { return on_; }

  // "<name> *** CALL ***  <label>" with the first argument.
  void call(std::string_view label, const TraceValue& value) const;
  // "<name> *** CALL ***" alone, with empty data, for exports that trace
  // every argument on a line of its own.
  void call() const;
  // A further argument lined up under the first one: "<name>", 15 blanks,
  // "<label>". With an empty label the line is "<name>" and 14 blanks, so
  // that a record dump's own head ("pQuery = ...") stands in the column.
  void argument(std::string_view label, const TraceValue& value) const;
  // "<name> <label>": an argument or field line of the exports that pad
  // their labels themselves; `result` is shown in the header (an index).
  void detail(std::string_view label, const TraceValue& value, int32_t result = 0) const;
  // "<name> *** RET  ***<suffix>" with the result in the header.
  void ret(int32_t result, const TraceValue& value = {}, std::string_view suffix = {}) const;
  // An error or state line, "<name>" or "<name> <what>", in the call-tracing
  // category, written whenever the mask lets that category through.
  void note(std::string_view what, int32_t result, const TraceValue& value = {}) const;
  // The note of an engine error: its number in the header, its description
  // as the data.
  void engine_error(std::string_view what, const db::Error& error) const;

 private:
  void write(int32_t category, std::string_view head, std::string_view label, int32_t result,
             const TraceValue& value) const;

  std::string_view name_;
  int32_t mask_ = 0;
  bool on_ = false;
};

// A label of the exports that line their field lines up themselves: `name`
// padded with blanks to `width` characters, then "= ".
std::string padded_label(std::string_view name, std::size_t width);

}  // namespace zep::quorrel
