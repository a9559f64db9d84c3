// The moves of a send job (T_OutLog) or a queued send job (T_TmpLog) after
// its entry: naming the image, freeing a group, making waiting (and its
// recovery form), sending again, cancelling, and asking whether a device has
// open jobs. Each works on the open database inside the access frame; the
// reads and the statements that follow from them run under one hold of the
// lock and, where there are several statements, in one transaction. Every
// statement is written to Smarel.log as "[SQL]=..." just before it runs
// (statement_log.h); the reads are not logged, except the filter and sort of
// take-the-next and the filter of the finish search.
//
// Callers: the exports of exports.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job_database.h"
#include "send_entry.h"
#include "zep/db.h"
#include "zep/job_param_records.h"
#include "zep/smarel.h"

namespace zep::smarel {

// Status values of a send row.
inline constexpr int32_t kStatusWaiting = 1;
inline constexpr int32_t kStatusSending = 2;
inline constexpr int32_t kStatusEntered = 3;
inline constexpr int32_t kStatusCancelled = 11;
inline constexpr int32_t kStatusCancelTaken = 12;
inline constexpr int32_t kStatusDone = 16;
// ErrCode of a job cancelled before it was sent.
inline constexpr int32_t kErrCancelledBeforeSending = 1040;
// ErrCode that the recovery form of make-waiting puts back to waiting.
inline constexpr int32_t kErrRecover = -10;

int32_t rename_image(db::Database& database, SendTable table, int32_t rec_id);
int32_t free_group(db::Database& database, SendTable table, int32_t bc_id);
// `rec_id` -1 runs the recovery form; in T_OutLog it then receives the RecId
// of the first row put back to waiting (it stays -1 when there is none).
int32_t make_waiting(db::Database& database, SendTable table, int32_t& rec_id);
int32_t send_again(db::Database& database, SendTable table, int32_t rec_id, int32_t start_page);
int32_t cancel_job(db::Database& database, SendTable table, int32_t rec_id);
// Frees one job; see ZepDelSendRecord. `decision.kept` says that the person
// chose to keep the job: then nothing changes and the result is 1. When the
// row is no longer the job the decision was made about (another caller freed
// it and entered a new job into the row meanwhile), nothing changes and the
// result is kJobNotFreed.
int32_t free_job(db::Database& database, SendTable table, std::string_view folder, int32_t rec_id,
                 const FreeDecision& decision);

// Frees every live T_TmpLog row in Status 3 with that ComName (free_job on
// each); 1, or the first failure. See ZepTempFreeEntered.
int32_t free_entered(db::Database& database, std::string_view folder, std::string_view com_name);

// Makes the entered T_TmpLog jobs waiting as make_waiting does, all in one
// transaction: every one of them, or none when one is no longer a live
// entered row (kRecordsetNotOpened) or a statement fails. See
// ZepTempWaitReadyJobs.
int32_t make_jobs_waiting(db::Database& database, const std::vector<int32_t>& rec_ids);

// The senders' order, as an ORDER BY clause to append: oldest entry first,
// one computer's and one group's jobs together, a group's highest RestRecCnt
// first.
inline constexpr const char* kSendersOrder = " ORDER BY EntryTime, ComName, BcId, RestRecCnt DESC";

// Takes the next job for a sender: the first row in Status base+1 (live; in
// T_OutLog also of `device_type`) in the senders' order goes to Status
// base+2 and is copied into the record. 1 taken, 0 none, or -704 / -708.
int32_t take_next(db::Database& database, SendJobParamRecord& record, int32_t device_type);
int32_t take_next(db::Database& database, QueuedJobParamRecord& record);

// Finishes a job with the record's ErrCode, EndTime and counters (see
// ZepDoingNowDone). In T_OutLog a RecId of 0 first searches the sending job
// by OFName and number and writes the RecId found back.
int32_t finish_job(db::Database& database, SendJobParamRecord& record, int32_t& rec_id);
int32_t finish_job(db::Database& database, QueuedJobParamRecord& record, int32_t rec_id);

// What a caller of finish does in the same hold of the lock, right after the
// finish of the job `rec_id` was committed with `result` (1 done, 3 waiting
// again). Not called when nothing was finished.
using AfterFinish = std::function<void(int32_t result, int32_t rec_id)>;
// ZepDoingNowDone: finish_job in the access frame on the folder's
// SndRavelle.mdb with the entry and outcome lines, *rec_id written back;
// then `after` (when given) under the same lock.
int32_t finish_send_job(const char* folder, SendJobParamRecord* record, int32_t* rec_id,
                        const AfterFinish& after);
// The number with every stretch from a "P" to the next "N" (or the end) left
// out, as the finish search compares it.
std::string strip_pin_stretches(std::string_view number);

// The statement that empties a send row and frees it: every number 0, every
// text empty, DelFlag 1 ("UPDATE <table> SET JobId = 0, ... DelFlag = 1"),
// for the caller to append its WHERE clause. Its one mark is CSPass's, to be
// bound to the empty text first, so that the logged form shows the secret's
// column masked like every other. Without `with_status` the row keeps its
// Status (a row being sent).
std::string clearing_statement(SendTable table, bool with_status = true);

// 1 when the device has no open job in T_OutLog, else 0.
int32_t device_idle(db::Database& database, std::string_view device_id);

}  // namespace zep::smarel
