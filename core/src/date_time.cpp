// Dates of the fax core: day counts, date values, time records and the
// date-and-time formatter. See date_time.h for the conventions.
#include "date_time.h"

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "zep/text.h"

namespace zep::quorrel {

namespace {

// Floor division and modulo for the negative years that a month 1 or 2 of
// year 0 (or a caller's odd value) produces.
constexpr int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
constexpr int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// January and February count as months 13 and 14 of the year before, so that
// the leap day falls at the end of the counted year.
struct ShiftedDate {
  int64_t year;
  int64_t month;
};
constexpr ShiftedDate shift_for_leap_day(int32_t year, int32_t month) {
  if (month == 1 || month == 2) return {int64_t{year} - 1, int64_t{month} + 12};
  return {year, month};
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
constexpr int64_t days_from_civil(int year, unsigned month, unsigned day) {
  namespace chr = std::chrono;
  return chr::sys_days{chr::year{year} / chr::month{month} / chr::day{day}}.time_since_epoch().count();
}

// A date value's day 0 (1899-12-30) in days from 1970-01-01, and the span a
// time record can hold: 1601-01-01 up to the end of 30827.
constexpr int64_t kDateValueDay0 = days_from_civil(1899, 12, 30);
constexpr int64_t kFirstRecordDay = days_from_civil(1601, 1, 1) - kDateValueDay0;
constexpr int64_t kEndRecordDay = days_from_civil(30828, 1, 1) - kDateValueDay0;
static_assert(kFirstRecordDay == -109205);
constexpr int64_t kMillisecondsPerDay = int64_t{kSecondsPerDay} * 1000;

std::string format_number(const char* format, int64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, static_cast<long long>(value));
  return buffer;
}
std::string two_digits(int64_t value) { return format_number("%02lld", value); }
std::string plain(int64_t value) { return format_number("%lld", value); }

// The era in force on a date: the eras are walked in table order up to the
// first one that starts later than the date; the one before it is in force,
// the last one when none starts later. None when the first era starts later
// (or there are no eras).
const DateNames::Era* era_in_force(const DateNames& names, int32_t year, int32_t month, int32_t day) {
  const DateNames::Era* in_force = nullptr;
  for (const DateNames::Era& era : names.eras) {
    const bool starts_later =
        era.year != year ? era.year > year : era.month != month ? era.month > month : era.day > day;
    if (starts_later) return in_force;
    in_force = &era;
  }
  return in_force;
}

void format_year(std::string& text, int32_t year, int32_t month, int32_t day, const DateNames& names) {
  if (year == 0) {
    replace_all(text, "$YYYY$", "----");
    replace_all(text, "$YY$", "--");
    replace_all(text, "$gg$", "--");
    replace_all(text, "$yy$", "--");
    replace_all(text, "$y$", "-");
    return;
  }
  replace_all(text, "$YYYY$", format_number("%04lld", year));
  replace_all(text, "$YY$", two_digits(year % 100));
  if (const DateNames::Era* era = era_in_force(names, year, month, day)) {
    const int64_t era_year = int64_t{year} - era->year + 1;
    replace_all(text, "$gg$", era->name);
    replace_all(text, "$yy$", two_digits(era_year));
    replace_all(text, "$y$", plain(era_year));
  } else {
    replace_all(text, "$gg$", "");
    replace_all(text, "$yy$", format_number("%04lld", year));
    replace_all(text, "$y$", format_number("%04lld", year));
  }
}

void format_month(std::string& text, int32_t month, const DateNames& names) {
  if (month >= 1 && month <= 12) {
    replace_all(text, "$MMMM$", names.month[month - 1]);
    replace_all(text, "$MMM$", names.short_month[month - 1]);
    replace_all(text, "$MM$", two_digits(month));
    replace_all(text, "$M$", plain(month));
  } else {
    replace_all(text, "$MMMM$", "----");
    replace_all(text, "$MMM$", "---");
    replace_all(text, "$MM$", "--");
    replace_all(text, "$M$", "-");
  }
}

void format_weekday(std::string& text, int32_t year, int32_t month, int32_t day,
                    const DateNames& names) {
  // The weekday is computed from the date; the record's own day of week may
  // be stale or zero.
  if (year != 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31) {
    const int32_t weekday = CalcWeekday(year, month, day);
    replace_all(text, "$DDD$", names.weekday[weekday]);
    replace_all(text, "$ddd$", names.local_weekday[weekday]);
  } else {
    replace_all(text, "$DDD$", "--");
    replace_all(text, "$ddd$", "--");
  }
}

void format_day(std::string& text, int32_t day) {
  if (day != 0) {
    replace_all(text, "$dd$", two_digits(day));
    replace_all(text, "$d$", plain(day));
    replace_all(text, "$DD$", two_digits(day));
    replace_all(text, "$D$", plain(day));
  } else {
    replace_all(text, "$dd$", "--");
    replace_all(text, "$d$", "-");
    replace_all(text, "$DD$", "--");
    replace_all(text, "$D$", "-");
  }
}

void format_time(std::string& text, int32_t hour, int32_t minute, int32_t second,
                 const DateNames& names) {
  // The 12-hour clock runs 12, 1, ..., 11: midnight and noon both show 12,
  // and noon onward is the afternoon.
  const int32_t twelve_hour = hour % 12 == 0 ? 12 : hour % 12;
  const bool afternoon = hour % 24 >= 12;
  replace_all(text, "$HH$", two_digits(hour));
  replace_all(text, "$H$", plain(hour));
  replace_all(text, "$hh$", two_digits(twelve_hour));
  replace_all(text, "$h$", plain(twelve_hour));
  replace_all(text, "$TT$", afternoon ? names.pm : names.am);
  replace_all(text, "$tt$", afternoon ? names.local_pm : names.local_am);
  replace_all(text, "$mm$", two_digits(minute));
  replace_all(text, "$m$", plain(minute));
  replace_all(text, "$ss$", two_digits(second));
  replace_all(text, "$s$", plain(second));
}

}  // namespace

DateNames date_names_of(const QUORREL_SETTINGS& settings) {
  DateNames names;
  const auto eras = static_cast<std::size_t>(settings.era_count);
  for (std::size_t n = 0; n < eras && n < kEraMax; ++n) {
    const QUORREL_ERA& era = settings.eras[n];
    names.eras.push_back(
        {text::read_field(era.name), era.start.wYear, era.start.wMonth, era.start.wDay});
  }
  for (std::size_t m = 0; m < 12; ++m) {
    names.month[m] = text::read_field(settings.month[m]);
    names.short_month[m] = text::read_field(settings.short_month[m]);
  }
  for (std::size_t d = 0; d < 7; ++d) {
    names.weekday[d] = text::read_field(settings.wday[d]);
    names.local_weekday[d] = text::read_field(settings.loc_wday[d]);
  }
  names.am = text::read_field(settings.am);
  names.pm = text::read_field(settings.pm);
  names.local_am = text::read_field(settings.loc_am);
  names.local_pm = text::read_field(settings.loc_pm);
  return names;
}

int64_t day_count(int32_t year, int32_t month, int32_t day) {
  const ShiftedDate d = shift_for_leap_day(year, month);
  const int64_t m = d.month - 3;
  // floor(365.25 Y) and floor(30.6 m + 0.5) in whole numbers, so that no
  // floating-point rounding moves a day.
  return floor_div(1461 * d.year, 4) - floor_div(d.year, 100) + floor_div(d.year, 400) +
         floor_div(306 * m + 5, 10) + day;
}

int32_t CalcDays(int32_t year, int32_t month, int32_t day) {
  return static_cast<int32_t>(day_count(year, month, day) - kOrdinalOffset);
}

int32_t CalcWeekday(int32_t year, int32_t month, int32_t day) {
  const ShiftedDate d = shift_for_leap_day(year, month);
  const int64_t sum = d.year + floor_div(13 * d.month + 8, 5) + floor_div(d.year, 4) -
                      floor_div(d.year, 100) + floor_div(d.year, 400) + day;
  return static_cast<int32_t>(floor_mod(sum, 7));
}

int32_t CalcSeconds(int32_t hour, int32_t minute, int32_t second) {
  // Wraps like the 32-bit arithmetic callers expect, without overflow.
  return static_cast<int32_t>(int64_t{hour} * 3600 + int64_t{minute} * 60 + second);
}

double DateTimeToDate(const QUORREL_SYSTEMTIME& time) {
  const int64_t days = day_count(time.wYear, time.wMonth, time.wDay) - kDateValueEpochCount;
  const int64_t seconds = int64_t{time.wHour} * 3600 + int64_t{time.wMinute} * 60 + time.wSecond;
  return static_cast<double>(days) + static_cast<double>(seconds) / kSecondsPerDay;
}

double GetCurrentDateTime(QUORREL_SYSTEMTIME* time) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  QUORREL_SYSTEMTIME moment{};
  moment.wYear = static_cast<uint16_t>(local.tm_year + 1900);
  moment.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
  moment.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
  moment.wDay = static_cast<uint16_t>(local.tm_mday);
  moment.wHour = static_cast<uint16_t>(local.tm_hour);
  moment.wMinute = static_cast<uint16_t>(local.tm_min);
  // A leap second shows as :59, as a time record cannot hold :60.
  moment.wSecond = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  moment.wMilliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
  if (time != nullptr) *time = moment;
  return DateTimeToDate(moment);
}

bool DateToDateTime(double date, QUORREL_SYSTEMTIME* time) {
  if (time == nullptr || !std::isfinite(date)) return false;
  if (date < static_cast<double>(kFirstRecordDay) || date >= static_cast<double>(kEndRecordDay))
    return false;
  // The moment is taken to the nearest millisecond: a date value holds whole
  // seconds, but 10:00:00 is stored as a binary fraction a hair below it, and
  // cutting the fraction off would show 09:59:59.999.
  const int64_t milliseconds =
      std::llround((date - static_cast<double>(kFirstRecordDay)) * static_cast<double>(kMillisecondsPerDay));
  const int64_t days_since_first = floor_div(milliseconds, kMillisecondsPerDay);
  int64_t in_day = milliseconds - days_since_first * kMillisecondsPerDay;
  const int64_t unix_day = days_since_first + kFirstRecordDay + kDateValueDay0;
  const std::chrono::year_month_day civil{std::chrono::sys_days{std::chrono::days{unix_day}}};
  const int year = static_cast<int>(civil.year());
  if (year > 30827) return false;  // rounding carried past the last day
  QUORREL_SYSTEMTIME out{};
  out.wYear = static_cast<uint16_t>(year);
  out.wMonth = static_cast<uint16_t>(static_cast<unsigned>(civil.month()));
  out.wDay = static_cast<uint16_t>(static_cast<unsigned>(civil.day()));
  // 1970-01-01 was a Thursday.
  out.wDayOfWeek = static_cast<uint16_t>(floor_mod(unix_day + 4, 7));
  out.wHour = static_cast<uint16_t>(in_day / 3600000);
  in_day %= 3600000;
  out.wMinute = static_cast<uint16_t>(in_day / 60000);
  in_day %= 60000;
  out.wSecond = static_cast<uint16_t>(in_day / 1000);
  out.wMilliseconds = static_cast<uint16_t>(in_day % 1000);
  *time = out;
  return true;
}

bool is_unset_time(const QUORREL_SYSTEMTIME& time) {
  return time.wYear == 0 && time.wMonth == 0 && time.wDay == 0 && time.wHour == 0 &&
         time.wMinute == 0 && time.wSecond == 0;
}

void replace_all(std::string& text, std::string_view token, std::string_view value) {
  if (token.empty()) return;
  std::string::size_type at = text.find(token);
  while (at != std::string::npos) {
    text.replace(at, token.size(), value);
    at = text.find(token, at + value.size());
  }
}

void FormatDateTime(std::string& date_text, std::string& time_text, const QUORREL_SYSTEMTIME* time,
                    const DateNames& names) {
  // 1. The moment: the record, or now when it is missing or unset.
  QUORREL_SYSTEMTIME moment{};
  if (time == nullptr || is_unset_time(*time))
    GetCurrentDateTime(&moment);
  else
    moment = *time;
  const int32_t year = moment.wYear;
  const int32_t month = moment.wMonth;
  const int32_t day = moment.wDay;
  // 2-5. The date tokens, year first so that era names go in before the
  // month and day tokens are looked for.
  format_year(date_text, year, month, day, names);
  format_month(date_text, month, names);
  format_weekday(date_text, year, month, day, names);
  format_day(date_text, day);
  // 6. The time tokens.
  format_time(time_text, moment.wHour, moment.wMinute, moment.wSecond, names);
}

}  // namespace zep::quorrel
