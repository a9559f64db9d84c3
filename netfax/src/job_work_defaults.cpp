// The job work of a port (job_work.h): the connection, reception, routing
// table and trap listener of reception.h and trap_listener.h, and until the
// sending and end-of-job modules put theirs in:
//   send: nothing can be sent, so the job ends at once as failed (123, -1)
//     and gives its slot back;
//   cancel: the job ends as cancelled (124, or 224 for a receive) and gives
//     its slot back;
//   end-of-job wait, confirmations: nothing to do.
#include <cstring>

#include "library_bindings.h"
#include "port_threads.h"
#include "reception.h"
#include "trap_listener.h"
#include "job_work.h"
#include "wyvel_log.h"

namespace zep::wyvel {
namespace {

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


}  // namespace

JobWork default_job_work() {
  JobWork work{};
  work.connection_start = ExecuteConnectStart;
  work.connection_end = ExecuteConnectEnd;
  work.discard_confirmations = nothing;
  work.send = fail_send;
  work.end_wait = no_wait;
  work.cancel = end_cancelled;
  work.receive = ExecuteRecvData;
  work.get_routing = ExecuteGetRouting;
  work.set_routing = ExecuteSetRouting;
  work.trap_service_start = FaxCtrlTrapServiceStart;
  work.trap_service_stop = FaxCtrlTrapServiceStop;
  return work;
}

JobWork& job_work() {
  static JobWork work = default_job_work();
  return work;
}

}  // namespace zep::wyvel
