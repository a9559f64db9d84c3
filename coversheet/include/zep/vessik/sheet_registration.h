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
// A sheet saved under a name that no row holds yet would be listed nowhere
// after such a kill, so a save first leaves a note beside the sheets (the
// name, the folder, the kind and the fingerprint of the bytes it puts in
// place) and removes it once the registration has committed or been undone.
// The editor's next start finishes what a note names: the sheet, when its
// file holds the bytes of that save and no row names it, gets its row; the
// note goes in every case but a database failure (it is tried again at the
// next start).
//
// Both throw db::Error when the database fails (after waiting up to 2 s for
// another program's lock); the caller shows it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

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

// The save's note of `name` and the `bytes` it puts in place, with
// g_SheetFolderId and g_strSheetKind; false when it cannot be written.
bool WriteRegistrationNote(const std::string& name, std::string_view bytes);
void RemoveRegistrationNote();

// At the editor's start: the row of a sheet whose save was killed between
// its file and its commit (see above).
void FinishKilledRegistration();

}  // namespace zep::vessik
