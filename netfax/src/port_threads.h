// Starting and stopping a port, accepting and cancelling jobs, the routing
// request, and the two kinds of port thread with their message protocol.
//
// Port life:     (none) --FaxCtrlCommCreate--> started --FaxCtrlCommClose--> (none)
// Channel job:   free --accept (101, busy)--> UM_SENDDATA --send--> 110 --end-of-job--> 121..124 --> free
//                       a channel is free again once its job_status is none of
//                       101, 110, 119, 210, 219 and its slot was released.
//
// Every message a caller waits for is acknowledged by the thread setting the
// channel's manual-reset handshake event; a thread that ends sets it too, so
// no caller waits on a thread that is gone.
#pragma once

#include <cstdint>

#include "port_table.h"
#include "zep/faxctrl.h"
#include "zep/messages.h"

namespace zep::wyvel {

inline constexpr uint32_t UM_START = 1025;
inline constexpr uint32_t UM_SENDDATA = 1026;
inline constexpr uint32_t UM_CANCEL = 1027;
inline constexpr uint32_t UM_GETROUTING = 1028;
inline constexpr uint32_t UM_SETROUTING = 1029;
inline constexpr uint32_t UM_QUIT = 1033;

// Device parameters the frame reads.
inline constexpr int kParamPollInterval = 7;
inline constexpr int kParamStatusInterval = 10;
inline constexpr int kParamMaxJobs = 11;
inline constexpr int kParamEndWaitMode = 16;
inline constexpr int kParamMaxDestinations = 30;
inline constexpr int kParamPassword = 3;
inline constexpr int kParamCommunity = 8;
inline constexpr int32_t kDefaultPollInterval = 180000;
inline constexpr int32_t kDefaultStatusInterval = 10000;

int32_t FaxCtrlCommCreate(const char* port, const FaxCtrl_DevParam* param, FaxCtrl_NotifyStatus callback,
                          bool* created);
int32_t FaxCtrlCommClose(const char* port);
int32_t FaxCtrlCommSendData(const char* port, const FaxCtrl_SendData* data, int32_t* job_id);
int32_t FaxCtrlCommJobCancel(const char* port, int32_t job_id);
int32_t FaxCtrlCommGetRouting(const char* port, FaxCtrl_RoutingTable* table);
int32_t FaxCtrlCommSetRouting(const char* port, FaxCtrl_RoutingTable* table);

// Reports one status record through the callback, under the post lock:
// status 1 and 33 go out as 0 and 32 while the port has a free channel.
int32_t notify_client(FaxCtrl_NotifyStatus callback, const FaxCtrl_Status& status);

// The system's thread post: 5 tries 10 ms apart, each failure logged. 0 or -1.
int32_t FaxCtrlThreadPost(zep::messages::ThreadId thread, uint32_t message, uint64_t wparam, int64_t lparam);
// The calling thread's timer, 3 tries 1 s apart; the timer id, or 0.
uint32_t FaxCtrlSetTimer(zep::messages::ThreadQueue& queue, uint32_t timer_id, uint32_t elapse_ms);

}  // namespace zep::wyvel
