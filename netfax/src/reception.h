// The connection of a port to its device and what comes back from it outside
// of a job: received faxes (polled from the mailbox, or pushed by LPR to the
// LPD service) and the device's routing table, read and written by mail.
//
// Callers: the control thread of a port's channel 1 (through job_work.h) and
// the LPD service's own thread (LpdCallBackFunction). The LPD service runs
// once per process for every port that receives by LPD; it is started by the
// first such port and stopped when the last one ends.
#pragma once

#include <cstdint>

#include "port_table.h"
#include "zep/lpr_records.h"

namespace zep::wyvel {

inline constexpr int32_t kLpdTcpPort = 515;
inline constexpr int32_t kRoutingNoAnswer = -8;

int32_t ExecuteConnectStart(FaxNetJmng& port, FaxNetInfo& channel);
void ExecuteConnectEnd(FaxNetJmng& port, FaxNetInfo& channel);
// One mailbox poll for received faxes (receive protocol "POP" only).
void ExecuteRecvData(FaxNetJmng& port, FaxNetInfo& channel);
int32_t ExecuteGetRouting(FaxNetJmng& port, FaxNetInfo& channel, FaxCtrl_RoutingTable* table);
int32_t ExecuteSetRouting(FaxNetJmng& port, FaxNetInfo& channel, FaxCtrl_RoutingTable* table);

// The LPD service's callback: a fax pushed by a device. The port is the one
// whose device address is the sender's; a job from no LPD port's device is
// deleted.
int32_t LpdCallBackFunction(const LprReceiveRecord* record, void* unused, const LprTagRecord* tags);

}  // namespace zep::wyvel
