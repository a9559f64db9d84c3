// The cover-sheet library of NorbelNet.mdb: the free registration number of
// a new datVessik row and the free id of a new cover-sheet folder of
// datFolda, each found and used in one write transaction.
//
// Callers: the cover-sheet editor's registration and new-folder dialog, the
// send program's sheet registration and folder dialogs. Each caller holds
// its own connection; the functions that say so run on the caller's open
// write transaction (db::Transaction, BEGIN IMMEDIATE), so that another
// program cannot take the same number between the look and the insert. A
// connection that another program is writing fails at once as locked
// (db::Error::is_locked()); the caller's retry rule applies.
//
// Invariants:
// - Registration numbers (vessikno, an Integer) run from 0; a new row takes
//   the smallest number that no row uses.
// - Cover-sheet folder ids run from 1 to 99 per country code (0 is the
//   library's root, ids from 100 are the address book's); a new folder takes
//   the smallest free id, and there is none when all 99 are in use.
// - A sheet's rows are found by its file name compared exactly, as the file
//   system compares the files: "Case.kqt" and "case.kqt" are two sheets.
//   Kqtname keeps the case-blind collation of every text column (files made
//   earlier stay as they are); the look-ups by name ask for BINARY.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zep/db.h"

namespace zep::cover_library {

inline constexpr int32_t kFirstFolderId = 1;
inline constexpr int32_t kLastFolderId = 99;
inline constexpr int kFolderNameBytes = 32;

// `statement` (a SELECT, UPDATE or DELETE of datVessik whose parameters end
// before it) with the condition of the rows of one file name as its WHERE:
// the name is the last parameter and compares exactly.
std::string WhereSheetName(std::string_view statement);

// The smallest vessikno from 0 that no row of datVessik uses, in one query.
int32_t FreeSheetNumber(db::Database& database);

// Adds the datVessik row (the smallest free number, the name, folder and
// kind) on the caller's write transaction; answers the number. A kind of ""
// is stored as it is.
int32_t InsertSheetRow(db::Database& database, std::string_view kqt_name, int32_t folder_id,
                       std::string_view kind);

// The smallest cover-sheet folder id from 1 that no folder of the country
// code uses; nullopt when 1 to 99 are all in use.
std::optional<int32_t> FreeFolderId(db::Database& database, int32_t country_code);

// Adds the datFolda row of a new folder (the name cut to 32 bytes between
// characters) under the free id, on the caller's write transaction; nullopt
// (nothing added) when the country's ids are all in use.
std::optional<int32_t> InsertCoverFolder(db::Database& database, std::string_view name,
                                         int32_t country_code);

}  // namespace zep::cover_library
