// The receive-job exports of Smarel.so (zep/smarel_receive.h). Each is a thin
// boundary: it checks its arguments, writes the operation's entry line, runs
// the operation in the access frame on RcvRavelle.mdb and maps every failure
// to the store's result code. No exception leaves.
#include "zep/smarel_receive.h"

#include <optional>
#include <string>

#include "job_database.h"
#include "receive_entry.h"
#include "receive_job_states.h"
#include "smarel_log.h"
#include "zep/journal_schema.h"

namespace {

namespace sm = zep::smarel;

}  // namespace

// The raw pointers go on unchecked and nothing is logged here. The catch turns anything thrown
// below into kStatementFailed, so that no exception crosses the exported boundary.
SMAREL_API int32_t ZepCreateRecvRecord(const char* folder, RecvJobEntryRecord* record, int32_t* rec_id) {
  try {
    return sm::create_receive_record(folder, record, rec_id);
  } catch (...) {
    return sm::kStatementFailed;
  }
}

SMAREL_API int32_t ZepWaitRecvReady(const char* folder, const RecvJobEntryRecord* record,
                                    const int32_t* rec_id) {
  static constexpr const char* kText = "[ZepWaitRecvReady] Status is changed";
  try {
    // The id is read before the argument check so that a refused call still leaves its entry line;
    // a null rec_id is logged as 0.
    const long logged = rec_id != nullptr ? *rec_id : 0;
    sm::log_line("%s [RECORD ID]=%ld", kText, logged);
    if (folder == nullptr || record == nullptr || rec_id == nullptr) {
      sm::log_failure(sm::kArgumentMissing);
      return sm::kArgumentMissing;
    }
    // Record and id are taken before the frame waits for the lock, so the work uses these locals
    // and does not go back to the caller's pointers.
    const RecvJobEntryRecord copy = sm::copy_receive_record(*record);
    const int32_t id = *rec_id;
    return sm::run_record_operation(
        folder, sm::JournalFile::Receive, logged, "SUCCESS [ZepWaitRecvReady] Status is changed",
        [&](zep::db::Database& database) { return sm::finish_received_job(database, copy, id); });
  } catch (...) {
    return sm::kStatementFailed;
  }
}

// Works in two separate lock periods: ask_before_freeing reads the job and may call ConfirmDelete,
// then the frame frees it. The decision carries the answer and the job's identity from the first
// to the second.
SMAREL_API int32_t ZepDelRecvRecord(const char* folder, const DeleteRequest* request) {
  static constexpr const char* kText = "[ZepDelRecvRecord] Recoed is deleted";
  try {
    const long logged = request != nullptr ? request->RecId : 0;
    sm::log_line("%s [RECORD ID]=%ld", kText, logged);
    if (folder == nullptr || request == nullptr) {
      sm::log_failure(sm::kArgumentMissing);
      return sm::kArgumentMissing;
    }
    const int32_t rec_id = request->RecId;
    sm::FreeDecision decision;
    const int32_t asked = sm::ask_before_freeing(folder, sm::JournalFile::Receive, zep::journal_schema::kInLogTable,
                                                 *request, sm::kReceiveStatusDone, decision);
    // A failed read was already logged by ask_before_freeing, so it is returned without a second
    // log line.
    if (asked != 0) return asked;
    const std::string data_folder(folder);
    // The lambda may capture locals by reference because the frame runs the work before this call
    // returns.
    return sm::run_record_operation(
        folder, sm::JournalFile::Receive, logged, "SUCCESS [ZepDelRecvRecord] Recoed is deleted",
        [&](zep::db::Database& database) {
          return sm::free_received_job(database, data_folder, rec_id, decision);
        });
  } catch (...) {
    return sm::kStatementFailed;
  }
}
