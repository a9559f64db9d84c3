// The end-of-job wait: after a job was handed to its device (110), each timer
// tick of its channel checks whether the device's word has come, by the mode
// in parameter 16:
//   "POP", "POP-E", "POP+Trap"  confirmation mails in the port's mailbox,
//                               polled by the port's polling channel only;
//   "Trap"                      the device's fax log over SNMP (and traps);
//   anything else               no wait: the job ends as sent (121, -12).
// The confirmation deadline ends whatever is still waiting (122, -13). Also
// the discard of old confirmations at port start, and the cancel.
//
// Everything runs on the channel's control thread under the data lock. A
// job's slot is freed once, whoever ends it (mail, trap, fax log, deadline or
// cancel); after each release that leaves the port without jobs, the device
// is pinged and its state set from the answer.
#pragma once

#include <cstdint>

#include "port_table.h"

namespace zep::wyvel {

// Device parameters of the mailbox poll.
inline constexpr int kParamPopServer = 1;
inline constexpr int kParamPopUser = 2;
inline constexpr int kParamPopPort = 23;
inline constexpr int kParamPopRetries = 28;
inline constexpr int kParamPopRetryWait = 29;
inline constexpr int32_t kDefaultPopRetries = 3;
inline constexpr int32_t kDefaultPopRetryWait = 500;

// err_code of a job that ended without waiting for the device's word.
inline constexpr int32_t kErrNoWait = -12;

// 0 when the job ended or needs no further check now, else -1.
int32_t ExecuteEndWait(FaxNetJmng& port, FaxNetInfo& channel);
// Channel 1 at port start: confirmations of earlier runs are thrown away
// (the outcome is logged).
void ExecuteDelConfirm(FaxNetJmng& port, FaxNetInfo& channel);
// A cancel of the channel's running job `job_id`: 124 (a send) or 224 (a
// receive), reported, its pending marks cleared and its slot freed. A job
// that ended meanwhile, or another job, is left alone.
void ExecuteJobCancel(FaxNetJmng& port, FaxNetInfo& channel, int32_t job_id);

// The release of a job's slot at its end with its log line; when no job
// remains, the device test: no answer sets status 2, an answer clears the
// busy flag unless `keep_busy`. Caller holds the data lock.
void end_job_slot(FaxNetJmng& port, FaxNetInfo& channel, bool keep_busy = false);

}  // namespace zep::wyvel
