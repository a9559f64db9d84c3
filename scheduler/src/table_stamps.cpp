// Stamping and clearing the system table's device timers (see table_stamps.h).
#include "zep/scheduler/table_stamps.h"

#include <ctime>

namespace {

// Stamps are stored by member, never through a pointer: the table is packed
// and its 32-bit stamps are not aligned.
void store(ZEP_SYSTEM_TABLE* table, int32_t which, int32_t value) {
  switch (which) {
    case zep::scheduler::kTimerReceive: table->ReceiveStamp = value; break;
    case zep::scheduler::kTimerSend: table->SendStamp = value; break;
    case zep::scheduler::kTimerEndWait: table->WaitStamp = value; break;
    default: break;
  }
}

}  // namespace

int32_t StampTableTimer(ZEP_SYSTEM_TABLE* table, int32_t which) {
  if (table != nullptr) store(table, which, static_cast<int32_t>(std::time(nullptr)));
  return 0;
}

int32_t ClearTableTimer(ZEP_SYSTEM_TABLE* table, int32_t which) {
  if (table != nullptr) store(table, which, 0);
  return 0;
}
