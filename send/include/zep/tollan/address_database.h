// The address database NorbelNet.mdb of the Setting Path as the send
// program reaches it. Queries and statements go through formcommon's
// OpenRecordsetRetry and ExecuteSqlRetry (ten tries 200 ms apart, values
// bound); this module adds the one shared connection that the options
// dialog keeps open around its recordset edits.
//
// Callers: the options dialog, UI thread.
#pragma once

#include <optional>

#include "zep/db.h"

namespace zep::tollan {

// Opens the shared connection (read and write); an engine error goes to the
// caller as db::Error.
void OpenFaxDatabase();
// Closes it (nothing when it is not open).
void CloseFaxDatabase();
// The shared connection while it is open.
std::optional<db::Database>& fax_database();

}  // namespace zep::tollan
