// Column-by-column reading and writing of fixed-layout records (see
// record_columns.h).
#include "record_columns.h"

#include <cstring>
#include <span>
#include <string_view>

#include "zep/text.h"

namespace zep::quorrel {

// `record` arrives without a type, so the table must be built from the same struct: an offset from
// another one writes to the wrong place. Members without an entry keep what they held.
void read_columns(const db::Recordset& row, std::span<const RecordColumn> columns, void* record) {
  auto* base = static_cast<char*>(record);
  for (const RecordColumn& column : columns) {
    if (column.text) {
      text::copy_to_field(std::span<char>(base + column.offset, column.size), row.text_view(column.name));
    } else {
      // Cast to the member's 32 bits, then copied as bytes, so only an offset is needed, not a
      // typed pointer.
      const auto value = static_cast<int32_t>(row.get_int(column.name));
      std::memcpy(base + column.offset, &value, sizeof value);
    }
  }
}

// Only sets columns: starting the add or edit and calling update stay with the caller.
void write_columns(db::Recordset& row, std::span<const RecordColumn> columns, const void* record) {
  const auto* base = static_cast<const char*>(record);
  for (const RecordColumn& column : columns) {
    if (column.text) {
      row.set(column.name, text::read_field(std::span<const char>(base + column.offset, column.size)));
    } else {
      int32_t value = 0;
      std::memcpy(&value, base + column.offset, sizeof value);
      row.set(column.name, value);
    }
  }
}

}  // namespace zep::quorrel
