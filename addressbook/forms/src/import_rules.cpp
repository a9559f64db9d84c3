// The import's rules that need no widget: the field names and the default
// assignment of the field selection, the registered devices an import
// matches against, and the cleaning of one imported line (see
// import_export.h).
//
// ImportDataCheck's steps run in a fixed order, each writing its field back
// and tracing it as "[Import] DataNN=": name, fax number (a line without
// either is dropped), the texts cut to their columns' byte sizes, the
// numbers filtered, the fax check, the device, then the country's rule for
// the reading and the honorific.
#include <cmath>
#include <cstdlib>
#include <string>

#include "zep/addressbook/delimited_access.h"
#include "zep/addressbook/devices.h"
#include "zep/addressbook/services.h"
#include "zep/addressbook/text_rules.h"
#include "zep/brennow/import_export.h"
#include "zep/form/record_access.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/text.h"

namespace zep::brennow {

namespace {

constexpr int32_t kCountryJapan = 81;
constexpr int32_t kCountryChina = 86;
// Serves as the marker of an unused entry and as the default for a missing Type, so both are
// skipped alike.
constexpr int kDeviceTypeUnused = 99;
constexpr int kDeviceStatusUnusable = 5;
constexpr const char* kDefaultExchangeChar = "p";
constexpr const char* kDefaultDevice = "Default";

// Byte sizes of the person columns the import fills.
constexpr int kNameBytes = 32;
constexpr int kNumberBytes = 36;
constexpr int kCompanyBytes = 64;
constexpr int kDepartmentBytes = 32;
constexpr int kTitleBytes = 32;
constexpr int kAddressBytes = 64;
constexpr int kDeviceBytes = 16;
constexpr int kReadingBytes = 32;
constexpr int kHonorificBytes = 32;

// Field codes count from 1 and the array from 0: code 1 is fields[0]. Code 0 has no slot and must
// not be passed.
std::string& field(ImportFields& fields, int code) { return fields[code - 1]; }

std::string cut(std::string_view text, int bytes) {
  return addressbook::MidByteCount(text, bytes, 1);
}

// Called after a field has been written back, so the log shows the cleaned value; code 2 gives
// "[Import] Data02=".
void trace_field(const ImportFields& fields, int code) {
  char key[32];
  std::snprintf(key, sizeof key, "[Import] Data%02d=", code);
  form::WriteTraceLog(key + fields[code - 1]);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // An empty search text matches at every position, and as each insertion lengthens the text the
  // loop would not end.
  if (from.empty()) return text;
  // The search resumes behind the inserted text, so a replacement that contains the search text is
  // not replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string address_book_setting(const char* key, const char* def) {
  return form::GetIniString("AddressBook", key, form::GetSettingFilePath(), def);
}

// A fax check of 0 to 3 once rounded to a whole number (halves to the even
// neighbour); nothing else is one.
bool fax_check_value(std::string_view text, long& value) {
  // strtod skips leading blanks but stops at trailing ones, which would fail the end test below;
  // trimming lets " 2 " pass.
  const std::string t = trimmed_blanks(text);
  if (t.empty()) return false;
  char* end = nullptr;
  const double number = std::strtod(t.c_str(), &end);
  // The whole text must be a number, so "2x" is refused, and so are "inf" and "nan", which strtod
  // accepts.
  if (end != t.c_str() + t.size() || !std::isfinite(number)) return false;
  // "2.5" gives 2 and is accepted; "3.5" gives 4 and is refused. The value is stored before the
  // range test, so callers must go by the returned bool.
  value = std::lrint(number);  // the default rounding mode rounds halves to even
  return value >= 0 && value <= 3;
}

// Field 12 under country 81: kept only when mstKeisyou lists it.
bool honorific_listed(const std::string& honorific) {
  if (honorific.empty()) return false;
  form::OpenedRecordset table;
  // A failed query counts as not listed, and the caller then clears the honorific.
  if (addressbook::OpenRecordsetRetry(table, "SELECT keisyou FROM mstKeisyou") !=
      addressbook::kQueryOpened)
    return false;
  // The null test comes before the text is fetched; the match must be exact.
  for (db::Recordset& rows = *table.recordset; !rows.eof(); rows.move_next())
    if (!rows.is_null(0) && rows.get_text(0) == honorific) return true;
  return false;
}

std::string device_key(const std::string& dev_ini, const std::string& section, const char* key,
                       const char* def) {
  return form::GetIniString(section, key, dev_ini, def);
}

}  // namespace

std::string trimmed_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  // A text of blanks alone ends here, since substr would throw on npos. Tabs and line ends are not
  // trimmed.
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// Decides for the labels, the default assignment and the empty display alike; ImportDataCheck has
// its own branches for the same two countries, so a change here needs one there.
bool reading_fields_offered(int32_t country) {
  return country == kCountryJapan || country == kCountryChina;
}

int field_name_label(int code, int32_t country) {
  // Indexed by field code, so the order of the labels must follow the codes.
  static constexpr int kLabels[kFieldCount] = {
      kLabelNotImported, kLabelName,    kLabelFaxNumber, kLabelCompany,   kLabelDepartment,
      kLabelTitle,       kLabelAddress, kLabelTelephone, kLabelExtension, kLabelFaxCheck,
      kLabelDevice,      kLabelReading, kLabelHonorific};
  // A code outside the table is shown as not imported instead of reading past the array.
  if (code < 0 || code >= kFieldCount) return kLabelNotImported;
  if ((code == kFieldReading || code == kFieldHonorific) && !reading_fields_offered(country))
    return kLabelNotImported;
  return kLabels[code];
}

// Each layout row pairs a file column, counted from 1, with the field it fills. Row order is
// display order, so the name from column 2 stands before the fax number from column 1. Where the
// reading and honorific are not offered, their rows remain but carry kFieldNone.
std::vector<AssignmentRow> default_assignment(int items, int32_t country) {
  const bool offered = reading_fields_offered(country);
  // With 5 items the reading comes from column 4 and column 5 is unassigned; with any other count
  // it is the reverse.
  const int five = items == 5 ? 1 : 0;  // a 5-item file swaps columns 4 and 5
  const AssignmentRow layout[] = {
      {2, kFieldName},
      {1, kFieldFaxNumber},
      {6, kFieldCompany},
      {7, kFieldDepartment},
      {8, kFieldTitle},
      {9, kFieldAddress},
      {10, kFieldTelephone},
      {11, kFieldExtension},
      {12, kFieldFaxCheck},
      {13, kFieldDevice},
      {5 - five, offered ? kFieldReading : kFieldNone},
      {14, offered ? kFieldHonorific : kFieldNone},
      {4 + five, kFieldNone},
      {3, kFieldNone},
  };
  // Rows 1 to N; a file of 3 to 11 items gets rows up to 14, so that every
  // field of the export's layout keeps its row.
  const int rows = items >= 3 && items <= 11 ? 14 : items;
  std::vector<AssignmentRow> table;
  for (int row = 1; row <= rows; ++row)
    table.push_back(row <= 14 ? layout[row - 1] : AssignmentRow{row, kFieldNone});
  return table;
}

// The count bounds the section numbers tried, from Device01 on. Unused entries are left out, so
// the list can be shorter than the count, and a device is known by its section name, not by its
// position.
std::vector<RegisteredDevice> registered_devices() {
  const std::string dev_ini = addressbook::GetDeviceRegistryPath();
  std::vector<RegisteredDevice> devices;
  // Without a registry path there are no devices, and ImportDeviceIdCheck then reports no
  // mismatch.
  if (dev_ini.empty()) return devices;
  const int32_t count = form::GetIniInt("Configuration", "RegisteredDevices", dev_ini, 0);
  for (int n = 1; n <= count; ++n) {
    char section[32];
    std::snprintf(section, sizeof section, "Device%02d", n);
    if (form::GetIniInt(section, "Type", dev_ini, kDeviceTypeUnused) == kDeviceTypeUnused) continue;
    RegisteredDevice device{section, device_key(dev_ini, section, "Port", ""),
                            form::GetIniInt(section, "Status", dev_ini, 0)};
    devices.push_back(std::move(device));
  }
  return devices;
}

std::string ImportPhoneNumberCheck(std::string_view text) {
  std::string number = addressbook::to_narrow(text);
  // Undoes the export's replacement of commas in fax numbers.
  const std::string exchange = address_book_setting("CsvExchangeChar1", kDefaultExchangeChar);
  // Both cases are undone: with the default "p", "03p12" and "03P12" both become "03,12". This has
  // to precede the filter, which would otherwise judge the exchange character and not the comma.
  number = replace_all(std::move(number), text::to_ascii_lower(exchange), ",");
  number = replace_all(std::move(number), text::to_ascii_upper(exchange), ",");
  std::string filtered;
  addressbook::CheckFaxNumber(number, filtered, addressbook::kFaxNumberFilter,
                              address_book_setting("FaxWord", ""));
  return filtered;
}

// Returns the section name of the device with the given port, or an empty text for the default
// device. The unmatched flag is set here but not cleared, so one variable can gather the outcome
// of many lines; the caller has to initialise it.
std::string ImportDeviceIdCheck(std::string_view text, const std::vector<RegisteredDevice>& devices,
                                bool& unmatched) {
  const std::string t = trimmed_blanks(text);
  // No device, the default device, or an empty device list is not a mismatch, so the flag stays as
  // it is.
  if (t.empty() || t == kDefaultDevice || devices.empty()) return "";
  for (const RegisteredDevice& device : devices) {
    if (device.port != text) continue;
    if (device.status != kDeviceStatusUnusable) return device.section;
    break;  // the first device of that port decides
  }
  unmatched = true;
  return "";
}

// Cleans the line in place and returns whether it can be imported. On false the fields are only
// partly cleaned and must not be stored.
bool ImportDataCheck(ImportFields& fields, const std::vector<RegisteredDevice>& devices,
                     bool& unmatched) {
  field(fields, kFieldName) = cut(field(fields, kFieldName), kNameBytes);
  trace_field(fields, kFieldName);
  // Filtering comes before the cut, so characters that are filtered out do not use up the column's
  // bytes.
  field(fields, kFieldFaxNumber) =
      cut(ImportPhoneNumberCheck(field(fields, kFieldFaxNumber)), kNumberBytes);
  trace_field(fields, kFieldFaxNumber);
  // Tested on the cleaned values: a number of which the filter leaves nothing drops the line too,
  // and a line needs both fields.
  if (field(fields, kFieldFaxNumber).empty() || field(fields, kFieldName).empty()) return false;

  const std::pair<int, int> texts[] = {{kFieldCompany, kCompanyBytes},
                                       {kFieldDepartment, kDepartmentBytes},
                                       {kFieldTitle, kTitleBytes},
                                       {kFieldAddress, kAddressBytes}};
  for (const auto& [code, bytes] : texts) {
    field(fields, code) = cut(field(fields, code), bytes);
    trace_field(fields, code);
  }
  for (int code : {kFieldTelephone, kFieldExtension}) {
    field(fields, code) = cut(ImportPhoneNumberCheck(field(fields, code)), kNumberBytes);
    trace_field(fields, code);
  }
  long fax_check = 0;
  // An acceptable value keeps its text: "1.6" stays as it is, and fax_check_number() turns it into
  // 2 later.
  if (!fax_check_value(field(fields, kFieldFaxCheck), fax_check))
    field(fields, kFieldFaxCheck) = "0";
  trace_field(fields, kFieldFaxCheck);
  std::string device =
      ImportDeviceIdCheck(cut(field(fields, kFieldDevice), kDeviceBytes), devices, unmatched);
  // An empty answer covers both no device given and none matched; the unmatched flag tells them
  // apart.
  field(fields, kFieldDevice) = device.empty() ? kDefaultDevice : device;
  trace_field(fields, kFieldDevice);

  // References into the line, so the assignments below write straight back to the fields.
  std::string& reading = field(fields, kFieldReading);
  std::string& honorific = field(fields, kFieldHonorific);
  const int32_t country = addressbook::GetCountryCode();
  std::string head;
  if (country == kCountryJapan) {
    const std::string given = cut(reading, kReadingBytes);
    // The reading is replaced by its head; when the given one yields none, the head is taken from
    // the name, which is already cut.
    if (!addressbook::GetKanaHead(given, head))
      addressbook::GetKanaHead(field(fields, kFieldName), head);
    reading = head;
    const std::string cut_honorific = cut(honorific, kHonorificBytes);
    honorific = honorific_listed(cut_honorific) ? cut_honorific : "";
  } else if (country == kCountryChina) {
    const std::string given = cut(reading, kReadingBytes);
    if (!addressbook::GetAlphaHead(given, head))
      addressbook::GetKanaHead(field(fields, kFieldName), head);
    reading = head;
  } else {
    // Values assigned to these two columns are discarded where the fields are not offered.
    reading.clear();
    honorific.clear();
  }
  trace_field(fields, kFieldReading);
  trace_field(fields, kFieldHonorific);
  form::WriteTraceLog("[Import] ImportDataCheck=True");
  return true;
}

int16_t AutoDistributionFilder(std::string_view text) {
  form::WriteTraceLog("[Import] strName" + std::string(text));
  const int32_t country = addressbook::GetCountryCode();
  const int16_t folder = addressbook::GetIndexFolder(country, text, text);
  // For an empty name the folder is still looked up and returned; just its trace line is left out.
  if (!text.empty())
    form::WriteTraceLog("[Import] AutoDistributionFilder=" + std::to_string(folder));
  return folder;
}

long fax_check_number(std::string_view text) {
  long value = 0;
  // The bool is needed because a refused "4" has already been stored in value; the result is then
  // 0, as for an empty text.
  return fax_check_value(text, value) ? value : 0;
}

}  // namespace zep::brennow
