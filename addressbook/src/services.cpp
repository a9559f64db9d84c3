// Settings and database services of the address book (see services.h).
#include "zep/addressbook/services.h"

#include <QCoreApplication>

#include <filesystem>
#include <optional>

#include "zep/form/dialogs.h"
#include "zep/form/form_windows.h"
#include "zep/form/labels.h"
#include "zep/form/settings_paths.h"
#include "zep/form/common_procedures.h"
#include "zep/form/trace_log.h"
#include "zep/text.h"

namespace zep::addressbook {

namespace {

// Gives the address book its labels, settings, database access and small file helpers, mostly by
// adding its own paths and messages to the form library. Queries go through OpenRecordsetRetry,
// and changes go through UpdateDatabase, which opens the file, runs the change in a transaction
// and returns a result code. The quiet flag decides whether a failure also shows a warning box.
// InsertDataMaxOverCheck combines a query with a setting to decide whether the book has room.
constexpr int kLabelKeyBase = 1000;
constexpr const char* kUnwantedInstance = "unwanted instance";
constexpr int32_t kCountryJapan = 81;
constexpr int32_t kCountryChina = 86;

void warn(const std::string& text) {
  form::show_message({.text = text,
                      .caption = GetLabelName(kLabelCaption),
                      .icon = form::MessageIcon::Warning,
                      .buttons = form::MessageButtons::Ok});
}

}  // namespace

std::string GetLabelName(int label) {
  // Label numbers are offset by 1000 to form the key: label 37 reads "name1037".
  return form::GetLabelText("name" + std::to_string(label + kLabelKeyBase));
}

int32_t GetCountryCode() {
  return form::GetIniInt("Configuration", "CountryCode", form::GetSettingFilePath(),
                         kDefaultCountryCode);
}

std::string GetSortFieldName() {
  const int32_t country = GetCountryCode();
  // For 81 and 86 the sort follows the reading column; other countries sort by the name itself.
  return country == kCountryJapan || country == kCountryChina ? "kananame" : "name";
}

int16_t OpenRecordsetRetry(form::OpenedRecordset& out, std::string_view sql, db::Params params) {
  return form::OpenRecordsetRetry(out, sql, params, form::GetDatabaseFilePath());
}

bool OpenRecordsetWithMessage(form::OpenedRecordset& out, std::string_view sql,
                              db::Params params, bool quiet) {
  const int16_t code = OpenRecordsetRetry(out, sql, params);
  if (code == kQueryOpened) return true;
  ShowRecordsetFailure(code, quiet);
  // Clears whatever the failed attempt left in out, so the caller does not go on with a partly
  // opened query.
  out = {};
  return false;
}

// Expects a failure code: anything but kNoDatabaseFile is reported as an unusable database.
void ShowRecordsetFailure(int16_t code, bool quiet) {
  // A missing file is told even to a quiet caller: nothing works without it.
  if (code == kNoDatabaseFile)
    warn(GetLabelName(kLabelNoDatabase) + "\n" + GetLabelName(kLabelNoDatabaseMore));
  else if (!quiet)
    warn(GetLabelName(kLabelDatabaseUnusable));
}

int16_t UpdateDatabase(const std::function<void(db::Database&)>& change, bool quiet) {
  const std::string file = form::GetDatabaseFilePath();
  // Tested before the retries, so a missing file is answered at once by its code, with no message
  // from here.
  if (!form::CheckPathExists(file)) return kNoDatabaseFile;
  const form::RetryRule rule;
  std::optional<db::Database> database;
  // The && keeps the change from running unless the open succeeded, so *database holds a value.
  // Each run of the second step has its own transaction and commit; change must therefore bear
  // being repeated.
  const bool done =
      form::RetryStep(rule, "Opening the address database",
                      [&] { database = db::Database::open(file); }) &&
      form::RetryStep(rule, "Changing the address database", [&] {
        db::Transaction transaction(*database);
        change(*database);
        transaction.commit();
      });
  // Lets go of the database before the warning, so it is not held open while the box is on screen.
  database.reset();
  if (done) return kUpdateDone;
  if (!quiet) warn(GetLabelName(kLabelDatabaseUnusable));
  return kUpdateFailed;
}

// Takes an open database, so it can run inside an UpdateDatabase change and read within the same
// transaction. It reserves nothing; the caller still has to insert the person.
int32_t FreePersonId(db::Database& database) {
  return static_cast<int32_t>(database.open_recordset(kFreePersonIdQuery).get_int(0, 1));
}

int16_t GetDataBaseUpdate(std::string_view sql, db::Params params, bool quiet) {
  return UpdateDatabase([&](db::Database& database) { database.execute(sql, params); }, quiet);
}

std::string statement_trace_text(std::string_view sql, db::Params params) {
  std::string out;
  std::size_t next = 0;
  for (char c : sql) {
    // Parameters replace question marks in order; once they run out, further marks are copied as
    // they are.
    if (c != '?' || next >= params.items().size()) {
      out += c;
      continue;
    }
    const db::Param& param = params.items()[next++];
    switch (param.type()) {
      case db::Param::Type::Null: out += "Null"; break;
      case db::Param::Type::Integer: out += std::to_string(param.integer()); break;
      case db::Param::Type::Real: out += db::Value(param.real()).as_text(); break;
      case db::Param::Type::Text:
        out += '\'';
        // Quotes inside a text are doubled as in SQL, so O'Neil is written 'O''Neil'.
        for (char t : param.bytes()) {
          out += t;
          if (t == '\'') out += '\'';
        }
        out += '\'';
        break;
      case db::Param::Type::Blob: out += "<blob>"; break;
    }
  }
  return out;
}

bool InsertDataMaxOverCheck(bool quiet) {
  constexpr const char* kCount = "SELECT count(*) FROM datBrennow WHERE tourokuid > 0";
  form::OpenedRecordset query;
  bool full = true;  // a book that cannot be counted takes nobody more
  // The quiet branch avoids OpenRecordsetWithMessage because that one reports a missing file even
  // to quiet callers.
  if (quiet ? OpenRecordsetRetry(query, kCount, {}) == kQueryOpened
            : OpenRecordsetWithMessage(query, kCount, {}, false)) {
    const int64_t persons = query.recordset->get_int(0);
    // With AddressMax 500, 499 persons leave room and 500 do not. An empty book is not full, even
    // with a limit of 0.
    full = persons > 0 && persons >= form::GetIniInt("AddressBook", "AddressMax",
                                                     form::GetSettingFilePath(),
                                                     kDefaultAddressMax);
  }
  query = {};
  form::WriteTraceLog(std::string("[Import] InsertDataMaxOverCheck=") + form::trace_bool(full));
  return full;
}

// start counts characters from 1, while limit counts bytes: "éab" with start 2 and limit 1 skips
// the two bytes of é and gives "a".
std::string MidByteCount(std::string_view text, int limit, int start) {
  if (text.empty() || start < 1 || limit < 1) return "";
  std::size_t pos = 0;
  for (int skipped = 1; skipped < start && pos < text.size(); ++skipped)
    pos += text::utf8_char_length(text, pos);
  // substr would throw for a position beyond the end, so a start past the text ends here with "".
  if (pos >= text.size()) return "";
  return std::string(text::utf8_cut(text.substr(pos), static_cast<std::size_t>(limit)));
}

std::string GetParentFolder(std::string_view path) {
  const std::size_t last = path.find_last_of("/\\");
  // The separator is dropped too: "/a/b" gives "/a", while "/a" and a bare "a" both give "".
  return last == std::string_view::npos ? "" : std::string(path.substr(0, last));
}

bool FileExists(const std::string& path) { return form::CheckFileExists(path); }

void DeleteFileIfExists(const std::string& path) {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, and the result is dropped,
  // so callers are not told if the file stays.
  if (FileExists(path)) std::filesystem::remove(path, ignored);
}

std::string GetMyDocumentsFolder() { return form::GetMyDocumentPath(); }

int16_t ResetDeviceId(const std::string& section) {
  // Persons assigned to the section go back to the default device. A failed update shows a
  // warning, as quiet is false.
  return GetDataBaseUpdate("UPDATE datBrennow SET DeviceId = 'Default' WHERE DeviceId = ?",
                           {section}, false);
}

bool SignalPrevInstance() {
  // Set before the search, and left in place whether or not an earlier instance is raised.
  QCoreApplication::setApplicationName(kUnwantedInstance);
  return form::RaisePrevInstance(GetLabelName(kLabelCaption));
}

}  // namespace zep::addressbook
