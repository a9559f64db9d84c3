// The 14 items of an exported person (see import_export.h).
//
// Layout: fax number, name, two empty items, reading, company, department,
// title, address, telephone, extension, fax check, device port, honorific.
// The delimited-text writer adds no quotes, so the items carry their own:
// - enclosed items (5 to 11, 14) are always quoted, inner quotes doubled;
// - the fax number and the name have their commas exchanged and stay bare,
//   unless they still hold a quote, the delimiter, CR or LF: such an item is
//   enclosed too, since bare it would not read back as one item;
// - the port is quoted, inner quotes doubled;
// - a Null column is an empty item without quotes.
#include <string>

#include "zep/addressbook/delimited_access.h"
#include "zep/addressbook/devices.h"
#include "zep/addressbook/services.h"
#include "zep/brennow/import_export.h"
#include "zep/form/settings_paths.h"

namespace zep::brennow {

namespace {

constexpr int32_t kCountryJapan = 81;
constexpr int32_t kCountryChina = 86;

std::string enclosed(std::string_view text) {
  return "\"" + addressbook::DoubleQuoteCsv(text) + "\"";
}

std::string bare_unless_needed(std::string text, char delimiter) {
  for (char c : text)
    if (c == '"' || c == delimiter || c == '\r' || c == '\n') return enclosed(text);
  return text;
}

std::string setting(const char* key, const char* def) {
  return form::GetIniString("AddressBook", key, form::GetSettingFilePath(), def);
}

}  // namespace

std::vector<std::string> export_items(const db::Recordset& person, char delimiter) {
  const int32_t country = addressbook::GetCountryCode();
  const bool reading_kept = country == kCountryJapan || country == kCountryChina;
  const std::string fax_exchange = setting("CsvExchangeChar1", "p");
  // Read trimmed, CsvExchangeChar2's default blank is empty: the comma goes.
  const std::string name_exchange = addressbook::GetLabelName(kLabelNameExchange).empty()
                                        ? std::string(" ")
                                        : setting("CsvExchangeChar2", " ");
  auto text = [&](const char* column) { return person.get_text(column); };
  auto null = [&](const char* column) { return person.is_null(column); };
  auto quoted = [&](const char* column) { return null(column) ? "" : enclosed(text(column)); };

  std::vector<std::string> items(kExportItems);
  if (!null("gaisenfax"))
    items[0] = bare_unless_needed(addressbook::ExchangeCommaCsv(text("gaisenfax"), fax_exchange),
                                  delimiter);
  if (!null("name"))
    items[1] =
        bare_unless_needed(addressbook::ExchangeCommaCsv(text("name"), name_exchange), delimiter);
  if (reading_kept) items[4] = quoted("kananame");
  const char* enclosed_columns[] = {"companyname", "syozoku",   "yakusyoku",
                                    "address",     "gaisentel", "naisentel"};
  for (int i = 0; i < 6; ++i) items[5 + i] = quoted(enclosed_columns[i]);
  items[11] = text("faxcheck");
  if (!null("DeviceId")) items[12] = enclosed(addressbook::GetDevicePort(text("DeviceId")));
  if (reading_kept) items[13] = quoted("keisyou");
  return items;
}

}  // namespace zep::brennow
