// The end-of-job wait, the discard of old confirmations and the cancel.
#include "end_wait.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "snmp_access.h"
#include "job_destinations.h"
#include "job_send.h"
#include "library_bindings.h"
#include "mail_analysis.h"
#include "mail_callbacks.h"
#include "port_threads.h"
#include "wyvel_log.h"
#include "zep/system.h"
#include "zep/text.h"

namespace zep::wyvel {
namespace {

// Brings a channel's job to its end and tells the client how it ended. ExecuteEndWait reads the
// mode and the deadline on each call and hands over to the mailbox poll, the fax-log check, the
// timeout or the immediate end. The routes that end a job here keep one order: settle the job
// status, release the slot, refresh the device state if the port has no jobs left, then notify, so
// the client receives the finished record. The job counts are read under post_lock;
// ExecuteDelConfirm and ExecuteJobCancel take data_lock themselves, while ExecuteEndWait relies on
// its caller for it.
constexpr int32_t kPingTimeoutMs = 1000;
constexpr int32_t kPingTries = 2;
constexpr int32_t kResultSettled = 0;
constexpr int32_t kResultWaiting = -1;

// The deadline tick itself counts as expired: with a deadline of 5000, tick 4999 still waits and
// 5000 does not.
bool timed_out(const FaxNetInfo& channel) { return zep::system::tick_count64() >= channel.confirmation_deadline; }

// The device test after the port's last job: true when it answered.
bool device_answers(FaxNetJmng& port) { return CallZepPingSender(port.port, kPingTimeoutMs, kPingTries) == 0; }

// One mailbox poll with the port's account, repeated while the mailbox is
// locked.
int32_t poll_mailbox(FaxNetJmng& port, FaxNetInfo& channel, OsprelCallback callback, intptr_t context) {
  const FaxCtrl_DevParam* param = port.param();
  const std::string server = param_text(param, kParamPopServer);
  const std::string user = param_text(param, kParamPopUser);
  const std::string password = param_text(param, kParamPassword);
  // The account only borrows pointers into the three strings above, so they must live until the
  // last poll below. An empty setting is passed as null.
  const OsprelParam account{server.empty() ? nullptr : server.c_str(), param_number(param, kParamPopPort, 0),
                            user.empty() ? nullptr : user.c_str(), password.empty() ? nullptr : password.c_str()};
  const std::string folder(zep::text::read_field(param->rcv_path));
  const int32_t retries = param_number(param, kParamPopRetries, kDefaultPopRetries);
  const int32_t wait_ms = param_number(param, kParamPopRetryWait, kDefaultPopRetryWait);
  int32_t result = CallOsprelPolling(&account, folder.c_str(), callback, context);
  // Only the mailbox-busy code is retried; other results return at once. With the defaults of 3
  // retries and 500 ms there are at most four polls and 1.5 seconds of pauses. A channel that
  // starts closing gets no further retry after the current one, and a negative pause counts as 0.
  for (int32_t retry = 0; result == zep::osprel::kOsprelMailboxBusy && retry < retries && channel.closing == 0;
       ++retry) {
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms < 0 ? 0 : wait_ms));
    result = CallOsprelPolling(&account, folder.c_str(), callback, context);
  }
  return result;
}

void log_release(const FaxNetJmng& port) {
  std::lock_guard<std::recursive_mutex> hold(post_lock());
  log_line(0, "◇JOB完了 job_count(%d) dst_count(%d)", port.jobs_in_use, port.destinations_in_use);
}

// The answer holds only for the moment of the check, as the lock is dropped on return.
bool port_idle(const FaxNetJmng& port) {
  std::lock_guard<std::recursive_mutex> hold(post_lock());
  return port.jobs_in_use == 0;
}

// The deadline in the mail modes.
void mail_time_out(FaxNetJmng& port, FaxNetInfo& channel, const std::string& mode) {
  FaxCtrl_Status& status = channel.status;
  log_line(0, "☆送達確認ﾀｲﾑｱｳﾄ発生(%s)", mode.c_str());
  // Only a job still marked as sent becomes "no result"; one whose status has already moved on
  // keeps its status and error code.
  if (status.job_status == kFaxCtrlJobSent) {
    status.job_status = kFaxCtrlJobNoResult;
    status.err_code = kErrNoConfirmation;
  }
  // A job none of whose destinations got its word: its confirmation may still
  // come, and is then thrown away. With "POP-E" each confirmation names its
  // job, so nothing needs counting.
  if (mode != "POP-E" && pending_destinations(channel) == job_destination_count(channel))
    port.dwSendTimeOutCounter += 1;
  // Outside "POP+Trap" the client gets a single report for the whole job.
  if (mode != "POP+Trap") {
    end_job_slot(port, channel);
    log_line(0, "$$TimeOutCounter(%d)", port.dwSendTimeOutCounter);
    notify_client(channel.callback, status);
    return;
  }
  // Each destination reported with what the traps brought for it.
  release_job_slot(port, channel);
  log_release(port);
  // The device is pinged only when no job remains on the port. A missing answer is written to the
  // status before the loop, so the reports below all carry it.
  const bool idle = port_idle(port);
  const bool answers = idle && device_answers(port);
  if (idle && !answers) status.status = kFaxCtrlStatusNoAnswer;
  // The destinations in use are those before the first empty fax number.
  std::size_t last = 0;
  while (last < channel.szOpposite_addr.size() && channel.szOpposite_addr[last].fax_number[0] != 0) ++last;
  for (std::size_t i = 0; i < last; ++i) {
    const Destination& destination = channel.szOpposite_addr[i];
    zep::text::copy_to_field(status.opposite_addr, zep::text::read_field(destination.fax_number));
    // With three destinations of which only the second is pending, the second is reported as
    // unconfirmed and the other two with their own results.
    status.err_code = destination_pending(destination) ? kErrNoConfirmation : destination.result;
    status.pages = destination.pages;
    log_line(0, "$$TimeOutCounter(%d) FaxNo(%s) Result(%d) Pages(%d)", port.dwSendTimeOutCounter,
             destination.fax_number, status.err_code, status.pages);
    // The busy flag goes only with the last report: of three, the first two still show the state
    // from before.
    if (answers && i + 1 == last) status.status = without_busy(status.status);
    notify_client(channel.callback, status);
  }
}

int32_t mail_poll(FaxNetJmng& port, FaxNetInfo& channel, const std::string& mode) {
  FaxCtrl_Status& status = channel.status;
  int mark = 0;
  // The callback receives the address of `mark` as an integer. It is a local variable, so it may
  // be written only while the poll runs.
  const int32_t polled = poll_mailbox(port, channel, Pop3CallBack_EndWait, reinterpret_cast<intptr_t>(&mark));
  if (polled < 0) {
    if (status.job_status == kFaxCtrlJobSent) {
      status.job_status = kFaxCtrlJobNoResult;
      status.err_code = kErrNoConfirmation;
      if (mode != "POP-E") port.dwSendTimeOutCounter += 1;
    } else {
      status.job_status = kFaxCtrlJobNone;
    }
    release_job_slot(port, channel);
    log_release(port);
    // The device state is judged only once the port is idle. If the device answers although its
    // mailbox could not be read, the state becomes a mailbox failure where receiving is enabled,
    // and ready otherwise.
    if (port_idle(port)) {
      if (!device_answers(port)) status.status = kFaxCtrlStatusNoAnswer;
      else status.status = channel.param->recv_enable == 1 ? kFaxCtrlStatusMailboxFails : kFaxCtrlStatusReady;
    }
    log_line(polled, "$$POP Result Receive Error!");
    notify_client(channel.callback, status);
    return kResultWaiting;
  }
  // A positive poll result or a set mark keeps the port busy and asks for another check; with both
  // zero there is nothing further to check now.
  if (polled > 0 || mark != 0) {
    status.status = with_busy(status.status);
    return kResultWaiting;
  }
  return kResultSettled;
}

// No wait for the device's word: the job ends as handed over.
int32_t end_without_wait(FaxNetJmng& port, FaxNetInfo& channel) {
  FaxCtrl_Status& status = channel.status;
  GetLocalSystemTime(status.time_end);
  // A sent job finishes with -12 to show that nobody confirmed it; a receive simply becomes
  // received and keeps its error code. Other states pass through unchanged.
  if (status.job_status == kFaxCtrlJobSent) {
    status.job_status = kFaxCtrlJobFinished;
    status.err_code = kErrNoWait;
  } else if (status.job_status == kFaxCtrlJobReceiving) {
    status.job_status = kFaxCtrlJobReceived;
  }
  end_job_slot(port, channel);
  log_line(0, "$$送達確認なし");
  notify_client(channel.callback, status);
  return kResultSettled;
}

}  // namespace

// The idle test must follow the release, or this job would still be counted. While other jobs
// remain, the device is not pinged and its state stays as it was.
void end_job_slot(FaxNetJmng& port, FaxNetInfo& channel, bool keep_busy) {
  release_job_slot(port, channel);
  log_release(port);
  if (!port_idle(port)) return;
  if (!device_answers(port))
    channel.status.status = kFaxCtrlStatusNoAnswer;
  else if (!keep_busy)
    channel.status.status = without_busy(channel.status.status);
}

int32_t ExecuteEndWait(FaxNetJmng& port, FaxNetInfo& channel) {
  FaxCtrl_Status& status = channel.status;
  log_line(0, ">>> ExecuteEndWait Start(Port=%s JobID=%d Status=%d)", channel.port, status.job_id, status.status);
  const std::string mode = param_text(port.param(), kParamEndWaitMode);
  // Channels other than the polling one only watch their deadline and return -1 until then.
  const bool polls = port.polling_channel == channel.CTNo;
  int32_t result = kResultWaiting;
  // While the status says that the mailbox fails, a POP mode falls through to the next branch,
  // where the job ends without a wait. The deadline is tested before the poll, so an expired job
  // is not polled again.
  if (mode.starts_with("POP") && status.status != kFaxCtrlStatusBusyMailboxFails) {
    if (timed_out(channel)) {
      mail_time_out(port, channel, mode);
      result = kResultSettled;
    } else if (polls) {
      result = mail_poll(port, channel, mode);
    }
  } else if (mode != "Trap") {
    result = end_without_wait(port, channel);
  } else if (timed_out(channel)) {
    if (status.job_status == kFaxCtrlJobSent) {
      status.job_status = kFaxCtrlJobNoResult;
      status.err_code = kErrNoConfirmation;
    }
    end_job_slot(port, channel);
    // This route leaves the counter alone and only logs it; it counts late mails, which "Trap"
    // mode does not wait for.
    log_line(0, "$$TimeOutCounter(%d)", port.dwSendTimeOutCounter);
    notify_client(channel.callback, status);
    result = kResultSettled;
  } else if (polls) {
    result = snmp_fax_log_check(port, channel);
    // With no destination left pending the job is settled, whatever code the fax-log check
    // returned.
    if (pending_destinations(channel) == 0) result = kResultSettled;
  }
  log_line(result, "<<< ExecuteEndWait End  (Port=%s JobID=%d Status=%d)", channel.port, status.job_id,
           status.status);
  return result;
}

void ExecuteDelConfirm(FaxNetJmng& port, FaxNetInfo& channel) {
  log_line(0, ">>> ExecuteDelConfirm Start(Port=%s)", channel.port);
  int32_t result = kResultSettled;
  if (param_text(port.param(), kParamEndWaitMode).starts_with("POP")) {
    // The lock is held for the whole poll, retry pauses included, so other users of data_lock wait
    // that long.
    std::lock_guard<std::recursive_mutex> hold(data_lock());
    if (poll_mailbox(port, channel, Pop3CallBack_DelConfirm, 0) < 0) {
      channel.status.status = channel.param->recv_enable == 1 ? kFaxCtrlStatusMailboxFails : kFaxCtrlStatusReady;
      result = kResultWaiting;
    } else {
      channel.status.status = without_busy(channel.status.status);
    }
  } else {
    log_line(kResultWaiting, "$$$ POPによる送達確認機能なし");
  }
  log_line(result, "<<< ExecuteDelConfirm End  (Port=%s)", channel.port);
}

void ExecuteJobCancel(FaxNetJmng& port, FaxNetInfo& channel, int32_t job_id) {
  std::lock_guard<std::recursive_mutex> hold(data_lock());
  FaxCtrl_Status& status = channel.status;
  log_line(0, ">>> ExecuteJobCancel Start(Port=%s JobID=%d)", channel.port, job_id);
  const int32_t js = status.job_status;
  const bool send = js == kFaxCtrlJobSent || js == kFaxCtrlJobCancelRequested;
  const bool receive = js == kFaxCtrlJobReceiving || js == kFaxCtrlJobReceiveCancelRequested;
  // The id and state are compared under the lock, so a job that ended just before the cancel, or a
  // newer job on the channel, is not touched.
  if (status.job_id == job_id && (send || receive)) {
    status.job_status = send ? kFaxCtrlJobCancelled : kFaxCtrlJobReceiveCancelled;
    // A late mail, trap or fax-log entry finds nothing pending, and the slot
    // is not freed a second time.
    for (Destination& destination : channel.szOpposite_addr)
      std::memset(destination.pending, 0, sizeof destination.pending);
    // The busy flag is cleared here even if the port has other jobs; end_job_slot would do so only
    // for an idle port. It is therefore called with keep_busy, and can then only change the state
    // to "no answer".
    status.status = without_busy(status.status);
    end_job_slot(port, channel, true);
    notify_client(channel.callback, status);
    // Reported here: the status thread must not report the change again.
    channel.last_reported = status;
  }
  log_line(0, "<<< ExecuteJobCancel End  (Port=%s JobID=%d)", channel.port, job_id);
}

}  // namespace zep::wyvel
