// The registration of cover sheets in datVessik of NorbelNet.mdb: the folder
// and kind of an opened sheet, and the row of a saved one.
//
// A save registers first and puts the file in place second, inside one write
// transaction that commits only once the file is in place: a file that
// cannot be written leaves no new or changed row, and a process killed in
// between leaves the old file and the old rows (the transaction never
// committed). A commit that fails (another program reading the file past the
// wait, a disk error) takes the file back before the failure goes on, so a
// failed save leaves the old file or none, as before it. A process killed
// after the file is in place and before the commit, or while it takes the
// file back, leaves a whole sheet file (the new one) beside the old rows:
// a row never names a file that is not there. Every row of the sheet's name
// takes the folder and kind; a new sheet takes the smallest free number from
// 0.
//
// Both throw db::Error when the database fails (after waiting up to 2 s for
// another program's lock); the caller shows it.
#pragma once

#include <functional>
#include <string>

namespace zep::vessik {

// GetSheetRegistration: g_SheetFolderId and g_strSheetKind from the first row
// of the name (0 and "" when there is none; a Null kind is "").
void GetSheetRegistration(const std::string& name);

// RegisterSheet: adds or updates the rows of `name` from g_SheetFolderId and
// g_strSheetKind, then runs `put_file_in_place`; commits when it answers true
// and rolls back (answering false) when it answers false. When the commit
// fails, `take_file_back` runs before the rollback and the failure goes on
// (a locked commit is tried again from the start, file and all).
bool RegisterSheet(const std::string& name, const std::function<bool()>& put_file_in_place,
                   const std::function<void()>& take_file_back = {});

}  // namespace zep::vessik
