// The schema of the address database NorbelNet.mdb: its seven tables as
// zep::db table definitions, the one description of them in the suite.
//
// Owners and callers: the journal program's old-data conversion makes a new
// NorbelNet.mdb from these definitions; the send program, the address book and
// the cover-sheet editor read and write the same tables and create none of
// them. A new installation's file is made by the install step's
// zep-make-norbelnet-db tool: its seed rows (create_database()) and the
// shipped cover sheet (create_installation_database()).
//
// Invariants:
// - Columns stand in the order the tables have always had. The address book
//   inserts rows of datBrennow, datFolda, datGroup and datGroupTmp by position
//   (INSERT without a column list), so the order is part of the format.
// - No column is required and none has a default: a column an INSERT does not
//   name is Null. Text columns allow the empty text, which differs from Null.
// - datFolda is keyed by (foldaid, countrycode) and datBrennow by tourokuid;
//   the other five tables have no key and accept duplicate rows.
// - datBrennow.gaisenfax has an index (datBrennow_gaisenfax) in a new file.
//   Files made before it was added lack it and answer the same queries, only
//   by walking the table; nothing relies on the index being there.
// - datGroupTmp.tourokuid is an Integer (16 bits), unlike datGroup's Long.
// - The seed rows are what no program writes and every program relies on:
//   the roots and index folders of datFolda for country code 1 (which the
//   programs move to any other configured code but 81) and for 81, the
//   honorifics of mstKeisyou and the date formats of mstDate (calendar
//   formats for every country from dateno 21 up, the present era for 81).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "zep/db.h"

namespace zep::norbelnet_schema {

inline constexpr const char* kDatabaseFile = "NorbelNet.mdb";

inline constexpr const char* kFoldaTable = "datFolda";        // folders and groups
inline constexpr const char* kGroupTable = "datGroup";        // group members
inline constexpr const char* kGroupTmpTable = "datGroupTmp";  // the group dialog's copy
inline constexpr const char* kVessikTable = "datVessik";      // registered cover sheets
inline constexpr const char* kBrennowTable = "datBrennow";    // persons and the sender row
inline constexpr const char* kDateTable = "mstDate";          // date formats of date frames
inline constexpr const char* kKeisyouTable = "mstKeisyou";    // honorifics

// Folder ids of datFolda within one country code.
inline constexpr int32_t kCoverSheetRootId = 0;   // root of the cover-sheet library
inline constexpr int32_t kPersonRootId = 101;     // every person
inline constexpr int32_t kFirstIndexFolderId = 102;
inline constexpr int32_t kLastIndexFolderId = 112;  // 110 outside country 81
inline constexpr int32_t kGroupRootId = 201;
inline constexpr int32_t kFirstGroupId = 202;
inline constexpr int32_t kLastGroupId = 301;

// The country codes that have seed folders: 1 (taken over by any configured
// code but 81) and 81.
inline constexpr int32_t kDefaultCountryCode = 1;
inline constexpr int32_t kJapanCountryCode = 81;

// The tables, in their column order.
const db::TableDef& folda_table();
const db::TableDef& group_table();
const db::TableDef& group_tmp_table();
const db::TableDef& vessik_table();
const db::TableDef& brennow_table();
const db::TableDef& date_table();
const db::TableDef& keisyou_table();

// A table by name, compared without regard to case and without trimming
// ("datFolda " names none), or null.
const db::TableDef* find_table(std::string_view name);

// The seven tables of a new NorbelNet.mdb, for db::Database::create.
std::vector<db::TableDef> database_tables();

// Creates a new NorbelNet.mdb at `file` with every table and the seed rows,
// all or nothing (built under a temporary name that takes the final one only
// when complete), and answers it opened shared. Throws db::Error: 3204 when
// the file exists (it is never replaced), 3044 when its folder does not.
db::Database create_database(const std::filesystem::path& file);

// What a new installation ships in its cover-sheet library: one folder (id 1
// of both seeded country codes), so that the editor has a folder to save into
// (the library's root takes no sheet), and the sample sheet kSampleSheetFile
// registered in it under number 0. The install step puts the sheet's file
// (dist/coversheets) into the cover-sheet folder before it makes the
// database, so that the row never names a sheet that is not there.
inline constexpr int32_t kShippedFolderId = 1;
inline constexpr const char* kSampleSheetFile = "Quick.kqt";  // the send program's default sheet
inline constexpr const char* kSampleSheetKind = "Sample";

// create_database with the shipped cover-sheet folder and sample sheet in the
// same all-or-nothing creation: the address database of a new installation
// (zep-make-norbelnet-db --with-sample-sheet).
db::Database create_installation_database(const std::filesystem::path& file);

}  // namespace zep::norbelnet_schema
