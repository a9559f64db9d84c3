// One synchronisation pass: the dispatcher that runs the steps a trigger asks
// for, in their fixed order, stopping at the first step that fails.
//
//   mode  trigger                        steps
//   0     start-up (ExecuteDeviceShare)  accounts, folders, devices (no notices), phone book
//   1     timer tick, and the last pass  accounts, folders, devices, send, receive, phone book when due
//   2     UpdateLog                      accounts, folders, devices, send, receive
//   3     UpdateAdr                      accounts, folders, devices, phone book
//   4     StartSend                      accounts, folders, devices, send
//
// Callers: the timer and event threads, one pass at a time.
#pragma once

#include <cstdint>

#include "zep/corrin.h"

namespace zep::corrin {

inline constexpr int32_t kModeStartUp = 0;
inline constexpr int32_t kModeTimer = 1;
inline constexpr int32_t kModeUpdateLog = 2;
inline constexpr int32_t kModeUpdateAdr = 3;
inline constexpr int32_t kModeStartSend = 4;

// Whether a timer pass fetches the phone book: when none was fetched yet
// (last fetch 0), or more than `period` ms have passed since the last fetch.
// Ticks are the 32-bit tick count; the unsigned difference stays right across
// its wrap.
bool phone_book_due(uint32_t now, uint32_t last_fetch, uint32_t period);

// ExecuteDeviceShare: the start-up pass. 0 or the first failing step's result.
int32_t execute_device_share();

// ExecuteDataShare. 0 or the first failing step's result.
int32_t execute_data_share(CorrinNotifyCallback notify, DocumentRegisterCallback docreg, bool address_flag,
                           int32_t mode);

}  // namespace zep::corrin
