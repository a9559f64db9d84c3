// Database access with retries (see record_access.h).
#include "zep/form/record_access.h"

#include <filesystem>
#include <thread>

#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/form/labels.h"
#include "zep/form/trace_log.h"

namespace zep::form {

namespace {

// Both arguments are label keys: the text and the program's caption are looked up in the label
// file before the box is shown.
void warn(const char* label_key) {
  show_message({.text = GetLabelText(label_key),
                .caption = GetLabelText(form_program().message_caption),
                .icon = MessageIcon::Warning,
                .buttons = MessageButtons::Ok});
}

}  // namespace

// Repeats the step until it succeeds or the tries are used up, so a step must bear being run again
// from its start. Only db::Error is retried; any other exception leaves at once. The log gets the
// last error alone.
bool RetryStep(const RetryRule& rule, const char* what, const std::function<void()>& step) {
  std::string last_error;
  for (int attempt = 1; attempt <= rule.tries; ++attempt) {
    try {
      step();
      return true;
    } catch (const db::Error& error) {
      last_error = std::to_string(error.number()) + " " + error.description();
    }
    // Pauses between attempts but not after the last: three tries make two pauses.
    if (attempt < rule.tries) std::this_thread::sleep_for(rule.pause);
  }
  WriteTraceLog(std::string("FAILURE- ") + what + " went wrong [ERROR]=" + last_error);
  return false;
}

// The error_code form does not throw, so a path that cannot be examined counts as missing, as does
// a folder.
bool CheckPathExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Opening the database and opening the recordset each get the full number of tries. A missing file
// is reported at once, without retries. On success out holds the database together with its
// recordset.
int16_t OpenRecordsetRetry(OpenedRecordset& out, std::string_view sql, db::Params params,
                           const std::string& database_path, RetryRule rule, db::Cursor cursor) {
  out = {};
  if (!CheckPathExists(database_path)) return kNoDatabaseFile;
  if (!RetryStep(rule, "Opening the database", [&] {
        out.database = db::Database::open(database_path, {.access = db::Access::ReadOnly});
      }))
    return kOpenFailed;
  if (!RetryStep(rule, "Opening the recordset", [&] {
        out.recordset = out.database->open_recordset(sql, params, cursor);
      })) {
    // Drops the database that did open, so a failed call leaves out empty.
    out = {};
    return kOpenFailed;
  }
  return kOpenDone;
}

// Reduces the result codes to true or false. With quiet set the message is left out, but the
// outcome is the same.
bool OpenRecordsetWithMessage(OpenedRecordset& out, std::string_view sql, db::Params params,
                              const std::string& database_path, bool quiet, RetryRule rule,
                              db::Cursor cursor) {
  const int16_t code = OpenRecordsetRetry(out, sql, params, database_path, rule, cursor);
  if (code == kOpenDone) return true;
  if (!quiet) warn(code == kNoDatabaseFile ? "Message20" : "Message11");
  out = {};
  return false;
}

int16_t ExecuteSqlRetry(std::string_view sql, db::Params params, const std::string& database_path,
                        RetryRule rule) {
  // A missing file is told by the code alone; the message below is for a database that could not
  // be opened or a statement that failed.
  if (!CheckPathExists(database_path)) return kNoDatabaseFile;
  std::optional<db::Database> database;
  // The statement is tried only if the database opened.
  const bool done =
      RetryStep(rule, "Opening the database",
                   [&] { database = db::Database::open(database_path); }) &&
      RetryStep(rule, "Executing the statement", [&] { database->execute(sql, params); });
  // Closes the database before a message can appear, so it is not held open while the box waits
  // for an answer.
  database.reset();
  if (done) return kExecuteDone;
  warn("Message11");
  return kExecuteFailed;
}

}  // namespace zep::form
