// The send step of passes in modes 1, 2 and 4: waiting send jobs of
// network-direct devices (device type 1) become entries of the shared
// account's send fax log, cancel requests reach the core's entries, finished
// entries complete their job rows (the send journal kept within
// "SendLogValue"), are deleted from the core and raise send-result notices.
//
// A job row and its core entry:
//
//   row 1 waiting --(request phase: FaxTransmission_GetFirstEntry)--> row 2
//       --(QuorrelLogAddEntry)--> core entry, linked by cover_title (send_link.h)
//   row 11 cancel requested --(request phase)--> row 12
//       --(QuorrelLogSetEntry, attribute 8)--> the core cancels the entry
//   core entry finished (121..125) --(result phase: FaxTransmission_ToDoneStatus)
//       --> row 16 --(QuorrelLogDeleteEntry)--> entry gone, notice raised
//   a refused entry (device state or core failure) --> row 16 at once, ErrCode -1
//
// Owns, while loaded, what was done for each finished core entry not yet
// deleted (its completion and the notice it is owed): a pass that ended at a
// failed delete is gone on from, never redone, so a result is completed and
// noticed once. Cancel requests are taken only after the entry list was read,
// so a request is never taken without the entries it must reach.
// Caller: the pass dispatcher, one pass at a time.
#pragma once

#include <cstdint>
#include <string>

#include "core_lists.h"
#include "zep/corrin.h"
#include "zep/job_param_records.h"
#include "zep/quorrel.h"

namespace zep::corrin {

// The fax-core entry states that mean the job is finished.
inline constexpr int32_t kEntryFinishedFirst = zep::quorrel::kEntrySent;  // 121
inline constexpr int32_t kEntryFinishedLast = 125;
inline constexpr int32_t kEntryCancelled = zep::quorrel::kEntryStopped;   // 124
// ErrCode of a job the core cancelled without an error of its own; it raises
// no send-result notice.
inline constexpr int16_t kErrorCancelledQuietly = -13;
// ErrCode reported as Status 0 in a send-result notice.
inline constexpr int16_t kErrorReportedAsSuccess = -12;
// ErrCode of a job that was not handed to the core.
inline constexpr int16_t kErrorNotHandedOver = -1;

// Entry attributes of a send job: alone, followed by more of its group, the
// last of a group; and the cancel request.
inline constexpr int32_t kAttributeSend = zep::quorrel::kAttrSendRequest;
inline constexpr int32_t kAttributeGroupFollows = zep::quorrel::kAttrSendRequest | zep::quorrel::kAttrBroadcastMore;
inline constexpr int32_t kAttributeGroupLast = zep::quorrel::kAttrSendRequest | zep::quorrel::kAttrBroadcastLast;
inline constexpr int32_t kAttributeCancel = zep::quorrel::kAttrCancelRequest;

// The store's request kinds (the Status given to FaxTransmission_GetFirstEntry).
inline constexpr int16_t kRequestSend = 0;
inline constexpr int16_t kRequestCancel = 10;
inline constexpr int32_t kNetworkDirectDevice = 1;

// Journal saves of FaxLog_Save for one finished send job (freed), and the
// closing call that only makes the save folder's page.
inline constexpr uint32_t kSaveSentWithoutPage = 12;
inline constexpr uint32_t kSaveSentPageOnly = 22;

// A request that was not handed over is completed up to this many times,
// this far apart, while the store answers "not now".
inline constexpr int kRefusedCompletionTries = 20;
inline constexpr int kRefusedCompletionDelayMs = 500;

// GetSendLogInfo. 0; -1 (no shared account or no fax-data folder, memory);
// a negative core or store code; or the entry count when the entry list
// cannot be made.
int32_t get_send_log_info(const AccountList& accounts, const FolderList& folders, const DeviceList& devices,
                          CorrinNotifyCallback notify, DocumentRegisterCallback docreg);

// CompleteSendJob: the row finished, then the oldest finished rows saved and
// freed while more than "SendLogValue" are left. The store's answer, its lock
// and busy failures as kStoreNotNow (job_completion.h).
int32_t complete_send_job(const std::string& folder, SendJobParamRecord& record, DocumentRegisterCallback docreg);

// The job row's record for a finished entry: RecId and ComName from the link,
// ErrCode (status 124 with err_code 0 gives -13), CSPages; for a link without
// a RecId, OFName (the trap job id), CSNumber and EndTime to find the row by.
SendJobParamRecord finished_job_record(const QUORREL_LOGENTRY& entry);

// The entry parameter of a send job, but for the device-dependent fields
// (trap_addr, dpt_id, user_id, group_id) and the parent.
void fill_send_entry(QUORREL_LOGENTRYPARAM& param, const SendJobParamRecord& job, const std::string& folder,
                     bool in_group, int32_t trap_job_id);

}  // namespace zep::corrin
