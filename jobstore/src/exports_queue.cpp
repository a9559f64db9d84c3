// The exports of the job queue interface (zep/job_queue.h). Each is a thin
// boundary: it writes its entry line, checks its arguments, forwards to a
// record operation of the store or runs its own work (queue_jobs.h) in the
// access frame, handles the job's request file, writes its exit line and
// maps every failure to the store's result code. No exception leaves.
//
// Forwarding: a record operation's 1 becomes kQueueDone and its 0 becomes
// kQueueNotDone; any other answer passes unchanged. Where a request file
// follows a successful operation, the file step's result is the result.
#include <cstdint>
#include <optional>
#include <string>

#include "column_update.h"
#include "job_database.h"
#include "queue_jobs.h"
#include "queue_request_files.h"
#include "receive_entry.h"
#include "send_job_states.h"
#include "smarel_log.h"
#include "zep/job_queue.h"
#include "zep/journal_schema.h"
#include "zep/smarel.h"
#include "zep/smarel_receive.h"

namespace {

namespace sm = zep::smarel;
using sm::JournalFile;

int32_t forwarded(int32_t result) {
  if (result == 1) return sm::kQueueDone;
  if (result == 0) return sm::kQueueNotDone;
  return result;
}

void log_exit(const char* tag, int32_t result) {
  sm::log_line("%s [Return Code]=%ld", tag, static_cast<long>(result));
}

// Writes the exit line and answers the result, for the early returns.
int32_t leave(const char* tag, int32_t result) {
  log_exit(tag, result);
  return result;
}

// The access frame on one journal database. The queue exports write their
// own exit lines, so the frame adds no outcome line (its failure line for a
// lock not taken stays).
int32_t in_frame(const char* folder, JournalFile file, const sm::FrameWork& work) {
  const sm::FrameSpec spec{.folder = std::string(folder), .file = file};
  return sm::run_in_access_frame(spec, work,
                                 {.succeeded = [](int32_t) { return true; }, .log_success = [](int32_t) {}});
}

// The request file of a job after its record operation answered 1.
int32_t make_request_file(const char* folder, int32_t rec_id) {
  const std::optional<std::string> name = sm::request_file_name(rec_id);
  if (!name) return sm::kArgumentMissing;
  return sm::create_request_file(folder, *name);
}

// A record operation that takes the RecId by pointer, forwarded, and then
// (when it answered 1) the job's request file.
template <typename Operation>
int32_t forward_with_request_file(const char* tag, const char* folder, int32_t rec_id,
                                  Operation operation) {
  try {
    sm::log_line("%s [Record Id]=%ld", tag, static_cast<long>(rec_id));
    if (folder == nullptr || rec_id == 0) return leave(tag, sm::kArgumentMissing);
    int32_t id = rec_id;
    const int32_t result = operation(id);
    if (result == 1) return leave(tag, make_request_file(folder, id));
    return leave(tag, forwarded(result));
  } catch (...) {
    return sm::kStatementFailed;
  }
}

}  // namespace

SMAREL_API int32_t FaxTransmission_Entry_T(const char* folder, const TempSendJobEntryRecord* record,
                                           int32_t bc_id, int32_t* rec_id, int32_t* queued_count) {
  static constexpr const char* kExit = "[FaxTransmission_Entry_T] End";
  try {
    sm::log_line("%s [BC ID]=%ld", "[FaxTransmission_Entry_T] FAX Entry", static_cast<long>(bc_id));
    if (folder == nullptr || record == nullptr || rec_id == nullptr || queued_count == nullptr)
      return leave(kExit, sm::kArgumentMissing);
    int32_t group = bc_id;
    const int32_t entered = ZepTempCreateRecord(folder, record, &group);
    if (entered < 1) {
      *rec_id = 0;
      *queued_count = 0;
      return leave(kExit, entered);
    }
    *rec_id = entered;
    // The count comes after the entry: a failure here leaves the job entered.
    int32_t count = 0;
    const int32_t result = in_frame(folder, JournalFile::Send, [&](zep::db::Database& database) {
      return sm::count_live_rows(database, zep::journal_schema::kTmpLogTable, count);
    });
    *queued_count = result == sm::kQueueDone ? count : 0;
    return leave(kExit, result);
  } catch (...) {
    return sm::kStatementFailed;
  }
}

SMAREL_API int32_t FaxTransmission_Entry(const char* folder, const SendJobEntryRecord* record,
                                         int32_t bc_id, int32_t* rec_id) {
  static constexpr const char* kTag = "[FaxTransmission_Entry]";
  try {
    sm::log_line("%s [BC ID]=%ld", "[FaxTransmission_Entry] FAX Entry", static_cast<long>(bc_id));
    if (folder == nullptr || record == nullptr || rec_id == nullptr)
      return leave(kTag, sm::kArgumentMissing);
    int32_t group = bc_id;
    const int32_t entered = ZepCreateRecord(folder, record, &group);
    if (entered <= 0) {
      *rec_id = 0;
      return leave(kTag, entered);
    }
    const std::string name = sm::request_file_name(entered).value_or("");
    sm::log_line("%s [FileName]=%s", kTag, name.c_str());
    // The job stays entered when its request file is not made; the caller
    // learns of the failure, not the RecId.
    const int32_t made = sm::create_request_file(folder, name);
    if (made != sm::kQueueDone) return leave(kTag, made);
    *rec_id = entered;
    sm::log_line("%s [Record ID]=%ld", kTag, static_cast<long>(entered));
    return leave(kTag, sm::kQueueDone);
  } catch (...) {
    return sm::kStatementFailed;
  }
}

SMAREL_API int32_t FaxTransmission_GetEntryParam(const char* folder, int32_t rec_id,
                                                 SendJobParamRecord* record, int32_t* count) {
  static constexpr const char* kTag = "[FaxTransmission_GetEntryParam]";
  try {
    sm::log_line("%s [Record ID]=%ld", kTag, static_cast<long>(rec_id));
    int32_t result = sm::kArgumentMissing;
    if (folder != nullptr && count != nullptr) {
      result = in_frame(folder, JournalFile::Send, [&](zep::db::Database& database) {
        return sm::read_send_job(database, rec_id, record, *count);
      });
    }
    sm::log_line("%s [Return Value]=%ld", kTag, static_cast<long>(result));
    return result;
  } catch (...) {
    return sm::kStatementFailed;
  }
}

SMAREL_API int32_t FaxTransmission_GetFirstEntry(const char* folder, int32_t device_type,
                                                 SendJobParamRecord* record, int32_t* count) {
  static constexpr const char* kTag = "[FaxTransmission_GetFirstEntry]";
  try {
    sm::log_line("%s [DeviceType]=%d", kTag, device_type);
    if (folder == nullptr || record == nullptr || count == nullptr)
      return leave(kTag, sm::kArgumentMissing);
    // Without any request file there is nothing to take: the database is
    // not opened and the lock not taken.
    const int32_t found = sm::search_request_file(folder, "*.req");
    if (found != sm::kQueueDone) return leave(kTag, found);
    const std::string data_folder(folder);
    return leave(kTag, in_frame(folder, JournalFile::Send, [&](zep::db::Database& database) {
                   return sm::take_first_entry(database, data_folder, device_type, *record, *count);
                 }));
  } catch (...) {
    return sm::kStatementFailed;
  }
}

SMAREL_API int32_t FaxTransmission_ToWaittingStatus(const char* folder, int32_t rec_id) {
  static constexpr const char* kTag = "[FaxTransmission_ToWaittingStatus]";
  try {
    sm::log_line("%s [Record Id]=%ld", kTag, static_cast<long>(rec_id));
    if (folder == nullptr || rec_id == 0) return leave(kTag, sm::kArgumentMissing);
    int32_t id = rec_id;
    const int32_t result = ZepWaitReady(folder, &id);
    // The recovery form names the first job it put back; none: no file.
    if (result == 1 && id != sm::kRecoverAll) return leave(kTag, make_request_file(folder, id));
    return leave(kTag, forwarded(result));
  } catch (...) {
    return sm::kStatementFailed;
  }
}

SMAREL_API int32_t FaxTransmission_ToDoneStatus(const char* folder, SendJobParamRecord* record,
                                                int32_t rec_id, int32_t* count) {
  static constexpr const char* kTag = "[FaxTransmission_ToDoneStatus]";
  static constexpr int32_t kDone = 1;
  static constexpr int32_t kWaitingAgain = 3;
  try {
    if (count != nullptr) *count = 0;
    sm::log_line("%s [Record Id]=%ld", kTag, static_cast<long>(rec_id));
    int32_t counted = 0;
    auto finish = [&](int32_t result) {
      sm::log_line("%s [Return Code]=%ld [Record Count]=%ld", kTag, static_cast<long>(result),
                   static_cast<long>(counted));
      return result;
    };
    if (folder == nullptr || record == nullptr || count == nullptr) return finish(sm::kArgumentMissing);

    // The request file follows the job, under the lock that finished it: back
    // to waiting makes it again, a done job loses it. A retry that comes
    // after the finish makes its own file, which this step can then not
    // remove. Neither step changes the result.
    int32_t id = rec_id;
    const int32_t result = sm::finish_send_job(folder, record, &id, [&](int32_t finished, int32_t job) {
      const std::string name = sm::request_file_name(job).value_or("");
      if (finished == kWaitingAgain)
        sm::create_request_file(folder, name);
      else
        sm::delete_request_file(folder, name);
    });
    if (result != kDone && result != kWaitingAgain) return finish(forwarded(result));
    if (id == 0) return finish(sm::kQueueDone);  // no job of that document and number

    const int32_t counted_result = in_frame(folder, JournalFile::Send, [&](zep::db::Database& database) {
      return sm::count_live_rows(database, zep::journal_schema::kOutLogTable, counted);
    });
    if (counted_result == sm::kQueueDone) *count = counted;
    return finish(counted_result);
  } catch (...) {
    return sm::kStatementFailed;
  }
}

SMAREL_API int32_t FaxTransmission_FileRename(const char* folder, int32_t rec_id) {
  static constexpr const char* kTag = "[FaxTransmission_FileRename]";
  try {
    sm::log_line("%s [Record ID]=%ld", kTag, static_cast<long>(rec_id));
    if (folder == nullptr || rec_id == 0) return leave(kTag, sm::kArgumentMissing);
    return leave(kTag, forwarded(ZepTiffFileRename(folder, &rec_id)));
  } catch (...) {
    return sm::kStatementFailed;
  }
}

SMAREL_API int32_t FaxTransmission_DeleteFailRecord(const char* folder, int32_t bc_id) {
  static constexpr const char* kTag = "[FaxTransmission_DeleteFailRecord]";
  try {
    sm::log_line("%s [Bc Id]=%ld", kTag, static_cast<long>(bc_id));
    if (folder == nullptr || bc_id == 0) return leave(kTag, sm::kArgumentMissing);
    return leave(kTag, forwarded(ZepRemakeRecord(folder, &bc_id)));
  } catch (...) {
    return sm::kStatementFailed;
  }
}

SMAREL_API int32_t FaxTransmission_NotBeenComoleted(const char* folder, const char* device_id) {
  static constexpr const char* kTag = "[FaxTransmission_NotBeenComoleted]";
  try {
    sm::log_line("%s [Device ID]=%s", kTag, device_id != nullptr ? device_id : "");
    if (folder == nullptr || device_id == nullptr) return leave(kTag, sm::kArgumentMissing);
    // ZepEndCheck answers 1 for a device without open jobs.
    return leave(kTag, forwarded(ZepEndCheck(folder, device_id)));
  } catch (...) {
    return sm::kStatementFailed;
  }
}

namespace {

int32_t free_finished(const char* tag, const char* log_format, const char* folder, int32_t rec_id,
                      int32_t any_status, JournalFile file) {
  try {
    sm::log_line(log_format, tag, static_cast<long>(rec_id));
    if (folder == nullptr || rec_id == 0) return leave(tag, sm::kArgumentMissing);
    const std::string data_folder(folder);
    return leave(tag, in_frame(folder, file, [&](zep::db::Database& database) {
                   return sm::free_finished_job(database, file, data_folder, rec_id, any_status != 0);
                 }));
  } catch (...) {
    return sm::kStatementFailed;
  }
}

}  // namespace

SMAREL_API int32_t FaxTransmission_Delete(const char* folder, int32_t rec_id, int32_t any_status) {
  return free_finished("[FaxTransmission_Delete]", "%s [Record ID]=%ld", folder, rec_id, any_status,
                       JournalFile::Send);
}

SMAREL_API int32_t FaxReception_Delete(const char* folder, int32_t rec_id, int32_t any_status) {
  return free_finished("[FaxReception_Delete]", "%s [Record Id]=%ld", folder, rec_id, any_status,
                       JournalFile::Receive);
}

SMAREL_API int32_t FaxTransmission_Clear(const char* folder, const char* computer_name, int32_t mode) {
  static constexpr const char* kTag = "[FaxTransmission_Clear]";
  try {
    sm::log_line("%s [ComName]=%s", kTag, computer_name != nullptr ? computer_name : "");
    if (folder == nullptr || computer_name == nullptr) return leave(kTag, sm::kArgumentMissing);
    const std::string data_folder(folder);
    const std::string computer(computer_name);
    return leave(kTag, in_frame(folder, JournalFile::Send, [&](zep::db::Database& database) {
                   return sm::clear_computer(database, data_folder, computer, mode);
                 }));
  } catch (...) {
    return sm::kStatementFailed;
  }
}

SMAREL_API int32_t FaxReception_GetEntryParam(const char* folder, int32_t rec_id,
                                              RecvJobParamRecord* record, int32_t* count) {
  static constexpr const char* kTag = "[FaxReception_GetEntryParam]";
  try {
    sm::log_line("%s [Record Id]=%ld", kTag, static_cast<long>(rec_id));
    if (folder == nullptr || count == nullptr) return leave(kTag, sm::kArgumentMissing);
    return leave(kTag, in_frame(folder, JournalFile::Receive, [&](zep::db::Database& database) {
                   return sm::read_received_job(database, rec_id, record, *count);
                 }));
  } catch (...) {
    return sm::kStatementFailed;
  }
}

SMAREL_API int32_t SendLog_Delete(const char* folder, const DeleteRequest* request) {
  static constexpr const char* kTag = "[SendLog_Delete]";
  try {
    sm::log_line("%s [Record Id]=%ld", kTag, static_cast<long>(request != nullptr ? request->RecId : 0));
    if (folder == nullptr || request == nullptr) return leave(kTag, sm::kArgumentMissing);
    // 2 (a job of the group is being sent) passes on unchanged.
    return leave(kTag, forwarded(ZepDelSendRecord(folder, request)));
  } catch (...) {
    return sm::kStatementFailed;
  }
}

SMAREL_API int32_t SendLog_Retry(const char* folder, int32_t rec_id, int32_t start_page) {
  static constexpr const char* kTag = "[SendLog_Retry]";
  try {
    sm::log_line("%s [Record Id]=%ld  [StartPage]=%ld", kTag, static_cast<long>(rec_id),
                 static_cast<long>(start_page));
    if (folder == nullptr || rec_id == 0) return leave(kTag, sm::kArgumentMissing);
    const int32_t result = ZepRetryRecord(folder, &rec_id, &start_page);
    if (result == 1) return leave(kTag, make_request_file(folder, rec_id));
    return leave(kTag, forwarded(result));
  } catch (...) {
    return sm::kStatementFailed;
  }
}

SMAREL_API int32_t SendLog_Cancel(const char* folder, int32_t rec_id) {
  return forward_with_request_file("[SendLog_Cancel]", folder, rec_id,
                                   [&](int32_t& id) { return ZepCancelRecord(folder, &id); });
}

SMAREL_API int32_t SendLog_UpdateFieldsValue(const char* folder, const char* column, const char* value,
                                             const char* condition) {
  static constexpr const char* kTag = "[SendLog_UpdateFieldsValue]";
  try {
    sm::log_line("%s", kTag);
    if (folder == nullptr || column == nullptr || value == nullptr || condition == nullptr)
      return leave(kTag, sm::kArgumentMissing);
    return leave(kTag, forwarded(UpdateFieldsValue(folder, column, value, condition)));
  } catch (...) {
    return sm::kStatementFailed;
  }
}

// No lock and no log line, as its T_OutLog twin; it answers 1 on success.
SMAREL_API int32_t ReceiveLog_UpdateFieldsValue(const char* folder, const char* column,
                                                const char* value, const char* condition) {
  try {
    if (folder == nullptr) return sm::kArgumentMissing;
    return sm::run_column_update(sm::database_path(folder, JournalFile::Receive),
                                 zep::journal_schema::in_log_table(), column, value, condition);
  } catch (...) {
    return sm::kUpdateRefused;
  }
}

SMAREL_API int32_t FaxReception_Entry(const char* folder, RecvJobEntryRecord* record,
                                      uint32_t row_limit, int32_t* rec_id) {
  static constexpr const char* kTag = "[FaxReception_Entry]";
  try {
    sm::log_line("%s [Receive MAX]=%ld", kTag, static_cast<long>(row_limit));
    if (folder == nullptr || record == nullptr || rec_id == nullptr)
      return leave(kTag, sm::kArgumentMissing);
    // The limit is checked inside the entry's own hold of the lock and its
    // transaction, so two entries at once cannot both pass it.
    int32_t entered = 0;
    const int32_t result = sm::create_receive_record(folder, record, &entered, row_limit);
    *rec_id = result == 1 ? entered : 0;
    return leave(kTag, result == 1 ? sm::kQueueDone : result);
  } catch (...) {
    return sm::kStatementFailed;
  }
}

SMAREL_API int32_t FaxReception_ToDoneStatus(const char* folder, const RecvJobEntryRecord* record,
                                             int32_t rec_id, int32_t* count) {
  static constexpr const char* kTag = "[FaxReception_ToDoneStatus]";
  try {
    if (count != nullptr) *count = 0;
    sm::log_line("%s [Record Id]=%ld", kTag, static_cast<long>(rec_id));
    int32_t counted = 0;
    auto finish = [&](int32_t result) {
      sm::log_line("%s [Return Code]=%ld [Record Count]=%ld", kTag, static_cast<long>(result),
                   static_cast<long>(counted));
      return result;
    };
    if (folder == nullptr || record == nullptr || count == nullptr || rec_id == 0)
      return finish(sm::kArgumentMissing);
    const int32_t result = forwarded(ZepWaitRecvReady(folder, record, &rec_id));
    // The count is taken whatever the finish answered; only its own failure
    // replaces that answer.
    const int32_t counted_result = in_frame(folder, JournalFile::Receive, [&](zep::db::Database& database) {
      return sm::count_live_rows(database, zep::journal_schema::kInLogTable, counted);
    });
    if (counted_result != sm::kQueueDone) return finish(counted_result);
    *count = counted;
    return finish(result);
  } catch (...) {
    return sm::kStatementFailed;
  }
}

SMAREL_API int32_t ReceiveLog_Delete(const char* folder, const DeleteRequest* request) {
  static constexpr const char* kTag = "[ReceiveLog_Delete]";
  try {
    sm::log_line("%s [Record Id]=%ld", kTag, static_cast<long>(request != nullptr ? request->RecId : 0));
    if (folder == nullptr || request == nullptr) return leave(kTag, sm::kArgumentMissing);
    return leave(kTag, forwarded(ZepDelRecvRecord(folder, request)));
  } catch (...) {
    return sm::kStatementFailed;
  }
}
