// The editor's access to the address database NorbelNet.mdb in the settings
// folder: a connection per user action, opened and used with a wait for
// another program's lock, and the message every command shows when the
// database fails it.
//
// Waiting: the database layer never waits for a lock; a step that finds the
// file locked by another program is tried again 200 ms later, for up to 2 s
// in all. Other failures go to the caller at once. Values are always bound
// parameters.
//
// Callers: the date formats, the registration of sheets and the library
// dialogs, on the UI thread. A command catches db::Error at its own level,
// shows DatabaseFailure and leaves the page, the dialog and g_bSaved as they
// were.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "zep/db.h"

class QWidget;

namespace zep::vessik {

inline constexpr int kLockTries = 11;
inline constexpr std::chrono::milliseconds kLockPause{200};

// Runs `step` again while it throws a locked db::Error, at most kLockTries
// times kLockPause apart; the last failure, and any other, is thrown on.
void RunWithLockWait(const std::function<void()>& step);

// OpenFaxDatabase: a connection of its own, read-write and shared.
db::Database OpenFaxDatabase();

// OpenSqlRecordset: the rows of a query on a read-only connection, read at
// once; nullopt (nothing opened) when NorbelNet.mdb does not exist.
std::optional<db::Recordset> OpenSqlRecordset(std::string_view sql, db::Params params = {});

// The database failure of a command: the message box, and a trace line.
void ShowDatabaseFailure(const db::Error& error, QWidget* owner = nullptr);

// Runs a command's database work; on a db::Error shows the failure and
// answers false.
bool WithDatabase(const std::function<void()>& work, QWidget* owner = nullptr);

}  // namespace zep::vessik
