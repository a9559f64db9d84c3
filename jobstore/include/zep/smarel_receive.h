// The receive-job exports of Smarel.so: the entry, the finish and the freeing
// of a received fax's row in T_InLog of <folder>RcvRavelle.mdb. The sharing
// library reaches them through the queue interface (FaxReception_Entry,
// FaxReception_ToDoneStatus), the journal program through ReceiveLog_Delete.
//
// Each runs in the store's access frame (lock, database, log lines) and
// answers 1 on success or one of the store's negative codes (zep/smarel.h).
// A null argument gives -100 and touches nothing.
#pragma once

#include <cstdint>

#include "zep/receive_job_records.h"
#include "zep/smarel.h"

// Enters a received job: the first free row is taken over, else the row gets
// the greatest RecId plus one (1 in an empty table). Writes Status 2 and
// ErrCode 0 into the record, then the RecId into the record and *rec_id and
// the image name ("RCV" + RecId in five digits + "." + the extension the
// record's JobFile named, "tif" when none) into the record's JobFile. Makes
// RcvRavelle.mdb when missing. 1, or -700, -701, -702, -703, -704, -705.
SMAREL_API int32_t ZepCreateRecvRecord(const char* folder, RecvJobEntryRecord* record, int32_t* rec_id);

// Finishes the received job *rec_id when it is being received (Status 2):
// Status 16 with the record's ErrCode and its non-empty ScanPages, CSPages,
// CSBps and CSDuration. 1 (also when no row was in state 2), or -700, -701,
// -703, -704, -705.
SMAREL_API int32_t ZepWaitRecvReady(const char* folder, const RecvJobEntryRecord* record,
                                    const int32_t* rec_id);

// Frees the received job and deletes its image. For a job that is not done,
// ConfirmDelete (when not null) is asked first, before the lock is taken; an
// answer of 2 keeps the job and gives 1. 1, or -700, -701, -703, -704, -705,
// -708, -711 (the image not deleted; the row stays live); 0 (kJobNotFreed)
// when the row held another job (EntryTime or JobFile changed) once the
// question was answered, and nothing was freed.
SMAREL_API int32_t ZepDelRecvRecord(const char* folder, const DeleteRequest* request);
