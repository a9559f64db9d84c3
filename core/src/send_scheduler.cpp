// The send scheduler's main loop and program requests (send_scheduler.h).
#include "send_scheduler.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <string>

#include "config_block.h"
#include "engine_state.h"
#include "job_cancel.h"
#include "send_selection.h"
#include "startup.h"
#include "zep/process.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

constexpr int32_t kWaitTimeoutCode = 258;
constexpr int32_t kWaitFailedCode = -1;
constexpr int32_t kUnknownWaitPauseMs = 100;
constexpr int32_t kResultBusy = -6;
constexpr int32_t kResultHandled = 1;
constexpr int32_t kAnswerStopping = -1;
constexpr int32_t kAnswerRunning = 0;
constexpr int32_t kAnswerEnded = 1;
// The loop waits on the first seven of the eight events it is given, so the last one never wakes
// it.
constexpr std::size_t kLoopEvents = 7;

// Needs a mapped shared block; there is no null check.
QUORREL_SHAREMEM& block() { return *shared_block(); }
const QUORREL_SETTINGS& settings() { return block().settings; }

// The number a wait result is logged with: the event's position, 258 for the
// time-out, -1 for a failed wait.
int32_t wait_code(const WaitResult& result) {
  if (result.granted()) return result.index;
  return result.status == WaitStatus::kTimeout ? kWaitTimeoutCode : kWaitFailedCode;
}

// The program last started by "Process Run", owned by the engine process.
struct StartedProgram {
  std::mutex lock;
  std::optional<process::Process> program;
};

StartedProgram& started_program() {
  static StartedProgram started;
  return started;
}

// The requester's answer event, set after the answer is in the block. A
// missing event is let go: the requester's own wait runs out.
void answer_requester() {
  const std::string name(text::read_field(block().object_names[kSlotDevCtrlThreadReturn]));
  Event answer = Event::open(name);
  if (!answer.valid() || answer.set() != IpcError::kNone)
    engine_log("QuorrelDeviceScheduler SetEvent(DevCtrl Thread Return)..NG");
}

void log_busy(int32_t result) {
  if (result == kResultBusy) engine_log("QuorrelDeviceScheduler ビジー");
}

// "Do Notify" is reset, then the selection runs while it handles jobs.
void send_run(Event& do_notify, const SchedulerWork& work) {
  // Reset before the first selection, not after the last. A notification that arrives during the
  // run stays set and wakes the loop for another run.
  do_notify.reset();
  engine_log("QuorrelDeviceScheduler FAX送信イベント");
  int32_t result = 0;
  // Goes on while a selection answers 1, so several waiting jobs go out on one wake-up. Any other
  // answer ends the run, after one more pause, and -6 is logged as busy.
  do {
    result = work.select_send();
    pause_ms(settings().fax_multi_send_wait);
  } while (result == kResultHandled);
  log_busy(result);
}

void cancel_run(const SchedulerWork& work) {
  engine_log("QuorrelDeviceScheduler FAXキャンセルイベント");
  log_busy(work.job_cancel());
}

}  // namespace

// The loop reaches the selection and the cancel through these two members alone, so a caller can
// hand it other functions.
SchedulerWork engine_scheduler_work() { return SchedulerWork{DeviceSelectSend, DeviceJobCancel}; }

// Leaves only through the stop request, returning that event's index. The events must stand in the
// index order of the kScheduler constants, because the position reported by the wait is used
// directly as the event's index.
int32_t scheduler_main_loop(std::span<Event, 8> events, const SchedulerWork& work) {
  std::array<Waitable*, kLoopEvents> loop_events{};
  for (std::size_t i = 0; i < kLoopEvents; ++i) loop_events[i] = &events[i];
  for (;;) {
    // Read again for each wait, so a changed setting applies from the next round. The floor of 1
    // keeps 0 from making the loop spin and a negative value from turning into a huge unsigned
    // wait.
    const int32_t timer = std::max(settings().fax_schedule_timer, 1);
    engine_log("QuorrelDeviceScheduler WaitForMultipleObjects()", timer);
    const WaitResult woken = wait_any(std::span<Waitable* const>(loop_events), static_cast<uint32_t>(timer));
    if (woken.status == WaitStatus::kTimeout) {
      engine_log("QuorrelDeviceScheduler タイマーイベント");
      // The time-out does the work of both requests, so jobs are looked for even when nobody
      // signals. Each event is reset before its run: an earlier signal is served by that run,
      // while a later one stays set for the next wait.
      events[kSchedulerDoSend].reset();
      pause_ms(settings().fax_send_wait);
      send_run(events[kSchedulerDoNotify], work);
      events[kSchedulerDoCancel].reset();
      cancel_run(work);
      continue;
    }
    // Keeps the switch below to positions 0 to 6. The pause stops a wait that fails at once from
    // filling the log in a tight loop.
    if (!woken.granted() || woken.index < 0 || woken.index >= static_cast<int32_t>(kLoopEvents)) {
      engine_log("QuorrelDeviceScheduler WaitForMultipleObjects()戻り値不明", wait_code(woken));
      if (woken.status == WaitStatus::kFailed)
        engine_log("QuorrelDeviceScheduler GetLastError", static_cast<int32_t>(woken.error));
      pause_ms(kUnknownWaitPauseMs);
      continue;
    }
    switch (static_cast<std::size_t>(woken.index)) {
      case kSchedulerThreadStart:  // the stop request (the pairing of config_block.h)
        engine_log("QuorrelDeviceScheduler 停止イベント", woken.index);
        return woken.index;
      // This break leaves the switch, not the loop, so the signal is used up without effect.
      case kSchedulerThreadStop:  // the start request matters only before the loop
        break;
      case kSchedulerDoSend:
        pause_ms(settings().fax_send_wait);
        send_run(events[kSchedulerDoNotify], work);
        break;
      case kSchedulerDoCancel:
        cancel_run(work);
        break;
      case kSchedulerDoNotify:
        // Same run as for "Do Send", but without the fax_send_wait pause before it.
        send_run(events[kSchedulerDoNotify], work);
        break;
      case kSchedulerProcessRun:
        engine_log("QuorrelDeviceScheduler Run開始", woken.index);
        serve_process_run();
        break;
      case kSchedulerProcessIsRunning:
        engine_log("QuorrelDeviceScheduler Run終了", woken.index);
        serve_process_is_running();
        break;
      default: break;
    }
  }
}

void serve_process_run() {
  QUORREL_DEVCTRL_REQUEST& area = block().request;
  // Both texts are copied out of the shared request before anything else, so the start works on
  // its own strings.
  const std::string program(text::read_field(area.process_program));
  const std::string parameters(text::read_field(area.process_parameters));
  engine_log("QuorrelDeviceScheduler", 0, program.c_str());
  engine_log("QuorrelDeviceScheduler", 0, parameters.c_str());
  // While the thread control word is 0 nothing is started: the requester gets -1 in the call
  // result and is still answered, so it need not wait for its time-out.
  if (thread_ctrl_word(block()).load() == 0) {
    engine_log("QuorrelDeviceScheduler (停止中につき無視)");
    call_result_word(block()).store(kAnswerStopping);
    answer_requester();
    return;
  }
  StartedProgram& started = started_program();
  {
    const std::lock_guard<std::mutex> hold(started.lock);
    // A program started earlier and not asked about is let go: it runs on
    // and is reaped when it ends.
    started.program.reset();
    process::Process child = process::Process::start(program, process::split_command_line(parameters));
    if (child.started()) {
      // The outcome of a start is left in process_slot: the child's id, or 0 when it failed. The
      // call result word is not written on this path.
      area.process_slot = static_cast<HandleSlot>(child.id());
      started.program.emplace(std::move(child));
    } else {
      engine_log("QuorrelDeviceScheduler Run NG", child.start_error(), program.c_str());
      area.process_slot = 0;
    }
  }
  // Signalled after the lock is released and the slot is filled in.
  answer_requester();
}

void serve_process_is_running() {
  QUORREL_DEVCTRL_REQUEST& area = block().request;
  int32_t answer = kAnswerRunning;
  if (thread_ctrl_word(block()).load() == 0) {
    engine_log("QuorrelDeviceScheduler ", 0, "(停止中につき無視)");
    answer = kAnswerStopping;
  } else {
    StartedProgram& started = started_program();
    const std::lock_guard<std::mutex> hold(started.lock);
    // The answer is "ended" only for a program that is held here, has a slot and no longer runs.
    // That also clears both, so the end is reported once; a second question finds no program and
    // gets 0, the same answer as for one still running.
    if (started.program && area.process_slot != 0 && !started.program->running()) {
      answer = kAnswerEnded;
      started.program.reset();
      area.process_slot = 0;
    }
  }
  // The answer must be stored before the event is set, or the requester could wake and read an
  // older one.
  call_result_word(block()).store(answer);
  answer_requester();
}

void forget_started_program() {
  StartedProgram& started = started_program();
  const std::lock_guard<std::mutex> hold(started.lock);
  // Drops the record without asking whether the program still runs.
  started.program.reset();
  // Checks for the block itself instead of using block(), so this function can also be called when
  // none is mapped.
  if (QUORREL_SHAREMEM* shared = shared_block()) shared->request.process_slot = 0;
}

}  // namespace zep::quorrel
