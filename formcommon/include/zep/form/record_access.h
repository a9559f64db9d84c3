// Database access of the form programs with the retries their databases
// need: the journals and the address database are shared with the
// scheduler, the sharing library and the other programs, and the only
// protection against a file busy for a moment is to try again.
//
// Each step (open the database, open the recordset or run the statement) is
// tried up to 10 times with 200 ms between two tries (nine pauses, 1.8 s);
// a try that succeeds ends the step. A file that does not exist is reported
// at once, without a try. Values are bound parameters, never SQL text.
//
// Results keep the system's codes: OpenRecordsetRetry 0 opened, 1 failed,
// 2 no such file; ExecuteSqlRetry 1 executed, 0 failed, 2 no such file.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zep/db.h"

namespace zep::form {

inline constexpr int16_t kOpenDone = 0;
inline constexpr int16_t kOpenFailed = 1;
inline constexpr int16_t kNoDatabaseFile = 2;
inline constexpr int16_t kExecuteFailed = 0;
inline constexpr int16_t kExecuteDone = 1;

struct RetryRule {
  int tries = 10;
  std::chrono::milliseconds pause{200};
};

// The opened database and its read-only recordset; on failure both stay
// empty (whatever was opened is closed).
struct OpenedRecordset {
  std::optional<db::Database> database;
  std::optional<db::Recordset> recordset;
};

// Runs `step` until it succeeds (returns without a db::Error) or the rule's
// tries are spent, pausing between two tries; the last failure is traced as
// "FAILURE- <what> went wrong". True when a try succeeded.
bool RetryStep(const RetryRule& rule, const char* what, const std::function<void()>& step);

// `cursor` Snapshot (the default) reads the whole set at once; a caller that
// only probes the query, or reads it once front to back, passes ForwardOnly.
int16_t OpenRecordsetRetry(OpenedRecordset& out, std::string_view sql, db::Params params,
                           const std::string& database_path, RetryRule rule = {},
                           db::Cursor cursor = db::Cursor::Snapshot);

// OpenRecordsetRetry, and on failure (unless `quiet`) a warning box with the
// label "Message11" (failed) or "Message20" (no file) under the program's
// message caption. True when opened.
bool OpenRecordsetWithMessage(OpenedRecordset& out, std::string_view sql, db::Params params,
                              const std::string& database_path, bool quiet, RetryRule rule = {},
                              db::Cursor cursor = db::Cursor::Snapshot);

// Runs one changing statement; on failure shows "Message11" (not for a
// missing file).
int16_t ExecuteSqlRetry(std::string_view sql, db::Params params, const std::string& database_path,
                        RetryRule rule = {});

// CheckPathExists: a file (no folder) of that name exists; never fails.
bool CheckPathExists(const std::string& path);

}  // namespace zep::form
