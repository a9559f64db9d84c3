// The writes of the import run and the free id they need (see
// import_export.h). Each write is one transaction on a connection of its
// own; values are bound, and the trace shows them inline.
#include <string>

#include "zep/addressbook/services.h"
#include "zep/brennow/import_export.h"
#include "zep/form/trace_log.h"

namespace zep::brennow {

namespace {

constexpr const char* kInsert =
    "INSERT INTO datBrennow (foldaid, tourokuid, companyname, syozoku, name, kananame, keisyou,"
    " yakusyoku, address, gaisentel, naisentel, gaisenfax, naisenfax, faxcheck, mailaddress,"
    " countryno, DeviceId) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?, '', ?, ?)";
constexpr const char* kUpdate =
    "UPDATE datBrennow SET foldaid = ?, companyname = ?, syozoku = ?, name = ?, kananame = ?,"
    " keisyou = ?, yakusyoku = ?, address = ?, gaisentel = ?, naisentel = ?, gaisenfax = ?,"
    " naisenfax = '', faxcheck = ?, mailaddress = '', countryno = ?, DeviceId = ?"
    " WHERE tourokuid = ?";

void trace_statement(const char* sql, db::Params params) {
  form::WriteTraceLog("[Import] strSQLState=" + addressbook::statement_trace_text(sql, params));
}

}  // namespace

bool InsertImportedPerson(const ImportFields& fields, int16_t folder, int32_t proposed_id) {
  const std::string fax_check = std::to_string(fax_check_number(field_of(fields, kFieldFaxCheck)));
  const int32_t country = addressbook::GetCountryCode();
  const int16_t result = addressbook::UpdateDatabase(
      [&](db::Database& database) {
        // Another program may have taken the id since it was found: the
        // check and the insert are one transaction.
        int32_t id = proposed_id;
        if (!database.open_recordset("SELECT 1 FROM datBrennow WHERE tourokuid = ?", {id}).eof())
          id = addressbook::FreePersonId(database);
        const db::Param values[] = {folder,
                                    id,
                                    field_of(fields, kFieldCompany),
                                    field_of(fields, kFieldDepartment),
                                    field_of(fields, kFieldName),
                                    field_of(fields, kFieldReading),
                                    field_of(fields, kFieldHonorific),
                                    field_of(fields, kFieldTitle),
                                    field_of(fields, kFieldAddress),
                                    field_of(fields, kFieldTelephone),
                                    field_of(fields, kFieldExtension),
                                    field_of(fields, kFieldFaxNumber),
                                    fax_check,
                                    country,
                                    field_of(fields, kFieldDevice)};
        trace_statement(kInsert, db::Params(values));
        database.execute(kInsert, db::Params(values));
      },
      true);
  return result == addressbook::kUpdateDone;
}

bool UpdateImportedPerson(const ImportFields& fields, int16_t folder, int32_t id) {
  const std::string fax_check = std::to_string(fax_check_number(field_of(fields, kFieldFaxCheck)));
  const int32_t country = addressbook::GetCountryCode();
  bool changed = false;
  const db::Param values[] = {folder,
                              field_of(fields, kFieldCompany),
                              field_of(fields, kFieldDepartment),
                              field_of(fields, kFieldName),
                              field_of(fields, kFieldReading),
                              field_of(fields, kFieldHonorific),
                              field_of(fields, kFieldTitle),
                              field_of(fields, kFieldAddress),
                              field_of(fields, kFieldTelephone),
                              field_of(fields, kFieldExtension),
                              field_of(fields, kFieldFaxNumber),
                              fax_check,
                              country,
                              field_of(fields, kFieldDevice),
                              id};
  trace_statement(kUpdate, db::Params(values));
  const int16_t result = addressbook::UpdateDatabase(
      // A person deleted meanwhile is not written again: a failed write.
      [&](db::Database& database) { changed = database.execute(kUpdate, db::Params(values)) > 0; },
      true);
  return result == addressbook::kUpdateDone && changed;
}

}  // namespace zep::brennow
