// The IFAX list and TSV address-table parsers (see device_address_table.h).
//
// IFAX sections, by the section lines that move between them (compared at the
// start of the line, all lowercase or all uppercase; any other spelling is an
// unknown section line):
//
//   outside --@list--> list (columns emptied)  --@end--> outside
//   outside --@command--> command              --@end--> outside
//   outside --@begin--> data                   --@end--> outside
//   outside --other @ line--> outside (an unknown section is read as outside)
//   list/command/data --other @ line--> the same section
//
// Content lines count only in the list section (one column each) and in the
// data section (one entry each); "#" lines are comments everywhere.
#include "device_address_table.h"

#include <algorithm>
#include <array>

#include "file_helpers.h"
#include "peer_text.h"

namespace zep::quorrel {

namespace {

// ---- IFAX -------------------------------------------------------------------

enum class IfaxSection { kOutside, kList, kCommand, kData };

enum class IfaxColumn { kUnnamed, kEntryNumber, kStationName, kStationAddress, kRoutingSubaddress, kRoutingIdNumber };

struct ColumnName {
  std::string_view lower;
  std::string_view upper;
  IfaxColumn column;
};

constexpr std::array<ColumnName, 5> kColumnNames = {{
    {"entry-number;", "ENTRY-NUMBER;", IfaxColumn::kEntryNumber},
    {"station-name;", "STATION-NAME;", IfaxColumn::kStationName},
    {"station-address;", "STATION-ADDRESS;", IfaxColumn::kStationAddress},
    // The only name that needs no ";" behind it.
    {"routing-subaddress", "ROUTING-SUBADDRESS", IfaxColumn::kRoutingSubaddress},
    {"routing-id-number;", "ROUTING-ID-NUMBER;", IfaxColumn::kRoutingIdNumber},
}};

// The dump of an unknown list line shows this many bytes at most.
constexpr std::size_t kUnknownLineDump = 32;

bool begins_with_either(std::string_view line, std::string_view lower, std::string_view upper) {
  return line.starts_with(lower) || line.starts_with(upper);
}

std::vector<IfaxColumn> default_columns() {
  std::vector<IfaxColumn> columns;
  for (const ColumnName& name : kColumnNames) columns.push_back(name.column);
  return columns;
}

IfaxColumn column_of(std::string_view line) {
  for (const ColumnName& name : kColumnNames)
    if (begins_with_either(line, name.lower, name.upper)) return name.column;
  return IfaxColumn::kUnnamed;
}

// The section after section line `line` in section `now`.
IfaxSection next_section(IfaxSection now, std::string_view line) {
  if (now != IfaxSection::kOutside) return begins_with_either(line, "@end", "@END") ? IfaxSection::kOutside : now;
  if (begins_with_either(line, "@list", "@LIST")) return IfaxSection::kList;
  if (begins_with_either(line, "@command", "@COMMAND")) return IfaxSection::kCommand;
  if (begins_with_either(line, "@begin", "@BEGIN")) return IfaxSection::kData;
  return IfaxSection::kOutside;
}

std::string field_text(std::string_view raw, std::size_t limit) { return peer_text_to_utf8(cut_peer_text(raw, limit)); }

// One data line: the row, or nothing when no field fell into a column or the
// entry was refused.
std::optional<DeviceAddressRow> read_ifax_entry(std::string_view line, const std::vector<IfaxColumn>& columns,
                                                int32_t routing_ptn) {
  DeviceAddressRow row;
  bool taken = false;
  std::size_t index = 0;
  // Text after the last ";" belongs to no field.
  for (std::size_t end = line.find(';'); end != std::string_view::npos; end = line.find(';'), ++index) {
    const std::string_view raw = cut_peer_text(line.substr(0, end), kIfaxFieldLimit);
    line.remove_prefix(end + 1);
    if (index >= columns.size()) continue;
    taken = true;
    if (raw.empty()) continue;
    switch (columns[index]) {
      case IfaxColumn::kUnnamed:
        break;
      case IfaxColumn::kEntryNumber:
        row.abbr1 = peer_text_to_utf8(raw);
        break;
      case IfaxColumn::kStationName:
        row.to_name = peer_text_to_utf8(raw);
        break;
      case IfaxColumn::kStationAddress:
        if (raw.front() == '#') {
          row.to_fax = peer_text_to_utf8(raw.substr(1));
          row.routing_type = kRoutingToFax;
        } else if ((routing_ptn & kRoutingMailAddresses) != 0) {
          row.to_mail = peer_text_to_utf8(raw);
          row.routing_type = kRoutingToMail;
        } else {
          return std::nullopt;
        }
        break;
      case IfaxColumn::kRoutingSubaddress:
        row.routing_subaddress = peer_text_to_utf8(raw);
        break;
      case IfaxColumn::kRoutingIdNumber:
        row.routing_id_number = peer_text_to_utf8(raw);
        break;
    }
  }
  if (!taken) return std::nullopt;
  return row;
}

bool is_line_start_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ---- TSV --------------------------------------------------------------------

// Columns of a TSV line, counted from 1.
constexpr int32_t kTsvName = 1;
constexpr int32_t kTsvAddress = 2;
constexpr int32_t kTsvShortName = 3;
constexpr int32_t kTsvAddressType = 6;
constexpr int32_t kTsvReading = 7;
constexpr int32_t kTsvSubaddress = 8;
constexpr int32_t kTsvLoggedColumns = 8;

// One TSV line while it is read.
class TsvLine {
 public:
  explicit TsvLine(int32_t routing_ptn) : routing_ptn_(routing_ptn) { row_.routing_type = kRoutingToMail; }

  void take(int32_t column, std::string_view raw, std::vector<AddressTableNote>& notes) {
    if (raw.empty()) return;
    std::string text = field_text(raw, kTsvFieldLimit);
    if (column <= kTsvLoggedColumns)
      notes.push_back({AddressTableNote::Kind::kTsvField, column, text});
    switch (column) {
      case kTsvName:
        name_ = std::move(text);
        break;
      case kTsvAddress:
        address_ = std::move(text);
        break;
      case kTsvShortName:
        row_.abbr1 = std::move(text);
        break;
      case kTsvAddressType:
        type_ = std::move(text);
        break;
      case kTsvReading:
        reading_ = std::move(text);
        break;
      case kTsvSubaddress:
        row_.routing_subaddress = std::move(text);
        break;
      default:
        return;  // a column that is not used takes nothing
    }
    taken_ = true;
    if (address_ && type_ && !address_stored_) store_address(*type_);
  }

  // The row at the end of the line, or nothing when it is dropped.
  std::optional<DeviceAddressRow> finish(std::vector<AddressTableNote>& notes) {
    if (!taken_ || refused_) return std::nullopt;
    if (!type_) store_address({});
    const std::string reading = to_half_width_katakana(reading_ ? *reading_ : name_);
    if (has_full_width_chars(reading))
      notes.push_back({AddressTableNote::Kind::kFullWidthReading, 0, reading});
    else
      row_.to_kana = reading;
    if (!address_stored_) return std::nullopt;
    row_.to_name = name_;
    return std::move(row_);
  }

 private:
  void store_address(std::string_view type) {
    address_stored_ = true;
    const std::string address = address_.value_or(std::string());
    if (type.starts_with("E-Mail")) {
      if ((routing_ptn_ & kRoutingMailAddresses) == 0) {
        refused_ = true;
        return;
      }
      row_.to_mail = address;
      row_.routing_type = kRoutingToMail;
    } else if (type.starts_with("PC")) {
      row_.to_pc = address;
      row_.routing_type = kRoutingToPc;
    } else {
      row_.to_fax = address;
      std::replace(row_.to_fax.begin(), row_.to_fax.end(), '-', ',');
      row_.routing_type = kRoutingToFax;
    }
  }

  int32_t routing_ptn_;
  DeviceAddressRow row_;
  std::string name_;
  std::optional<std::string> address_;
  std::optional<std::string> type_;
  std::optional<std::string> reading_;
  bool taken_ = false;
  bool refused_ = false;
  bool address_stored_ = false;
};

std::string_view up_to_zero(std::string_view data) { return data.substr(0, data.find('\0')); }

}  // namespace

ParsedAddressTable parse_ifax_address_table(std::string_view data, int32_t routing_ptn) {
  data = up_to_zero(data);
  ParsedAddressTable table;
  std::vector<IfaxColumn> columns = default_columns();
  IfaxSection section = IfaxSection::kOutside;
  std::size_t pos = 0;
  while (true) {
    while (pos < data.size() && is_line_start_blank(data[pos])) ++pos;
    if (pos >= data.size()) break;
    const std::size_t end = std::min(data.find('\n', pos), data.size());
    const std::string_view line = data.substr(pos, end - pos);
    pos = end;
    if (line.front() == '#') continue;
    if (line.front() == '@') {
      const IfaxSection next = next_section(section, line);
      if (next == IfaxSection::kList && section != IfaxSection::kList) columns.clear();
      section = next;
      continue;
    }
    if (section == IfaxSection::kList) {
      // Columns past the sixteenth add nothing.
      if (columns.size() >= kIfaxMaxColumns) continue;
      const IfaxColumn column = column_of(line);
      if (column == IfaxColumn::kUnnamed)
        table.notes.push_back({AddressTableNote::Kind::kUnknownListLine, 0,
                               std::string(line.substr(0, kUnknownLineDump))});
      columns.push_back(column);
    } else if (section == IfaxSection::kData) {
      if (auto row = read_ifax_entry(line, columns, routing_ptn)) table.rows.push_back(std::move(*row));
    }
  }
  return table;
}

ParsedAddressTable parse_tsv_address_table(std::string_view data, int32_t routing_ptn) {
  data = up_to_zero(data);
  ParsedAddressTable table;
  std::size_t pos = 0;
  while (true) {
    while (pos < data.size() && (data[pos] == '\r' || data[pos] == '\n')) ++pos;
    if (pos >= data.size()) break;
    TsvLine line(routing_ptn);
    int32_t column = 0;
    while (pos < data.size()) {
      const std::size_t end = data.find_first_of("\t\r", pos);
      // A field that nothing closed is lost, and so is the rest of the text.
      if (end == std::string_view::npos) {
        pos = data.size();
        break;
      }
      line.take(++column, data.substr(pos, end - pos), table.notes);
      pos = end + 1;
      if (data[end] == '\r') break;
    }
    if (auto row = line.finish(table.notes)) table.rows.push_back(std::move(*row));
  }
  return table;
}

}  // namespace zep::quorrel
