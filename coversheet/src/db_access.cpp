// The editor's database access (see db_access.h).
#include "zep/vessik/db_access.h"

#include <sys/stat.h>

#include <thread>

#include "zep/form/dialogs.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/vessik/vessik_messages.h"
#include "zep/vessik/vessik_state.h"

namespace zep::vessik {

// Repeats the step while it fails with a lock, up to kLockTries runs with kLockPause between them.
// Any other database error, and the lock error of the last try, goes to the caller. The step may
// run several times, so it must be repeatable; the callers here use emplace, which replaces what
// an earlier try left.
void RunWithLockWait(const std::function<void()>& step) {
  for (int attempt = 1;; ++attempt) {
    try {
      step();
      return;
    } catch (const db::Error& error) {
      if (!error.is_locked() || attempt >= kLockTries) throw;
    }
    std::this_thread::sleep_for(kLockPause);
  }
}

db::Database OpenFaxDatabase() {
  std::optional<db::Database> database;
  RunWithLockWait([&] { database.emplace(db::Database::open(DatabaseFilePath())); });
  return std::move(*database);
}

std::optional<db::Recordset> OpenSqlRecordset(std::string_view sql, db::Params params) {
  struct stat st {};
  // Without a regular file there is no result and no exception; a failure after this point is
  // thrown.
  if (::stat(DatabaseFilePath().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::optional<db::Recordset> rows;
  RunWithLockWait([&] {
    db::Database database =
        db::Database::open(DatabaseFilePath(), {.access = db::Access::ReadOnly});
    // The database object ends with the lambda while the snapshot is handed out to be read later.
    rows.emplace(database.open_recordset(sql, params, db::Cursor::Snapshot));
  });
  return rows;
}

void ShowDatabaseFailure(const db::Error& error, QWidget* owner) {
  if (form::IsDebugMode())
    form::WriteTraceLog("[Database] " + std::to_string(error.number()) + " " + error.description());
  form::MessageRequest request = messages::DatabaseFailure(DatabaseFilePath());
  request.owner = owner;
  form::show_message(request);
}

// Only db::Error becomes a box and false; other exceptions pass through.
bool WithDatabase(const std::function<void()>& work, QWidget* owner) {
  try {
    work();
    return true;
  } catch (const db::Error& error) {
    ShowDatabaseFailure(error, owner);
    return false;
  }
}

}  // namespace zep::vessik
