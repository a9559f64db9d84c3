// The engine owner record: pid and start time, read and written atomically.
#include "engine_state.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "debug_log.h"
#include "session_owners.h"
#include "zep/process.h"

namespace zep::quorrel {

namespace {

// Records in the shared block which process runs the engine, as a pid plus that process's start
// time. Comparing both tells a living owner from an unrelated process that later received the same
// pid. Recording and clearing order their two stores so that a new pid does not appear ahead of
// its start time.
std::atomic_ref<uint64_t> owner_start_word(QUORREL_SHAREMEM& block) {
  constexpr std::size_t offset = offsetof(QUORREL_SHAREMEM, engine.owner_start_time);
  static_assert(offset % alignof(uint64_t) == 0);
  return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(&block) + offset));
}

}  // namespace

void engine_log(const std::string& text, int32_t result, const char* data) {
  debug_log(kLogDeviceEngine | kKindText, text.c_str(), result, data, 0);
}

void pause_ms(int32_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string engine_lock_name(std::string_view prefix) { return std::string(prefix) + " Device Engine Lock"; }

int32_t live_engine_owner(QUORREL_SHAREMEM& block) {
  const int32_t pid = engine_owner_word(block).load();
  // Zero means no owner; kill would also take 0 or a negative number as a process group.
  if (pid <= 0) return 0;
  const uint64_t recorded = owner_start_word(block).load();
  // EPERM counts as alive, because it means the process exists but may not be signalled.
  if (recorded == 0) {
    // Recorded without a start time: the pid alone decides.
    return (::kill(pid, 0) == 0 || errno == EPERM) ? pid : 0;
  }
  const auto start = zep::process::start_time(pid);
  return (start && *start == recorded) ? pid : 0;
}

bool is_engine_owner(QUORREL_SHAREMEM& block) {
  const int32_t self = static_cast<int32_t>(::getpid());
  return engine_owner_word(block).load() == self;
}

void record_engine_owner(QUORREL_SHAREMEM& block) {
  const int32_t self = static_cast<int32_t>(::getpid());
  // Stored before the pid; the other way round, a reader could pair the new pid with an old time
  // and report no owner.
  owner_start_word(block).store(zep::process::start_time(self).value_or(0));
  engine_owner_word(block).store(self);
}

void clear_engine_owner(QUORREL_SHAREMEM& block) {
  // The pid goes first, so no reader finds it with a zero time and falls back to the pid-only
  // test.
  engine_owner_word(block).store(0);
  owner_start_word(block).store(0);
}

}  // namespace zep::quorrel
