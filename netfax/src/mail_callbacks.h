// The callbacks a port hands to the mailbox poll (OsprelPolling), one per
// thing it polls for: confirmations of its running jobs, the discard of old
// confirmations, received faxes, and the two routing-table answers. Each runs
// its analysis (mail_analysis.h) and tells the poll whether the message stays
// on the server (1) or goes (anything else).
//
// They run on the polling channel's control thread inside the polling lock
// and find their channel and port by that thread; on any other thread they
// touch nothing and keep the message. The port's szMailID, the last mail
// taken, stops a message handed out twice from being used twice.
#pragma once

#include <cstdint>

#include "zep/mail/osprel.h"

namespace zep::wyvel {

inline constexpr int32_t kKeepMessage = 1;
inline constexpr int32_t kDeleteMessage = 0;

// context: int* set to 1 when the last message handled repeated the previous
// one or was discarded (or 0).
int32_t Pop3CallBack_EndWait(OsprelMessage* message, OsprelAttachList* attachments, intptr_t context);
int32_t Pop3CallBack_DelConfirm(OsprelMessage* message, OsprelAttachList* attachments, intptr_t context);
// context: int* as for the confirmations (or 0).
int32_t Pop3CallBack_FaxRecv(OsprelMessage* message, OsprelAttachList* attachments, intptr_t context);
// context: the FaxCtrl_RoutingTable* to fill.
int32_t Pop3CallBack_GetRouting(OsprelMessage* message, OsprelAttachList* attachments, intptr_t context);
// context: int32_t* store result (0 when the device took the table).
int32_t Pop3CallBack_SetRouting(OsprelMessage* message, OsprelAttachList* attachments, intptr_t context);

}  // namespace zep::wyvel
