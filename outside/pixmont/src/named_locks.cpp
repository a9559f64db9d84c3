// Counted named locks (see named_locks.h).
//
// A name's state in this process:
//
//     free --take: no other thread taking--> taking (the file lock is polled,
//                                            this process's mutex not held)
//     taking --file lock had--> held(1) --take--> held(n+1) --release--> held(n)
//     taking --timed out or failed--> free
//     held(1) --release: the platform lock released--> free
//
// Threads that find the name being taken by another thread of ours wait for
// that take to end (within their own wait), then count on its hold or try
// themselves. Only one thread of the process ever polls a name's file lock.
#include "named_locks.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "zep/handle_table.h"
#include "zep/kernel_objects.h"
#include "zep/pixmont.h"

namespace zep::pixmont {
namespace {

using Clock = std::chrono::steady_clock;

struct Take {
  std::string name;  // empty: no lock behind it
};

struct Hold {
  NamedLock lock;
  uint32_t count = 0;
};

struct LockTable {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, Hold, std::less<>> holds;         // under mutex
  std::set<std::string, std::less<>> taking;              // under mutex
  std::map<handles::Id, std::unique_ptr<Take>> takes;     // under mutex
};

// The table lives until the process ends, never destroyed: a hold still in it
// at exit is given back by the kernel, and destroying it would release locks
// through the platform's lock table, which exit may already have destroyed.
// The library may be unloaded before (dlclose), leaving the block allocated,
// so the leak checker of the sanitizer build is told that this is meant.
LockTable& table() {
  static LockTable* instance = [] {
    auto* made = new LockTable;
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(made);
#endif
    return made;
  }();
  return *instance;
}

// A handle for the take, never one of the results that mean "not taken".
int32_t issue_handle(LockTable& locks, std::unique_ptr<Take> take) {
  for (;;) {
    const handles::Id id = handles::issue(take.get());
    if (id == handles::kNoHandle) return PIXMONT_LOCK_ERROR;
    if (static_cast<int32_t>(id) != PIXMONT_LOCK_HELD) {
      locks.takes.emplace(id, std::move(take));
      return static_cast<int32_t>(id);
    }
    // Keep the id that reads as "held elsewhere" out of use; it stays issued.
  }
}

}  // namespace

int32_t take_lock(std::string_view name, uint32_t wait_ms) {
  LockTable& locks = table();
  std::unique_lock guard(locks.mutex);
  if (name.empty()) return issue_handle(locks, std::make_unique<Take>());
  const bool infinite = wait_ms == kWaitInfinite;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : wait_ms);
  for (;;) {
    if (auto held = locks.holds.find(name); held != locks.holds.end()) {
      ++held->second.count;
      return issue_handle(locks, std::make_unique<Take>(Take{std::string(name)}));
    }
    if (!locks.taking.contains(name)) break;
    if (infinite) {
      locks.changed.wait(guard);
    } else if (locks.changed.wait_until(guard, deadline) == std::cv_status::timeout) {
      return PIXMONT_LOCK_HELD;
    }
  }

  // Ours to take across processes; other threads of ours wait meanwhile.
  const std::string key(name);
  locks.taking.insert(key);
  guard.unlock();
  uint32_t remaining = wait_ms;
  if (!infinite) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    remaining = left > 0 ? static_cast<uint32_t>(left) : 0;
  }
  NamedLock lock = NamedLock::acquire(key, remaining);
  guard.lock();
  locks.taking.erase(key);
  locks.changed.notify_all();
  if (!lock.held()) return lock.error() == IpcError::kTimeout ? PIXMONT_LOCK_HELD : PIXMONT_LOCK_ERROR;
  const int32_t handle = issue_handle(locks, std::make_unique<Take>(Take{key}));
  if (handle == PIXMONT_LOCK_ERROR) return handle;  // the lock goes with `lock`
  locks.holds[key] = Hold{std::move(lock), 1};
  return handle;
}

int32_t release_lock(int32_t handle) {
  LockTable& locks = table();
  std::lock_guard guard(locks.mutex);
  const auto id = static_cast<handles::Id>(handle);
  auto found = locks.takes.find(id);
  if (found == locks.takes.end()) return PIXMONT_NOT_RELEASED;
  const std::string name = std::move(found->second->name);
  locks.takes.erase(found);
  handles::release(id);
  if (name.empty()) return PIXMONT_RELEASED;
  auto held = locks.holds.find(name);
  if (held != locks.holds.end() && --held->second.count == 0) {
    held->second.lock.release();
    locks.holds.erase(held);
    locks.changed.notify_all();
  }
  return PIXMONT_RELEASED;
}

}  // namespace zep::pixmont
