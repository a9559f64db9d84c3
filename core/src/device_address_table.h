// A device's table of destinations, read from the text the device hands over,
// into rows of the address book. Two formats are read here:
//
//   IFAX list  line-based, "#" comments, "@list"/"@command"/"@begin" ...
//              "@end" sections; the list section names the columns, the data
//              section holds one entry per line, each field closed by ";".
//   TSV        one entry per line closed by a carriage return, fields closed
//              by a tab or that carriage return; columns by position.
//
// The device's bytes are split and cut at the format's field limit (127 bytes
// for IFAX, 255 for TSV) first; each field is then converted to UTF-8
// (peer_text.h). What a parser logs while reading is handed back as notes, in
// order, for the import to write.
//
// Pure: no database, no log, no shared state; safe from any thread. Callers:
// the imports (device_address_import.cpp) and the fuzz target. Invariants:
// every text of a row is valid UTF-8; an IFAX field's text is at most 127
// bytes, a TSV field's at most 255 bytes before the conversion; an IFAX list
// never holds more than 16 columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zep::quorrel {

// Bit of the device type's routing pattern word: its entries may carry mail
// addresses.
inline constexpr int32_t kRoutingMailAddresses = 0x200;

// routing_type of an entry: where its address is.
inline constexpr int32_t kRoutingToMail = 1;
inline constexpr int32_t kRoutingToFax = 2;
inline constexpr int32_t kRoutingToPc = 3;

inline constexpr std::size_t kIfaxFieldLimit = 127;
inline constexpr std::size_t kTsvFieldLimit = 255;
inline constexpr std::size_t kIfaxMaxColumns = 16;

// One entry read from a table. Texts not filled are empty; routing_type is
// unset when the format left it to the table's default.
struct DeviceAddressRow {
  std::optional<int32_t> routing_type;
  std::string to_name;
  std::string to_kana;
  std::string to_mail;
  std::string to_fax;
  std::string to_pc;
  std::string abbr1;
  std::string routing_subaddress;
  std::string routing_id_number;
};

// Something a parser saw that goes into the log.
struct AddressTableNote {
  enum class Kind {
    kUnknownListLine,  // IFAX: a list line naming no column; text: the line's first 32 bytes
    kTsvField,         // TSV: a non-empty field of columns 1-8; position: its column
    kFullWidthReading  // TSV: the reading kept out of to_kana; text: the converted reading
  };
  Kind kind;
  int32_t position = 0;
  std::string text;
};

struct ParsedAddressTable {
  std::vector<DeviceAddressRow> rows;
  std::vector<AddressTableNote> notes;
};

// The IFAX list format. `data` is read up to its first zero byte.
// `routing_ptn`'s bit kRoutingMailAddresses lets a station address that is
// no fax number ("#...") in as a mail address; without it such an entry is
// refused.
ParsedAddressTable parse_ifax_address_table(std::string_view data, int32_t routing_ptn);

// The TSV format, read up to the first zero byte; a last field that no tab
// or carriage return closed is lost.
ParsedAddressTable parse_tsv_address_table(std::string_view data, int32_t routing_ptn);

}  // namespace zep::quorrel
