// The caller's data of a fax-log entry (QUORREL_LOGENTRYPARAM) as columns of
// FaxLogEntry: every member of the record has a column of its own name. The
// one table below walks them in record order; the entry add and set
// (log_entry.cpp) write from it, and the entry listing (fax_log.cpp) reads
// into it, so that what is stored and what is listed cannot drift apart.
//
// Invariants: a number is 4 bytes, a date a 16-byte time record, a text the
// member's whole width (its terminator included). The offsets are those of
// QUORREL_LOGENTRYPARAM; the listing adds the offset of the entry's `p`.
#pragma once

#include <cstddef>

#include "zep/quorrel_records.h"

namespace zep::quorrel {

enum class FieldKind { Int, Text, Date };

struct ParamField {
  const char* name = nullptr;  // record member and column
  FieldKind kind = FieldKind::Int;
  std::size_t offset = 0;  // in QUORREL_LOGENTRYPARAM
  std::size_t size = 0;    // bytes of the member
  // The add and the set write it as the caller gave it, in table order, as
  // part of the caller's data. The others they write on their own: parent,
  // subject and attribute before the status moves; the redial count, the
  // mail server and the file names by rules of their own; the page count
  // only the set writes.
  bool as_given = false;
};

// One member of QUORREL_LOGENTRYPARAM, for this table and the tables of the
// files that include it (inside namespace zep::quorrel).
#define ZEP_INT(name) ParamField{#name, FieldKind::Int, offsetof(QUORREL_LOGENTRYPARAM, name), 4}
#define ZEP_DATE(name) ParamField{#name, FieldKind::Date, offsetof(QUORREL_LOGENTRYPARAM, name), 16}
#define ZEP_TEXT(name) \
  ParamField{#name, FieldKind::Text, offsetof(QUORREL_LOGENTRYPARAM, name), sizeof(QUORREL_LOGENTRYPARAM::name)}

constexpr ParamField as_given(ParamField field) {
  field.as_given = true;
  return field;
}

// Every member of QUORREL_LOGENTRYPARAM, in record order.
inline constexpr ParamField kParamFields[] = {
    ZEP_INT(parent),
    ZEP_TEXT(subject),
    ZEP_INT(attribute),
    as_given(ZEP_INT(send_option)),
    as_given(ZEP_TEXT(dpt_id)),
    as_given(ZEP_TEXT(trap_jobid)),
    as_given(ZEP_TEXT(trap_addr)),
    as_given(ZEP_DATE(sendtime_start)),
    as_given(ZEP_DATE(sendtime_end)),
    ZEP_INT(redial_count),
    as_given(ZEP_INT(redial_time)),
    as_given(ZEP_TEXT(own_addr)),
    as_given(ZEP_TEXT(num_id)),
    as_given(ZEP_TEXT(char_id)),
    as_given(ZEP_TEXT(pbtone_ptn)),
    as_given(ZEP_INT(number_display)),
    as_given(ZEP_TEXT(password)),
    as_given(ZEP_INT(ch)),
    as_given(ZEP_INT(character_set)),
    as_given(ZEP_TEXT(user_id)),
    as_given(ZEP_TEXT(group_id)),
    as_given(ZEP_TEXT(opposite_addr)),
    as_given(ZEP_INT(notify_by)),
    as_given(ZEP_INT(notify_method)),
    as_given(ZEP_TEXT(notify_addr)),
    as_given(ZEP_TEXT(mail)),
    ZEP_TEXT(smtp_server),
    as_given(ZEP_INT(mail_attach_type)),
    ZEP_INT(pages),
    as_given(ZEP_INT(image_pages)),
    ZEP_TEXT(image_tiff),
    ZEP_TEXT(image_pdf),
    ZEP_TEXT(image_jpeg),
    ZEP_TEXT(org_file),
    as_given(ZEP_INT(cover)),
    as_given(ZEP_TEXT(cover_title)),
    as_given(ZEP_TEXT(cover_text)),
    ZEP_TEXT(cover_pdf),
    ZEP_TEXT(cover_jpeg),
    as_given(ZEP_TEXT(to_name)),
    as_given(ZEP_TEXT(to_kana)),
    as_given(ZEP_TEXT(to_mail)),
    as_given(ZEP_TEXT(to_fax)),
    as_given(ZEP_TEXT(to_tel)),
    as_given(ZEP_TEXT(to_mobile)),
    as_given(ZEP_TEXT(to_company)),
    as_given(ZEP_TEXT(to_division)),
    as_given(ZEP_TEXT(to_position)),
    as_given(ZEP_TEXT(to_title)),
    as_given(ZEP_TEXT(to_postalcode)),
    as_given(ZEP_TEXT(to_country)),
    as_given(ZEP_TEXT(to_address1)),
    as_given(ZEP_TEXT(to_address2)),
    as_given(ZEP_TEXT(to_address3)),
    as_given(ZEP_TEXT(from_name)),
    as_given(ZEP_TEXT(from_kana)),
    as_given(ZEP_TEXT(from_mail)),
    as_given(ZEP_TEXT(from_fax)),
    as_given(ZEP_TEXT(from_tel)),
    as_given(ZEP_TEXT(from_mobile)),
    as_given(ZEP_TEXT(from_company)),
    as_given(ZEP_TEXT(from_division)),
    as_given(ZEP_TEXT(from_position)),
    as_given(ZEP_TEXT(from_title)),
    as_given(ZEP_TEXT(from_postalcode)),
    as_given(ZEP_TEXT(from_country)),
    as_given(ZEP_TEXT(from_address1)),
    as_given(ZEP_TEXT(from_address2)),
    as_given(ZEP_TEXT(from_address3)),
};

// Not a member left out: the fields fill the record without a gap.
static_assert([] {
  std::size_t bytes = 0;
  for (const ParamField& field : kParamFields) bytes += field.size;
  return bytes;
}() == sizeof(QUORREL_LOGENTRYPARAM));

}  // namespace zep::quorrel
