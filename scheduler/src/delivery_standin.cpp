// Stand-in until the delivery thread lands: it never starts.
#include "zep/scheduler/delivery.h"

int32_t ZepDeliveryCreate(ZEP_SYSTEM_TABLE*, uint32_t, int32_t) { return zep::scheduler::kDeliveryFailed; }
int32_t ZepDeliveryClose(ZEP_SYSTEM_TABLE*) { return zep::scheduler::kDeliveryOk; }
