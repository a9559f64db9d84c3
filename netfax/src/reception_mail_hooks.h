// The mailbox callbacks the reception and the routing-table exchange poll
// with: each reads one message for what its poll waits for and answers 1 to
// keep it on the server, anything else to delete it.
//
// Pop3CallBack_FaxRecv: context an int32_t* flag (or 0), set to 1 when a mail
//   was thrown away; a received fax is reported to the channel's client.
// Pop3CallBack_GetRouting: context the FaxCtrl_RoutingTable* to fill.
// Pop3CallBack_SetRouting: context an int32_t* receipt mark, set to 0 when the
//   device's receipt arrived.
#pragma once

#include <cstdint>

#include "zep/mail/osprel.h"

namespace zep::wyvel {

int32_t Pop3CallBack_FaxRecv(OsprelMessage* message, OsprelAttachList* attachments, intptr_t context);
int32_t Pop3CallBack_GetRouting(OsprelMessage* message, OsprelAttachList* attachments, intptr_t context);
int32_t Pop3CallBack_SetRouting(OsprelMessage* message, OsprelAttachList* attachments, intptr_t context);

}  // namespace zep::wyvel
