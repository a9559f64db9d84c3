// The send scheduler's named events: names from the shared block, the wake-up
// with its wait for "Send Entry Ended", and the set-by-name of the entry
// changes (see scheduler_events.h).
#include "scheduler_events.h"

#include <chrono>
#include <optional>
#include <thread>

#include "config_block.h"
#include "startup.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

constexpr std::size_t kSchedulerEventCount = 8;

// The number a line carries for a failed event call: the system's error
// number of the failure.
int32_t error_number(IpcError error) { return static_cast<int32_t>(error); }

}  // namespace

std::string scheduler_event_name(std::size_t index) {
  const QUORREL_SHAREMEM* block = shared_block();
  if (block == nullptr || index >= kSchedulerEventCount) return {};
  return std::string(text::read_field(block->object_names[kSlotSchedulerEvents + index]));
}

WakeOutcome wake_scheduler(const CallTrace& trace, const WakeLines& lines, bool wait_for_taking,
                           uint32_t wait_ms, uint32_t pause_ms) {
  const std::string do_send_name = scheduler_event_name(kSchedulerDoSend);
  trace.note(lines.set, static_cast<int32_t>(kSchedulerDoSend), TraceValue::text(do_send_name));

  // "Send Entry Ended" is reset before "Do Send" is set, so that only the end
  // of the pass this call starts can end the wait below.
  std::optional<Event> entry_ended;
  if (wait_for_taking) {
    Event ended = Event::open(scheduler_event_name(kSchedulerSendEntryEnded));
    if (ended.valid() && ended.reset() == IpcError::kNone) {
      entry_ended.emplace(std::move(ended));
    } else {
      trace.note(lines.open_failed, error_number(ended.error()));
    }
  }

  Event do_send = Event::open(do_send_name);
  const IpcError set_error = do_send.valid() ? do_send.set() : do_send.error();
  do_send.close();
  if (set_error != IpcError::kNone) {
    trace.note(lines.set_failed, error_number(set_error));
    return WakeOutcome::kNotSignalled;
  }
  if (!entry_ended) return WakeOutcome::kSignalled;

  trace.note(lines.waiting, 0);
  const WaitResult waited = entry_ended->wait(wait_ms);
  if (waited.granted()) {
    trace.note(lines.taken, 0);
    return WakeOutcome::kTaken;
  }
  trace.note(lines.not_taken, error_number(waited.error != IpcError::kNone ? waited.error : IpcError::kTimeout));
  entry_ended->close();
  std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  return WakeOutcome::kNotTaken;
}

IpcError set_scheduler_event(std::size_t index) {
  const std::string name = scheduler_event_name(index);
  if (name.empty()) return IpcError::kInvalidName;
  Event event = Event::create(name, EventReset::kManual);
  if (!event.valid()) return event.error();
  return event.set();
}

}  // namespace zep::quorrel
