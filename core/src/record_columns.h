// Fixed-layout records read from and written to a row column by column: a
// table of the record's members that have a column of their own name (an
// integer or a text field), walked in record order. The account, address-book
// and cover-template operations describe their records with such tables, so
// that what is stored and what is listed cannot drift apart.
//
// Invariants: an integer member is a signed 32-bit value; a text member is
// its whole field (terminator included). A text is written as the field's
// contents up to its zero or the field's end, never further; it is read back
// cut to the field less one byte at a character boundary. A Null column reads
// as 0 or the empty text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "zep/db.h"

namespace zep::quorrel {

struct RecordColumn {
  const char* name = nullptr;  // record member and column
  bool text = false;
  std::size_t offset = 0;  // in the record
  std::size_t size = 0;    // bytes of the member
};

#define ZEP_RECORD_INT(Record, member) \
  ::zep::quorrel::RecordColumn{#member, false, offsetof(Record, member), sizeof(int32_t)}
#define ZEP_RECORD_TEXT(Record, member) \
  ::zep::quorrel::RecordColumn{#member, true, offsetof(Record, member), sizeof(Record::member)}

// Fills the members of `record` named in `columns` from the current row.
void read_columns(const db::Recordset& row, std::span<const RecordColumn> columns, void* record);
// Sets the columns of the row being added or edited from `record`.
void write_columns(db::Recordset& row, std::span<const RecordColumn> columns, const void* record);

}  // namespace zep::quorrel
