// The device engine's shared words in the configuration block, and the
// record of which process runs the engine.
//
// Several threads of several processes change dev_threadctrl, the
// device-control event word, the status-callback count and the request-token
// counter at the same time (the device-control thread, the scheduler thread,
// status callbacks on driver threads, the device API in any process). A plain
// read-modify-write there can lose a bit, and a lost "control event running"
// clear would stop every later control event, so each word is reached only
// through the atomic views below.
//
// The engine owner is a pid with that process's start time. A recorded owner
// that no longer lives (or whose pid now names another process) counts as
// none, so a new process can start the engine after the owner was killed.
// Ordering: the start time is written before the pid when an owner is
// recorded, and the pid cleared first when it is forgotten; the named engine
// lock (engine_lock_name) serialises both across processes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "startup.h"
#include "zep/quorrel_config.h"

namespace zep::quorrel {

// dev_threadctrl bits.
inline constexpr int32_t kThreadCtrlStartWorkDone = 0x1;
inline constexpr int32_t kThreadCtrlSchedulerLoop = 0x2;
inline constexpr int32_t kThreadCtrlRunning = kThreadCtrlStartWorkDone | kThreadCtrlSchedulerLoop;

// Device-control event word bits.
inline constexpr int32_t kEventRefresh = 0x1;
inline constexpr int32_t kEventControlRunning = 0x2;
inline constexpr int32_t kEventDeviceSearch = 0x100;
inline constexpr int32_t kEventAddressBook = 0x400;

#define ZEP_ENGINE_WORD(name, field) \
  inline std::atomic_ref<int32_t> name(QUORREL_SHAREMEM& block) { \
    return shared_word<offsetof(QUORREL_SHAREMEM, field)>(block); \
  }
ZEP_ENGINE_WORD(engine_owner_word, engine.owner_pid)
ZEP_ENGINE_WORD(thread_ctrl_word, engine.dev_threadctrl)
ZEP_ENGINE_WORD(event_word, engine.devctrl_event)
ZEP_ENGINE_WORD(callback_count_word, engine.devctrl_callback_count)
ZEP_ENGINE_WORD(thread_id_word, engine.devctrl_thread_id)
ZEP_ENGINE_WORD(call_count_word, engine.devctrl_call_count)
ZEP_ENGINE_WORD(call_result_word, request.devctrl_call_result)
ZEP_ENGINE_WORD(call_token_word, request.devctrl_call_token)
#undef ZEP_ENGINE_WORD

// The debug-log category of every line the device engine writes.
inline constexpr int32_t kLogDeviceEngine = 0x200000;

// One text line of the device engine: `text` with `result`, and `data` as the
// record's data (none when null).
void engine_log(const std::string& text, int32_t result = 0, const char* data = nullptr);

// The engine's pauses: none for 0 or less.
void pause_ms(int32_t ms);

// The lock engine start and stop take across processes ("%s Device Engine
// Lock" with the object prefix); the kernel frees it when its holder dies.
std::string engine_lock_name(std::string_view prefix);

// The recorded engine owner's pid when that process still lives, else 0.
int32_t live_engine_owner(QUORREL_SHAREMEM& block);
// Whether the calling process is the recorded engine owner.
bool is_engine_owner(QUORREL_SHAREMEM& block);
// Records the calling process as the engine owner (start time, then pid).
void record_engine_owner(QUORREL_SHAREMEM& block);
// Forgets the owner (pid first, then the start time).
void clear_engine_owner(QUORREL_SHAREMEM& block);

}  // namespace zep::quorrel
