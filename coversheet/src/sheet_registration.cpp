// The registration of cover sheets (see sheet_registration.h).
#include "zep/vessik/sheet_registration.h"

#include "zep/cover_sheet_library.h"
#include "zep/db.h"
#include "zep/vessik/db_access.h"
#include "zep/vessik/vessik_state.h"

namespace zep::vessik {

void GetSheetRegistration(const std::string& name) {
  db::Database database = OpenFaxDatabase();
  std::optional<db::Recordset> rows;
  RunWithLockWait([&] {
    rows.emplace(database.open_recordset(cover_library::WhereSheetName("SELECT foldaid, syurui FROM datVessik"),
                                         {name}, db::Cursor::Snapshot));
  });
  if (rows->eof()) {
    g_SheetFolderId = 0;
    g_strSheetKind.clear();
    return;
  }
  g_SheetFolderId = static_cast<int16_t>(rows->get_int("foldaid", 0));
  g_strSheetKind = rows->get_text("syurui");
}

bool RegisterSheet(const std::string& name, const std::function<bool()>& put_file_in_place,
                   const std::function<void()>& take_file_back) {
  db::Database database = OpenFaxDatabase();
  bool placed = false;
  // A lock found at any step (the start of the transaction, the commit)
  // starts the whole registration again; a file put in place before a
  // failed commit is taken back first, and put in place once more, with the
  // same bytes.
  RunWithLockWait([&] {
    db::Transaction transaction(database);
    const int64_t updated =
        database.execute(cover_library::WhereSheetName("UPDATE datVessik SET foldaid = ?, syurui = ?"),
                         {g_SheetFolderId, g_strSheetKind, name});
    if (updated == 0)
      cover_library::InsertSheetRow(database, name, g_SheetFolderId, g_strSheetKind);
    placed = put_file_in_place();
    if (!placed) return;
    try {
      transaction.commit();
    } catch (const db::Error&) {
      if (take_file_back) take_file_back();
      throw;
    }
  });
  return placed;
}

}  // namespace zep::vessik
