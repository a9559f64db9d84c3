// Texts written into the fixed-size text columns of Quorrel.mdb. A column's
// size counts characters, and the engine refuses a longer text with "field
// too small" (3163), failing the whole row. Texts that come from a device or
// a driver (a station name, an address-table field) are cut to the column
// instead, always on a character boundary, so one long field costs its tail
// and not the row.
//
// Pure: reads only the schema. Callers: the device address-table import and
// the status callback.
#pragma once

#include <cstddef>
#include <string_view>

#include "zep/db.h"

namespace zep::quorrel {

// The characters column `column` of `table` holds (255 for a column without
// a size or one the table does not have).
std::size_t column_limit(const db::TableDef& table, std::string_view column);

// `text` cut to column `column` of `table`, never inside a character.
std::string_view fit_to_column(const db::TableDef& table, std::string_view column, std::string_view text);

}  // namespace zep::quorrel
