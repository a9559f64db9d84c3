// Send-job state moves after the entry (see send_job_states.h).
//
//                 enter (send_entry.cpp)
//                        |
//                        v
//   make_waiting   +-----------+
//   (a group: all  | 3 entered |--- cancel (T_OutLog, single job) ---+
//    entered rows) +-----------+                                     |
//                        |                                           v
//                        v            cancel (T_OutLog)      +---------+
//   send_again -->  +-----------+ ------------------------->| 16 done | (ErrCode 1040)
//   recovery ---->  | 1 waiting |                           +---------+
//   (Status 2 or    +-----------+                                ^
//    ErrCode -10,        | take the next, base 0 (queue)         | finish
//    DeviceType 0)       v                                       |
//                   +-----------+ -------------------------------+
//                   | 2 sending | -- cancel (T_OutLog) --> 11 cancelled
//                   +-----------+
//   T_TmpLog: cancel gives 11 to the row or its whole group, whatever state.
//   11 --take the next, base 10--> 12 (queue interface, delivery thread).
// Rows are never deleted: free_group and the deletes set DelFlag 1.
#include "send_job_states.h"

#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "queue_param_records.h"
#include "data_folder_files.h"
#include "job_database.h"
#include "smarel_log.h"
#include "statement_log.h"
#include "zep/journal_schema.h"
#include "zep/smarel.h"
#include "zep/text.h"

namespace zep::smarel {

namespace {

struct RowState {
  int64_t bc_id = 0;
  int64_t status = 0;
};

// The row with the RecId (only a live one when `live_only`); nullopt when
// there is none. Throws db::Error when it cannot be read.
std::optional<RowState> read_row(db::Database& database, SendTable table, int32_t rec_id,
                                 bool live_only) {
  std::string sql = "SELECT BcId, Status FROM " + table_name(table) + " WHERE RecId = ?";
  if (live_only) sql += " AND DelFlag = 0";
  db::Recordset row = database.open_recordset(sql, {rec_id});
  if (row.eof()) return std::nullopt;
  return RowState{row.get_int(0), row.get_int(1)};
}

// Runs the statements of `change` in one transaction: -704 when any fails,
// and then none of them stays.
template <typename Change>
int32_t in_transaction(db::Database& database, Change change) {
  try {
    db::Transaction transaction(database);
    const int32_t result = change();
    if (result < 0) return result;
    transaction.commit();
    return result;
  } catch (const db::Error&) {
    return kStatementFailed;
  }
}

}  // namespace

int32_t rename_image(db::Database& database, SendTable table, int32_t rec_id) {
  try {
    execute_logged(database, "UPDATE " + table_name(table) + " SET JobFile = ? WHERE RecId = ?",
                   {group_image_name(table, rec_id), rec_id});
    return 1;
  } catch (const db::Error&) {
    return kStatementFailed;
  }
}

int32_t free_group(db::Database& database, SendTable table, int32_t bc_id) {
  try {
    execute_logged(database, "UPDATE " + table_name(table) + " SET DelFlag = 1 WHERE BcId = ?", {bc_id});
    return 1;
  } catch (const db::Error&) {
    return kStatementFailed;
  }
}

int32_t make_waiting(db::Database& database, SendTable table, int32_t& rec_id) {
  const std::string name = table_name(table);
  if (rec_id == kRecoverAll) {
    const std::string rows = " WHERE DeviceType = 0 AND (Status = 2 OR ErrCode = ?)";
    if (table == SendTable::OutLog) {
      try {
        db::Recordset first =
            database.open_recordset("SELECT RecId FROM " + name + rows + " ORDER BY RecId", {kErrRecover});
        if (!first.eof()) rec_id = static_cast<int32_t>(first.get_int(0));
      } catch (const db::Error&) {
        return kRecordsetNotOpened;
      }
    }
    try {
      execute_logged(database, "UPDATE " + name + " SET Status = 1" + rows, {kErrRecover});
      return 1;
    } catch (const db::Error&) {
      return kStatementFailed;
    }
  }

  std::optional<RowState> row;
  try {
    row = read_row(database, table, rec_id, true);
  } catch (const db::Error&) {
    return kRecordsetNotOpened;
  }
  if (!row) return kRecordsetNotOpened;
  try {
    if (row->bc_id != 0) {
      // The whole group becomes waiting together, with one entry time, so
      // that its members stay next to each other in the senders' order.
      execute_logged(database,
                     "UPDATE " + name +
                         " SET Status = 1, EntryTime = ? WHERE BcId = ? AND Status = 3 AND DelFlag = 0",
                     {entry_time_now(), row->bc_id});
    } else {
      execute_logged(database, "UPDATE " + name + " SET Status = 1 WHERE RecId = ? AND Status = 3",
                     {rec_id});
    }
    return 1;
  } catch (const db::Error&) {
    return kStatementFailed;
  }
}

int32_t send_again(db::Database& database, SendTable table, int32_t rec_id, int32_t start_page) {
  const std::string name = table_name(table);
  std::optional<RowState> row;
  try {
    row = read_row(database, table, rec_id, false);
    if (row && row->bc_id != 0) {
      // A group's jobs go out from the highest RestRecCnt down: while an
      // earlier member is not done, this one may not jump the queue.
      db::Recordset open = database.open_recordset(
          "SELECT RestRecCnt FROM " + name +
              " WHERE BcId = ? AND DelFlag = 0 AND Status <> 16 ORDER BY RecId",
          {row->bc_id});
      if (!open.eof() && open.get_int(0, 0) != 0) return kRetryRefused;
    }
  } catch (const db::Error&) {
    return kRecordsetNotOpened;
  }
  try {
    std::string sql = "UPDATE " + name + " SET Status = 1, ErrCode = 0, RestRecCnt = 0, EntryTime = ?";
    if (start_page == 0) sql += ", CSPages = 0";
    execute_logged(database, sql + " WHERE RecId = ?", {entry_time_now(), rec_id});
    return 1;
  } catch (const db::Error&) {
    return kStatementFailed;
  }
}

int32_t cancel_job(db::Database& database, SendTable table, int32_t rec_id) {
  const std::string name = table_name(table);
  std::optional<RowState> row;
  std::vector<std::pair<int64_t, int64_t>> group;  // RecId, Status
  try {
    row = read_row(database, table, rec_id, false);
    if (row && row->bc_id != 0) {
      db::Recordset rows = database.open_recordset(
          "SELECT RecId, Status FROM " + name + " WHERE BcId = ? ORDER BY RecId", {row->bc_id});
      for (; !rows.eof(); rows.move_next()) group.emplace_back(rows.get_int(0), rows.get_int(1));
    }
  } catch (const db::Error&) {
    return kRecordsetNotOpened;
  }
  if (!row) return table == SendTable::OutLog ? 0 : 1;
  if (row->bc_id == 0) group.emplace_back(rec_id, row->status);

  const std::string to_cancelled = "UPDATE " + name + " SET Status = 11 WHERE RecId = ?";
  const std::string to_done = "UPDATE " + name + " SET Status = 16, ErrCode = ? WHERE RecId = ?";
  if (table == SendTable::TmpLog) {
    return in_transaction(database, [&] {
      for (const auto& [id, status] : group) execute_logged(database, to_cancelled, {id});
      return 1;
    });
  }
  if (row->bc_id == 0) {
    // A single job: not started yet is done at once; being sent is flagged
    // for its sender; anything else has nothing to cancel.
    const int64_t status = row->status;
    if (status != kStatusWaiting && status != kStatusEntered && status != kStatusSending) return 0;
  }
  return in_transaction(database, [&] {
    for (const auto& [id, status] : group) {
      if (status == kStatusSending) {
        execute_logged(database, to_cancelled, {id});
      } else if (status == kStatusWaiting || (row->bc_id == 0 && status == kStatusEntered)) {
        execute_logged(database, to_done, {kErrCancelledBeforeSending, id});
      }
    }
    return 1;
  });
}

int32_t free_job(db::Database& database, SendTable table, std::string_view folder, int32_t rec_id,
                 const FreeDecision& decision) {
  const std::string name = table_name(table);
  // 1. The row, whatever its DelFlag.
  std::optional<RowState> row;
  int64_t own_rest = 0;
  std::string job_file;
  try {
    db::Recordset found = database.open_recordset(
        "SELECT BcId, Status, RestRecCnt, JobFile FROM " + name + " WHERE RecId = ?", {rec_id});
    if (found.eof()) return 1;
    row = RowState{found.get_int(0), found.get_int(1)};
    own_rest = found.get_int(2, 0);
    job_file = found.get_text(3);
    // Still the job that was asked about: the question was open without
    // the lock, long enough for the job to be freed and its row taken over.
    if (!decision.kept && !still_the_asked_job(database, name, rec_id, decision)) return kJobNotFreed;
  } catch (const db::Error&) {
    return kRecordsetNotOpened;
  }
  if (decision.kept) {
    log_line("%s", "CANCEL COMMAND");
    return 1;
  }

  bool image_goes = true;
  bool freed = false;
  const int32_t result = in_transaction(database, [&]() -> int32_t {
    if (row->bc_id != 0) {
      // 2. The group's live rows: none may be being sent, and when the
      // group's last job goes while all others wait, the next one becomes
      // the group's last.
      std::vector<std::pair<int64_t, int64_t>> live;  // Status, RestRecCnt
      try {
        db::Recordset rows = database.open_recordset(
            "SELECT Status, RestRecCnt FROM " + name + " WHERE BcId = ? AND DelFlag = 0 ORDER BY RestRecCnt",
            {row->bc_id});
        for (; !rows.eof(); rows.move_next()) live.emplace_back(rows.get_int(0), rows.get_int(1, 0));
      } catch (const db::Error&) {
        return kRecordsetNotOpened;
      }
      if (live.empty() && table == SendTable::TmpLog) return 1;
      bool all_waiting = !live.empty();
      for (const auto& [status, rest] : live) {
        if (status == kStatusSending) return 2;
        all_waiting = all_waiting && status == kStatusWaiting;
      }
      if (all_waiting && own_rest == 0) {
        for (const auto& [status, rest] : live) {
          if (rest <= 0) continue;
          execute_logged(database,
                         "UPDATE " + name +
                             " SET RestRecCnt = 0 WHERE BcId = ? AND DelFlag = 0 AND RestRecCnt = ?",
                         {row->bc_id, rest});
          break;
        }
      }
      // 4. A member shares the group's image: it goes with the last live job.
      if (live.empty()) return kGroupNotRead;
      image_goes = live.size() < 2;
    }
    // 5. The row becomes free. An image that no delete could remove keeps
    // the job live and whole.
    execute_logged(database, "UPDATE " + name + " SET DelFlag = 1 WHERE RecId = ?", {rec_id});
    if (image_goes && !image_can_be_deleted(folder, job_file)) return kImageNotDeleted;
    freed = true;
    return 1;
  });
  // 6. The image goes only once the free row is committed: a commit that
  // fails leaves a live job that still has its image. Should the delete fail
  // after all, the row stays free and the image is left over.
  if (result == 1 && freed && image_goes && !delete_image(folder, job_file)) return kImageNotDeleted;
  return result;
}

int32_t free_entered(db::Database& database, std::string_view folder, std::string_view com_name) {
  std::vector<int32_t> entered;
  try {
    db::Recordset rows = database.open_recordset(
        "SELECT RecId FROM T_TmpLog WHERE Status = ? AND DelFlag = 0 AND ComName = ? ORDER BY RecId",
        {kStatusEntered, std::string(com_name)});
    for (; !rows.eof(); rows.move_next()) entered.push_back(static_cast<int32_t>(rows.get_int(0)));
  } catch (const db::Error&) {
    return kRecordsetNotOpened;
  }
  // Each is freed as one job, the group's image with its last live row. The
  // rows were read in this hold of the lock: each is still the entry read.
  int32_t result = 1;
  for (const int32_t rec_id : entered) {
    const int32_t freed = free_job(database, SendTable::TmpLog, folder, rec_id, {});
    if (freed != 1 && result == 1) result = freed;
  }
  return result;
}

int32_t make_jobs_waiting(db::Database& database, const std::vector<int32_t>& rec_ids) {
  return in_transaction(database, [&] {
    for (int32_t rec_id : rec_ids) {
      const std::optional<RowState> row = read_row(database, SendTable::TmpLog, rec_id, true);
      if (!row || row->status != kStatusEntered) return kRecordsetNotOpened;
      const int32_t result = make_waiting(database, SendTable::TmpLog, rec_id);
      if (result != 1) return result;
    }
    return int32_t{1};
  });
}

namespace {

int32_t take_next_row(db::Database& database, SendTable table, SendJobParamRecord& record,
                      std::optional<int32_t> device_type, QueuedJobParamRecord* queued) {
  const std::string name = table_name(table);
  const int32_t base = record.Status;
  std::string filter = "Status = ? AND DelFlag = 0";
  std::string shown = name + ".Status = " + std::to_string(base + 1) + " AND " + name + ".DelFlag = 0";
  std::vector<db::Param> params{base + 1};
  if (device_type) {
    filter += " AND DeviceType = ?";
    shown += " AND " + name + ".DeviceType = " + std::to_string(*device_type);
    params.emplace_back(*device_type);
  }
  const std::string sort = name + ".EntryTime, " + name + ".ComName, " + name + ".BcId, " + name +
                           ".RestRecCnt DESC";
  log_line("[FILTER]=%s", shown.c_str());
  log_line("[SORT]=%s", sort.c_str());

  // The queue interface's form also logs the length of each text column.
  std::string lengths = "ItemLength=";
  try {
    db::Recordset rows = database.open_recordset("SELECT * FROM " + name + " WHERE " + filter + kSendersOrder,
                                                 db::Params(std::span<const db::Param>(params)));
    if (rows.eof()) return 0;
    fill_send_param(rows, record);
    if (queued != nullptr) {
      queued->PaperSize = static_cast<int32_t>(rows.get_int("PaperSize"));
      queued->Resolution = static_cast<int32_t>(rows.get_int("Resolution"));
      for (std::size_t i = 0; i < std::size(kSendTextColumns); ++i)
        lengths += (i == 0 ? "" : ",") + std::to_string(rows.get_text(kSendTextColumns[i]).size());
    }
  } catch (const db::Error&) {
    return kRecordsetNotOpened;
  }
  if (queued != nullptr) log_line("%s", lengths.c_str());

  try {
    execute_logged(database, "UPDATE " + name + " SET Status = ? WHERE RecId = ?",
                   {base + 2, record.RecId});
    return 1;
  } catch (const db::Error&) {
    return kStatementFailed;
  }
}

}  // namespace

int32_t take_next(db::Database& database, SendJobParamRecord& record, int32_t device_type) {
  return take_next_row(database, SendTable::OutLog, record, device_type, nullptr);
}

int32_t take_next(db::Database& database, QueuedJobParamRecord& record) {
  return take_next_row(database, SendTable::TmpLog, record.Job, std::nullopt, &record);
}

namespace {

// ErrCodes that send a job back to waiting instead of finishing it.
constexpr int32_t kRequeueLow = 128;
constexpr int32_t kRequeueHigh = 140;
// Finish's answer when the job went back to waiting.
constexpr int32_t kBackToWaiting = 3;

// Local time as finish writes it: "MM/dd/yy hh:mm:ss", then three blanks.
void stamp_end_time(char (&end_time)[20]) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%m/%d/%y %H:%M:%S", &local);
  std::memset(end_time, ' ', sizeof end_time);
  std::memcpy(end_time, text, 17);
}

bool number_matches(std::string_view stored, std::string_view given) {
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const char c = stored[i];
    if (c < '0' || c > '9') continue;
    if (i >= given.size() || given[i] != c) return false;
  }
  return true;
}

// The first statement of finish: the result into the row. `only_named`
// limits it to a row with a computer name (T_OutLog).
void write_result(db::Database& database, SendTable table, const SendJobParamRecord& record,
                  int32_t rec_id, bool only_named) {
  const bool requeue = record.ErrCode >= kRequeueLow && record.ErrCode <= kRequeueHigh;
  std::string sql = "UPDATE " + table_name(table) + " SET Status = ?, ErrCode = ?, EndTime = ?";
  std::vector<db::Value> values{requeue ? kStatusWaiting : kStatusDone,
                                requeue ? 0 : static_cast<int32_t>(record.ErrCode),
                                record_text(record.EndTime)};
  const std::pair<const char*, std::span<const char>> counters[] = {
      {"CSPages", record.CSPages}, {"CSBps", record.CSBps}, {"CSRetry", record.CSRetry},
      {"CSDuration", record.CSDuration}};
  for (const auto& [column, bytes] : counters) {
    const std::string text = record_text(bytes);
    if (text.empty()) continue;
    const std::optional<int64_t> number = decimal_value(text);
    // A counter that is no number fails the statement, as it always has.
    if (!number) throw db::Error(db::jet::kTypeMismatch, 0, std::string("not a number: ") + column);
    sql += std::string(", ") + column + " = ?";
    values.emplace_back(*number);
  }
  sql += " WHERE RecId = ?";
  values.emplace_back(rec_id);
  if (only_named) sql += " AND COALESCE(ComName, '') <> ''";
  std::vector<db::Param> params(values.begin(), values.end());
  execute_logged(database, sql, db::Params(std::span<const db::Param>(params)));
}

// Finds the sending job of the record's document and number; 0 when none.
int32_t search_sending_job(db::Database& database, SendJobParamRecord& record) {
  const std::string document(text::utf8_cut(text::read_padded_field(record.OFName), 32));
  log_line("[FILTER]=%s", ("T_OutLog.OFName = " + document + " AND T_OutLog.Status = 2").c_str());
  const std::string given = record_text(record.CSNumber);
  db::Recordset rows = database.open_recordset(
      "SELECT RecId, ComName, CSNumber FROM T_OutLog WHERE OFName = ? AND Status = 2 ORDER BY RecId",
      {document});
  for (; !rows.eof(); rows.move_next()) {
    const std::string number = rows.get_text(2);
    log_line("[DB INFO]=FaxNo=(%s)", mask_pin_stretch(number).c_str());
    const std::string stripped = strip_pin_stretches(number);
    if (!number_matches(stripped, given)) continue;
    const auto rec_id = static_cast<int32_t>(rows.get_int(0));
    const std::string computer = rows.get_text(1);
    record.RecId = rec_id;
    std::memset(record.ComName, 0, sizeof record.ComName);
    text::copy_to_padded_field(record.ComName, computer, '\0');
    log_line("[TRAP INFO]=RecID:(%d) CompName:(%s) FaxNo=(%s)", rec_id, computer.c_str(), stripped.c_str());
    return rec_id;
  }
  return 0;
}

}  // namespace

std::string strip_pin_stretches(std::string_view number) {
  return replace_pin_stretches(number, std::nullopt);
}

int32_t finish_job(db::Database& database, SendJobParamRecord& record, int32_t& rec_id) {
  if (rec_id == 0) {
    if (record_text(record.OFName).empty()) return 1;
    try {
      rec_id = search_sending_job(database, record);
    } catch (const db::Error&) {
      return kRecordsetNotOpened;
    }
    if (rec_id == 0) return 1;
  }
  if (record.EndTime[0] == '\0') stamp_end_time(record.EndTime);
  const bool requeue = record.ErrCode >= kRequeueLow && record.ErrCode <= kRequeueHigh;
  return in_transaction(database, [&] {
    write_result(database, SendTable::OutLog, record, rec_id, true);
    // A finished job without a computer name becomes a cleared free row.
    execute_logged(database, clearing_statement(SendTable::OutLog) + " WHERE RecId = ? AND COALESCE(ComName, '') = ''",
                   {"", rec_id});
    return requeue ? kBackToWaiting : 1;
  });
}

int32_t finish_send_job(const char* folder, SendJobParamRecord* record, int32_t* rec_id,
                        const AfterFinish& after) {
  static constexpr const char* kText = "[ZepDoingNowDone] Status is changed";
  log_line("%s [RECORD ID]=%ld", kText, static_cast<long>(rec_id != nullptr ? *rec_id : 0));
  if (folder == nullptr || record == nullptr || rec_id == nullptr) {
    log_failure(kArgumentMissing);
    return kArgumentMissing;
  }
  int32_t id = *rec_id;
  const FrameSpec spec{.folder = std::string(folder), .file = JournalFile::Send};
  const int32_t result = run_in_access_frame(
      spec,
      [&](db::Database& database) {
        const int32_t finished = finish_job(database, *record, id);
        if (after && (finished == 1 || finished == kBackToWaiting) && id != 0) after(finished, id);
        return finished;
      },
      {.succeeded = [](int32_t r) { return r > 0; },
       .log_success = [&](int32_t) { log_line("SUCCESS %s [RECORD ID]=%ld", kText, static_cast<long>(id)); }});
  *rec_id = id;
  return result;
}

int32_t finish_job(db::Database& database, QueuedJobParamRecord& record, int32_t rec_id) {
  stamp_end_time(record.Job.EndTime);
  return in_transaction(database, [&] {
    write_result(database, SendTable::TmpLog, record.Job, rec_id, false);
    return 1;
  });
}

std::string clearing_statement(SendTable table, bool with_status) {
  std::string sql = "UPDATE " + table_name(table) + " SET JobId = 0, ";
  if (with_status) sql += "Status = 0, ";
  sql +=
      "ErrCode = 0, DRVType = 0, PortId = 0, Pages = 0, BcId = 0, CSPages = 0, CSBps = 0, "
      "CSRetry = 0, CSDuration = 0, RestRecCnt = 0, DeviceType = 0, DRVName = '', JobFile = '', "
      "EntryTime = '', EndTime = '', APName = '', OFName = '', ComName = '', CSName = '', "
      "CSNumber = '', CSSubAdr = '', CSPass = ?, CSRemote = '', DeviceId = '', ";
  if (table == SendTable::TmpLog) sql += "PaperSize = 0, Resolution = 0, ";
  return sql + "DelFlag = 1";
}

int32_t device_idle(db::Database& database, std::string_view device_id) {
  try {
    db::Recordset open = database.open_recordset(
        std::string("SELECT COUNT(*) FROM ") + journal_schema::kOutLogTable +
            " WHERE DeviceId = ? AND DelFlag = 0 AND Status <> 16",
        {device_id});
    return open.get_int(0) == 0 ? 1 : 0;
  } catch (const db::Error&) {
    return kRecordsetNotOpened;
  }
}

}  // namespace zep::smarel
