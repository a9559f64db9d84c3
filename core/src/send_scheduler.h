// The send scheduler thread's main loop and its program requests.
//
// The engine's frame (device_engine.cpp) creates the eight scheduler events,
// starts the thread and waits for the start request; once released, the
// thread runs scheduler_main_loop until the stop request:
//   - "Do Send": a pause of "Fax Send Wait", then the send run;
//   - "Do Notify": the send run at once;
//   - "Do Cancel": the job cancel once;
//   - the time-out ("Fax Schedule Timer"): the send run and the job cancel;
//   - "Process Run" / "Process IsRunning": start the program named in the
//     request area, or say whether it has ended.
// The send run calls the send selection again, "Fax Multi Send Wait" apart,
// for as long as it answers 1 (a job was handled). The selection and the
// cancel therefore run on this one thread only, never at the same time.
//
// Program requests: a requester fills process_program and
// process_parameters, sets the event and waits for "%s DevCtrl Thread
// Return". The program is started by argument vector (no shell): the
// parameters are split as a Windows program splits its command line. The
// running program is owned here (the block's process slot only says which
// pid it is); "Process IsRunning" answers 1 once when it has ended and
// forgets it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "zep/kernel_objects.h"

namespace zep::quorrel {

// The work the loop calls; the engine passes the send selection and the job
// cancel, tests pass their own.
struct SchedulerWork {
  std::function<int32_t()> select_send;
  std::function<int32_t()> job_cancel;
};

// The work of a running engine: DeviceSelectSend and DeviceJobCancel.
SchedulerWork engine_scheduler_work();

// Runs the main loop on the eight scheduler events (in the order of
// config_block.h) until event 0 (the stop request) comes. The last wait's
// status as a number, for the thread's end line.
int32_t scheduler_main_loop(std::span<Event, 8> events, const SchedulerWork& work);

// The program requests, as the loop serves them (answers in the block's
// request area, then "%s DevCtrl Thread Return" set).
void serve_process_run();
void serve_process_is_running();

// Forgets the program last started (engine stop): it is left running.
void forget_started_program();

}  // namespace zep::quorrel
