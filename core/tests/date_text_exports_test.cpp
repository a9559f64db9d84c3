// The date and text exports through the built Quorrel.so, bound at run time as
// its callers bind it: the [Localize] names of Quorrel.ini reach the
// formatter through the shared block, the 12-hour clock, the cover-text
// converter, the refused arguments, and -1 from every export of a library
// that did not load (in a process of its own).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "core_fixture.h"
#include "zep/quorrel_date_text.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSubkey = "SOFTWARE\\Test\\DateText";

// Both the suite and the test of the unloaded library use this text. Each era is a name with the
// first day it applies, and the tests below probe the days around these starts.
std::string quorrel_ini() {
  std::ostringstream ini;
  ini << "[initialization]\nsubkey=" << kSubkey << "\n"
      << "[Setting]\nOEM Object Prefix=DateText\nDebug=0\n"
      << "[Localize]\n"
      << "Nengou Name1=昭和\nNengou Start1=1926/12/25\n"
      << "Nengou Name2=平成\nNengou Start2=1989/1/8\n"
      << "Nengou Name3=令和\nNengou Start3=2019/5/1\n"
      << "AM=AM\nPM=PM\nLocAM=午前\nLocPM=午後\n";
  const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                          "July",    "August",   "September", "October", "November", "December"};
  // Months are numbered from 1, while the array starts at 0. The short name is the first three
  // letters, so September gives Sep.
  for (int m = 1; m <= 12; ++m)
    ini << "Month" << m << "=" << months[m - 1] << "\nShortMonth" << m << "="
        << std::string(months[m - 1]).substr(0, 3) << "\n";
  const char* days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  const char* local_days[] = {"日", "月", "火", "水", "木", "金", "土"};
  // Weekdays count from 0 for Sunday, the same numbering the weekday export and wDayOfWeek use.
  for (int d = 0; d <= 6; ++d) ini << "WDay" << d << "=" << days[d] << "\nLocWDay" << d << "=" << local_days[d] << "\n";
  return ini.str();
}

// The library loaded once for the whole suite, from a current folder that
// holds the Quorrel.ini above.
class DateTextExports : public zep::testing::QuorrelLibraryTest<DateTextExports> {
 protected:
  static void SetUpTestSuite() { open_suite(kSubkey, quorrel_ini(), "cwd"); }

  // Using decltype of the member in its own initialiser is allowed, since its type is already
  // declared, and keeps the lookup type equal to the member's.
  decltype(&QuorrelUtyGetCurrentDateTime) now_ = entry<decltype(now_)>("QuorrelUtyGetCurrentDateTime");
  decltype(&QuorrelUtyCalcWeekday) weekday_ = entry<decltype(weekday_)>("QuorrelUtyCalcWeekday");
  decltype(&QuorrelUtyCalcDays) days_ = entry<decltype(days_)>("QuorrelUtyCalcDays");
  decltype(&QuorrelUtyCalcSeconds) seconds_ = entry<decltype(seconds_)>("QuorrelUtyCalcSeconds");
  decltype(&QuorrelUtyDateTimeToDate) to_date_ = entry<decltype(to_date_)>("QuorrelUtyDateTimeToDate");
  decltype(&QuorrelUtyDateToDateTime) to_record_ = entry<decltype(to_record_)>("QuorrelUtyDateToDateTime");
  decltype(&QuorrelUtyFormatDateTime) format_ = entry<decltype(format_)>("QuorrelUtyFormatDateTime");
  decltype(&QuorrelUtyConvertText) convert_ = entry<decltype(convert_)>("QuorrelUtyConvertText");

};

TEST_F(DateTextExports, Arithmetic) {
  EXPECT_EQ(weekday_(2000, 1, 1), 6);
  EXPECT_EQ(days_(1, 1, 1), 1);
  // Day 1 is 1 January of year 1. The 1999 years before 2000 have 1999 * 365 + 484 leap days =
  // 730119 days, so 1 January 2000 is day 730120.
  EXPECT_EQ(days_(2000, 1, 1), 730120);
  EXPECT_EQ(seconds_(1, 2, 3), 3723);

  // The third field is the weekday. It is 0 here although the day was a Saturday, so the
  // conversion must ignore it, while the way back fills in 6.
  const QUORREL_SYSTEMTIME noon{2000, 1, 0, 1, 12, 0, 0, 0};
  // Whole days count from 30 December 1899 and the fraction is the time of day, so .5 is noon.
  // Both are exact in a double, which allows a plain comparison.
  EXPECT_EQ(to_date_(&noon), 36526.5);
  QUORREL_SYSTEMTIME back{};
  EXPECT_EQ(to_record_(36526.5, &back), 0);
  const QUORREL_SYSTEMTIME expected{2000, 1, 6, 1, 12, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0);

  QUORREL_SYSTEMTIME now{};
  const double value = now_(&now);
  // The returned value and the filled record must describe the same moment, so no second reading
  // of the clock may slip in between.
  EXPECT_EQ(value, to_date_(&now));
  // A null record is accepted here, unlike in the other exports, and the value is still returned.
  // 45000 is a day in March 2023.
  EXPECT_GT(now_(nullptr), 45000.0);
}

TEST_F(DateTextExports, RefusedArguments) {
  EXPECT_EQ(to_date_(nullptr), 0.0);
  EXPECT_EQ(to_record_(36526.5, nullptr), -8);
  // A date before 1601 leaves the record alone and still answers 0.
  QUORREL_SYSTEMTIME kept{1999, 2, 3, 4, 5, 6, 7, 8};
  // 200000 days before the end of 1899 falls in the 14th century. The record is prefilled so that
  // an untouched one can be told from a cleared one.
  EXPECT_EQ(to_record_(-200000.0, &kept), 0);
  EXPECT_EQ(kept.wYear, 1999);

  std::string text = "$YYYY$";
  const QUORREL_SYSTEMTIME when{2000, 1, 0, 1, 12, 0, 0, 0};
  // Either null text refuses the whole call, and the text that was given must keep its
  // placeholder.
  EXPECT_EQ(format_(nullptr, &text, &when), -8);
  EXPECT_EQ(format_(&text, nullptr, &when), -8);
  EXPECT_EQ(text, "$YYYY$");

  const QUORREL_COVERVALUES values{};
  EXPECT_EQ(convert_(nullptr, "", "", &values), -8);
  EXPECT_EQ(convert_(&text, nullptr, "", &values), -8);
  EXPECT_EQ(convert_(&text, "", nullptr, &values), -8);
  EXPECT_EQ(convert_(&text, "", "", nullptr), -8);
  EXPECT_EQ(text, "$YYYY$");
}

TEST_F(DateTextExports, NamesComeFromQuorrelIni) {
  // 7 January 1989 is the last day of the first era, year 1989 - 1926 + 1 = 64, and the next day
  // starts year 01 of the second. June 1926 lies before every era, so the name is empty and the
  // full year appears. The weekday field is 0 in all records, yet the right names are expected, so
  // they must come from the date.
  const struct {
    QUORREL_SYSTEMTIME when;
    const char* date;
    const char* time;
  } cases[] = {
      {{1989, 1, 0, 7, 0, 0, 0, 0}, "昭和64年 January(Jan) 7日 (土) Saturday", "12:00 AM 午前 0"},
      {{1989, 1, 0, 8, 12, 30, 0, 0}, "平成01年 January(Jan) 8日 (日) Sunday", "12:30 PM 午後 12"},
      {{2024, 9, 0, 5, 13, 5, 0, 0}, "令和06年 September(Sep) 5日 (木) Thursday", "01:05 PM 午後 13"},
      {{1926, 6, 0, 30, 11, 59, 0, 0}, "1926年 June(Jun) 30日 (水) Wednesday", "11:59 AM 午前 11"},
  };
  for (const auto& c : cases) {
    // The export replaces the placeholders in place, so both templates are built anew for each
    // case. $hh$ turns hour 0 into 12 and hour 13 into 01, while $H$ keeps the 24-hour number
    // without padding.
    std::string date = "$gg$$yy$年 $MMMM$($MMM$) $d$日 ($ddd$) $DDD$";
    std::string time = "$hh$:$mm$ $TT$ $tt$ $H$";
    EXPECT_EQ(format_(&date, &time, &c.when), 0);
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
  }
  // Nothing but a weekday set: the current time.
  QUORREL_SYSTEMTIME unset{};
  unset.wDayOfWeek = 4;
  std::string year = "$YYYY$";
  std::string hour;
  EXPECT_EQ(format_(&year, &hour, &unset), 0);
  // A placeholder left in place would make std::stoi throw, so this also proves that the year was
  // filled in.
  EXPECT_GE(std::stoi(year), 2024);
}

TEST_F(DateTextExports, CoverText) {
  QUORREL_COVERVALUES values{};
  zep::text::copy_to_field(values.title, "見積書");
  // This text holds placeholders of its own and is itself put in for $TEXT$ below, so the inserted
  // text must be converted too.
  zep::text::copy_to_field(values.text, "$TO_COMPANY$ $TO_NAME$$TO_TITLE$\n$FROM_NAME$");
  zep::text::copy_to_field(values.to.name, "佐藤");
  zep::text::copy_to_field(values.to.title, "様");
  zep::text::copy_to_field(values.to.company, "Example Co.");
  zep::text::copy_to_field(values.from.name, "Yamada");
  // The first day of the third era, so $y$ gives 1 without a leading zero, and 15:00 gives 3 with
  // the local afternoon name.
  values.date = QUORREL_SYSTEMTIME{2019, 5, 0, 1, 15, 0, 0, 0};
  values.pages = 4;
  std::string text = "[$TITLE$] $DATE$ $TIME$ $PAGES$p\n$TEXT$";
  EXPECT_EQ(convert_(&text, "$gg$$y$年$M$月$d$日", "$h$:$mm$ $tt$", &values), 0);
  EXPECT_EQ(text, "[見積書] 令和1年5月1日 3:00 午後 4p\nExample Co. 佐藤様\nYamada");
}

// Reports of the probe: "name result" lines up to "done".
std::map<std::string, std::string> run_probe(const fs::path& current_folder) {
  zep::testing::ChildProcess child({zep::testing::helper_path("date_text_probe"), zep::testing::built_quorrel_library(),
                                    current_folder.string()},
                                   zep::testing::ChildOptions{.pipe_stdout = true});
  std::map<std::string, std::string> report;
  // Reading stops at "done" or when the output ends, so a probe that dies early cannot hang the
  // loop; its missing names then fail in the caller.
  while (auto line = child.read_line()) {
    if (*line == "done") break;
    // Only the first blank separates name and result, so a result may hold blanks itself, as the
    // "texts" line does. A line without a blank is stored with an empty result.
    const auto blank = line->find(' ');
    report[line->substr(0, blank)] = blank == std::string::npos ? "" : line->substr(blank + 1);
  }
  EXPECT_EQ(child.finish().exit_code, 0);
  return report;
}

TEST(DateTextExportsNotLoaded, EveryExportAnswersMinusOne) {
  const zep::testing::TempRoot root;
  // A world-writable namespace folder is refused, so the shared block cannot be made.
  const fs::path open_folder = root / "open-ipc";
  fs::create_directories(open_folder);
  // The mode is set explicitly because the umask may have taken the write bits away when the
  // folder was created.
  fs::permissions(open_folder, fs::perms::all, fs::perm_options::replace);
  ::setenv("ZEP_IPC_NAMESPACE", open_folder.c_str(), 1);
  // The ini file is the same complete one the suite uses, so the refused folder is the only
  // difference from a normal start.
  root.write("cwd/Quorrel.ini", quorrel_ini());
  auto report = run_probe(root / "cwd");
  ::setenv("ZEP_IPC_NAMESPACE", (root / "ipc").c_str(), 1);
  // Looking up a name the probe did not report yields an empty string, which is not "-1", so a
  // missing line fails under its own name.
  for (const char* name : {"now", "weekday", "days", "seconds", "to_date", "to_record", "format", "convert"})
    EXPECT_EQ(report[name], "-1") << name;
  // The texts were left as they were.
  EXPECT_EQ(report["texts"], "$YYYY$ $HH$ $TITLE$");
}

}  // namespace
