// The database work of the job queue interface: taking the next send job for
// a device, reading one job into a parameter record, counting live rows,
// freeing a finished job and its image, checking or freeing the rows of one
// computer.
//
// Each function works on the open database inside the access frame (the
// store's lock is held) and answers the queue interface's codes: kQueueDone,
// or kNoRecord, kStatementFailed, kRecordsetNotOpened, kImageNotDeleted, ...
// A function that changes several rows does it in one transaction, and files
// are deleted only once the rows that named them are committed, so a failure
// never leaves a job half freed.
//
// Callers: exports_queue.cpp.
#pragma once

#include <cstdint>
#include <string_view>

#include "job_database.h"
#include "zep/db.h"
#include "zep/job_param_records.h"
#include "zep/job_queue.h"

namespace zep::smarel {

// The number of live rows (DelFlag 0) of a journal table into `count`:
// kQueueDone, or kRecordsetNotOpened (count untouched).
int32_t count_live_rows(db::Database& database, std::string_view table, int32_t& count);

// Takes the next T_OutLog job of `device_type` in the request state of the
// record's Status (see FaxTransmission_GetFirstEntry): fills the record,
// moves the row on, deletes the job's request file in `folder` and counts
// the live rows. kQueueDone; kNoRecord (count 0); kRecordsetNotOpened;
// kStatementFailed when the row could not be moved on (it stays where it
// was, so no other picker misses it).
int32_t take_first_entry(db::Database& database, std::string_view folder, int32_t device_type,
                         SendJobParamRecord& record, int32_t& count);

// Reads the live job `rec_id` (0: the oldest finished one) into the record
// when it is not null, and the live rows into `count`. kQueueDone; kNoRecord
// (count untouched); kRecordsetNotOpened.
int32_t read_send_job(db::Database& database, int32_t rec_id, SendJobParamRecord* record,
                      int32_t& count);
int32_t read_received_job(db::Database& database, int32_t rec_id, RecvJobParamRecord* record,
                          int32_t& count);

// Frees the job `rec_id` of T_OutLog (JournalFile::Send) or T_InLog: only a
// done one (Status 16) unless `any_status`; then deletes its image from
// `folder` unless a live row of its broadcast group still shares it. The
// image is deleted after the row is freed; when that fails the row stays
// freed and the answer is kImageNotDeleted. kQueueDone; kNoRecord (nothing
// freed); kStatementFailed; kRecordsetNotOpened.
int32_t free_finished_job(db::Database& database, JournalFile file, std::string_view folder,
                          int32_t rec_id, bool any_status);

// FaxTransmission_Clear's work for one computer (ComName, compared without
// regard to case) in T_OutLog and T_TmpLog. kClearCheck answers 1 when a
// live row exists, else 0. The other modes free the rows in one transaction
// (kStatementFailed: nothing freed, no file touched) and then delete each
// freed live row's image and request file; kQueueDone.
int32_t clear_computer(db::Database& database, std::string_view folder, std::string_view computer,
                       int32_t mode);

}  // namespace zep::smarel
