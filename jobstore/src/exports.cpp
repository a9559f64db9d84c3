// The exports of Smarel.so. Each is a thin boundary: it checks its arguments,
// writes the operation's entry line, runs the operation in the access frame
// and maps every failure to the store's result code. No exception leaves.
#include "zep/smarel.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "column_update.h"
#include "job_database.h"
#include "send_entry.h"
#include "send_job_states.h"
#include "smarel_log.h"
#include "zep/journal_schema.h"

namespace {

namespace sm = zep::smarel;

// Both entry exports: the same frame on their own table and texts.
template <typename Record>
int32_t enter(const char* folder, const Record* record, const int32_t* bc_id, sm::SendTable table,
              const char* entry_text, const char* success_text) {
  // Everything from the logging on runs inside the try, because building the folder string or
  // copying the record can throw and the callers expect a code back.
  try {
    // The system reads the BcId before anything else; a missing argument
    // fails the statement as an unreadable record would.
    const int32_t bc_id_argument = bc_id != nullptr ? *bc_id : 0;
    sm::log_line("%s [BC ID]=%ld", entry_text, static_cast<long>(bc_id_argument));
    // The entry line is already written here, so a refused call leaves that line followed by a
    // failure line. The check has to come before the next statements: building a std::string from
    // a null folder and dereferencing a null record are both undefined.
    if (folder == nullptr || record == nullptr || bc_id == nullptr) {
      sm::log_failure(sm::kArgumentMissing);
      return sm::kArgumentMissing;
    }
    // Of the frames built in this namespace's helpers and the exports below, the two entries set
    // `entry` and `log_open_failure`; the take and finish exports leave both at their defaults.
    const sm::FrameSpec spec{.folder = std::string(folder), .file = sm::JournalFile::Send, .entry = true,
                             .log_open_failure = true};
    // The record is read once, before the frame starts. The parsing inside the frame works on this
    // copy, so a caller that changes its struct meanwhile cannot alter what is stored.
    const Record copy = *record;
    return sm::run_in_access_frame(
        spec,
        [&](zep::db::Database& database) {
          // The overload of parse_entry_record follows from Record, while the table comes in
          // separately. The two must match: SendJobEntryRecord goes with OutLog and
          // TempSendJobEntryRecord with TmpLog, a pairing that only the two exports make.
          return sm::enter_send_job(database, table, sm::parse_entry_record(copy), bc_id_argument);
        },
        {.succeeded = [](int32_t result) { return result > 0; },
         .log_success =
             [&](int32_t result) {
               // A positive result is the new job's RecId, so an answer of 57 logs 57 and returns
               // 57 to the caller. Zero or less counts as failure and writes no success line.
               sm::log_line("%s [RECODE ID]=%ld", success_text, static_cast<long>(result));
             }});
  } catch (...) {
    return sm::kStatementFailed;
  }
}

// The texts of one record operation's log lines.
struct Texts {
  // Both texts are complete as given: the helpers do not put "SUCCESS " in front of the second
  // one, so it has to be part of the literal.
  const char* entry;
  const char* success;
};

// The operations that take a RecId (or BcId) by pointer and answer 1.
template <typename Operation>
int32_t by_record_id(const char* folder, const int32_t* id, Texts texts, Operation operation) {
  try {
    // The id is read for the log before the null check, with 0 standing in for a missing pointer,
    // so even a refused call shows up in the log.
    const long logged = id != nullptr ? *id : 0;
    sm::log_line("%s [RECORD ID]=%ld", texts.entry, logged);
    if (id == nullptr) {
      sm::log_failure(sm::kArgumentMissing);
      return sm::kArgumentMissing;
    }
    // The operation gets this copy by value and cannot hand an id back. That is why wait_ready has
    // its own body instead of using this helper.
    const int32_t value = *id;
    return sm::run_record_operation(folder, sm::JournalFile::Send, logged, texts.success,
                                    [&](zep::db::Database& database) { return operation(database, value); });
  } catch (...) {
    return sm::kStatementFailed;
  }
}

// Returns the operation's answer untouched. FaxTransmission_FileRename turns 1 into kQueueDone and
// 0 into kQueueNotDone, so the meaning of those two numbers has to stay.
int32_t rename(const char* folder, const int32_t* rec_id, sm::SendTable table, Texts texts) {
  return by_record_id(folder, rec_id, texts, [&](zep::db::Database& database, int32_t id) {
    return sm::rename_image(database, table, id);
  });
}

// The number passed through by_record_id is a BcId here, so one call works on a whole group. The
// log line still labels it [RECORD ID], which matters when matching log lines to rows.
int32_t remake(const char* folder, const int32_t* bc_id, sm::SendTable table, Texts texts) {
  return by_record_id(folder, bc_id, texts, [&](zep::db::Database& database, int32_t id) {
    return sm::free_group(database, table, id);
  });
}

int32_t cancel(const char* folder, const int32_t* rec_id, sm::SendTable table, Texts texts) {
  return by_record_id(folder, rec_id, texts, [&](zep::db::Database& database, int32_t id) {
    return sm::cancel_job(database, table, id);
  });
}

// The RecId goes in and may come out changed, hence the non-const pointer and the separate body.
// FaxTransmission_ToWaittingStatus relies on this: after an answer of 1 it makes the request file
// for the id it gets back, unless that is still kRecoverAll.
int32_t wait_ready(const char* folder, int32_t* rec_id, sm::SendTable table, Texts texts) {
  try {
    const long logged = rec_id != nullptr ? *rec_id : 0;
    sm::log_line("%s [RECORD ID]=%ld", texts.entry, logged);
    if (rec_id == nullptr) {
      sm::log_failure(sm::kArgumentMissing);
      return sm::kArgumentMissing;
    }
    // make_waiting may change this local. The caller's variable is written only after the frame
    // has returned, and then whatever the result was; if something throws, it keeps its old value.
    int32_t id = *rec_id;
    const int32_t result = sm::run_record_operation(
        folder, sm::JournalFile::Send, logged, texts.success,
        [&](zep::db::Database& database) { return sm::make_waiting(database, table, id); });
    // Only the recovery form of T_OutLog hands a RecId back.
    if (table == sm::SendTable::OutLog) *rec_id = id;
    return result;
  } catch (...) {
    return sm::kStatementFailed;
  }
}

// Takes two pointers and logs both numbers, so it does not fit by_record_id. The single `text`
// serves as entry line and success line alike.
int32_t retry(const char* folder, const int32_t* rec_id, const int32_t* start_page,
              sm::SendTable table, const char* text) {
  try {
    const long logged = rec_id != nullptr ? *rec_id : 0;
    sm::log_line("%s [RECORD ID]=%ld [START PAGE]=%ld", text, logged,
                 static_cast<long>(start_page != nullptr ? *start_page : 0));
    // Both pointers are required. A null start page is refused and not taken as page 0, although
    // the entry line shows 0 for it.
    if (rec_id == nullptr || start_page == nullptr) {
      sm::log_failure(sm::kArgumentMissing);
      return sm::kArgumentMissing;
    }
    const int32_t id = *rec_id;
    const int32_t page = *start_page;
    // The success line is the entry text itself, without "SUCCESS ".
    return sm::run_record_operation(
        folder, sm::JournalFile::Send, logged, text,
        [&](zep::db::Database& database) { return sm::send_again(database, table, id, page); });
  } catch (...) {
    return sm::kStatementFailed;
  }
}

}  // namespace

// Answers the new RecId when positive. FaxTransmission_Entry builds the job's request file name
// from that number and treats zero or less as a failed entry.
SMAREL_API int32_t ZepCreateRecord(const char* folder, const SendJobEntryRecord* record,
                                   const int32_t* bc_id) {
  return enter(folder, record, bc_id, sm::SendTable::OutLog, "[ZepCreateRecord] FAX Entry",
               "SUCCESS [ZepCreateRecord] FAX Entry");
}

SMAREL_API int32_t ZepTempCreateRecord(const char* folder, const TempSendJobEntryRecord* record,
                                       const int32_t* bc_id) {
  return enter(folder, record, bc_id, sm::SendTable::TmpLog, "[ZepTempCreateRecord] FAX Entry",
               "SUCCESS [ZepTempCreateRecord] FAX Entry");
}

SMAREL_API int32_t ZepTiffFileRename(const char* folder, const int32_t* rec_id) {
  return rename(folder, rec_id, sm::SendTable::OutLog,
                {"[ZepTiffFileRename] TIFF file rename", "SUCCESS [ZepTiffFileRename] TIFF file rename"});
}

SMAREL_API int32_t ZepTempTiffFileRename(const char* folder, const int32_t* rec_id) {
  return rename(folder, rec_id, sm::SendTable::TmpLog,
                {"[ZepTempTiffFileRename] TIFF file rename",
                 "SUCCESS [ZepTempTiffFileRename] TIFF file rename"});
}

// The second argument is the BcId of a group, not a RecId. FaxTransmission_DeleteFailRecord
// forwards to this export.
SMAREL_API int32_t ZepRemakeRecord(const char* folder, const int32_t* bc_id) {
  return remake(folder, bc_id, sm::SendTable::OutLog,
                {"[ZepRemakeRecord] TIFF file remake", "SUCCESS [ZepRemakeRecord] TIFF file remake"});
}

SMAREL_API int32_t ZepTempRemakeRecord(const char* folder, const int32_t* bc_id) {
  return remake(folder, bc_id, sm::SendTable::TmpLog,
                {"[ZepTempRemakeRecord] TIFF file remake",
                 "SUCCESS [ZepTempRemakeRecord] TIFF file remake"});
}

SMAREL_API int32_t ZepWaitReady(const char* folder, int32_t* rec_id) {
  return wait_ready(folder, rec_id, sm::SendTable::OutLog,
                    {"[ZepWaitReady] Status is changed", "SUCCESS [ZepWaitReady] Status is changed"});
}

// Takes a non-const pointer like its OutLog twin, but `*rec_id` is left as the caller set it,
// since wait_ready writes back for OutLog alone.
SMAREL_API int32_t ZepTempWaitReady(const char* folder, int32_t* rec_id) {
  return wait_ready(folder, rec_id, sm::SendTable::TmpLog,
                    {"[ZepTempWaitReady] Status is changed",
                     "SUCCESS [ZepTempWaitReady] Status is changed"});
}

SMAREL_API int32_t ZepRetryRecord(const char* folder, const int32_t* rec_id, const int32_t* start_page) {
  return retry(folder, rec_id, start_page, sm::SendTable::OutLog, "[ZepRetryRecord] FAX Retry");
}

SMAREL_API int32_t ZepTempRetryRecord(const char* folder, const int32_t* rec_id,
                                      const int32_t* start_page) {
  return retry(folder, rec_id, start_page, sm::SendTable::TmpLog, "[ZepTempRetryRecord] FAX Retry");
}

// Both cancels write the same entry text; their success texts differ.
SMAREL_API int32_t ZepCancelRecord(const char* folder, const int32_t* rec_id) {
  return cancel(folder, rec_id, sm::SendTable::OutLog,
                {"[ZepCancelRecord] FAX Retry", "SUCCESS [ZepCancelRecord] FAX Retry"});
}

SMAREL_API int32_t ZepTempCancelRecord(const char* folder, const int32_t* rec_id) {
  return cancel(folder, rec_id, sm::SendTable::TmpLog,
                {"[ZepCancelRecord] FAX Retry", "SUCCESS [ZepTempCancelRecord] FAX Retry"});
}

SMAREL_API int32_t ZepEndCheck(const char* folder, const char* device_id) {
  try {
    // A null device id is logged as an empty string, because passing null to %s is undefined.
    sm::log_line("%s [Device ID]=%s", "[ZepEndCheck]", device_id != nullptr ? device_id : "");
    if (device_id == nullptr) {
      sm::log_failure(sm::kArgumentMissing);
      return sm::kArgumentMissing;
    }
    const std::string device(device_id);
    // No single record is involved, so a fixed 1 goes where the other operations pass the id for
    // the log. An answer of 1 means the device has no open jobs, which
    // FaxTransmission_NotBeenComoleted passes on as kQueueDone.
    return sm::run_record_operation(
        folder, sm::JournalFile::Send, 1, "SUCCESS [ZepEndCheck]",
        [&](zep::db::Database& database) { return sm::device_idle(database, device); });
  } catch (...) {
    return sm::kStatementFailed;
  }
}

// Freeing takes two steps: ask_before_freeing runs first and fills `decision`, then free_job acts
// on it inside a record operation. The order matters, since free_job would otherwise work from a
// default decision.
SMAREL_API int32_t ZepDelSendRecord(const char* folder, const DeleteRequest* request) {
  try {
    const long logged = request != nullptr ? request->RecId : 0;
    sm::log_line("%s [RECORD ID]=%ld", "[ZepDelSendRecord] Recoed is deleted", logged);
    // The folder is checked here as well as the request, because it is turned into a std::string
    // further down and handed to ask_before_freeing before any record operation sees it.
    if (folder == nullptr || request == nullptr) {
      sm::log_failure(sm::kArgumentMissing);
      return sm::kArgumentMissing;
    }
    const int32_t rec_id = request->RecId;
    sm::FreeDecision decision;
    const int32_t asked = sm::ask_before_freeing(folder, sm::JournalFile::Send, zep::journal_schema::kOutLogTable,
                                                 *request, sm::kStatusDone, decision);
    // Any answer other than 0 ends the call and goes to the caller as it is, for example 2 when a
    // job of the group is being sent. The freeing is then never started and no success line is
    // written from here.
    if (asked != 0) return asked;
    // An owned copy for free_job, which needs the folder to reach the job's image as well as the
    // row.
    const std::string data_folder(folder);
    return sm::run_record_operation(
        folder, sm::JournalFile::Send, logged, "SUCCESS [ZepDelSendRecord] Recoed is deleted",
        [&](zep::db::Database& database) {
          return sm::free_job(database, sm::SendTable::OutLog, data_folder, rec_id, decision);
        });
  } catch (...) {
    return sm::kStatementFailed;
  }
}

SMAREL_API int32_t ZepTempDelSendRecord(const char* folder, const int32_t* rec_id) {
  // A null folder becomes an empty string only for this copy, as std::string cannot be built from
  // null. The original pointer still goes to by_record_id.
  const std::string data_folder(folder != nullptr ? folder : "");
  return by_record_id(folder, rec_id,
                      {"[ZepTempDelSendRecord] Recoed is deleted",
                       "SUCCESS [ZepTempDelSendRecord] Recoed is deleted"},
                      [&](zep::db::Database& database, int32_t id) {
                        // The empty braces pass a default decision: unlike ZepDelSendRecord, this
                        // export puts no question before freeing a TmpLog job.
                        return sm::free_job(database, sm::SendTable::TmpLog, data_folder, id, {});
                      });
}

SMAREL_API int32_t ZepTempFreeEntered(const char* folder, const char* com_name) {
  try {
    constexpr const char* kText = "[ZepTempFreeEntered] Entered records are freed";
    sm::log_line("%s [COMPUTER NAME]=%s", kText, com_name != nullptr ? com_name : "");
    // An empty computer name is refused just like a null one, so the call cannot go on without
    // naming whose entered records are meant.
    if (com_name == nullptr || *com_name == '\0') {
      sm::log_failure(sm::kArgumentMissing);
      return sm::kArgumentMissing;
    }
    const std::string data_folder(folder != nullptr ? folder : "");
    const std::string name(com_name);
    // The 0 stands where other operations pass a RecId for the log, because the call can concern
    // several records.
    return sm::run_record_operation(folder, sm::JournalFile::Send, 0, "SUCCESS [ZepTempFreeEntered] Entered records are freed",
                                    [&](zep::db::Database& database) {
                                      return sm::free_entered(database, data_folder, name);
                                    });
  } catch (...) {
    return sm::kStatementFailed;
  }
}

SMAREL_API int32_t ZepTempWaitReadyJobs(const char* folder, const int32_t* rec_ids, int32_t count) {
  try {
    constexpr const char* kText = "[ZepTempWaitReadyJobs] Status is changed";
    sm::log_line("%s [COUNT]=%ld", kText, static_cast<long>(count));
    // This must come before the vector is built: with a null pointer or a negative count, `rec_ids
    // + count` would not form a valid range.
    if (rec_ids == nullptr || count <= 0) {
      sm::log_failure(sm::kArgumentMissing);
      return sm::kArgumentMissing;
    }
    // Copies exactly `count` ids, so a count of 3 reads rec_ids[0] to rec_ids[2]. The caller must
    // supply at least that many elements.
    const std::vector<int32_t> ids(rec_ids, rec_ids + count);
    // The whole list goes to make_jobs_waiting in a single record operation, not one operation per
    // id, so there is one answer and one success line for all of them.
    return sm::run_record_operation(folder, sm::JournalFile::Send, 0, "SUCCESS [ZepTempWaitReadyJobs] Status is changed",
                                    [&](zep::db::Database& database) { return sm::make_jobs_waiting(database, ids); });
  } catch (...) {
    return sm::kStatementFailed;
  }
}

// The one-column updates run outside the access frame: no lock, no log line.
SMAREL_API int32_t UpdateFieldsValue(const char* folder, const char* column, const char* value,
                                     const char* condition) {
  try {
    // Only the folder is checked, since the database path is built from it. Column, value and
    // condition go to run_column_update as they came.
    if (folder == nullptr) return sm::kArgumentMissing;
    return sm::run_column_update(sm::database_path(folder, sm::JournalFile::Send),
                                 zep::journal_schema::out_log_table(), column, value, condition);
  } catch (...) {
    // An exception answers kUpdateRefused here, where the framed exports answer kStatementFailed,
    // so callers of the column updates have to expect a different code.
    return sm::kUpdateRefused;
  }
}

SMAREL_API int32_t ZepTempUpdateFieldsValue(const char* folder, const char* column, const char* value,
                                            const char* condition) {
  try {
    if (folder == nullptr) return sm::kArgumentMissing;
    // Opens the same Send journal database as UpdateFieldsValue. Only the table schema passed
    // along differs, and it decides which table the update addresses.
    return sm::run_column_update(sm::database_path(folder, sm::JournalFile::Send),
                                 zep::journal_schema::tmp_log_table(), column, value, condition);
  } catch (...) {
    return sm::kUpdateRefused;
  }
}

SMAREL_API int32_t ZepSendRecord(const char* folder, SendJobParamRecord* record, int32_t device_type) {
  static constexpr const char* kText =
      "[ZepSendRecord] A Request-to-Send record is acquired in the early order of an entry";
  try {
    sm::log_line("%s [DEVICE TYPE]=%ld", kText, static_cast<long>(device_type));
    if (folder == nullptr || record == nullptr) {
      sm::log_failure(sm::kArgumentMissing);
      return sm::kArgumentMissing;
    }
    const sm::FrameSpec spec{.folder = std::string(folder), .file = sm::JournalFile::Send};
    // take_next receives the caller's record by reference and fills it in place. Any positive
    // result counts as success; zero or less returns without the success line.
    return sm::run_in_access_frame(
        spec, [&](zep::db::Database& database) { return sm::take_next(database, *record, device_type); },
        {.succeeded = [](int32_t result) { return result > 0; },
         .log_success = [&](int32_t) {
           sm::log_line("SUCCESS %s [DEVICE TYPE]=%ld", kText, static_cast<long>(device_type));
         }});
  } catch (...) {
    return sm::kStatementFailed;
  }
}

// Works like ZepSendRecord on the other record type, whose take_next overload takes no device
// type. The overload is chosen by the type of `record` alone.
SMAREL_API int32_t ZepTempSendRecord(const char* folder, QueuedJobParamRecord* record) {
  static constexpr const char* kText =
      "[ZepTempSendRecord] A Request-to-Send record is acquired in the early order of an entry";
  try {
    sm::log_line("%s", kText);
    if (folder == nullptr || record == nullptr) {
      sm::log_failure(sm::kArgumentMissing);
      return sm::kArgumentMissing;
    }
    const sm::FrameSpec spec{.folder = std::string(folder), .file = sm::JournalFile::Send};
    return sm::run_in_access_frame(
        spec, [&](zep::db::Database& database) { return sm::take_next(database, *record); },
        {.succeeded = [](int32_t result) { return result > 0; },
         .log_success = [&](int32_t) { sm::log_line("SUCCESS %s", kText); }});
  } catch (...) {
    return sm::kStatementFailed;
  }
}

SMAREL_API int32_t ZepDoingNowDone(const char* folder, SendJobParamRecord* record, int32_t* rec_id) {
  try {
    // The arguments go on unchecked and unlogged, as finish_send_job takes the raw pointers
    // itself. The empty last argument means no follow-up step; FaxTransmission_ToDoneStatus calls
    // the same function with one that makes or deletes the request file.
    return sm::finish_send_job(folder, record, rec_id, {});
  } catch (...) {
    return sm::kStatementFailed;
  }
}

SMAREL_API int32_t ZepTempDoingNowDone(const char* folder, QueuedJobParamRecord* record,
                                       const int32_t* rec_id) {
  // The tag in the log reads ZepTmpDoingNowDone, not the export's own name, so a search of the log
  // has to use this spelling.
  static constexpr const char* kText = "[ZepTmpDoingNowDone] Status is changed";
  try {
    sm::log_line("%s [RECORD ID]=%ld", kText, static_cast<long>(rec_id != nullptr ? *rec_id : 0));
    if (folder == nullptr || record == nullptr || rec_id == nullptr) {
      sm::log_failure(sm::kArgumentMissing);
      return sm::kArgumentMissing;
    }
    // Copied before the frame, so the job that is finished and the id in the success line are the
    // same number even if the caller's variable changes.
    const int32_t id = *rec_id;
    const sm::FrameSpec spec{.folder = std::string(folder), .file = sm::JournalFile::Send};
    return sm::run_in_access_frame(
        spec, [&](zep::db::Database& database) { return sm::finish_job(database, *record, id); },
        {.succeeded = [](int32_t r) { return r > 0; },
         .log_success = [&](int32_t) {
           sm::log_line("SUCCESS %s [RECORD ID]=%ld", kText, static_cast<long>(id));
         }});
  } catch (...) {
    return sm::kStatementFailed;
  }
}
