// The send scheduler's named events, as the rest of the fax core reaches
// them: by name, from the kernel-object name table of the shared block
// ("%s DevScdl Event Do Send" and its seven siblings, slot 13 + index).
//
// The engine process creates the eight events (auto-reset) when it starts the
// scheduler thread and keeps them open while that thread runs; every other
// caller only opens them by name, sets or resets them and closes its handle
// at once. Two ways of waking the scheduler live here:
//   - wake_scheduler: open "Do Send" and set it; when the caller's device is
//     idle, first open and reset "Send Entry Ended" and afterwards wait for
//     it up to a limit, so that the caller returns only once the scheduler
//     has taken the new work (or the limit ran out, followed by a pause).
//     A scheduler that is not running has no events: nothing is set and
//     nothing is waited for.
//   - set_scheduler_event: set one event by name, creating it (manual reset)
//     when it does not exist yet; no wait.
// Event indexes and the pairing of names with them are config_block.h's.
//
// Callers: the fax-log entry exports (after they have given the database
// session back, so that the scheduler can read the new row at once), and the
// status callback. Nothing here touches the database; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "call_trace.h"
#include "zep/kernel_objects.h"

namespace zep::quorrel {

// The pause after a wait for "Send Entry Ended" that ran out, so that a
// caller adding entries in a loop does not run ahead of a slow scheduler.
inline constexpr uint32_t kSendEntryNotTakenPauseMs = 500;

// The full name of scheduler event `index` (0 to 7) from the shared block;
// empty when no block is mapped or the index is out of range.
std::string scheduler_event_name(std::size_t index);

// The texts a caller writes while it wakes the scheduler; each line is
// "<export name> <text>" in the call-tracing category.
struct WakeLines {
  std::string_view set;           // before anything, with the name of "Do Send"
  std::string_view open_failed;   // "Send Entry Ended" could not be opened
  std::string_view set_failed;    // "Do Send" could not be opened or set
  std::string_view waiting;       // the wait begins
  std::string_view taken;         // "Send Entry Ended" came
  std::string_view not_taken;     // the wait ran out (then the pause)
};

// The lines of the callers that wake the scheduler for a new or changed send
// entry (the entry add, the status callback).
inline constexpr WakeLines kSendEntryWakeLines{
    .set = "DevScdl Event Set",
    .open_failed = "CreateEvent..NG",
    .set_failed = "DevScdl Event Set..NG",
    .waiting = "SendEvent entry waiting..",
    .taken = "SendEvent entry ..OK",
    .not_taken = "SendEvent entry ..NG...Sleep(500)",
};

// What wake_scheduler achieved.
enum class WakeOutcome {
  kNotSignalled,  // "Do Send" could not be opened or set (no scheduler runs)
  kSignalled,     // "Do Send" set, no wait asked for or possible
  kTaken,         // "Do Send" set and "Send Entry Ended" came within the limit
  kNotTaken,      // "Do Send" set, the wait ran out (and the pause was made)
};

// Wakes the scheduler as described above. `wait_for_taking` is whether the
// caller's device is idle; `wait_ms` the limit ("Device Event Timer"),
// `pause_ms` the pause after a wait that ran out.
WakeOutcome wake_scheduler(const CallTrace& trace, const WakeLines& lines, bool wait_for_taking,
                           uint32_t wait_ms, uint32_t pause_ms = kSendEntryNotTakenPauseMs);

// Sets scheduler event `index` by name, creating it as a manual-reset event
// when it does not exist; the handle is closed at once. IpcError::kNone when
// set.
IpcError set_scheduler_event(std::size_t index);

}  // namespace zep::quorrel
