// List queries: what every list export of the fax core (accounts, address
// entries, cover-sheet templates, routing rules, fax-log entries) does with
// the caller's QUORREL_QUERY. It chooses the order from numbered sort codes,
// picks one row by its id, and cuts a window (rows skipped, rows wanted) out
// of the ordered result; a row count of 0 (or no list record) turns the call
// into a count.
//
// Two halves:
//   - build_list_statement: the SELECT with its WHERE and ORDER BY, before any
//     session is taken. Values (the row id, a book id) are "?" parameters
//     carried beside the text; only the sort fragments of the family's own
//     table, which are constants of this file, ever become SQL text. A sort
//     code the family has no fragment for refuses the call (kQuorrelBadArgument)
//     before anything is opened.
//   - cut_window: inside the caller's session, opens the statement read-only
//     and either counts its rows or copies the window, one row record at a
//     time, through the family's field mapping.
//
// Sort codes: one numbering for all families (quorrel_records.h); each family
// table lists, by code, the ORDER BY fragment (ending in a comma) or nullptr
// where the family does not sort by that code. Codes 0 and 1 have the empty
// text in every generic family: they add nothing. A fragment that begins with
// "=" is a selector (the fax-log table's code 1, "=[id]"): in key[0] it
// selects one row by the column that follows, in a later key it adds nothing.
// Every ORDER BY ends in "[id]", which breaks all ties, so pages never
// overlap or skip rows.
//
// The window: with a query whose key[0] is not the select-by-id code, `ofs`
// rows are skipped first; rows are then copied while rows remain and (no
// query was given, or fewer than `num` were copied). A negative `num` copies
// nothing; a negative `ofs`, or one at or past the end, gives an empty page
// (count 0, result 0): callers page within the count they asked for first.
//
// Callers: the list exports of every record family (accounts, address books,
// cover sheets, routing rules, fax logs). Pure apart from cut_window's reads.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zep/db.h"
#include "zep/quorrel.h"
#include "zep/quorrel_records.h"

namespace zep::quorrel {


// One family's sort fragments, indexed by sort code; nullptr where the family
// has none. A code at or past the table's size has none either.
using SortTable = std::span<const char* const>;

SortTable account_sort_table();        // 46 codes: 0, 1, 2, 3, 18-43
SortTable address_entry_sort_table();  // 46 codes: 0, 1, 18-43
SortTable cover_sort_table();          // 46 codes: 0, 1, 4, 5
SortTable routing_sort_table();        // 46 codes: 0, 1, 44, 45
SortTable fax_log_entry_sort_table();  // 60 codes: 0, 1 ("=[id]"), 2-43, 46

// The fragment of `code` in `table`, or nullptr when the family has none.
const char* sort_fragment(SortTable table, uint8_t code);

// True when the fragment selects a row instead of ordering ("=" first).
bool is_selector(const char* fragment);

// What a family's list statement is made of. The texts are the family's
// constants; "?" in them stands for a value bound at open.
struct ListFamily {
  // The table's SELECT with a trailing blank: "SELECT * FROM Routing ".
  std::string_view base;
  // The select-by-id condition; its first "?" is the query's entry_id and,
  // for a family with a scope, its second the scope value:
  // "WHERE (([id]=?) And ([book]=?))".
  std::string_view by_id;
  // The scope condition ("WHERE ([book]=?)"), empty for none.
  std::string_view scope;
  // What joins the condition (or the base) and the fragments: " ORDER BY ",
  // or "ORDER BY " where the base text already ends in a blank.
  std::string_view order_by;
  SortTable sorts;
};

// The four generic families.
const ListFamily& account_list_family();        // "SELECT * FROM Account "
const ListFamily& address_entry_list_family();  // "SELECT * FROM AddressEntry ", scope [book]
const ListFamily& cover_list_family();          // "SELECT * FROM Cover "
const ListFamily& routing_list_family();        // "SELECT * FROM Routing "

// A statement ready to open: the text with "?" for each value, and the values
// in order (integers only, so the statement owns everything it binds).
struct ListStatement {
  std::string sql;
  std::vector<db::Param> params;
  bool by_id = false;  // key[0] selected one row: the window's `ofs` is not applied

  db::Params bound() const { return db::Params(std::span<const db::Param>(params)); }
};

// Builds the list statement of a generic family. `scope_value` is the value
// of the family's scope condition (the book id of the address entries);
// ignored by families without one. Null when a sort code has no fragment in
// the family's table; with key[0] = 1 the later codes are not looked at.
//
//   accounts, key {3, 18}:  SELECT * FROM Account ORDER BY [name] DESC,[to_name],[id]
//   routing, key[0] = 1:    SELECT * FROM Routing WHERE (([id]=?))          (entry_id)
std::optional<ListStatement> build_list_statement(const ListFamily& family, const QUORREL_QUERY* query,
                                                  int32_t scope_value = 0);

// Appends, for keys[first] ... keys[7], the fragment of each code that orders
// (selectors and the empty text add nothing), then "[id]". False, with `sql`
// partly written, when a code has no fragment in `table`.
bool append_order(std::string& sql, SortTable table, const QUORREL_QUERY& query, std::size_t first);

// Whether the list copies rows or only counts them: no list record, or a
// query whose `num` is 0.
bool is_count_request(bool has_list, const QUORREL_QUERY* query);

// The outcome of cut_window.
struct WindowResult {
  // kQuorrelOk after copying, the row count in count mode, kQuorrelTableNotOpened when
  // the statement could not be opened, kQuorrelBadArgument after an engine
  // error while rows were counted, positioned or read.
  int32_t result = kQuorrelOk;
  int32_t copied = 0;  // rows copied (and filled) when result is kQuorrelOk
  // The engine error behind kQuorrelBadArgument, for the family's error line.
  int32_t error_number = 0;
  std::string error_text;
};

// Fills row record `index` of the caller's list from the current row. The
// record has been zeroed already.
using CopyRow = std::function<void(db::Recordset& row, int32_t index)>;

// Opens the statement read-only (the session must be held) and counts or
// copies its window. `count_only` as is_count_request says. Each copied row
// first goes through `zero_row(index)`, then `copy_row`. The recordset is
// closed on every path; nothing is thrown for engine errors.
WindowResult cut_window(const ListStatement& statement, const QUORREL_QUERY* query, bool count_only,
                        const std::function<void(int32_t index)>& zero_row, const CopyRow& copy_row);

// The same for a list whose row records are `Row` (zeroed as whole records):
// `rows` is the first element of the caller's list, null in count mode.
template <typename Row, typename Fill>
WindowResult cut_window(const ListStatement& statement, const QUORREL_QUERY* query, Row* rows,
                        Fill&& fill) {
  const bool count_only = is_count_request(rows != nullptr, query);
  return cut_window(
      statement, query, count_only, [rows](int32_t index) { std::memset(&rows[index], 0, sizeof(Row)); },
      [rows, &fill](db::Recordset& row, int32_t index) { fill(row, rows[index]); });
}

}  // namespace zep::quorrel
