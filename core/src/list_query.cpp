// List queries: the sort tables of the record families, the list statement
// and the window cut out of its rows (see list_query.h).
#include "list_query.h"

#include <array>

#include "db_session.h"

namespace zep::quorrel {

namespace {

// The fragments of codes 2 to 43, shared by every family that sorts by them.
constexpr std::array<const char*, 42> kColumnFragments = {
    "[name],",           "[name] DESC,",          "[subject],",       "[subject] DESC,",
    "[status],",         "[status] DESC,",        "[time_post],",     "[time_post] DESC,",
    "[time_start],",     "[time_start] DESC,",    "[time_end],",      "[time_end] DESC,",
    "[opposite_addr],",  "[opposite_addr] DESC,", "[image_pages],",   "[image_pages] DESC,",
    "[to_name],",        "[to_name] DESC,",       "[to_kana],",       "[to_kana] DESC,",
    "[to_mail],",        "[to_mail] DESC,",       "[to_fax],",        "[to_fax] DESC,",
    "[to_tel],",         "[to_tel] DESC,",        "[to_company],",    "[to_company] DESC,",
    "[to_division],",    "[to_division] DESC,",   "[to_position],",   "[to_position] DESC,",
    "[to_postalcode],",  "[to_postalcode] DESC,", "[to_country],",    "[to_country] DESC,",
    "[to_address1],",    "[to_address1] DESC,",   "[to_address2],",   "[to_address2] DESC,",
    "[to_address3],",    "[to_address3] DESC,",
};
constexpr uint8_t kFirstColumnCode = kSortName;

template <std::size_t N>
struct SortTableBuilder {
  std::array<const char*, N> fragments{};

  // Codes 0 and 1: the empty text, which adds nothing.
  constexpr SortTableBuilder& no_key() {
    fragments[kSortNone] = "";
    fragments[kSortSelectById] = "";
    return *this;
  }
  // Codes first to last (both included) with the shared column fragments.
  constexpr SortTableBuilder& columns(uint8_t first, uint8_t last) {
    for (unsigned code = first; code <= last; ++code) fragments[code] = kColumnFragments[code - kFirstColumnCode];
    return *this;
  }
  constexpr SortTableBuilder& code(uint8_t code, const char* fragment) {
    fragments[code] = fragment;
    return *this;
  }
};

using GenericTable = SortTableBuilder<kSortTableSize>;

constexpr auto kAccountSorts =
    GenericTable{}.no_key().columns(kSortName, kSortNameDesc).columns(kSortToName, kSortToAddress3Desc).fragments;
constexpr auto kAddressEntrySorts = GenericTable{}.no_key().columns(kSortToName, kSortToAddress3Desc).fragments;
constexpr auto kCoverSorts = GenericTable{}.no_key().columns(kSortSubject, kSortSubjectDesc).fragments;
// The ascending ptn fragment carries a trailing blank, as it always has; it
// changes nothing in the statement's meaning.
constexpr auto kRoutingSorts =
    GenericTable{}.no_key().code(kSortPtn, "[ptn], ").code(kSortPtnDesc, "[ptn] DESC,").fragments;
// Fax-log entries: code 1 selects by id in key[0]. Code 59 has no fragment:
// its entry never formed a valid ordering, so no caller can have used it, and
// it is refused like every other code without one.
constexpr auto kFaxLogEntrySorts = SortTableBuilder<kLogSortTableSize>{}
                                       .code(kSortNone, "")
                                       .code(kSortSelectById, "=[id]")
                                       .columns(kSortName, kSortToAddress3Desc)
                                       .code(kSortAttributeDesc, "[attribute] DESC,")
                                       .fragments;

const ListFamily kAccountFamily{
    .base = "SELECT * FROM Account ",
    .by_id = "WHERE (id=?)",
    .scope = {},
    .order_by = "ORDER BY ",
    .sorts = kAccountSorts,
};
const ListFamily kAddressEntryFamily{
    .base = "SELECT * FROM AddressEntry ",
    .by_id = "WHERE (([id]=?) And ([book]=?))",
    .scope = "WHERE ([book]=?)",
    .order_by = " ORDER BY ",
    .sorts = kAddressEntrySorts,
};
const ListFamily kCoverFamily{
    .base = "SELECT * FROM Cover ",
    .by_id = "WHERE (([id]=?))",
    .scope = {},
    .order_by = " ORDER BY ",
    .sorts = kCoverSorts,
};
const ListFamily kRoutingFamily{
    .base = "SELECT * FROM Routing ",
    .by_id = "WHERE (([id]=?))",
    .scope = {},
    .order_by = " ORDER BY ",
    .sorts = kRoutingSorts,
};

}  // namespace

SortTable account_sort_table() { return kAccountSorts; }
SortTable address_entry_sort_table() { return kAddressEntrySorts; }
SortTable cover_sort_table() { return kCoverSorts; }
SortTable routing_sort_table() { return kRoutingSorts; }
SortTable fax_log_entry_sort_table() { return kFaxLogEntrySorts; }

const ListFamily& account_list_family() { return kAccountFamily; }
const ListFamily& address_entry_list_family() { return kAddressEntryFamily; }
const ListFamily& cover_list_family() { return kCoverFamily; }
const ListFamily& routing_list_family() { return kRoutingFamily; }

const char* sort_fragment(SortTable table, uint8_t code) {
  return code < table.size() ? table[code] : nullptr;
}

bool is_selector(const char* fragment) { return fragment != nullptr && fragment[0] == '='; }

bool append_order(std::string& sql, SortTable table, const QUORREL_QUERY& query, std::size_t first) {
  for (std::size_t i = first; i < kQueryKeyCount; ++i) {
    const char* fragment = sort_fragment(table, query.key[i]);
    if (fragment == nullptr) return false;
    if (!is_selector(fragment)) sql += fragment;
  }
  sql += "[id]";
  return true;
}

std::optional<ListStatement> build_list_statement(const ListFamily& family, const QUORREL_QUERY* query,
                                                  int32_t scope_value) {
  ListStatement statement;
  statement.sql = family.base;
  const bool scoped = !family.scope.empty();
  if (query != nullptr && query->key[0] == kSortSelectById) {
    // One row by its id (within the scope): no order, the later keys unread.
    statement.by_id = true;
    statement.sql += family.by_id;
    statement.params.emplace_back(query->entry_id);
    if (scoped) statement.params.emplace_back(scope_value);
    return statement;
  }
  if (scoped) {
    statement.sql += family.scope;
    statement.params.emplace_back(scope_value);
  }
  statement.sql += family.order_by;
  if (query == nullptr) {
    statement.sql += "[id]";
    return statement;
  }
  if (!append_order(statement.sql, family.sorts, *query, 0)) return std::nullopt;
  return statement;
}

bool is_count_request(bool has_list, const QUORREL_QUERY* query) {
  return !has_list || (query != nullptr && query->num == 0);
}

WindowResult cut_window(const ListStatement& statement, const QUORREL_QUERY* query, bool count_only,
                        const std::function<void(int32_t index)>& zero_row, const CopyRow& copy_row) {
  WindowResult outcome;
  // Read-only, one pass: the window is read once, front to back, and rows
  // skipped by `ofs` are stepped over without being copied.
  Table table(statement.sql, kOpenForwardOnly, statement.bound());
  if (!table) {
    outcome.result = kQuorrelTableNotOpened;
    return outcome;
  }
  try {
    db::Recordset& rows = table.recordset();
    if (count_only) {
      outcome.result = static_cast<int32_t>(rows.record_count());
      return outcome;
    }
    if (query != nullptr && !statement.by_id) {
      // A page that starts before the first row is empty, like one that
      // starts after the last.
      if (query->ofs < 0) return outcome;
      if (query->ofs > 0) rows.move(query->ofs);
    }
    int32_t copied = 0;
    while (!rows.eof() && (query == nullptr || copied < query->num)) {
      zero_row(copied);
      copy_row(rows, copied);
      ++copied;
      rows.move_next();
    }
    outcome.copied = copied;
    outcome.result = kQuorrelOk;
  } catch (const db::Error& error) {
    outcome = WindowResult{kQuorrelBadArgument, 0, error.number(), error.description()};
  }
  return outcome;
}

}  // namespace zep::quorrel
