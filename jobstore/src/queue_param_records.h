// Filling the queue interface's parameter records from a journal row: a
// T_OutLog row into SendJobParamRecord, a T_InLog row into
// RecvJobParamRecord.
//
// The filling rule: only the record's listed fields are written; numbers in
// full, each text field with the first bytes of the column's text (at most
// the field's width, cut at a character boundary, a numeric column as its
// decimal digits, Null as the empty text) and nothing behind them. Reserved
// bytes, and the bytes of a field behind a shorter text, keep what the caller
// put there; callers zero-fill the record first, so short texts end in zeros
// and a text as long as its field has no terminator.
//
// Callers: the taking and reading operations of queue_jobs.cpp and the
// take-the-next of send_job_states.cpp, on a recordset that stands on the row
// and selects every column of its table.
#pragma once

#include <span>

#include "zep/db.h"
#include "zep/job_param_records.h"
#include "zep/job_queue.h"

namespace zep::smarel {

// The text columns of a send row that fill_send_param copies, in the order of
// the record's fields (take-the-next logs their lengths in this order).
inline constexpr const char* kSendTextColumns[] = {
    "JobId",    "DRVName",  "DRVType",  "PortId",   "JobFile", "Pages",     "EntryTime", "EndTime",
    "APName",   "OFName",   "ComName",  "CSName",   "CSNumber", "CSSubAdr", "CSPass",    "CSRemote",
    "CSPages",  "CSBps",    "CSRetry",  "CSDuration", "DelFlag", "DeviceId"};

void fill_send_param(const db::Recordset& row, SendJobParamRecord& record);
void fill_receive_param(const db::Recordset& row, RecvJobParamRecord& record);

}  // namespace zep::smarel
