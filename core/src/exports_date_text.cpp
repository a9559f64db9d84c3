// The date and text exports of Quorrel.so: the current time, day counts and
// weekdays, the conversion between date values and time records, the
// date-and-time formatter and the cover-text converter.
//
// Each export answers kQuorrelNotLoaded (-1, or -1.0 where it returns a date
// value) when the library did not load in this process, refuses NULL where a
// record or text is needed, and catches everything. They are pure
// computations over their arguments, the clock and the [Localize] names of
// the shared block, and write no debug-log lines: the send path calls them
// for every page and every entry.
#include <string>

#include "date_time.h"
#include "export_boundary.h"
#include "startup.h"
#include "text_convert.h"
#include "zep/quorrel.h"
#include "zep/quorrel_date_text.h"

namespace {

namespace q = zep::quorrel;

constexpr double kDateNotLoaded = -1.0;
constexpr double kNoDate = 0.0;

}  // namespace

QUORREL_API double QuorrelUtyGetCurrentDateTime(QUORREL_SYSTEMTIME* pSystemTime) {
  return q::at_export_boundary([&] { return q::GetCurrentDateTime(pSystemTime); }, kDateNotLoaded, kDateNotLoaded);
}

QUORREL_API int32_t QuorrelUtyCalcWeekday(int32_t year, int32_t month, int32_t day) {
  return q::at_export_boundary([&] { return q::CalcWeekday(year, month, day); });
}

QUORREL_API int32_t QuorrelUtyCalcDays(int32_t year, int32_t month, int32_t day) {
  return q::at_export_boundary([&] { return q::CalcDays(year, month, day); });
}

QUORREL_API int32_t QuorrelUtyCalcSeconds(int32_t hour, int32_t minute, int32_t second) {
  return q::at_export_boundary([&] { return q::CalcSeconds(hour, minute, second); });
}

QUORREL_API double QuorrelUtyDateTimeToDate(const QUORREL_SYSTEMTIME* pSystemTime) {
  return q::at_export_boundary(
      [&] { return pSystemTime == nullptr ? kNoDate : q::DateTimeToDate(*pSystemTime); }, kDateNotLoaded,
      kDateNotLoaded);
}

QUORREL_API int32_t QuorrelUtyDateToDateTime(double date, QUORREL_SYSTEMTIME* pSystemTime) {
  return q::at_export_boundary([&] {
    if (pSystemTime == nullptr) return q::kQuorrelBadArgument;
    // A moment a time record cannot hold leaves the record as it was; the
    // result stays 0 as callers expect.
    q::DateToDateTime(date, pSystemTime);
    return q::kQuorrelOk;
  });
}

QUORREL_API int32_t QuorrelUtyFormatDateTime(std::string* date_text, std::string* time_text,
                                             const QUORREL_SYSTEMTIME* pSystemTime) {
  return q::at_export_boundary([&] {
    if (date_text == nullptr || time_text == nullptr) return q::kQuorrelBadArgument;
    // Formatted into copies, so that a failure leaves the caller's texts whole.
    std::string date = *date_text;
    std::string time = *time_text;
    q::FormatDateTime(date, time, pSystemTime, q::date_names_of(q::shared_block()->settings));
    *date_text = std::move(date);
    *time_text = std::move(time);
    return q::kQuorrelOk;
  });
}

QUORREL_API int32_t QuorrelUtyConvertText(std::string* text, const char* date_format,
                                          const char* time_format, const QUORREL_COVERVALUES* values) {
  return q::at_export_boundary([&] {
    if (text == nullptr || date_format == nullptr || time_format == nullptr || values == nullptr)
      return q::kQuorrelBadArgument;
    std::string converted = *text;
    q::ConvertText(converted, date_format, time_format, *values, q::date_names_of(q::shared_block()->settings));
    *text = std::move(converted);
    return q::kQuorrelOk;
  });
}
