// What the send selection and the job cancel share on the scheduler thread:
// giving way to the device-control thread's pass and to status callbacks,
// driver calls repeated while the driver answers busy, and the Debug bit that
// asks for the request dumps.
//
// Both the pass bit (event word 0x02) and the callback count are read from
// the shared block without a lock; a callback may itself be waiting for
// "Send Entry Ended", so the callback check looks twice without a pause.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zep::quorrel {

// The driver's busy answer.
inline constexpr int32_t kDriverBusy = -2;
// Debug bit of [Setting] "Debug" that writes the driver requests to the log.
inline constexpr int32_t kDebugRequestDump = 0x8;

// False when the device pass still runs after 100 looks 100 ms apart; the
// lines begin with `name`.
bool device_pass_ended(const std::string& name);

// False when status callbacks still run at the second look.
bool callbacks_ended(const std::string& name);

// Whether the request dumps are wanted.
bool request_dump_wanted();

// Calls `call` up to "Device Busy Retry Count" times (one call when the
// setting is below 1) while it answers kDriverBusy, "Device Busy Retry Wait"
// ms apart; `busy` runs before each pause. The last answer.
int32_t call_while_busy(const std::function<int32_t()>& call, const std::function<void(int32_t wait)>& busy);

}  // namespace zep::quorrel
