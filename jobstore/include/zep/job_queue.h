// The job queue interface of Smarel.so: the exports through which the
// scheduler, the sharing library, the send program and the journal program
// enter jobs, hand waiting jobs to devices, report results and work on
// journal rows, and the receive-job parameter record they pass.
//
// Over the record operations (ZepCreateRecord, ZepWaitReady, ...) the
// interface adds request files ("%03d.req" of a send job's RecId, empty, in
// the data folder: "this job has something to be done"), the binary parameter
// records of one send row (SendJobParamRecord, zep/job_param_records.h) and
// one receive row (RecvJobParamRecord, below), and the live-row counts that
// the taking, reading and finishing calls return.
//
// Results: 0 success unless an export says otherwise; a forwarded record
// operation's 1 becomes 0 and its 0 becomes kQueueNotDone (-1); every other
// failure is a code of zep/smarel.h. No exception leaves an export.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zep/job_entry_records.h"
#include "zep/job_param_records.h"
#include "zep/receive_job_records.h"
#include "zep/smarel.h"

#pragma pack(push, 1)

// One row of T_InLog as the queue interface hands it out (274 bytes). Numbers
// are binary, little-endian; a text field holds the column's text (a numeric
// column as its digits) left-aligned, at most the field's width, with no
// terminator: callers zero-fill the record first. Reserved bytes are never
// written. Bytes 0 to 271 have the layout of RecvJobEntryRecord.
struct RecvJobParamRecord {
  int32_t RecId;
  char JobId[1];
  int16_t Status;
  int16_t ErrCode;
  char Reserved0[16];
  char DRVType[1];
  char PortId[1];
  char JobFile[24];
  char ScanPages[3];
  char EntryTime[20];
  char EndTime[20];
  char Reserved1[58];
  char CSRemote[20];
  char CSSubAdr[20];
  char CSPass[20];
  char CSPages[3];
  char CSBps[10];
  char CSDuration[3];
  char Reserved2[27];
  char DelFlag[1];
  char DeviceId[16];
  int16_t DeviceType;
};

#pragma pack(pop)

static_assert(sizeof(RecvJobParamRecord) == 274);
static_assert(offsetof(RecvJobParamRecord, Status) == 5);
static_assert(offsetof(RecvJobParamRecord, DRVType) == 25);
static_assert(offsetof(RecvJobParamRecord, JobFile) == 27);
static_assert(offsetof(RecvJobParamRecord, ScanPages) == 51);
static_assert(offsetof(RecvJobParamRecord, EndTime) == 74);
static_assert(offsetof(RecvJobParamRecord, CSRemote) == 152);
static_assert(offsetof(RecvJobParamRecord, CSPages) == 212);
static_assert(offsetof(RecvJobParamRecord, CSDuration) == 225);
static_assert(offsetof(RecvJobParamRecord, DelFlag) == 255);
static_assert(offsetof(RecvJobParamRecord, DeviceId) == 256);
static_assert(offsetof(RecvJobParamRecord, DeviceType) == 272);
static_assert(offsetof(RecvJobParamRecord, CSRemote) == offsetof(RecvJobEntryRecord, CSRemote));
static_assert(offsetof(RecvJobParamRecord, DeviceId) == offsetof(RecvJobEntryRecord, DeviceId));

namespace zep::smarel {

// Modes of FaxTransmission_Clear.
inline constexpr int32_t kClearCheck = 0;        // only look: 1 when rows exist
inline constexpr int32_t kClearFree = 1;         // free every row of the computer
inline constexpr int32_t kClearKeepSending = 2;  // free, but rows being sent keep Status 2

}  // namespace zep::smarel

// Every export takes the data folder first (ending in "/"); a null folder or
// record, a RecId or BcId of 0 where a job must be named, or a null out
// pointer gives kArgumentMissing (-100) and touches nothing.

// Enters a queued job (ZepTempCreateRecord), then counts the live rows of
// T_TmpLog. 0; the entry's failure (both outs 0); -700, -701, -703, -705,
// -708 from the count (the job stays entered, *rec_id written).
SMAREL_API int32_t FaxTransmission_Entry_T(const char* folder, const TempSendJobEntryRecord* record,
                                           int32_t bc_id, int32_t* rec_id, int32_t* queued_count);

// Enters a send job (ZepCreateRecord) and creates its request file. 0; the
// entry's failure (*rec_id 0); -101 when the request file was not created
// (the job stays entered, *rec_id not written).
SMAREL_API int32_t FaxTransmission_Entry(const char* folder, const SendJobEntryRecord* record,
                                         int32_t bc_id, int32_t* rec_id);

// Reads one live send job (RecId 0: the oldest finished one) into `record`
// when it is not null, and the number of live T_OutLog rows into *count.
// 0; -102 no such job (*count untouched); -700, -703, -708.
SMAREL_API int32_t FaxTransmission_GetEntryParam(const char* folder, int32_t rec_id,
                                                 SendJobParamRecord* record, int32_t* count);

// Takes the next send job of a device type: the record's Status s (unsigned)
// picks the rows in Status s+1, the first in the senders' order goes to s+2
// (with s 0 also taking the caller's non-empty OFName) and is copied into
// the record; its request file is deleted. -104 when the folder holds no
// request file (the database is not opened); -102 none (*count 0); 0 with
// the number of live rows; -700, -703, -704, -708.
SMAREL_API int32_t FaxTransmission_GetFirstEntry(const char* folder, int32_t device_type,
                                                 SendJobParamRecord* record, int32_t* count);

// ZepWaitReady; then the request file of the RecId it leaves (none when the
// recovery form, RecId -1, put no job back). 0, -1, -101, or its failure.
SMAREL_API int32_t FaxTransmission_ToWaittingStatus(const char* folder, int32_t rec_id);

// ZepDoingNowDone (RecId 0: find the job by OFName and number); a job back to
// waiting gets its request file again, a done job loses it; then the live
// T_OutLog rows into *count (set to 0 first). 0, -1, or a failure.
SMAREL_API int32_t FaxTransmission_ToDoneStatus(const char* folder, SendJobParamRecord* record,
                                                int32_t rec_id, int32_t* count);

// ZepTiffFileRename and ZepRemakeRecord. 0, -1, or the operation's failure.
SMAREL_API int32_t FaxTransmission_FileRename(const char* folder, int32_t rec_id);
SMAREL_API int32_t FaxTransmission_DeleteFailRecord(const char* folder, int32_t bc_id);

// ZepEndCheck: 0 when the device has no open send job, -1 when it has.
SMAREL_API int32_t FaxTransmission_NotBeenComoleted(const char* folder, const char* device_id);

// Frees a send job (only a done one unless `any_status` is not 0) and, when
// no live row of its group is left, its image. 0; -102 (nothing freed);
// -704, -708, -710 (the row stays freed), -700, -701, -703, -705.
SMAREL_API int32_t FaxTransmission_Delete(const char* folder, int32_t rec_id, int32_t any_status);

// Checks (kClearCheck: 1 when the computer has a live row in T_OutLog or
// T_TmpLog, else 0) or frees every row of one computer in both send tables,
// deleting the live rows' images and request files once the rows are freed.
// 0; -704 (nothing freed), -708, -700, -703.
SMAREL_API int32_t FaxTransmission_Clear(const char* folder, const char* computer_name, int32_t mode);

// Enters a received job unless the live rows of T_InLog already reach
// `row_limit` (-103, *rec_id 0); the check and the entry run under one hold
// of the lock. 0; the entry's failure (*rec_id 0); -700, -701, -705, -708.
SMAREL_API int32_t FaxReception_Entry(const char* folder, RecvJobEntryRecord* record,
                                      uint32_t row_limit, int32_t* rec_id);

// FaxTransmission_GetEntryParam on T_InLog (RecId 0: the oldest finished job
// by EntryTime).
SMAREL_API int32_t FaxReception_GetEntryParam(const char* folder, int32_t rec_id,
                                              RecvJobParamRecord* record, int32_t* count);

// ZepWaitRecvReady; then the live T_InLog rows into *count (set to 0 first).
// 0, -1, the operation's failure, or -700, -703, -708 from the count.
SMAREL_API int32_t FaxReception_ToDoneStatus(const char* folder, const RecvJobEntryRecord* record,
                                             int32_t rec_id, int32_t* count);

// FaxTransmission_Delete on T_InLog (no groups).
SMAREL_API int32_t FaxReception_Delete(const char* folder, int32_t rec_id, int32_t any_status);

// The journal program's row work: ZepDelSendRecord (2 passed on: a job of
// the group is being sent), ZepRetryRecord and ZepCancelRecord followed by
// the request file, UpdateFieldsValue, ZepDelRecvRecord. 0, -1, -101, or
// the operation's failure.
SMAREL_API int32_t SendLog_Delete(const char* folder, const DeleteRequest* request);
SMAREL_API int32_t SendLog_Retry(const char* folder, int32_t rec_id, int32_t start_page);
SMAREL_API int32_t SendLog_Cancel(const char* folder, int32_t rec_id);
SMAREL_API int32_t SendLog_UpdateFieldsValue(const char* folder, const char* column, const char* value,
                                             const char* condition);
SMAREL_API int32_t ReceiveLog_Delete(const char* folder, const DeleteRequest* request);

// The T_InLog twin of UpdateFieldsValue (same accepted forms, no lock, no log
// line): 1 (success), -103 not opened, -105 refused or failed.
SMAREL_API int32_t ReceiveLog_UpdateFieldsValue(const char* folder, const char* column,
                                                const char* value, const char* condition);
