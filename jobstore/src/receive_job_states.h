// The moves of a received job after its entry: the finish with the
// reception's result, and freeing the row together with its image. Each works
// on the open RcvRavelle.mdb inside the access frame, reads and writes under
// one hold of the lock, and logs every statement as "[SQL]=..." just before it
// runs.
//
//   enter (receive_entry.cpp) --> 2 receiving --finish_received_job--> 16 done
//   any state --free_received_job--> DelFlag 1, image deleted
//   (a job that is not done is freed only when the person confirms it; the
//   question is asked before the lock is taken, see ZepDelRecvRecord)
//
// Callers: the exports of exports_receive.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "job_database.h"
#include "zep/db.h"
#include "zep/receive_job_records.h"

namespace zep::smarel {

// Finishes the row `rec_id` if it is in state 2: Status 16, the record's
// ErrCode, and each of ScanPages, CSPages, CSBps and CSDuration whose text is
// not empty. EndTime keeps what the entry stored. 1, also when no row was in
// state 2; -704 when a counter is no decimal integer (nothing runs) or the
// statement fails.
int32_t finish_received_job(db::Database& database, const RecvJobEntryRecord& record, int32_t rec_id);

// Frees the row `rec_id` (DelFlag 1, whatever its state) and deletes its image
// (JobFile, a bare file name) from `folder`. `kept`: the person chose to keep
// the job; nothing changes, "CANCEL COMMAND" is logged and the answer is 1.
// 1 (also for a RecId without a row or an image already gone); -708 when the
// row is not read; -711 when the image cannot be deleted (a folder under its
// name) or its JobFile is no bare file name (the row then stays live); -704
// when the statement fails. The image is deleted only after the free row is
// committed; should that delete still fail, the row stays free and the
// answer is -711 too.
int32_t free_received_job(db::Database& database, std::string_view folder, int32_t rec_id,
                          const FreeDecision& decision);

}  // namespace zep::smarel
