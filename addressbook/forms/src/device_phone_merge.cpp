// The merge of one device phone-book entry into the address book: a new
// person of the default device in the index folder of its head. The caller
// (the phone-book acquisition) has made sure the number is usable, unknown
// to the book, and that the book has room.
//
// The smallest free id from 1 (0 is the user's own sender row) is found and
// the row inserted under it in one write transaction, so two programs adding
// at once cannot take the same id. Values are bound: a name with a quote is
// stored as read.
#include <optional>
#include <string>

#include "zep/addressbook/services.h"
#include "zep/addressbook/text_rules.h"
#include "zep/brennow/form_launch.h"
#include "zep/db.h"
#include "zep/form/trace_log.h"

namespace zep::brennow {

namespace {

constexpr int32_t kCountryJapan = 81;
constexpr int32_t kCountryChina = 86;
constexpr int16_t kRestFolderJapan = 112;
constexpr int16_t kRestFolderOther = 110;

// The head the index folder is chosen by: the reading's kana (81) or Latin
// (86) run, else the name's, else empty; the name itself elsewhere.
std::string head_of(int32_t country, const std::string& name, const std::string& reading) {
  std::string head;
  if (country == kCountryJapan) {
    if (!addressbook::GetKanaHead(reading, head) && !addressbook::GetKanaHead(name, head)) head.clear();
    return head;
  }
  if (country == kCountryChina) {
    if (!addressbook::GetAlphaHead(reading, head) && !addressbook::GetAlphaHead(name, head)) head.clear();
    return head;
  }
  return name;
}

// The folder a head is distributed to under `country`: the kana rows (81) or
// the keypad letter groups (every other country), as the index folders are.
int16_t GetDistributionFolderId(int32_t country, const std::string& head) {
  return addressbook::GetIndexFolder(country, head, head);
}

}  // namespace

void UpdatePersonalData(const std::string& name, const std::string& number,
                        const std::string& reading) {
  const int32_t country = addressbook::GetCountryCode();
  const std::string head = head_of(country, name, reading);
  const int16_t folder = GetDistributionFolderId(country, head);
  const bool with_reading = country == kCountryJapan || country == kCountryChina;
  const int16_t rest_folder = country == kCountryJapan ? kRestFolderJapan : kRestFolderOther;
  const std::string kananame = folder == rest_folder ? std::string() : head;
  addressbook::UpdateDatabase(
      [&](db::Database& database) {
        const int32_t id = addressbook::FreePersonId(database);
        if (with_reading) {
          const char* sql =
              "INSERT INTO datBrennow (foldaid, tourokuid, companyname, syozoku, name, kananame, "
              "keisyou, yakusyoku, address, gaisentel, naisentel, gaisenfax, faxcheck, countryno, "
              "DeviceId) VALUES (?, ?, '', '', ?, ?, '', '', '', '', '', ?, 0, ?, 'Default')";
          const db::Param values[] = {folder, id, name, kananame, number, country};
          const db::Params params(values);
          form::WriteTraceLog("[UpdatePersonalData] " + addressbook::statement_trace_text(sql, params));
          database.execute(sql, params);
        } else {
          const char* sql =
              "INSERT INTO datBrennow (foldaid, tourokuid, companyname, syozoku, name, yakusyoku, "
              "address, gaisentel, naisentel, gaisenfax, faxcheck, countryno, DeviceId) "
              "VALUES (?, ?, '', '', ?, '', '', '', '', ?, 0, ?, 'Default')";
          const db::Param values[] = {folder, id, name, number, country};
          const db::Params params(values);
          form::WriteTraceLog("[UpdatePersonalData] " + addressbook::statement_trace_text(sql, params));
          database.execute(sql, params);
        }
      },
      false);
}

}  // namespace zep::brennow
