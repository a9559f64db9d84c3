// The job work of a port (job_work.h), each entry from the module that owns
// it: the connection, reception, routing table and trap listener of
// reception.h and trap_listener.h; the send, end-of-job wait, cancel and the
// discard of old confirmations of job_send.h and end_wait.h.
#include "end_wait.h"
#include "job_send.h"
#include "job_work.h"
#include "reception.h"
#include "trap_listener.h"

namespace zep::wyvel {

JobWork default_job_work() {
  JobWork work{};
  work.connection_start = ExecuteConnectStart;
  work.connection_end = ExecuteConnectEnd;
  work.discard_confirmations = ExecuteDelConfirm;
  work.send = ExecuteSendData;
  work.end_wait = ExecuteEndWait;
  work.cancel = ExecuteJobCancel;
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
