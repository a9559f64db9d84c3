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

int32_t free_received_job(db::Database& database, std::string_view folder, int32_t rec_id,
                          const FreeDecision& decision) {
  // 1. The row, whatever its DelFlag.
  std::string job_file;
  try {
    db::Recordset row = database.open_recordset("SELECT JobFile FROM " + kTable + " WHERE RecId = ?", {rec_id});
    if (row.eof()) return 1;
    job_file = row.get_text(0);
    // Still the job that was asked about (see free_job).
    if (!decision.kept && !still_the_asked_job(database, kTable, rec_id, decision)) return kJobNotFreed;
  } catch (const db::Error&) {
    return kRecordsetNotOpened;
  }
  // 2. The person chose to keep it.
  if (decision.kept) {
    log_line("%s", "CANCEL COMMAND");
    return 1;
  }
  // 3. The row is freed; an image that no delete could remove keeps it live.
  // An empty JobFile names no image.
  const bool has_image = !job_file.empty();
  try {
    db::Transaction transaction(database);
    execute_logged(database, "UPDATE " + kTable + " SET DelFlag = 1 WHERE RecId = ?", {rec_id});
    if (has_image && !image_can_be_deleted(folder, job_file)) return kReceivedImageNotDeleted;
    transaction.commit();
  } catch (const db::Error&) {
    return kStatementFailed;
  }
  // 4. The image goes only once the free row is committed, so a failed
  // commit leaves a live job that still has its image.
  if (has_image && !delete_image(folder, job_file)) return kReceivedImageNotDeleted;
  return 1;
}

}  // namespace zep::smarel
