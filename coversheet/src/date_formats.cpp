// The editor's date formats (see date_formats.h).
#include "zep/vessik/date_formats.h"

#include <ctime>

#include "zep/vessik/db_access.h"

namespace zep::vessik {

namespace {

constexpr const char* kFormatQuery = "SELECT * FROM mstDate WHERE dateno = ?";

}  // namespace

coversheet::CivilDate Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  // std::tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 2 becomes year
  // 2024, month 3.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string MakeDateText(coversheet::CivilDate date, int format_number) {
  try {
    std::optional<db::Recordset> rows = OpenSqlRecordset(kFormatQuery, {format_number});
    // A database file that is not there and a format number without a row both end here, with the
    // same text.
    if (!rows || rows->eof()) return std::string(coversheet::kNoDateText);
    coversheet::DateFormatRow row;
    // The columns count from 1 and the arrays from 0: pieces[0] comes from st1, pieces[3] from
    // st4, patterns[2] from fmt3.
    for (int i = 0; i < 4; ++i) row.pieces[i] = rows->get_text("st" + std::to_string(i + 1));
    for (int i = 0; i < 3; ++i) row.patterns[i] = rows->get_text("fmt" + std::to_string(i + 1));
    // A null day leaves that bound of the row at its default.
    if (!rows->is_null("sdate")) row.first_day = coversheet::civil_from_ole(rows->get_double("sdate"));
    if (!rows->is_null("edate")) row.last_day = coversheet::civil_from_ole(rows->get_double("edate"));
    return coversheet::MakeDateText(row, format_number, date);
  } catch (const db::Error&) {
    // A date text that cannot be composed reads as one without a row.
    return std::string(coversheet::kNoDateText);
  }
}

coversheet::DateParts ReadDateFormatRecord(int format_number) {
  coversheet::DateParts parts;
  db::Database database = OpenFaxDatabase();
  std::optional<db::Recordset> rows;
  // Unlike MakeDateText, this lets a db::Error reach the caller. The database is declared before
  // the rows and so outlives them while they are read. A number without a row answers the default
  // parts.
  RunWithLockWait(
      [&] { rows.emplace(database.open_recordset(kFormatQuery, {format_number}, db::Cursor::Snapshot)); });
  if (rows->eof()) return parts;
  for (int i = 0; i < 4; ++i) parts.pieces[i] = rows->get_text("st" + std::to_string(i + 1));
  for (int i = 0; i < 3; ++i) parts.patterns[i] = rows->get_text("fmt" + std::to_string(i + 1));
  if (!rows->is_null("sdate"))
    parts.first_day = coversheet::stored_date_text(coversheet::civil_from_ole(rows->get_double("sdate")));
  return parts;
}

}  // namespace zep::vessik
