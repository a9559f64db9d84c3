// The work a channel's control thread does for each message, beyond the frame
// of the port threads: the connection start and end, the send, the end-of-job
// wait, the cancel, the receive, the routing-table exchange and the shared
// trap listener. port_threads.cpp calls only these entries; each is a plain
// function pointer so that the sending, waiting and receiving modules can
// put their own in as they are built, and tests can put scripted ones in.
//
// Every entry runs on the channel's control thread; the send, the end-of-job
// wait and the receive run with the data lock held.
#pragma once

#include <cstdint>

#include "port_table.h"

namespace zep::wyvel {

inline constexpr int32_t kConnectPolling = 0;   // polling receive, or no receive
inline constexpr int32_t kConnectService = 1;   // LPD service receive
inline constexpr int32_t kConnectFailed = -1;

struct JobWork {
  int32_t (*connection_start)(FaxNetJmng& port, FaxNetInfo& channel);
  void (*connection_end)(FaxNetJmng& port, FaxNetInfo& channel);
  void (*discard_confirmations)(FaxNetJmng& port, FaxNetInfo& channel);
  int32_t (*send)(FaxNetJmng& port, FaxNetInfo& channel);      // 0: sent, waiting for the end
  int32_t (*end_wait)(FaxNetJmng& port, FaxNetInfo& channel);  // 0: the next tick may poll
  void (*cancel)(FaxNetJmng& port, FaxNetInfo& channel, int32_t job_id);
  void (*receive)(FaxNetJmng& port, FaxNetInfo& channel);
  int32_t (*get_routing)(FaxNetJmng& port, FaxNetInfo& channel, FaxCtrl_RoutingTable* table);
  int32_t (*set_routing)(FaxNetJmng& port, FaxNetInfo& channel, FaxCtrl_RoutingTable* table);
  int32_t (*trap_service_start)(FaxNetJmng& port);
  int32_t (*trap_service_stop)(FaxNetJmng& port);
};

// The entries in use (initially the ones of job_work_defaults.cpp).
JobWork& job_work();
JobWork default_job_work();

}  // namespace zep::wyvel
