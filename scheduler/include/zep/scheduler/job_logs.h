// The scheduler's side of the send jobs of the directly connected device
// (send-table rows of DeviceType 0) and of the journals' size: the next
// waiting (or cancel-requested) job read into the send work record, the
// interrupted jobs returned to waiting at the first send poll, and the
// journals trimmed to their configured number of rows (command 1344).
//
// Each operation binds the job record store (SMAREL.DLL in the Directory Path
// of fax_subkey) for its own run and frees it at its end, whatever happened.
// All run on the window thread.
//
// A job read without a fax number cannot be sent: it is finished at once
// with ErrCode -1 (it would otherwise stay taken for good). A job the device
// reports ended is finished by OutLogDone, called from the end-wait. The hex dump of
// a read job shows the bytes of CSPass and the PIN stretch of CSNumber as "*".
#pragma once

#include <cstdint>
#include <string>

#include "zep/scheduler/scheduler_host.h"

namespace zep::scheduler {

inline constexpr int32_t kJobLogOk = 0;
inline constexpr int32_t kJobStoreNotBound = -1;
inline constexpr int32_t kNoJob = -100;
inline constexpr int32_t kNoMemory = -200;
inline constexpr int32_t kStoreKeyUnreadable = -10;
// System error codes of a failed binding step.
inline constexpr int32_t kStoreFileMissing = 126;
inline constexpr int32_t kStoreExportMissing = 127;

// The journals TrimJobLogs trims.
inline constexpr int32_t kTrimSendJournal = 2;
inline constexpr int32_t kTrimReceiveJournal = 3;

// The ErrCode that finishes a job read without a fax number.
inline constexpr int16_t kErrCodeNoNumber = -1;

// OutLogRead: kJobLogOk with the job in the send work record, kJobStoreNotBound,
// kNoJob or kNoMemory. Sets the table's SendRecordCount.
int32_t OutLogRead(SchedulerHost& host);
// OutLogWrite: kJobLogOk, or kJobStoreNotBound (binding or recovery failed).
int32_t OutLogWrite(SchedulerHost& host);
// OutLogDone: finishes the job of the send work record (its RecId) with the
// result the device side left in the record's ErrCode, so that the next
// start's OutLogWrite does not make it waiting again. kJobLogOk, kNoJob (the
// record holds no job read from the store), or kJobStoreNotBound (the store
// cannot be bound or refused the change).
int32_t OutLogDone(SchedulerHost& host);
// TrimJobLogs: kJobLogOk after the trimming ran, kJobStoreNotBound.
int32_t TrimJobLogs(SchedulerHost& host, int32_t kind);

// The 436 bytes of a send-job parameter record as the log dumps them: CSPass
// and the PIN stretch of CSNumber starred.
std::string masked_dump_bytes(const void* record);

}  // namespace zep::scheduler
