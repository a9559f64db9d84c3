// Dates of the fax core: day ordinals, weekdays and date values checked
// against the standard library's calendar over four centuries, the round trip
// between date values and time records, and the date-and-time formatter's
// token table with eras, names and the 12-hour clock.
#include "date_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <string>

namespace {

namespace q = zep::quorrel;
namespace chr = std::chrono;

QUORREL_SYSTEMTIME at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  QUORREL_SYSTEMTIME t{};
  t.wYear = static_cast<uint16_t>(year);
  t.wMonth = static_cast<uint16_t>(month);
  t.wDay = static_cast<uint16_t>(day);
  t.wHour = static_cast<uint16_t>(hour);
  t.wMinute = static_cast<uint16_t>(minute);
  t.wSecond = static_cast<uint16_t>(second);
  return t;
}

// Days from 1970-01-01 by the standard library's proleptic Gregorian calendar.
int64_t reference_days(int year, int month, int day) {
  return chr::sys_days(chr::year(year) / month / day).time_since_epoch().count();
}
const int64_t kOrdinalOf1970 = reference_days(1970, 1, 1) - reference_days(1, 1, 1) + 1;
const int64_t kDateValueOf1970 = reference_days(1970, 1, 1) - reference_days(1899, 12, 30);

TEST(DayCount, KnownDays) {
  const struct {
    int year, month, day;
    int32_t ordinal, weekday;
  } cases[] = {
      {1, 1, 1, 1, 1},            // a Monday
      {2000, 1, 1, 730120, 6},    // Saturday
      {2002, 1, 1, 730851, 2},    // Tuesday
      {1899, 12, 30, 693594, 6},  // day 0 of date values
      {2000, 2, 29, 730179, 2},   // a leap day of a 400th year
      {1900, 3, 1, 693655, 4},    // 1900 had no leap day
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
    EXPECT_EQ(q::CalcDays(c.year, c.month, c.day), c.ordinal);
    EXPECT_EQ(q::CalcWeekday(c.year, c.month, c.day), c.weekday);
  }
}

TEST(DayCount, AgreesWithTheCalendarFor1600To2400) {
  // Every day: the ordinal, the weekday and the date value follow the
  // calendar, leap days of 1700, 1800, 1900 and 2100 (none) and 2000 (one)
  // included.
  for (chr::sys_days d = chr::sys_days(chr::year(1600) / 1 / 1);
       d < chr::sys_days(chr::year(2400) / 1 / 1); d += chr::days(1)) {
    const chr::year_month_day ymd(d);
    const int year = static_cast<int>(ymd.year());
    const int month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    const int day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    const int64_t since_1970 = d.time_since_epoch().count();
    ASSERT_EQ(q::CalcDays(year, month, day), since_1970 + kOrdinalOf1970) << year << "-" << month << "-" << day;
    ASSERT_EQ(q::CalcWeekday(year, month, day), chr::weekday(d).c_encoding()) << year << "-" << month << "-" << day;
    ASSERT_EQ(q::DateTimeToDate(at(year, month, day)), static_cast<double>(since_1970 + kDateValueOf1970));
  }
}

TEST(DayCount, Seconds) {
  EXPECT_EQ(q::CalcSeconds(0, 0, 0), 0);
  EXPECT_EQ(q::CalcSeconds(23, 59, 59), 86399);
  EXPECT_EQ(q::CalcSeconds(25, 61, 61), 25 * 3600 + 61 * 60 + 61);  // no range checks
}

TEST(DateValue, FromTimeRecords) {
  EXPECT_EQ(q::DateTimeToDate(at(1899, 12, 30)), 0.0);
  EXPECT_EQ(q::DateTimeToDate(at(2000, 1, 1, 12)), 36526.5);
  EXPECT_EQ(q::DateTimeToDate(at(1899, 12, 29, 18)), -0.25);
  // Milliseconds and the day of week do not enter a date value.
  QUORREL_SYSTEMTIME noisy = at(2000, 1, 1, 12);
  noisy.wMilliseconds = 999;
  noisy.wDayOfWeek = 3;
  EXPECT_EQ(q::DateTimeToDate(noisy), 36526.5);
}

TEST(DateValue, ToTimeRecord) {
  QUORREL_SYSTEMTIME t{};
  ASSERT_TRUE(q::DateToDateTime(36526.5, &t));
  EXPECT_EQ(t.wYear, 2000);
  EXPECT_EQ(t.wMonth, 1);
  EXPECT_EQ(t.wDay, 1);
  EXPECT_EQ(t.wDayOfWeek, 6);
  EXPECT_EQ(t.wHour, 12);
  EXPECT_EQ(t.wMinute, 0);
  EXPECT_EQ(t.wSecond, 0);
  EXPECT_EQ(t.wMilliseconds, 0);

  ASSERT_TRUE(q::DateToDateTime(-109205.0, &t));  // the first day a record holds
  EXPECT_EQ(t.wYear, 1601);
  EXPECT_EQ(t.wMonth, 1);
  EXPECT_EQ(t.wDay, 1);
  EXPECT_EQ(t.wDayOfWeek, 1);
}

TEST(DateValue, OutsideWhatARecordHoldsLeavesItAlone) {
  const QUORREL_SYSTEMTIME before = at(2010, 5, 6, 7, 8, 9);
  for (double date : {-109205.5, -1e300, q::DateTimeToDate(at(30828, 1, 1)), 1e300,
                      std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::infinity()}) {
    QUORREL_SYSTEMTIME t = before;
    EXPECT_FALSE(q::DateToDateTime(date, &t)) << date;
    EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0) << date;
  }
  QUORREL_SYSTEMTIME last{};
  EXPECT_TRUE(q::DateToDateTime(q::DateTimeToDate(at(30827, 12, 31, 23, 59, 59)), &last));
  EXPECT_EQ(last.wYear, 30827);
}

TEST(DateValue, EverySecondOfADayComesBackWhole) {
  // Most times of day are binary fractions a hair off; the record must still
  // show the second that was stored, not the one before it.
  for (int second = 0; second < 86400; ++second) {
    const QUORREL_SYSTEMTIME stored = at(2024, 2, 29, second / 3600, second / 60 % 60, second % 60);
    QUORREL_SYSTEMTIME back{};
    ASSERT_TRUE(q::DateToDateTime(q::DateTimeToDate(stored), &back));
    ASSERT_EQ(back.wHour * 3600 + back.wMinute * 60 + back.wSecond, second);
    ASSERT_EQ(back.wMilliseconds, 0);
    ASSERT_EQ(back.wDay, 29);
  }
}

TEST(DateValue, RoundTripAcrossCenturies) {
  for (const auto& stored : {at(1601, 1, 1, 0, 0, 1), at(1899, 12, 29, 23, 59, 59), at(1900, 2, 28, 6, 7, 8),
                             at(2038, 1, 19, 3, 14, 8), at(9999, 12, 31, 23, 59, 59)}) {
    QUORREL_SYSTEMTIME back{};
    ASSERT_TRUE(q::DateToDateTime(q::DateTimeToDate(stored), &back));
    EXPECT_EQ(back.wYear, stored.wYear);
    EXPECT_EQ(back.wMonth, stored.wMonth);
    EXPECT_EQ(back.wDay, stored.wDay);
    EXPECT_EQ(back.wHour, stored.wHour);
    EXPECT_EQ(back.wMinute, stored.wMinute);
    EXPECT_EQ(back.wSecond, stored.wSecond);
    EXPECT_EQ(back.wDayOfWeek, q::CalcWeekday(stored.wYear, stored.wMonth, stored.wDay));
  }
}

TEST(CurrentTime, RecordAndValueDescribeOneMoment) {
  QUORREL_SYSTEMTIME now{};
  const double value = q::GetCurrentDateTime(&now);
  EXPECT_GE(now.wYear, 2024);
  EXPECT_EQ(now.wDayOfWeek, q::CalcWeekday(now.wYear, now.wMonth, now.wDay));
  EXPECT_LT(now.wMilliseconds, 1000);
  EXPECT_EQ(value, q::DateTimeToDate(now));
  EXPECT_GT(q::GetCurrentDateTime(nullptr), 45000.0);  // past 2023
}

// ---------------------------------------------------------------------------
// The formatter

class Formatter : public ::testing::Test {
 protected:
  Formatter() {
    names_.eras = {{"昭和", 1926, 12, 25}, {"平成", 1989, 1, 8}};
    names_.month = {"January", "February", "March",     "April",   "May",      "June",
                    "July",    "August",   "September", "October", "November", "December"};
    names_.short_month = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    names_.weekday = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    names_.local_weekday = {"日", "月", "火", "水", "木", "金", "土"};
    names_.am = "AM";
    names_.pm = "PM";
    names_.local_am = "午前";
    names_.local_pm = "午後";
  }

  std::string date(const std::string& format, const QUORREL_SYSTEMTIME& when) {
    std::string date_text = format;
    std::string time_text;
    q::FormatDateTime(date_text, time_text, &when, names_);
    return date_text;
  }
  std::string time(const std::string& format, const QUORREL_SYSTEMTIME& when) {
    std::string date_text;
    std::string time_text = format;
    q::FormatDateTime(date_text, time_text, &when, names_);
    return time_text;
  }

  q::DateNames names_;
};

TEST_F(Formatter, DateTokens) {
  const struct {
    const char* format;
    QUORREL_SYSTEMTIME when;
    const char* expected;
  } cases[] = {
      {"$YYYY$/$MM$/$DD$ ($DDD$)", at(2000, 1, 1, 1), "2000/01/01 (Saturday)"},
      {"$YY$-$M$-$D$ $ddd$", at(2002, 1, 1, 1), "02-1-1 火"},
      {"$MMMM$ $MMM$ $dd$ $d$", at(2024, 9, 5, 1), "September Sep 05 5"},
      {"$YYYY$", at(5, 1, 1, 1), "0005"},
      // Eras: the last era starting on or before the date.
      {"$gg$$yy$年$M$月$d$日", at(1989, 1, 7, 1), "昭和64年1月7日"},
      {"$gg$$yy$年 $gg$$y$年", at(1989, 1, 8, 1), "平成01年 平成1年"},
      {"$gg$$y$", at(2024, 5, 1, 1), "平成36"},
      {"$gg$$y$", at(1926, 12, 25, 1), "昭和1"},
      // Before the first era: no era name and the four-digit year.
      {"[$gg$] $yy$ $y$", at(1926, 6, 30, 1), "[] 1926 1926"},
      // Month 13: no month and no weekday, the day still shows.
      {"$MMMM$ $MMM$ $MM$ $M$ $DDD$ $ddd$ $DD$", at(2000, 13, 1, 1), "---- --- -- - -- -- 01"},
      // Day 32: numbers unchecked, no weekday.
      {"$DDD$ $dd$", at(2000, 1, 32, 1), "-- 32"},
      // Year 0 (with a time, so the record is not taken for "now").
      {"$YYYY$ $YY$ $gg$ $yy$ $y$ $DDD$", at(0, 1, 1, 1), "---- -- -- -- - --"},
      // Day 0.
      {"$dd$ $d$ $DD$ $D$ $DDD$", at(2000, 1, 0, 1), "-- - -- - --"},
      // Every occurrence, case-sensitively; time tokens stay in the date text.
      {"$MM$$MM$ $mm$ $HH$ $Dd$", at(2000, 7, 4, 1), "0707 $mm$ $HH$ $Dd$"},
  };
  for (const auto& c : cases) EXPECT_EQ(date(c.format, c.when), c.expected) << c.format;
}

TEST_F(Formatter, TwelveHourClock) {
  const struct {
    int hour, minute;
    const char* expected;
  } cases[] = {
      {0, 0, "12:00 AM 午前"},   {0, 15, "12:15 AM 午前"}, {1, 5, "01:05 AM 午前"},
      {11, 59, "11:59 AM 午前"}, {12, 0, "12:00 PM 午後"}, {12, 30, "12:30 PM 午後"},
      {13, 5, "01:05 PM 午後"},  {23, 59, "11:59 PM 午後"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(time("$hh$:$mm$ $TT$ $tt$", at(2000, 1, 1, c.hour, c.minute)), c.expected) << c.hour;
  EXPECT_EQ(time("$h$", at(2000, 1, 1, 12, 30)), "12");
  EXPECT_EQ(time("$h$", at(2000, 1, 1, 9)), "9");
}

TEST_F(Formatter, TimeTokens) {
  EXPECT_EQ(time("$HH$:$mm$:$ss$ $H$.$m$.$s$", at(2000, 1, 1, 7, 8, 9)), "07:08:09 7.8.9");
  // Numbers go in without range checks; date tokens stay in the time text.
  EXPECT_EQ(time("$HH$:$mm$ $YYYY$", at(2000, 1, 1, 25, 61)), "25:61 $YYYY$");
  EXPECT_EQ(time("$h$ $TT$", at(2000, 1, 1, 25)), "1 AM");
}

TEST_F(Formatter, UnsetRecordMeansNow) {
  QUORREL_SYSTEMTIME only_weekday{};
  only_weekday.wDayOfWeek = 3;
  QUORREL_SYSTEMTIME only_milliseconds{};
  only_milliseconds.wMilliseconds = 500;
  const QUORREL_SYSTEMTIME* records[] = {nullptr, &only_weekday, &only_milliseconds};
  for (const QUORREL_SYSTEMTIME* when : records) {
    // The day may turn between the readings: the result is one of the two.
    QUORREL_SYSTEMTIME before{};
    q::GetCurrentDateTime(&before);
    std::string date_text = "$YYYY$-$MM$-$DD$";
    std::string time_text = "$HH$";
    q::FormatDateTime(date_text, time_text, when, names_);
    QUORREL_SYSTEMTIME after{};
    q::GetCurrentDateTime(&after);
    const std::string first = date("$YYYY$-$MM$-$DD$", before);
    const std::string second = date("$YYYY$-$MM$-$DD$", after);
    EXPECT_TRUE(date_text == first || date_text == second) << date_text;
    EXPECT_NE(date_text.find('-'), std::string::npos);
    EXPECT_EQ(date_text.find('$'), std::string::npos);
  }
}

TEST_F(Formatter, NoErasAndEmptyNames) {
  names_ = q::DateNames{};
  EXPECT_EQ(date("[$gg$][$yy$][$y$][$MMMM$][$DDD$]", at(2000, 1, 1, 1)), "[][2000][2000][][]");
}

TEST(ReplaceAll, InsertedTextIsNotSearchedAgain) {
  std::string text = "$A$ and $A$";
  q::replace_all(text, "$A$", "[$A$]");
  EXPECT_EQ(text, "[$A$] and [$A$]");
  q::replace_all(text, "", "x");
  EXPECT_EQ(text, "[$A$] and [$A$]");
  std::string shrinking = "$LONG$$LONG$";
  q::replace_all(shrinking, "$LONG$", "");
  EXPECT_EQ(shrinking, "");
}

}  // namespace
