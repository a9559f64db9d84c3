// The delivery thread: moves the queued send jobs that the send program enters
// into T_TmpLog of the local send journal to devices chosen from dev.ini,
// creates their send rows in the chosen device's data folder, copies the page
// file beside them and signals the party that sends for that kind of device
// (the poll command for the directly connected device, the sharing library's
// StartSend event for a network-direct one).
//
// One delivery thread per process. The window thread starts it with
// ZepDeliveryCreate (the table, the main window for the poll command, the
// retry period in ms) and stops it with ZepDeliveryClose; the thread wakes on
// the TempEntry event that the send and journal programs set, or on its own
// retry timer. It is the only thread of the scheduler that calls the job store.
#pragma once

#include <cstdint>

#include "zep/system_table.h"

namespace zep::scheduler {

inline constexpr int32_t kDeliveryOk = 0;
inline constexpr int32_t kDeliveryFailed = -1;
inline constexpr int32_t kDeliveryAlreadyRunning = -2;

}  // namespace zep::scheduler

// 0 started, kDeliveryAlreadyRunning, or kDeliveryFailed.
int32_t ZepDeliveryCreate(ZEP_SYSTEM_TABLE* table, uint32_t window, int32_t period_ms);
// 0 stopped (or none ran), kDeliveryFailed.
int32_t ZepDeliveryClose(ZEP_SYSTEM_TABLE* table);
