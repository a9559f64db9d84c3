// The database work of the job queue interface (see queue_jobs.h).
//
// The request file follows a send job through the queue:
//
//   FaxTransmission_Entry ----------> [file]  row 3 entered
//   FaxTransmission_ToWaittingStatus  [file]  row 1 waiting
//   take_first_entry (state s) -----> no file, row s+1 -> s+2 (1->2, 11->12)
//   finish, back to waiting --------> [file]  row 1
//   finish, done -------------------> no file, row 16
//   SendLog_Retry / SendLog_Cancel -> [file]  row 1 / 11 or 16
//   clear_computer -----------------> no file, row freed
//
// A file that outlives its row only makes the next taker look at the
// database and answer kNoRecord.
#include "queue_jobs.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "queue_param_records.h"
#include "data_folder_files.h"
#include "queue_request_files.h"
#include "send_job_states.h"
#include "smarel_log.h"
#include "zep/files.h"
#include "zep/journal_schema.h"
#include "zep/smarel.h"
#include "zep/text.h"

namespace zep::smarel {

namespace {

namespace schema = journal_schema;

template <typename Record, typename Fill>
int32_t read_job(db::Database& database, const std::string& select, int32_t rec_id, Record* record,
                 int32_t& count, std::string_view table, Fill fill) {
  try {
    db::Recordset row = rec_id != 0 ? database.open_recordset(select, {rec_id})
                                    : database.open_recordset(select);
    if (row.eof()) return kNoRecord;
    if (record != nullptr) fill(row, *record);
  } catch (const db::Error&) {
    return kRecordsetNotOpened;
  }
  int32_t live = 0;
  if (count_live_rows(database, table, live) != kQueueDone) return kRecordsetNotOpened;
  // A table without live rows leaves the caller's count as it was.
  if (live > 0) count = live;
  return kQueueDone;
}

struct LiveRow {
  int32_t rec_id;
  std::string job_file;
};

std::vector<LiveRow> live_rows_of(db::Database& database, const char* table, std::string_view computer) {
  std::vector<LiveRow> rows;
  db::Recordset found = database.open_recordset(
      std::string("SELECT RecId, JobFile FROM ") + table + " WHERE ComName = ? AND DelFlag = 0 ORDER BY RecId",
      {computer});
  for (; !found.eof(); found.move_next())
    rows.push_back({static_cast<int32_t>(found.get_int(0)), found.get_text(1)});
  return rows;
}

void delete_freed_files(std::string_view folder, const std::vector<LiveRow>& rows, bool with_request) {
  for (const LiveRow& row : rows) {
    if (is_bare_file_name(row.job_file)) {
      if (!delete_image(folder, row.job_file))
        log_line("%s [JobFile]=%s", "[FaxTransmission_Clear] Image not deleted", row.job_file.c_str());
    } else if (!row.job_file.empty()) {
      log_line("%s [JobFile]=%s", "[FaxTransmission_Clear] Not a file name", row.job_file.c_str());
    }
    if (!with_request) continue;
    if (const std::optional<std::string> name = request_file_name(row.rec_id)) {
      const std::string path = data_folder_path(folder, *name);
      struct stat status {};
      if (::lstat(path.c_str(), &status) == 0) files::delete_file(path);
    }
  }
}

}  // namespace

int32_t count_live_rows(db::Database& database, std::string_view table, int32_t& count) {
  try {
    db::Recordset rows =
        database.open_recordset("SELECT COUNT(*) FROM " + std::string(table) + " WHERE DelFlag = 0");
    count = static_cast<int32_t>(rows.get_int(0));
    return kQueueDone;
  } catch (const db::Error&) {
    return kRecordsetNotOpened;
  }
}

int32_t take_first_entry(db::Database& database, std::string_view folder, int32_t device_type,
                         SendJobParamRecord& record, int32_t& count) {
  // The request state is the caller's Status read as unsigned: 0 takes
  // waiting jobs (1 -> 2), 10 cancelled ones (11 -> 12).
  const int64_t state = static_cast<uint16_t>(record.Status);
  const std::string document(text::read_padded_field(record.OFName));
  const std::string table = schema::kOutLogTable;
  try {
    db::Recordset row = database.open_recordset(
        "SELECT * FROM " + table + " WHERE Status = ? AND DelFlag = 0 AND DeviceType = ?" + kSendersOrder,
        {state + 1, device_type});
    if (row.eof()) {
      count = 0;
      return kNoRecord;
    }
    fill_send_param(row, record);
  } catch (const db::Error&) {
    return kRecordsetNotOpened;
  }

  // The row moves on in the same hold of the lock, so no second picker takes
  // it. A row that did not move is not reported as taken: it would stay in
  // its state and go out twice.
  try {
    if (state == 0 && !document.empty()) {
      database.execute("UPDATE " + table + " SET Status = ?, OFName = ? WHERE RecId = ?",
                       {state + 2, document, record.RecId});
    } else {
      database.execute("UPDATE " + table + " SET Status = ? WHERE RecId = ?", {state + 2, record.RecId});
    }
  } catch (const db::Error&) {
    return kStatementFailed;
  }

  if (const std::optional<std::string> name = request_file_name(record.RecId)) {
    const int32_t deleted = delete_request_file(folder, *name);
    log_line("%s [Return Code]=%ld",
             deleted == kQueueDone ? "[Log_DeleteFile] Delete OK" : "[Log_DeleteFile] Delete Fail",
             static_cast<long>(deleted));
  }
  return count_live_rows(database, table, count);
}

int32_t read_send_job(db::Database& database, int32_t rec_id, SendJobParamRecord* record,
                      int32_t& count) {
  const std::string table = schema::kOutLogTable;
  const std::string select =
      rec_id != 0 ? "SELECT * FROM " + table + " WHERE RecId = ? AND DelFlag = 0"
                  : "SELECT * FROM " + table + " WHERE Status = 16 AND DelFlag = 0" + kSendersOrder;
  return read_job(database, select, rec_id, record, count, table, fill_send_param);
}

int32_t read_received_job(db::Database& database, int32_t rec_id, RecvJobParamRecord* record,
                          int32_t& count) {
  const std::string table = schema::kInLogTable;
  const std::string select =
      rec_id != 0 ? "SELECT * FROM " + table + " WHERE RecId = ? AND DelFlag = 0"
                  : "SELECT * FROM " + table + " WHERE Status = 16 AND DelFlag = 0 ORDER BY EntryTime";
  return read_job(database, select, rec_id, record, count, table, fill_receive_param);
}

int32_t free_finished_job(db::Database& database, JournalFile file, std::string_view folder,
                          int32_t rec_id, bool any_status) {
  const bool send = file == JournalFile::Send;
  const std::string table = send ? schema::kOutLogTable : schema::kInLogTable;

  // 1. The live row: its image and group (none when there is no live row).
  std::string job_file;
  int64_t bc_id = 0;
  bool row_read = true;
  try {
    db::Recordset row = database.open_recordset(
        "SELECT JobFile" + std::string(send ? ", BcId" : "") + " FROM " + table +
            " WHERE RecId = ? AND DelFlag = 0",
        {rec_id});
    if (!row.eof()) {
      job_file = row.get_text(0);
      if (send) bc_id = row.get_int(1);
    }
  } catch (const db::Error&) {
    // A received job is still freed; only its image is left alone.
    if (send) return kRecordsetNotOpened;
    row_read = false;
  }

  // 2. Free the row (only a done one unless any status will do).
  int64_t changed = 0;
  try {
    changed = database.execute("UPDATE " + table + " SET DelFlag = 1 WHERE RecId = ?" +
                                   (any_status ? "" : " AND Status = 16"),
                               {rec_id});
  } catch (const db::Error&) {
    return kStatementFailed;
  }
  if (!row_read) return kRecordsetNotOpened;
  if (!any_status && changed == 0) return kNoRecord;

  // 3. A broadcast group shares one image: it stays while a member lives.
  if (bc_id != 0) {
    try {
      db::Recordset members = database.open_recordset(
          "SELECT COUNT(*) FROM " + table + " WHERE BcId = ? AND DelFlag = 0", {bc_id});
      if (members.get_int(0) > 0) return kQueueDone;
    } catch (const db::Error&) {
      return kRecordsetNotOpened;
    }
  }

  // 4. The image; a row that was not live names none.
  if (job_file.empty()) return kQueueDone;
  if (!is_bare_file_name(job_file) || !delete_image(folder, job_file)) return kImageNotDeleted;
  return kQueueDone;
}

int32_t clear_computer(db::Database& database, std::string_view folder, std::string_view computer,
                       int32_t mode) {
  // 1. The computer's live rows of both tables, for the check and for the
  // files that go with them.
  std::vector<LiveRow> sent;
  std::vector<LiveRow> queued;
  try {
    sent = live_rows_of(database, schema::kOutLogTable, computer);
    queued = live_rows_of(database, schema::kTmpLogTable, computer);
  } catch (const db::Error&) {
    return kRecordsetNotOpened;
  }
  if (mode == kClearCheck) return sent.empty() && queued.empty() ? 0 : 1;

  // 2. Every row of the computer, free or live, is emptied and freed, all in
  // one transaction. Rows being sent keep Status 2 in kClearKeepSending, so
  // the entries do not take them over while their sender still works.
  try {
    db::Transaction transaction(database);
    // The statements' first mark is the cleared CSPass.
    if (mode == kClearKeepSending) {
      database.execute(clearing_statement(SendTable::OutLog) +
                           " WHERE ComName = ? AND (Status IS NULL OR Status <> 2)",
                       {"", computer});
      database.execute(clearing_statement(SendTable::OutLog, false) + " WHERE ComName = ? AND Status = 2",
                       {"", computer});
    } else {
      database.execute(clearing_statement(SendTable::OutLog) + " WHERE ComName = ?", {"", computer});
    }
    database.execute(clearing_statement(SendTable::TmpLog) + " WHERE ComName = ?", {"", computer});
    transaction.commit();
  } catch (const db::Error&) {
    return kStatementFailed;
  }

  // 3. The files of the freed live rows; queued jobs have no request files.
  delete_freed_files(folder, sent, true);
  delete_freed_files(folder, queued, false);
  return kQueueDone;
}

}  // namespace zep::smarel
