// The one-column update that callers describe in SQL text (UpdateFieldsValue,
// ZepTempUpdateFieldsValue, and the receive table's twin): a column name, a
// value and a condition. The text is never run as given: it is parsed into a
// known column, one literal, and comparisons of known columns with literals
// joined by AND, and the statement is made from those with every value bound.
// Anything else is refused.
//
// Accepted forms (blanks allowed between the parts, keywords and names
// compared without regard to case):
//   column     a column name of the table
//   value      -?[0-9]+  or  '...' with every inner single quote doubled
//   condition  [table.]column (= | <>) value { AND [table.]column (= | <>) value }
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zep/db.h"

namespace zep::smarel {

struct Comparison {
  std::string column;  // as the table spells it
  bool equal = true;   // "=" or "<>"
  db::Value value;
};

struct ColumnUpdate {
  std::string column;
  db::Value value;
  std::vector<Comparison> conditions;
};

std::optional<ColumnUpdate> parse_column_update(const db::TableDef& table, std::string_view column,
                                                std::string_view value, std::string_view condition);

// Opens the database of `path`, runs the update on `table`: 1, or -103 (not
// opened), -105 (refused or failed). Takes no lock and writes no log line.
int32_t run_column_update(const std::string& path, const db::TableDef& table, const char* column,
                          const char* value, const char* condition);

}  // namespace zep::smarel
