// The row copy of the old-data conversion (see row_copy.h).
//
// A table's branch is a list of its columns with the way each is written;
// one walk over the list gives both the column list and the bound values of
// the statement, so the two always correspond whichever columns are left out.
#include "convert/row_copy.h"

#include <optional>
#include <vector>

#include "zep/db.h"
#include "zep/form/common_procedures.h"
#include "zep/form/settings_paths.h"
#include "zep/paths.h"
#include "zep/registry.h"
#include "zep/text.h"

namespace zep::journal::convert {

namespace {

enum class Written {
  AsRead,       // numbers, dates and the texts copied as they stand
  Escaped,      // a text of blanks only becomes the empty text
  SendJobFile,  // Escaped, after the name's last three characters became "tif"
};

struct CopiedColumn {
  const char* name;  // as the new table names it; the old row is read by it
  Written written = Written::AsRead;
};

struct AddedColumn {
  const char* name;
  db::Value value;
};

struct Branch {
  const char* table;
  std::vector<CopiedColumn> columns;
  std::vector<AddedColumn> added;
};

const std::vector<Branch>& branches() {
  static const std::vector<Branch> all = [] {
    const std::vector<AddedColumn> journal_added{{"DeviceId", "Device00"}, {"DeviceType", 0}};
    constexpr Written kEscaped = Written::Escaped;
    return std::vector<Branch>{
        {"T_OUTLOG",
         {{"RecId"}, {"JobId"}, {"Status"}, {"ErrCode"}, {"DRVName"}, {"DRVType"}, {"PortId"},
          {"JobFile", Written::SendJobFile}, {"Pages"}, {"EntryTime"}, {"EndTime"}, {"BcId"},
          {"APName", kEscaped}, {"OFName", kEscaped}, {"ComName", kEscaped},
          {"CSName", kEscaped}, {"CSNumber"}, {"CSSubAdr", kEscaped}, {"CSPass"}, {"CSRemote"},
          {"CSPages"}, {"CSBps"}, {"CSRetry"}, {"CSDuration"}, {"DelFlag"}, {"RestRecCnt"}},
         journal_added},
        {"T_INLOG",
         {{"RecId"}, {"JobId"}, {"Status"}, {"ErrCode"}, {"DRVType"}, {"PortId"},
          {"JobFile", kEscaped}, {"ScanPages"}, {"EntryTime"}, {"EndTime"}, {"CSRemote"},
          {"CSSubAdr", kEscaped}, {"CSPass"}, {"CSPages"}, {"CSBps"}, {"CSDuration"},
          {"DelFlag"}},
         journal_added},
        {"DATFOLDA", {{"foldaid"}, {"foldaname", kEscaped}, {"countrycode"}}, {}},
        {"DATGROUP", {{"tourokuid"}, {"foldaid"}}, {}},
        {"DATVESSIK", {{"vessikno"}, {"foldaid"}, {"Kqtname", kEscaped}, {"syurui", kEscaped}}, {}},
        {"DATBRENNOW",
         {{"foldaid"}, {"tourokuid"}, {"companyname", kEscaped}, {"syozoku", kEscaped},
          {"name", kEscaped}, {"kananame", kEscaped}, {"keisyou", kEscaped},
          {"yakusyoku", kEscaped}, {"address", kEscaped}, {"gaisentel"}, {"naisentel"},
          {"gaisenfax"}, {"naisenfax"}, {"faxcheck"}, {"mailaddress", kEscaped},
          {"countryno"}},
         {{"DeviceId", "Default"}}},
        // Dates are bound as the stored date, never passed through a text.
        {"MSTDATE",
         {{"dateno"}, {"st1"}, {"st2"}, {"st3"}, {"st4"}, {"sdate"}, {"edate"}, {"fmt1"},
          {"fmt2"}, {"fmt3"}, {"countrycode"}},
         {}},
        {"MSTKEISYOU", {{"keisyouid"}, {"keisyou", kEscaped}}, {}},
    };
  }();
  return all;
}

const Branch* branch_of(std::string_view table) {
  for (const Branch& branch : branches())
    if (text::equals_ignore_case(branch.table, table)) return &branch;
  return nullptr;
}

bool only_blanks(std::string_view text) { return text.find_first_not_of(' ') == std::string::npos; }

db::Value written_value(const db::Value& read, Written written) {
  if (written == Written::AsRead) return read;
  std::string text = read.as_text();
  if (written == Written::SendJobFile) text = tif_name(text);
  if (only_blanks(text)) return std::string();
  return text;
}

struct RowStatement {
  std::string sql;
  std::vector<db::Value> values;
};

RowStatement row_statement(const db::Recordset& row, std::string_view table, const Branch& branch) {
  std::string names;
  std::string marks;
  RowStatement statement;
  const auto add = [&](const char* name, db::Value value) {
    if (!names.empty()) {
      names += ',';
      marks += ',';
    }
    names += name;
    marks += '?';
    statement.values.push_back(std::move(value));
  };
  for (const CopiedColumn& column : branch.columns) {
    const db::Value read = row.value(column.name);  // 3265 when the old table lacks it
    if (read.is_null() || read.as_text().empty()) continue;
    add(column.name, written_value(read, column.written));
  }
  for (const AddedColumn& column : branch.added) add(column.name, column.value);
  // A row with nothing to name gives empty lists, which the engine refuses.
  statement.sql = "INSERT INTO " + std::string(table) + "(" + names + ") VALUES(" + marks + ")";
  return statement;
}

// The fax data folder as the image step finds it, anew for each row: the
// registry, else Norbel.cfg; nullopt when neither names a folder.
std::optional<std::filesystem::path> image_folder() {
  std::string folder = form::GetRegistryString(
      registry::Root::LocalMachine, form::GetBravCtrlInitValue("fax_subkey"), "Fax Data Path", "");
  if (folder.empty())
    folder = form::GetIniString("Configuration", "Fax Data Path", form::GetSettingFilePath(), "");
  if (paths::is_network_path(folder)) return paths::map_network_path(folder);
  if (folder.empty() || folder.front() != '/') return std::nullopt;
  return std::filesystem::path(folder);
}

bool is_bare_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos;
}

// A kept send job's image gets the read-only mark when it has none; nothing
// of this step is reported or changes the row.
void mark_send_image(const db::Recordset& row) {
  const db::Value job_file = row.value("JobFile");
  if (job_file.is_null() || row.value("DelFlag").as_text() != "0") return;
  const std::string text = job_file.as_text();
  if (text.size() < 3) return;
  const std::string name = tif_name(text);
  if (!is_bare_name(name)) return;
  const std::optional<std::filesystem::path> folder = image_folder();
  if (!folder) return;
  form::SetFileAttribute((*folder / name).string(), form::kAttributeReadOnly);
}

}  // namespace

std::string tif_name(std::string_view job_file) {
  if (job_file.size() < 3) return std::string(job_file);
  return std::string(job_file.substr(0, job_file.size() - 3)) + "tif";
}

bool CopyTableRows(const std::filesystem::path& old_file, const std::filesystem::path& new_file,
                   std::string_view table, form::RetryRule row_retry) {
  if (!db::is_plain_identifier(table)) return false;
  try {
    db::Database old_database = db::Database::open(old_file, {.access = db::Access::ReadOnly});
    db::Recordset rows = old_database.open_recordset("SELECT * FROM " + std::string(table), {},
                                                     db::Cursor::Snapshot);
    for (; !rows.eof(); rows.move_next()) {
      const Branch* branch = branch_of(table);
      if (branch == nullptr) return false;
      const RowStatement statement = row_statement(rows, table, *branch);
      if (text::equals_ignore_case(branch->table, "T_OUTLOG")) mark_send_image(rows);
      const std::vector<db::Param> params(statement.values.begin(), statement.values.end());
      if (form::ExecuteSqlRetry(statement.sql, db::Params(params), new_file.string(), row_retry) !=
          form::kExecuteDone)
        return false;
    }
    return true;
  } catch (const db::Error&) {
    return false;
  }
}

}  // namespace zep::journal::convert
