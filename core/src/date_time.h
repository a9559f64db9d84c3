// Dates of the fax core: the day count, weekday and date-value arithmetic,
// the conversion between date values and time records, and the date-and-time
// formatter with its token table.
//
// A date value is whole days since 1899-12-30 plus the time of day as a
// fraction of 86,400 seconds; milliseconds never enter it. Every time stamp
// of the fax core is stored as one (the fax-log entries clamp the fields
// first).
//
// Callers: the date exports (exports_date_text.cpp), the cover-text converter
// (text_convert.cpp), and inside the library the fax-log entries, the status
// callback, the device address books and the send scheduler for the current
// time. Stateless apart from the clock; the localized names come in as a
// DateNames view so that the formatter is a pure function of its arguments.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zep/quorrel_config.h"

namespace zep::quorrel {

// The day count of 1899-12-30, the first day of date values.
inline constexpr int64_t kDateValueEpochCount = 693900;
// The day count less this is the day ordinal (0001-01-01 = 1).
inline constexpr int64_t kOrdinalOffset = 306;
inline constexpr int32_t kSecondsPerDay = 86400;

// The era table and the names the formatter puts in. The views refer to
// storage that outlives the formatting (the shared block, or a test's texts).
struct DateNames {
  struct Era {
    std::string_view name;
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
  };
  std::vector<Era> eras;  // in table order, at most kEraMax
  std::array<std::string_view, 12> month{};
  std::array<std::string_view, 12> short_month{};
  std::array<std::string_view, 7> weekday{};        // Sunday first
  std::array<std::string_view, 7> local_weekday{};  // Sunday first
  std::string_view am, pm, local_am, local_pm;
};

// The names kept in the settings area of the shared block.
DateNames date_names_of(const QUORREL_SETTINGS& settings);

// The day count of a date: floor(365.25 Y) - floor(Y/100) + floor(Y/400) +
// floor(30.6 m + 0.5) + D, with January and February counted as months 13
// and 14 of the year before and m = month - 3. No range checks.
int64_t day_count(int32_t year, int32_t month, int32_t day);

// Day ordinal (0001-01-01 = 1); wraps to 32 bits as the export answers it.
int32_t CalcDays(int32_t year, int32_t month, int32_t day);
// 0 = Sunday ... 6 = Saturday, by Zeller's congruence.
int32_t CalcWeekday(int32_t year, int32_t month, int32_t day);
int32_t CalcSeconds(int32_t hour, int32_t minute, int32_t second);

// The date value of a record's year, month, day, hour, minute and second.
double DateTimeToDate(const QUORREL_SYSTEMTIME& time);

// The current local time, read once: the record (when given) gets every field
// of it, milliseconds and day of week included; the result is its date value.
double GetCurrentDateTime(QUORREL_SYSTEMTIME* time);

// The record of a date value. False, with *time untouched, when the moment
// lies outside 1601-01-01 to 30827-12-31 (what a time record can hold).
bool DateToDateTime(double date, QUORREL_SYSTEMTIME* time);

// True when year, month, day, hour, minute and second are all 0 (the day of
// week and the milliseconds are not looked at): such a record stands for now.
bool is_unset_time(const QUORREL_SYSTEMTIME& time);

// Replaces every occurrence of token in text by value, left to right; the
// inserted values are not searched again.
void replace_all(std::string& text, std::string_view token, std::string_view value);

// Fills the date tokens in date_text and the time tokens in time_text from
// *time (nullptr or unset: the current local time) and the names.
void FormatDateTime(std::string& date_text, std::string& time_text, const QUORREL_SYSTEMTIME* time,
                    const DateNames& names);

}  // namespace zep::quorrel
