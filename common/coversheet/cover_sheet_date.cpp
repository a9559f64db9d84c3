// The text of a date frame: calendar arithmetic, the date patterns of the
// date format table and the composition of st1..st4 with the patterns (see
// cover_sheet_file.h). Pure functions; the callers bring the format row,
// from mstDate (the editor) or from the frame's stored parts (renderers).
#include <cmath>
#include <cstdint>

#include "zep/cover_sheet_file.h"
#include "zep/text.h"

namespace zep::coversheet {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // Counting years from March puts the leap day last, so January and February belong to the year
  // before: 2000-02-29 is handled as year 1999.
  y -= m <= 2;
  // Division truncates toward zero, so years below 0 are shifted by 399 first to get the floor;
  // yoe then stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Month lengths from March on follow 153 days per five months. March 1 gives (0 + 2) / 5 + 0 =
  // 0, and February 29 gives (153 * 11 + 2) / 5 + 28 = 365.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01, so
  // the latter gives 0.
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Leap days are taken out before dividing by 365. The last day of an era, 146096, becomes 146096
  // - 100 + 4 - 1 = 145999 and so year 399, not 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

int64_t days_of(CivilDate date) { return days_from_civil(date.year, date.month, date.day); }

// Day 0 of the OLE dates, 1899-12-30, in days since 1970-01-01.
constexpr int64_t kOleEpoch = -25569;
// The range of the date columns: 100-01-01 to 9999-12-31.
constexpr double kFirstOleDay = -657434.0;
constexpr double kLastOleDay = 2958465.0;

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table unchecked.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",
                                       "May",     "June",     "July",      "August",
                                       "September", "October", "November", "December"};
constexpr const char* kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// The second modulo brings a negative remainder back into 0 to 99: 2024 gives "24", -3 gives "97".
std::string two_digits(int n) {
  n = ((n % 100) + 100) % 100;
  return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

std::string four_digits(int n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return n < 0 ? "-" + digits : digits;
}

// Week 1 is the week that holds January 1, and weeks start on Sunday. 2022-01-01, a Saturday,
// gives (0 + 6) / 7 + 1 = 1, and the next day (1 + 6) / 7 + 1 = 2.
int week_of_year(CivilDate date) {
  const CivilDate first{date.year, 1, 1};
  const int64_t day_of_year = days_of(date) - days_of(first);
  const int first_weekday = weekday_of(first) - 1;  // Sunday 0
  return static_cast<int>((day_of_year + first_weekday) / 7) + 1;
}

char lower(char c) { return text::ascii_lower(c); }

// The run of one letter (either case) starting at pattern[i].
std::size_t run_length(std::string_view pattern, std::size_t i) {
  std::size_t n = 0;
  while (i + n < pattern.size() && lower(pattern[i + n]) == lower(pattern[i])) ++n;
  return n;
}

// The editor trims blanks (spaces) of every piece.
std::string_view trim_spaces(std::string_view s) {
  const std::size_t start = s.find_first_not_of(' ');
  // An all-blank text must stop here, because substr throws when its start is npos.
  if (start == std::string_view::npos) return {};
  return s.substr(start, s.find_last_not_of(' ') - start + 1);
}

// The two-digit-year window of the platform's date parser: 00-29 is 20xx.
int windowed_year(int year) {
  // Era years pass through here: 6 becomes 2006 and 31 becomes 1931, while 120 stays 120.
  if (year < 0 || year > 99) return year;
  return year <= 29 ? 2000 + year : 1900 + year;
}

}  // namespace

CivilDate civil_from_ole(double ole_date) {
  // The negated comparison also catches NaN, whose conversion to an integer below would be
  // undefined.
  if (!(ole_date >= kFirstOleDay)) ole_date = kFirstOleDay;
  if (ole_date > kLastOleDay) ole_date = kLastOleDay;
  // The day is the whole part, also for dates before the epoch, whose
  // fraction counts the time forward from midnight.
  return civil_from_days(static_cast<int64_t>(std::trunc(ole_date)) + kOleEpoch);
}

// The inverse of civil_from_ole for whole days: 1970-01-01 gives 0 + 25569.
double ole_from_civil(CivilDate date) { return static_cast<double>(days_of(date) - kOleEpoch); }

std::string stored_date_text(CivilDate date) {
  return std::to_string(date.year) + "/" + std::to_string(date.month) + "/" +
         std::to_string(date.day);
}

std::optional<CivilDate> parse_stored_date(std::string_view text) {
  int parts[3] = {0, 0, 0};
  int part = 0;
  std::size_t digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // Four digits per part keep the sum far from overflow; leading zeros count as digits.
      if (++digits > 4) return std::nullopt;
      parts[part] = parts[part] * 10 + (c - '0');
    } else if (c == '/' && digits > 0 && part < 2) {
      // A slash is taken only after a digit and at most twice, so part stays a valid index into
      // parts.
      ++part;
      digits = 0;
    } else {
      return std::nullopt;
    }
  }
  if (part != 2 || digits == 0) return std::nullopt;
  const CivilDate date{parts[0], parts[1], parts[2]};
  // The month is checked before days_in_month is called, which needs it in range.
  if (date.year < 1 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > days_in_month(date.year, date.month))
    return std::nullopt;
  return date;
}

int weekday_of(CivilDate date) {
  const int64_t z = days_of(date);
  // Adding 7 lifts the negative remainders of days before 1970. Day 0 gives (0 + 7 + 4) % 7 + 1 =
  // 5, Thursday with Sunday as 1; day -1 gives 4.
  return static_cast<int>(((z % 7) + 7 + 4) % 7) + 1;  // 1970-01-01 was a Thursday
}

// token_year feeds just the "y" tokens; day, month, week and quarter come from date. That lets
// MakeDateText print an era year beside the calendar day.
std::string format_date_pattern(std::string_view pattern, CivilDate date, int token_year) {
  std::string out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '"') {
      const std::size_t close = pattern.find('"', i + 1);
      // Without a closing quote the rest of the pattern is literal text.
      const std::size_t end = close == std::string_view::npos ? pattern.size() : close;
      out.append(pattern.substr(i + 1, end - i - 1));
      i = close == std::string_view::npos ? pattern.size() : close + 1;
      continue;
    }
    if (c == '\\') {
      const std::size_t n = text::utf8_char_length(pattern, i + 1);
      out.append(pattern.substr(i + 1, n));
      i += 1 + n;
      continue;
    }
    const std::size_t run = run_length(pattern, i);
    switch (lower(c)) {
      case 'd':
      case 'm': {
        const bool day = lower(c) == 'd';
        // A longer run is used up in fours: "ddddd" gives the weekday name and then the day
        // number.
        for (std::size_t left = run; left > 0;) {
          const std::size_t take = left < 4 ? left : 4;
          left -= take;
          const int weekday = weekday_of(date) - 1;
          if (take == 1) out += std::to_string(day ? date.day : date.month);
          if (take == 2) out += two_digits(day ? date.day : date.month);
          if (take == 3) out += std::string(day ? kDayNames[weekday] : kMonthNames[date.month - 1], 3);
          if (take == 4) out += day ? kDayNames[weekday] : kMonthNames[date.month - 1];
        }
        i += run;
        continue;
      }
      case 'y': {
        std::size_t left = run;
        // "yyy" gives two digits and a literal "y"; "yyyyyy" gives four digits and then two.
        while (left >= 2) {
          if (left >= 4) {
            out += four_digits(token_year);
            left -= 4;
          } else {
            out += two_digits(token_year);
            left -= 2;
          }
        }
        // A lone "y" is no token of these patterns: it stands as it is.
        if (left == 1) out += pattern[i + run - 1];
        i += run;
        continue;
      }
      case 'w': {
        // Pairs give the week of the year and a single letter the weekday number, so "www" gives
        // both.
        for (std::size_t left = run; left > 0;) {
          if (left >= 2) {
            out += std::to_string(week_of_year(date));
            left -= 2;
          } else {
            out += std::to_string(weekday_of(date));
            left -= 1;
          }
        }
        i += run;
        continue;
      }
      case 'q':
        // Each letter prints the quarter once: in May, (5 - 1) / 3 + 1 = 2, so "qq" gives "22".
        for (std::size_t k = 0; k < run; ++k) out += std::to_string((date.month - 1) / 3 + 1);
        i += run;
        continue;
      default:
        out += c;
        ++i;
    }
  }
  return out;
}

std::string MakeDateText(const DateFormatRow& row, int format_number, CivilDate date) {
  if ((row.first_day && date < *row.first_day) || (row.last_day && date > *row.last_day))
    return std::string(kNoDateText);
  int token_year = date.year;
  bool one_digit = false;
  if (format_number <= kLastEraFormat) {
    // An era format counts its years from first_day and cannot work without it.
    if (!row.first_day) return std::string(kNoDateText);
    // The era year changes on 1 January: calendar years since the era's
    // first year, that year being 1.
    const int era_year = date.year - row.first_day->year + 1;
    // Tested before windowing, which turns 5 into 2005 and would hide the single digit.
    one_digit = era_year >= 1 && era_year <= 9;
    token_year = windowed_year(era_year);
  }
  std::string year_part(trim_spaces(format_date_pattern(row.patterns[0], date, token_year)));
  if (one_digit) {
    // Keeps just the second character of the year text, so "05" from a "yy" pattern becomes "5".
    // The steps are whole UTF-8 characters.
    const std::size_t first = text::utf8_char_length(year_part, 0);
    year_part = year_part.substr(first, text::utf8_char_length(year_part, first));
  }
  // Pieces and patterns alternate, starting and ending with a piece. As each is trimmed, no space
  // survives at the joints.
  std::string out(trim_spaces(row.pieces[0]));
  out += year_part;
  out += trim_spaces(row.pieces[1]);
  out += trim_spaces(format_date_pattern(row.patterns[1], date, token_year));
  out += trim_spaces(row.pieces[2]);
  out += trim_spaces(format_date_pattern(row.patterns[2], date, token_year));
  out += trim_spaces(row.pieces[3]);
  return out;
}

std::string MakeDateText(const DateParts& parts, int format_number, CivilDate date) {
  DateFormatRow row;
  row.pieces = parts.pieces;
  row.patterns = parts.patterns;
  // Text that parse_stored_date refuses leaves first_day empty: an era format then yields
  // kNoDateText, and other formats have no lower limit. No last day is set from the stored parts.
  row.first_day = parse_stored_date(parts.first_day);
  return MakeDateText(row, format_number, date);
}

}  // namespace zep::coversheet
