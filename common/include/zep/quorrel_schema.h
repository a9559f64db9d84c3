// The schema of the fax core database Quorrel.mdb: its eight tables as
// zep::db table definitions, and the rows that a new file starts with.
//
// Owners and callers: the install step (the zep-make-quorrel-db tool that
// scripts/setup-root runs) and the tests create the file with
// create_database(); the fax core library never creates it, it only opens it
// and upgrades it (TableUpgrade, which takes dpt_id's width and the entry
// indexes from here, so an upgraded old file and a new file agree).
//
// Invariants:
// - Columns stand in the order the tables have always had; rows are read and
//   written by name, but the order is part of the file format.
// - Every table's key is its AutoNumber column id.
// - Number columns (Byte, Long) default to 0, as the fax core relies on for
//   AddressEntry.device, Device.start and the other columns its inserts leave
//   out; date columns and texts start Null, which readers take as the empty
//   text or 0. Texts are not required and allow the empty text.
// - A new file is already upgraded: FaxLogEntry.dpt_id is Text(32) and
//   FaxLogEntry carries the seven indexes of the upgrade, in its order.
// - Account names are unique (compared without regard to case, as every text
//   of the file compares).
// - The seed rows are what the code relies on and nothing creates: address
//   book 1 (the device address book, which new accounts' books copy), fax logs
//   1 to 4 (send, receive, stock, recycle: the templates of every account's
//   logs, and the logs of the status callback's own entries), and account 1,
//   the shared account "_all_user" that owns them. Account 1 has no password
//   (its pass is Null, which no password matches) and is no administrator.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "zep/db.h"

namespace zep::quorrel_schema {

inline constexpr const char* kDatabaseFile = "Quorrel.mdb";

inline constexpr const char* kAccountTable = "Account";
inline constexpr const char* kAddressBookTable = "AddressBook";
inline constexpr const char* kAddressEntryTable = "AddressEntry";
inline constexpr const char* kCoverTable = "Cover";
inline constexpr const char* kRoutingTable = "Routing";
inline constexpr const char* kFaxLogTable = "FaxLog";
inline constexpr const char* kFaxLogEntryTable = "FaxLogEntry";
inline constexpr const char* kDeviceTable = "Device";

// The width the upgrade gives FaxLogEntry.dpt_id.
inline constexpr int kDptIdSize = 32;

// The seed rows' ids and values.
inline constexpr int32_t kSharedAccountId = 1;
inline constexpr const char* kSharedAccountName = "_all_user";
inline constexpr int32_t kDeviceAddressBookId = 1;
inline constexpr int32_t kSendLogId = 1;      // fax-log types are the same numbers
inline constexpr int32_t kReceiveLogId = 2;
inline constexpr int32_t kStockLogId = 3;
inline constexpr int32_t kRecycleLogId = 4;

// The tables, in their column order.
const db::TableDef& account_table();
const db::TableDef& address_book_table();
const db::TableDef& address_entry_table();
const db::TableDef& cover_table();
const db::TableDef& routing_table();
const db::TableDef& fax_log_table();
const db::TableDef& fax_log_entry_table();
const db::TableDef& device_table();

// A table by name (compared without regard to case), or null.
const db::TableDef* find_table(std::string_view name);

// A column of a table by name (compared without regard to case), or null:
// the database layer's own look-up, named here for the schema's callers.
using db::find_column;

// Every table of a new Quorrel.mdb.
std::vector<db::TableDef> database_tables();

// Creates a new Quorrel.mdb at `file` with every table and the seed rows, all
// or nothing, and answers it opened shared. Throws db::Error: 3204 when the
// file exists (it is never replaced), 3044 when its folder does not. The file
// is kept from other users (no permission for others), since it comes to hold
// password digests and device passwords.
db::Database create_database(const std::filesystem::path& file);

}  // namespace zep::quorrel_schema
