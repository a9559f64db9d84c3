// The time stamps of the system table's three device timers: receive
// (ReceiveStamp), send (SendStamp) and end-wait (WaitStamp), in whole seconds
// since 1970. A stamp of 0 switches its poll off. Called on the window thread
// and, for SendStamp, by the delivery thread (which writes 1 directly).
#pragma once

#include <cstdint>

#include "zep/system_table.h"

namespace zep::scheduler {

inline constexpr int32_t kTimerReceive = 1;
inline constexpr int32_t kTimerSend = 2;
inline constexpr int32_t kTimerEndWait = 3;

}  // namespace zep::scheduler

// Sets (Stamp) or clears (Clear) the stamp of timer `which`; any other number,
// or a null table, changes nothing. Always 0.
int32_t StampTableTimer(ZEP_SYSTEM_TABLE* table, int32_t which);
int32_t ClearTableTimer(ZEP_SYSTEM_TABLE* table, int32_t which);
