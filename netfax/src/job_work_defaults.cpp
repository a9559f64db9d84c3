// The job work a port does until the sending, end-of-job, reception and trap
// modules put theirs in (job_work.h). What is here is complete on its own:
//   connection start: a device that must be reached to send (send protocol
//     "SMTP" or "LPR") has to answer the ping, else the port does not start;
//   send, end-of-job wait, cancel and the discard of old confirmations: the
//     mail and LPR work of job_send.h and end_wait.h;
//   receive: nothing to do;
//   routing table: -1 (not available); trap listener: started trivially.
#include <cstring>

#include "library_bindings.h"
#include "port_threads.h"
#include "end_wait.h"
#include "job_send.h"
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

int32_t no_routing(FaxNetJmng&, FaxNetInfo&, FaxCtrl_RoutingTable*) { return kFaxCtrlFailed; }
int32_t trap_nothing() { return 0; }

}  // namespace

JobWork default_job_work() {
  return {.connection_start = reach_device,
          .connection_end = nothing,
          .discard_confirmations = ExecuteDelConfirm,
          .send = ExecuteSendData,
          .end_wait = ExecuteEndWait,
          .cancel = ExecuteJobCancel,
          .receive = nothing,
          .get_routing = no_routing,
          .set_routing = no_routing,
          .trap_service_start = trap_nothing,
          .trap_service_stop = trap_nothing};
}

JobWork& job_work() {
  static JobWork work = default_job_work();
  return work;
}

}  // namespace zep::wyvel
