// Free numbers of the cover-sheet library (see cover_sheet_library.h).
#include "zep/cover_sheet_library.h"

#include "zep/text.h"

namespace zep::cover_library {

namespace {

// 0 when no row has it; otherwise one past the first number whose successor
// is free. Rows without a number, or below 0, are not counted.
constexpr const char* kFreeSheetNumberQuery =
    "SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM datVessik WHERE vessikno = 0) THEN 0"
    " ELSE (SELECT min(t.vessikno) + 1 FROM datVessik AS t WHERE t.vessikno >= 0 AND NOT EXISTS"
    " (SELECT 1 FROM datVessik AS u WHERE u.vessikno = t.vessikno + 1)) END";

// The same over the country's folder ids 1 to 99; an answer of 100 means full.
constexpr const char* kFreeFolderIdQuery =
    "SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM datFolda WHERE countrycode = ?1 AND foldaid = 1)"
    " THEN 1 ELSE (SELECT min(t.foldaid) + 1 FROM datFolda AS t WHERE t.countrycode = ?1"
    " AND t.foldaid BETWEEN 1 AND 99 AND NOT EXISTS (SELECT 1 FROM datFolda AS u"
    " WHERE u.countrycode = ?1 AND u.foldaid = t.foldaid + 1)) END";

}  // namespace

std::string WhereSheetName(std::string_view statement) {
  return std::string(statement) + " WHERE Kqtname = ? COLLATE BINARY";
}

int32_t FreeSheetNumber(db::Database& database) {
  db::Recordset set = database.open_recordset(kFreeSheetNumberQuery);
  return static_cast<int32_t>(set.get_int(0, 0));
}

int32_t InsertSheetRow(db::Database& database, std::string_view kqt_name, int32_t folder_id,
                       std::string_view kind) {
  const int32_t number = FreeSheetNumber(database);
  database.execute("INSERT INTO datVessik (vessikno, foldaid, Kqtname, syurui) VALUES (?, ?, ?, ?)",
                   {number, folder_id, kqt_name, kind});
  return number;
}

std::optional<int32_t> FreeFolderId(db::Database& database, int32_t country_code) {
  db::Recordset set = database.open_recordset(kFreeFolderIdQuery, {country_code});
  const int64_t id = set.get_int(0, kFirstFolderId);
  if (id < kFirstFolderId || id > kLastFolderId) return std::nullopt;
  return static_cast<int32_t>(id);
}

std::optional<int32_t> InsertCoverFolder(db::Database& database, std::string_view name,
                                         int32_t country_code) {
  const std::optional<int32_t> id = FreeFolderId(database, country_code);
  if (!id) return std::nullopt;
  database.execute("INSERT INTO datFolda (foldaid, foldaname, countrycode) VALUES (?, ?, ?)",
                   {*id, text::utf8_cut(name, kFolderNameBytes), country_code});
  return id;
}

}  // namespace zep::cover_library
