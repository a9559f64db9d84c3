// The capability columns of a Device row (see device_capability_columns.h).
#include "device_capability_columns.h"

#include <span>

#include "device_table.h"
#include "device_types.h"
#include "startup.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

// The widths of the Device table's text columns the record fills.
constexpr std::size_t kNameWidth = 127;      // manufacturer, product_name, rom_ver
constexpr std::size_t kPasswordWidth = 31;   // pcsend_password
constexpr std::size_t kNumberWidth = 255;    // chN_number
constexpr std::size_t kMemoWidth = 511;      // routing_strctdef: the record's own field less its zero

// The eighteen values a model file may give, and their type defaults.
struct SendReceiveValue {
  // Both the key in the model file's section and the name of the Device column, so the two must
  // stay spelled alike.
  const char* key;
  // A member pointer rather than a value, because the defaults differ by device type and are
  // picked when the row is written.
  int32_t QUORREL_CAPABILITY_DEFAULTS::*def;
};
constexpr SendReceiveValue kSendReceive[] = {
    {"send_res", &QUORREL_CAPABILITY_DEFAULTS::send_res},
    {"send_paperwidth", &QUORREL_CAPABILITY_DEFAULTS::send_paperwidth},
    {"send_paperlength", &QUORREL_CAPABILITY_DEFAULTS::send_paperlength},
    {"send_maxsunit", &QUORREL_CAPABILITY_DEFAULTS::send_maxsunit},
    {"send_maxwidth", &QUORREL_CAPABILITY_DEFAULTS::send_maxwidth},
    {"send_maxlength", &QUORREL_CAPABILITY_DEFAULTS::send_maxlength},
    {"send_mono", &QUORREL_CAPABILITY_DEFAULTS::send_mono},
    {"send_gray", &QUORREL_CAPABILITY_DEFAULTS::send_gray},
    {"send_color", &QUORREL_CAPABILITY_DEFAULTS::send_color},
    {"recv_res", &QUORREL_CAPABILITY_DEFAULTS::recv_res},
    {"recv_paperwidth", &QUORREL_CAPABILITY_DEFAULTS::recv_paperwidth},
    {"recv_paperlength", &QUORREL_CAPABILITY_DEFAULTS::recv_paperlength},
    {"recv_maxsunit", &QUORREL_CAPABILITY_DEFAULTS::recv_maxsunit},
    {"recv_maxwidth", &QUORREL_CAPABILITY_DEFAULTS::recv_maxwidth},
    {"recv_maxlength", &QUORREL_CAPABILITY_DEFAULTS::recv_maxlength},
    {"recv_mono", &QUORREL_CAPABILITY_DEFAULTS::recv_mono},
    {"recv_gray", &QUORREL_CAPABILITY_DEFAULTS::recv_gray},
    {"recv_color", &QUORREL_CAPABILITY_DEFAULTS::recv_color},
};

// The record's unsigned values, stored as the table's Long numbers.
struct RecordValue {
  const char* column;
  // Unsigned members need a list of their own: a pointer to a uint32_t member cannot also point to
  // an int32_t one. A new record field goes in the list that matches its declared type.
  uint32_t FaxCtrl_DevCap::*field;
};
constexpr RecordValue kRecordValues[] = {
    {"pcsend_res", &FaxCtrl_DevCap::pcsend_res},
    {"pcsend_paperwidth", &FaxCtrl_DevCap::pcsend_paperwidth},
    {"pcsend_paperlength", &FaxCtrl_DevCap::pcsend_paperlength},
    {"pcsend_maxsunit", &FaxCtrl_DevCap::pcsend_maxsunit},
    {"pcsend_maxwidth", &FaxCtrl_DevCap::pcsend_maxwidth},
    {"pcsend_maxlength", &FaxCtrl_DevCap::pcsend_maxlength},
    {"pcsend_mono", &FaxCtrl_DevCap::pcsend_mono},
    {"pcsend_gray", &FaxCtrl_DevCap::pcsend_gray},
    {"pcsend_color", &FaxCtrl_DevCap::pcsend_color},
    {"pcsend_option", &FaxCtrl_DevCap::pcsend_option},
    {"pcsend_redialset", &FaxCtrl_DevCap::pcsend_redialset},
    {"pcsend_password_len", &FaxCtrl_DevCap::pcsend_password_len},
    {"routing_ptn", &FaxCtrl_DevCap::routing_ptn},
};
// The signed counterpart of RecordValue; these values reach the row without a cast.
struct RecordNumber {
  const char* column;
  int32_t FaxCtrl_DevCap::*field;
};
constexpr RecordNumber kRecordNumbers[] = {
    {"pcsend_cc_max", &FaxCtrl_DevCap::pcsend_cc_max},
    {"pcsend_imagesize_max", &FaxCtrl_DevCap::pcsend_imagesize_max},
    {"pcsend_page_max", &FaxCtrl_DevCap::pcsend_page_max},
    {"pcsend_multientry", &FaxCtrl_DevCap::pcsend_multientry},
    {"pcsend_entry_in_rcv", &FaxCtrl_DevCap::pcsend_entry_in_rcv},
    {"ch_num", &FaxCtrl_DevCap::ch_num},
    {"routing_access", &FaxCtrl_DevCap::routing_access},
    {"routing_max", &FaxCtrl_DevCap::routing_max},
};

// Takes the array by reference so that its size comes from the declaration. Through a plain
// pointer the size would be lost, and an unterminated field could be read past its end.
template <std::size_t N>
std::string column_of(const char (&field)[N], std::size_t width) {
  return column_text(field, N, width);
}

}  // namespace

// The field's end is found first and the width applied after it. With a width of 127, a three-byte
// character that starts at offset 126 is dropped whole, leaving 126 bytes. The result is a copy
// and does not depend on the record's lifetime.
std::string column_text(const char* field, std::size_t field_size, std::size_t width) {
  return std::string(text::utf8_cut(text::read_field(std::span<const char>(field, field_size)), width));
}

// Only sets columns; posting the row is left to the caller. The shared block must be attached and
// type must be a valid index into devctrl, since neither is tested here. A db::Error part way
// leaves the earlier columns set in the row, so the caller must not post it after a throw.
void write_capability_columns(db::Recordset& row, const FaxCtrl_DevCap& cap, int32_t type) {
  const QUORREL_SHAREMEM& shared = *shared_block();
  row.set("product_name", column_of(cap.product_name, kNameWidth));
  row.set("manufacturer", column_of(cap.manufacturer, kNameWidth));
  row.set("rom_ver", column_of(cap.rom_ver, kNameWidth));

  const QUORREL_CAPABILITY_DEFAULTS& defaults = shared.devctrl[type].capability;
  // The file is looked up by the product name cut to its column width, the same text the row
  // stores. When there is no path for it, the section is built on an empty path.
  const auto model = model_file_path(text::read_field(shared.cfg.DirectoryPath), column_of(cap.product_name, kNameWidth));
  const IniSection section(model.value_or(std::filesystem::path()), "Capability");
  // For the first entry this reads key send_res with the type's send_res as the fallback, and
  // stores the answer in column send_res.
  for (const SendReceiveValue& v : kSendReceive) row.set(v.key, section.integer(v.key, defaults.*v.def));

  // The cast keeps the bit pattern, so a value with the top bit set is stored as a negative
  // number: 0xffffffff becomes -1. A reader must cast back before comparing sizes.
  for (const RecordValue& v : kRecordValues) row.set(v.column, static_cast<int32_t>(cap.*v.field));
  for (const RecordNumber& v : kRecordNumbers) row.set(v.column, cap.*v.field);
  row.set("pcsend_password", column_of(cap.pcsend_password, kPasswordWidth));
  row.set("routing_strctdef", column_of(cap.routing_strctdef, kMemoWidth));
  // All four channels are written whatever ch_num says, so an edited row keeps no values from an
  // earlier record. The columns run from ch0_type to ch3_redial_time.
  for (int c = 0; c < 4; ++c) {
    const FaxCtrl_DevCapChannel& ch = cap.ch[c];
    const std::string p = "ch" + std::to_string(c) + "_";
    row.set(p + "type", static_cast<int32_t>(ch.type));
    row.set(p + "side", static_cast<int32_t>(ch.side));
    row.set(p + "sendspd", static_cast<int32_t>(ch.sendspd));
    row.set(p + "recvspd", static_cast<int32_t>(ch.recvspd));
    row.set(p + "number", column_of(ch.number, kNumberWidth));
    row.set(p + "redial_count", ch.redial_count);
    row.set(p + "redial_time", ch.redial_time);
  }
}

}  // namespace zep::quorrel
