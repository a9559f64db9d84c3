// Smarel.so, the job record store: its result codes and its exports.
//
// The store keeps the fax jobs of a data folder in SndRavelle.mdb (send jobs,
// queued send jobs) and RcvRavelle.mdb (received jobs). The send program, the
// journal program, the scheduler and the sharing library bind it at run time
// and reach those databases only through these exports, from any thread of any
// process at once; a machine-wide named mutex serialises every access.
//
// Results: the entry operations answer the new RecId, the record operations 1
// (or another small positive value they name), the queue interface 0; every
// failure is one of the negative codes below. No exception leaves an export.
#pragma once

#include <cstdint>

#include "zep/job_entry_records.h"
#include "zep/job_param_records.h"

#define SMAREL_API extern "C" __attribute__((visibility("default")))

namespace zep::smarel {

inline constexpr int32_t kArgumentMissing = -100;     // null folder, record or out pointer
inline constexpr int32_t kRequestNotCreated = -101;   // a request file was not created
inline constexpr int32_t kNoRecord = -102;            // no matching record
inline constexpr int32_t kUpdateNotOpened = -103;     // one-column update did not open; receive table full
inline constexpr int32_t kNoRequestFile = -104;       // no request file in the data folder
inline constexpr int32_t kUpdateRefused = -105;       // one-column update failed or its text was refused
inline constexpr int32_t kLockNotTaken = -700;        // lock not had within "DB Semaphore Timer"
inline constexpr int32_t kLockNotReleased = -701;     // lock not given back
inline constexpr int32_t kDatabaseBusy = -702;        // busy after 20 tries 500 ms apart, or not created
inline constexpr int32_t kDatabaseNotOpened = -703;
inline constexpr int32_t kStatementFailed = -704;
inline constexpr int32_t kDatabaseNotClosed = -705;
inline constexpr int32_t kRecordsetNotOpened = -708;
inline constexpr int32_t kGroupNotRead = -709;        // group of a job to free not read, or no live row
inline constexpr int32_t kImageNotDeleted = -710;
inline constexpr int32_t kReceivedImageNotDeleted = -711;
inline constexpr int32_t kJournalNotWritten = -712;   // XML journal incomplete, or registration failed
inline constexpr int32_t kSaveFolderNotMade = -713;   // save folder level not made, image not copied
inline constexpr int32_t kScriptNotStarted = -714;

// The BcId argument of an entry that starts a new broadcast group.
inline constexpr int32_t kNewGroup = -1;
// The RecId argument that asks make-waiting for its recovery form.
inline constexpr int32_t kRecoverAll = -1;
// A delete found the row taken by another job: the job asked about was
// freed, and a new one entered into its row, while the question was open.
// Nothing was freed.
inline constexpr int32_t kJobNotFreed = 0;
// Send-again refused: an earlier job of the group is not done yet.
inline constexpr int32_t kRetryRefused = -1;

// The queue interface (zep/job_queue.h): its success, and what a forwarded
// record operation's answer 0 ("nothing done") becomes.
inline constexpr int32_t kQueueDone = 0;
inline constexpr int32_t kQueueNotDone = -1;

}  // namespace zep::smarel

// Every export's first argument is the data folder, ending in "/" (the
// database file name is appended to it as it stands). A null argument gives
// kArgumentMissing (-100) and touches nothing.

// What ZepDelSendRecord is asked to free. An in-process record that holds a
// callback, so it has the natural 64-bit layout: RecId at 0, the pointer at 8
// (16 bytes in all). ConfirmDelete may be null; it answers 2 when the person
// chose to keep the job.
struct DeleteRequest {
  int32_t RecId;
  int32_t (*ConfirmDelete)();
};
static_assert(sizeof(DeleteRequest) == 16);

// Enters a send job into T_OutLog of <folder>SndRavelle.mdb. `bc_id` (read
// only): -1 starts a new group (its BcId becomes the job's RecId), 0 a job of
// its own, any other value joins that group and takes its image name. Creates
// the database when missing. Result: the job's RecId, or -700, -701, -702,
// -703, -704, -705, -708.
SMAREL_API int32_t ZepCreateRecord(const char* folder, const SendJobEntryRecord* record,
                                   const int32_t* bc_id);
// The same on T_TmpLog for a queued job (456-byte record, S_TMP image names).
SMAREL_API int32_t ZepTempCreateRecord(const char* folder, const TempSendJobEntryRecord* record,
                                       const int32_t* bc_id);

// The operations below work on T_OutLog; each has its twin on T_TmpLog
// ("ZepTemp..."), except ZepEndCheck. Besides the result each names, any of
// them may fail with -700, -701, -703, -704, -705 or -708.

// Sets JobFile of the row to "SND" (or "S_TMP") + RecId in five digits +
// ".tif". 1, also when no row has the RecId.
SMAREL_API int32_t ZepTiffFileRename(const char* folder, const int32_t* rec_id);
SMAREL_API int32_t ZepTempTiffFileRename(const char* folder, const int32_t* rec_id);

// Frees every row of the group `bc_id` (DelFlag 1); their Status stays. 1.
SMAREL_API int32_t ZepRemakeRecord(const char* folder, const int32_t* bc_id);
SMAREL_API int32_t ZepTempRemakeRecord(const char* folder, const int32_t* bc_id);

// Makes the entered job waiting (a group member: every entered live job of
// its group, with one new EntryTime); -708 when the RecId has no live row.
// RecId -1: every row with DeviceType 0 in Status 2 or with ErrCode -10
// becomes waiting; ZepWaitReady then writes the RecId of the first of them
// into *rec_id (it stays -1 when there is none). 1.
SMAREL_API int32_t ZepWaitReady(const char* folder, int32_t* rec_id);
SMAREL_API int32_t ZepTempWaitReady(const char* folder, int32_t* rec_id);

// Sends the job again: Status 1, ErrCode 0, RestRecCnt 0, EntryTime now, and
// CSPages 0 when *start_page is 0. -1 when an earlier member of its group is
// not done yet; else 1.
SMAREL_API int32_t ZepRetryRecord(const char* folder, const int32_t* rec_id, const int32_t* start_page);
SMAREL_API int32_t ZepTempRetryRecord(const char* folder, const int32_t* rec_id,
                                      const int32_t* start_page);

// Cancels the job (or its whole group). T_OutLog: waiting (and a single
// entered job) becomes done with ErrCode 1040, sending becomes 11; 0 when a
// single job had nothing to cancel. T_TmpLog: every row concerned becomes 11;
// always 1. The changes of a group are made all together or not at all.
SMAREL_API int32_t ZepCancelRecord(const char* folder, const int32_t* rec_id);
SMAREL_API int32_t ZepTempCancelRecord(const char* folder, const int32_t* rec_id);

// Takes the next job for a sender. The caller zero-fills the record and puts
// a base n into Status: the first live row in Status n+1 (ZepSendRecord: of
// that DeviceType) by EntryTime, ComName, BcId and RestRecCnt descending goes
// to Status n+2 and is copied into the record (base 0: waiting to sending;
// base 10: cancelled to taken for completion). 1 taken, 0 none.
SMAREL_API int32_t ZepSendRecord(const char* folder, SendJobParamRecord* record, int32_t device_type);
SMAREL_API int32_t ZepTempSendRecord(const char* folder, QueuedJobParamRecord* record);

// Finishes a job with the record's ErrCode, EndTime and non-empty counters
// (CSPages, CSBps, CSRetry, CSDuration). ErrCode 128 to 140 puts it back to
// waiting with ErrCode 0 (ZepDoingNowDone then answers 3), any other ends it
// in Status 16 (answer 1). ZepDoingNowDone: *rec_id 0 searches the sending
// job by OFName and by the number (digits of the stored number outside its
// "P".."N" stretch) and writes the RecId found back (nothing found: 1, no
// change); an EndTime field that starts with a zero byte gets the local time
// "MM/dd/yy hh:mm:ss"; a job without a computer name becomes a cleared free
// row. ZepTempDoingNowDone always writes the local time into EndTime.
SMAREL_API int32_t ZepDoingNowDone(const char* folder, SendJobParamRecord* record, int32_t* rec_id);
SMAREL_API int32_t ZepTempDoingNowDone(const char* folder, QueuedJobParamRecord* record,
                                       const int32_t* rec_id);

// Frees one job (DelFlag 1) and, for a single job or a group's last live
// job, deletes its image file (JobFile, a bare file name) from the folder.
// 2 when a job of its group is being sent (nothing changes); -709 when the
// group of a member cannot be read or has no live row; -710 when the image
// cannot be deleted (the row stays live) or, deleted after the free row is
// committed, stayed after all. ZepDelSendRecord asks ConfirmDelete first
// (before it takes the lock) for a job that is not done; an answer of 2 keeps
// the job and gives 1. The question is asked without the lock; when the row
// no longer holds that job afterwards (same RecId, but another EntryTime,
// JobFile or ComName), nothing is freed and the answer is 0 (kJobNotFreed).
SMAREL_API int32_t ZepDelSendRecord(const char* folder, const DeleteRequest* request);
SMAREL_API int32_t ZepTempDelSendRecord(const char* folder, const int32_t* rec_id);

// Frees, as ZepTempDelSendRecord frees one, every queued job that the
// computer `com_name` entered and never made waiting (live rows of T_TmpLog
// in Status 3 with that ComName), with their images. The send program of
// that computer calls it at its start, when no send of it can still be
// entering: the rows are chosen and freed under one hold of the lock, so a
// row freed and taken over by another entry meanwhile is not touched. 1 when
// every such row was freed (also when there was none); otherwise the first
// failure of a free (-710 for an image that could not be deleted, the row
// then stays), or -708 when the rows cannot be read.
SMAREL_API int32_t ZepTempFreeEntered(const char* folder, const char* com_name);

// Makes the `count` entered queued jobs `rec_ids` waiting, each as
// ZepTempWaitReady does (a group's id makes the whole group waiting), in one
// transaction: all of them or, when one is not a live entered row any more
// (-708) or a statement fails (-704), none. A send that entered several jobs
// makes them waiting together, so that a send killed on the way has either
// queued all of them or none.
SMAREL_API int32_t ZepTempWaitReadyJobs(const char* folder, const int32_t* rec_ids, int32_t count);

// Sets one column of the rows that the condition selects, without the lock
// and without a log line. The texts are SQL as the journal writes them, and
// only these forms are accepted: `column` a column of the table; `value` one
// literal (-?digits, or '...' with inner quotes doubled); `condition` one or
// more "[table.]column = literal" or "<> literal" joined by AND. Anything
// else gives -105 and nothing runs. 1 (also when no row matched), -103 when
// the database does not open, -105 when the statement fails or is refused.
SMAREL_API int32_t UpdateFieldsValue(const char* folder, const char* column, const char* value,
                                     const char* condition);
SMAREL_API int32_t ZepTempUpdateFieldsValue(const char* folder, const char* column, const char* value,
                                            const char* condition);

// 1 when the device has no live send job that is not done, else 0.
SMAREL_API int32_t ZepEndCheck(const char* folder, const char* device_id);
