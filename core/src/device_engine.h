// The device engine's frame: engine start and stop, the device-control
// thread, the send-scheduler thread's frame, the event word and the
// synchronous requests other processes make of the engine.
//
// The engine runs in one process at a time, the one that started it through
// DeviceControl (recorded in the block as pid + start time; engine_state.h).
// Its threads, the scheduler's eight events and the driver libraries exist
// only there; every other process reaches it through the shared block, named
// events and posts to the device-control thread's queue.
//
// Engine state (dev_threadctrl):
//
//        DeviceCtrlStart                  TM_DEVCTRL_INIT (start work done)
//   0 ------------------> 0 ---------------------------------> 1
//                         | scheduler event 1 (scheduler loop)  | scheduler event 1
//                         v                                     v
//                         2 ---------------------------------> 3 (running)
//                                  TM_DEVCTRL_INIT
//   TM_DEVCTRL_QUIT sets 0; the control thread clears 1 as it ends, the
//   scheduler clears 2 as it ends. Requests are served only at 3.
//
// Synchronous requests (capability query, port stop): one at a time across
// processes under the request semaphore. The requester stores a fresh token
// in the request area and posts it; the thread serves a message only while
// its token is the one in the area, and claims the area (token -> answering)
// before it writes the answer. A requester that gives up withdraws its token
// first; a late message then answers nobody and calls no driver.
#pragma once

#include <cstdint>

#include "zep/faxctrl.h"
#include "zep/quorrel_records.h"

namespace zep::quorrel {

// Thread messages of the device-control thread.
inline constexpr uint32_t kTmDevCtrlInit = 0x3400;
inline constexpr uint32_t kTmDevCtrlQuit = 0x3401;
inline constexpr uint32_t kTmDevCtrlFindStart = 0x3402;
inline constexpr uint32_t kTmDevCtrlFindEnd = 0x3403;
inline constexpr uint32_t kTmDevCtrlRefresh = 0x3404;
inline constexpr uint32_t kTmDevCtrlDevGetCap = 0x3405;
inline constexpr uint32_t kTmDevCtrlDevStop = 0x3407;
inline constexpr uint32_t kTmDevCtrlDevGetAddr = 0x3408;

// Control codes of DeviceControl (low 16 bits of the control word).
inline constexpr uint32_t kControlStop = 0;
inline constexpr uint32_t kControlStart = 1;
// Flag of the stop: skip the busy check.
inline constexpr uint32_t kStopForced = 0x80000000u;

// Engine start and stop for the calling process (device id 0). Start: 0
// started here, 1 an engine already runs elsewhere, else the start's failure.
// Stop: 0 stopped, 1 this process does not run the engine, -6 busy, -1 the
// control thread did not stop in order. Other codes: -8.
int32_t DeviceControl(int32_t device_id, uint32_t control);

int32_t DeviceCtrlStart(uint32_t flags);
int32_t DeviceCtrlEnd(uint32_t flags);

// Raises (1) or lowers (2) bits of the event word and wakes the thread.
int32_t DeviceEventControl(int32_t operation, int32_t bits);

// The synchronous requests; results as the device API maps them.
int32_t DeviceCallGetDevCap(int32_t type, const char* port, QUORREL_DEVINFO* info, const GetCapParam* param,
                            FaxCtrl_DevCap* devcap);
int32_t DeviceCallEnd(int32_t type, const char* port);

// Posts to the device-control thread's queue: up to five tries, five times
// "Device Safe Wait" apart. 0 posted; -1 not.
int32_t DevCtrlPostThreadMessage(uint32_t thread_id, uint32_t message, uint64_t wparam, int64_t lparam);

// Lets the scheduler thread begin its loop (scheduler event 1). 0.
int32_t DeviceStartScheduler();

// The library leaves a process that runs the engine: the engine is stopped
// (forced) first, so that no engine thread outlives the block's mapping.
void stop_engine_at_unload();

// Makes this process's record of the engine's threads. Called at load, before
// the unload hook is in place, so that the record outlives the hook's stop.
void make_engine_record();

// The capability query's thread result mapped for its requester.
int32_t map_getcap_result(int32_t thread_result);

}  // namespace zep::quorrel
