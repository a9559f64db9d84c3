// The job work a port does until the sending, end-of-job, reception and trap
// modules put theirs in (job_work.h). What is here is complete on its own:
//   connection start: a device that must be reached to send (send protocol
//     "SMTP" or "LPR") has to answer the ping, else the port does not start;
//   send: nothing can be sent, so the job ends at once as failed (123, -1)
//     and gives its slot back;
//   cancel: the job ends as cancelled (124, or 224 for a receive) and gives
//     its slot back;
//   end-of-job wait, receive, confirmations: nothing to do;
//   routing table: -1 (not available); trap listener: started trivially.
#include <cstring>

#include "library_bindings.h"
#include "port_threads.h"
#include "job_work.h"
#include "wyvel_log.h"

namespace zep::wyvel {
namespace {

constexpr int32_t kPingTimeoutMs = 1000;
constexpr int32_t kPingTries = 2;
constexpr int kParamSendProtocol = 14;

int32_t reach_device(FaxNetJmng& port, FaxNetInfo&) {
  const std::string protocol = param_text(port.param(), kParamSendProtocol);
  if (protocol != "SMTP" && protocol != "LPR") return kConnectPolling;
  return CallZepPingSender(port.port, kPingTimeoutMs, kPingTries) == 0 ? kConnectPolling : kConnectFailed;
}

void nothing(FaxNetJmng&, FaxNetInfo&) {}

int32_t fail_send(FaxNetJmng& port, FaxNetInfo& channel) {
  channel.status.err_code = kFaxCtrlFailed;
  channel.status.job_status = kFaxCtrlJobFailed;
  channel.status.status = without_busy(channel.status.status);
  release_job_slot(port, channel);
  notify_client(channel.callback, channel.status);
  return kFaxCtrlFailed;
}

int32_t no_wait(FaxNetJmng&, FaxNetInfo&) { return 0; }

void end_cancelled(FaxNetJmng& port, FaxNetInfo& channel, int32_t) {
  std::lock_guard<std::recursive_mutex> hold(data_lock());
  const bool receive = channel.status.job_status == kFaxCtrlJobReceiving ||
                       channel.status.job_status == kFaxCtrlJobReceiveCancelRequested;
  channel.status.job_status = receive ? kFaxCtrlJobReceiveCancelled : kFaxCtrlJobCancelled;
  for (Destination& destination : channel.szOpposite_addr) std::memset(destination.pending, 0, sizeof destination.pending);
  channel.status.status = without_busy(channel.status.status);
  release_job_slot(port, channel);
  notify_client(channel.callback, channel.status);
}

int32_t no_routing(FaxNetJmng&, FaxNetInfo&, FaxCtrl_RoutingTable*) { return kFaxCtrlFailed; }
int32_t trap_nothing() { return 0; }

}  // namespace

JobWork default_job_work() {
  return {reach_device, nothing, nothing, fail_send, no_wait, end_cancelled, nothing, no_routing, no_routing,
          trap_nothing, trap_nothing};
}

JobWork& job_work() {
  static JobWork work = default_job_work();
  return work;
}

}  // namespace zep::wyvel
