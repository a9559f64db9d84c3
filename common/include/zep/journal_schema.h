// The schema of the two journal databases: SndRavelle.mdb (send jobs in
// T_OutLog, queued send jobs in T_TmpLog) and RcvRavelle.mdb (received jobs in
// T_InLog), as zep::db table definitions.
//
// Owners and callers: the job record store creates the files and any missing
// table from these definitions; the journal program's old-data conversion
// makes its new files from the same ones, so both always agree on column
// order, kinds, sizes and keys.
//
// Invariants:
// - Columns stand in the order the tables have always had; rows are read and
//   written by name, but the order is part of the file format.
// - RecId is the primary key of every table (unique, never Null). Rows are
//   assigned their RecId by the writer, never by the engine.
// - Text columns allow the empty text and are not required: the store always
//   writes every text column, and a converted file may hold Null there, which
//   readers take as the empty text.
// - JobFile is Text(24) in every table. Older send journals made by the
//   conversion hold it as Text(16); the image names written there ("SND" +
//   five digits + ".tif") fit both, and the store works on either width.
#pragma once

#include <string_view>
#include <vector>

#include "zep/db.h"

namespace zep::journal_schema {

inline constexpr const char* kSendDatabaseFile = "SndRavelle.mdb";
inline constexpr const char* kReceiveDatabaseFile = "RcvRavelle.mdb";

inline constexpr const char* kOutLogTable = "T_OutLog";  // send jobs
inline constexpr const char* kTmpLogTable = "T_TmpLog";  // queued send jobs
inline constexpr const char* kInLogTable = "T_InLog";    // received jobs

inline constexpr int kJobFileSize = 24;
// The JobFile width of send journals made by older conversions.
inline constexpr int kConvertedJobFileSize = 16;

// The tables, in their column order.
const db::TableDef& out_log_table();
const db::TableDef& tmp_log_table();
const db::TableDef& in_log_table();

// A journal table by name (compared without regard to case), or null.
const db::TableDef* find_table(std::string_view name);

// The tables of a new SndRavelle.mdb (T_OutLog, T_TmpLog) and of a new
// RcvRavelle.mdb (T_InLog), for db::Database::create.
std::vector<db::TableDef> send_database_tables();
std::vector<db::TableDef> receive_database_tables();

}  // namespace zep::journal_schema
