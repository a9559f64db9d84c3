// The database files of the old-data conversion: the format test of an old
// file, an empty new file, and the nine tables a new file can be given.
//
// Formats: an earlier release stamped its database files with the layer's
// format number (SQLite's user_version): 30 is the format whose version text
// is "3.0", an unstamped file is the current one, "4.0". A file that is not a
// database of the layer at all (a Windows .mdb file, for one) fails to open
// with 3343, which reaches the caller.
//
// Tables: the two journal tables of the journal schema module and the seven
// address tables of the NorbelNet.mdb schema module, chosen by name without
// regard to letter case, stored under the name as passed. A converted send
// journal keeps JobFile at 16 characters (the store reads both widths).
//
// Callers: the conversion run and the row copy, on the journal program's one
// thread. Each call opens and closes the file itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zep::journal::convert {

// The version text of an existing database file ("3.0", "4.0", ...). Throws
// db::Error when the file cannot be opened (missing 3024, no database 3343,
// locked ...).
std::string GetDatabaseVersion(const std::filesystem::path& file);

// The version text of a format stamp: 0 (unstamped) is "4.0", 30 is "3.0".
std::string version_text(int32_t stamp);

// Makes an empty database file; false when it cannot be made (an existing
// file is never replaced).
bool CreateNewDatabase(const std::filesystem::path& file);

// Adds one empty table of the nine to an existing file; false for a name
// outside the nine, a table already there or any failure of the engine, in
// which case the file keeps no part of the table.
bool CreateTableSchema(const std::filesystem::path& file, std::string_view table);

}  // namespace zep::journal::convert
