// libFuzzer target for the device address-table parsers: every input is a
// table as a device might send it, read as the IFAX list format and as TSV,
// with and without the mail-address bit (the input's first byte chooses).
//
// Beyond the sanitizers it checks what the import relies on: every text of a
// row is valid UTF-8 (so the database's character counts hold), no IFAX
// field brings more than 127 characters and no TSV field more than 255 (one
// device byte gives at most one character), an unknown list line is noted
// with at most 32 bytes, and a TSV field note names a column from 1 to 8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "device_address_table.h"
#include "zep/text.h"

namespace {

namespace q = zep::quorrel;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void check_text(const std::string& text, std::size_t max_characters) {
  check(zep::text::utf8_valid(text));
  check(zep::text::utf8_char_count(text) <= max_characters);
}

void check_rows(const q::ParsedAddressTable& table, std::size_t limit) {
  for (const q::DeviceAddressRow& row : table.rows) {
    for (const std::string* text : {&row.to_name, &row.to_mail, &row.to_fax, &row.to_pc, &row.abbr1,
                                    &row.routing_subaddress, &row.routing_id_number})
      check_text(*text, limit);
    // The half-width reading may split a voiced kana in two.
    check_text(row.to_kana, 2 * limit);
    if (row.routing_type) check(*row.routing_type >= q::kRoutingToMail && *row.routing_type <= q::kRoutingToPc);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int32_t routing_ptn = size > 0 && (data[0] & 1) != 0 ? q::kRoutingMailAddresses : 0;

  const q::ParsedAddressTable ifax = q::parse_ifax_address_table(text, routing_ptn);
  check_rows(ifax, q::kIfaxFieldLimit);
  for (const q::AddressTableNote& note : ifax.notes) {
    check(note.kind == q::AddressTableNote::Kind::kUnknownListLine);
    check(note.text.size() <= 32);
  }

  const q::ParsedAddressTable tsv = q::parse_tsv_address_table(text, routing_ptn);
  check_rows(tsv, q::kTsvFieldLimit);
  for (const q::AddressTableNote& note : tsv.notes) {
    if (note.kind == q::AddressTableNote::Kind::kTsvField) {
      check(note.position >= 1 && note.position <= 8);
      check_text(note.text, q::kTsvFieldLimit);
    } else {
      check(note.kind == q::AddressTableNote::Kind::kFullWidthReading);
    }
  }
  return 0;
}
