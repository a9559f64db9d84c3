// The date and text exports of Quorrel.so and the cover values record they
// fill cover-sheet texts from.
//
// A date value is a double: whole days since 1899-12-30 plus the time of day
// as a fraction (seconds / 86,400; milliseconds never enter it). A day
// ordinal counts days of the proleptic Gregorian calendar with 0001-01-01 as
// day 1.
//
// QuorrelUtyFormatDateTime and QuorrelUtyConvertText edit texts in place and
// may make them longer or shorter, so they take std::string*: every caller is
// one of the suite's C++ deliverables, built by the same compiler, that binds
// Quorrel.so at run time.
//
// Results: the exports answer -1 (-1.0 for those returning a date value) when
// the library did not load in this process, and -8 for a refused NULL
// argument where they take one; no exception leaves them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zep/quorrel_config.h"

#ifndef QUORREL_API
#define QUORREL_API extern "C" __attribute__((visibility("default")))
#endif

#pragma pack(push, 1)

// One addressee or sender as a cover sheet shows it: the order and widths of
// the addressee part of an address entry.
struct QUORREL_COVERPARTY {
  char name[128];
  char kana[128];
  char mail[256];
  char fax[128];
  char tel[128];
  char mobile[128];
  char company[128];
  char division[128];
  char position[128];
  char title[128];
  char postalcode[128];
  char country[128];
  char address1[128];
  char address2[128];
  char address3[128];
};
static_assert(sizeof(QUORREL_COVERPARTY) == 2048);

// The values that fill a cover sheet (6,292 bytes); the send scheduler fills
// it. Texts are zero-terminated; a field without a terminator is read to its
// end.
struct QUORREL_COVERVALUES {
  char title[128];
  char text[2048];
  QUORREL_SYSTEMTIME date;  // all zero: the current time
  int32_t pages;
  QUORREL_COVERPARTY to;
  QUORREL_COVERPARTY from;
};
static_assert(sizeof(QUORREL_COVERVALUES) == 6292);
static_assert(offsetof(QUORREL_COVERVALUES, text) == 128);
static_assert(offsetof(QUORREL_COVERVALUES, date) == 2176);
static_assert(offsetof(QUORREL_COVERVALUES, pages) == 2192);
static_assert(offsetof(QUORREL_COVERVALUES, to) == 2196);
static_assert(offsetof(QUORREL_COVERVALUES, to) + offsetof(QUORREL_COVERPARTY, kana) == 2324);
static_assert(offsetof(QUORREL_COVERVALUES, to) + offsetof(QUORREL_COVERPARTY, mail) == 2452);
static_assert(offsetof(QUORREL_COVERVALUES, to) + offsetof(QUORREL_COVERPARTY, fax) == 2708);
static_assert(offsetof(QUORREL_COVERVALUES, to) + offsetof(QUORREL_COVERPARTY, address3) == 4116);
static_assert(offsetof(QUORREL_COVERVALUES, from) == 4244);

#pragma pack(pop)

// Now (local time) as a date value. *pSystemTime, when given, gets all eight
// fields of that moment, day of week and milliseconds included.
QUORREL_API double QuorrelUtyGetCurrentDateTime(QUORREL_SYSTEMTIME* pSystemTime);
// Weekday of a date: 0 = Sunday ... 6 = Saturday.
QUORREL_API int32_t QuorrelUtyCalcWeekday(int32_t year, int32_t month, int32_t day);
// Day ordinal of a date (0001-01-01 = 1).
QUORREL_API int32_t QuorrelUtyCalcDays(int32_t year, int32_t month, int32_t day);
// hour * 3,600 + minute * 60 + second.
QUORREL_API int32_t QuorrelUtyCalcSeconds(int32_t hour, int32_t minute, int32_t second);
// The date value of a record (day of week and milliseconds ignored); 0.0 for NULL.
QUORREL_API double QuorrelUtyDateTimeToDate(const QUORREL_SYSTEMTIME* pSystemTime);
// Fills *pSystemTime from a date value: 0 (also when the date lies before
// 1601-01-01 or past 30827, which leaves the record as it was); -8 for NULL.
QUORREL_API int32_t QuorrelUtyDateToDateTime(double date, QUORREL_SYSTEMTIME* pSystemTime);
// Replaces the date tokens in *date_text and the time tokens in *time_text
// with the moment in *pSystemTime (NULL or all zero: now) and the [Localize]
// names. 0; -8 when a text is NULL.
QUORREL_API int32_t QuorrelUtyFormatDateTime(std::string* date_text, std::string* time_text,
                                             const QUORREL_SYSTEMTIME* pSystemTime);
// Replaces the cover placeholders in *text from *values, the date and time
// placeholders by date_format and time_format formatted with values->date.
// 0; -8 when text, a format or values is NULL.
QUORREL_API int32_t QuorrelUtyConvertText(std::string* text, const char* date_format,
                                          const char* time_format, const QUORREL_COVERVALUES* values);
