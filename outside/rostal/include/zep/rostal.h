// The port library Rostal: the device command service drives the directly
// connected device's port (LPT, COM or USB) through these five exports. Every
// call takes the port id (0) and the system table first; Rostal.so is bound by
// name from the table's Directory Path.
#pragma once

#include <cstdint>

#include "zep/system_table.h"

#define ROSTAL_API extern "C" __attribute__((visibility("default")))

namespace zep::rostal {

inline constexpr int32_t kOk = 0;
inline constexpr int32_t kFailed = -1;     // the port is not open, or the write failed
inline constexpr int32_t kTimedOut = -400; // no complete reply within Command Timer seconds

}  // namespace zep::rostal

// 0: the port is open; any other value: failure.
ROSTAL_API int32_t ZepPortOpen(int32_t port, ZEP_SYSTEM_TABLE* table);
// 0: closed.
ROSTAL_API int32_t ZepPortClose(int32_t port, ZEP_SYSTEM_TABLE* table);
// Writes the request and reads one reply into `reply` (its length in
// `reply_length`): 0, kFailed, kTimedOut or another failure.
ROSTAL_API int32_t TamselSend(int32_t port, ZEP_SYSTEM_TABLE* table, int32_t request_length, const uint8_t* request,
                              int32_t* reply_length, uint8_t* reply);
// Reads up to `wanted` bytes: negative on failure, else 0 or more with `read` set.
ROSTAL_API int32_t TamselRead(int32_t port, ZEP_SYSTEM_TABLE* table, uint8_t* data, int32_t wanted, int32_t* read);
// Writes `length` bytes: 0 with `written` set, else a failure.
ROSTAL_API int32_t TamselWrite(int32_t port, ZEP_SYSTEM_TABLE* table, const uint8_t* data, int32_t length,
                               int32_t* written);
