// Received-job moves after the entry (see receive_job_states.h).
#include "receive_job_states.h"

#include <span>
#include <string>
#include <vector>

#include "data_folder_files.h"
#include "receive_entry.h"
#include "smarel_log.h"
#include "statement_log.h"
#include "zep/journal_schema.h"
#include "zep/smarel.h"
#include "zep/text.h"

namespace zep::smarel {

namespace {

const std::string kTable = journal_schema::kInLogTable;

}  // namespace

int32_t finish_received_job(db::Database& database, const RecvJobEntryRecord& record, int32_t rec_id) {
  std::string sql = "UPDATE " + kTable + " SET Status = ?, ErrCode = ?";
  std::vector<db::Value> values{kReceiveStatusDone, static_cast<int32_t>(record.ErrCode)};
  const std::pair<const char*, std::span<const char>> counters[] = {{"ScanPages", record.ScanPages},
                                                                    {"CSPages", record.CSPages},
                                                                    {"CSBps", record.CSBps},
                                                                    {"CSDuration", record.CSDuration}};
  for (const auto& [column, bytes] : counters) {
    const std::string text = record_text(bytes);
    if (text.empty()) continue;
    const std::optional<int64_t> number = decimal_value(text);
    if (!number) return kStatementFailed;
    sql += std::string(", ") + column + " = ?";
    values.emplace_back(*number);
  }
  sql += " WHERE RecId = ? AND Status = ?";
  values.emplace_back(rec_id);
  values.emplace_back(kReceiveStatusReceiving);
  const std::vector<db::Param> params(values.begin(), values.end());
  try {
    execute_logged(database, sql, db::Params(std::span<const db::Param>(params)));
    return 1;
  } catch (const db::Error&) {
    return kStatementFailed;
  }
}

std::optional<int64_t> received_job_status(db::Database& database, int32_t rec_id) {
  db::Recordset row = database.open_recordset("SELECT Status FROM " + kTable + " WHERE RecId = ?", {rec_id});
  if (row.eof()) return std::nullopt;
  return row.get_int(0);
}

int32_t free_received_job(db::Database& database, std::string_view folder, int32_t rec_id, bool kept) {
  // 1. The row, whatever its DelFlag.
  std::string job_file;
  try {
    db::Recordset row = database.open_recordset("SELECT JobFile FROM " + kTable + " WHERE RecId = ?", {rec_id});
    if (row.eof()) return 1;
    job_file = row.get_text(0);
  } catch (const db::Error&) {
    return kRecordsetNotOpened;
  }
  // 2. The person chose to keep it.
  if (kept) {
    log_line("%s", "CANCEL COMMAND");
    return 1;
  }
  // 3. The row is freed and the image deleted as one unit: the statement
  // stays only when the image is gone, so a failed delete leaves the job live
  // and whole. An empty JobFile names no image.
  try {
    db::Transaction transaction(database);
    execute_logged(database, "UPDATE " + kTable + " SET DelFlag = 1 WHERE RecId = ?", {rec_id});
    if (!job_file.empty() && (!is_bare_file_name(job_file) || !delete_image(folder, job_file)))
      return kReceivedImageNotDeleted;
    transaction.commit();
    return 1;
  } catch (const db::Error&) {
    return kStatementFailed;
  }
}

}  // namespace zep::smarel
