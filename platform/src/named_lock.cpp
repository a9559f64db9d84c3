// The named lock that the kernel frees when its holder dies: an flock on the
// file "lock.<name>" in the namespace folder. The image library's locks (the
// fax document, the print process, the error message) are of this kind, and
// the fax printer driver takes the same files.
//
// Who calls it: the image-library stand-in and the printer driver stand-in.
//
// Holders. Within a process a lock is held by one thread at a time, any
// number of times over (each take is one NamedLock, each needs its release);
// the process-wide entry of a name keeps the descriptor, the owning thread and
// the count. Between processes the flock decides. The entry's states:
//
//     free --(a thread polls the file lock: pending)--> pending
//     pending --flock granted--> held(owner, 1) --take again by owner--> held(owner, n+1)
//     pending --timed out or failed--> free (entry dropped)
//     held(owner, 1) --last release: unlink, close--> free (entry dropped)
//
// Threads of this process that find the entry held by another thread or
// pending wait on `g_changed`; only the pending thread polls the file.
//
// The file is removed by the holder at its last release, while it still holds
// the flock. A taker that opened the file before the removal may then lock the
// removed inode; it sees that the path no longer names its inode and starts
// over. A holder that dies leaves the file behind, unlocked, for the next one.
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ipc_internal.h"
#include "zep/kernel_objects.h"

namespace zep {

struct NamedLock::Entry {
  std::string path;
  int fd = -1;
  pid_t owner = 0;  // owning thread while count > 0
  uint32_t count = 0;
  bool pending = false;
};

namespace {

constexpr char kLockPrefix[] = "lock.";
// Poll steps of a timed take: short at first, for locks held a moment.
constexpr int kFirstPollMs = 1;
constexpr int kLongestPollMs = 20;

using Clock = std::chrono::steady_clock;

std::mutex g_mutex;  // guards g_entries and every Entry's fields
std::condition_variable g_changed;
std::map<std::string, std::shared_ptr<NamedLock::Entry>>& entries() {
  static std::map<std::string, std::shared_ptr<NamedLock::Entry>> map;
  return map;
}

enum class TryResult { kTaken, kBusy, kFailed };

// One attempt at the file lock. On kTaken `fd` holds it.
TryResult try_file_lock(const IpcNamespace& ns, const std::string& file_name, int& fd, IpcError& error,
                        int& system_error) {
  const std::string path = (ns.folder / file_name).string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    ipc_detail::OpenedFile file = ipc_detail::open_namespace_file(ns, file_name, true);
    // The holder's last release removes the file; when that happens between
    // our failed create and our open, the file is simply made anew.
    if (file.fd < 0 && file.error == IpcError::kNotFound) continue;
    if (file.fd < 0) {
      error = file.error;
      system_error = file.system_error;
      return TryResult::kFailed;
    }
    if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(file.fd);
      if (err == EWOULDBLOCK) return TryResult::kBusy;
      error = IpcError::kSystem;
      system_error = err;
      return TryResult::kFailed;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(file.fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      fd = file.fd;
      return TryResult::kTaken;
    }
    // The previous holder removed the file after we opened it: try the new one.
    ::close(file.fd);
  }
  error = IpcError::kSystem;
  system_error = EAGAIN;
  return TryResult::kFailed;
}

}  // namespace

NamedLock NamedLock::try_acquire(std::string_view name) { return acquire(name, 0); }

NamedLock NamedLock::acquire(std::string_view name, uint32_t timeout_ms) {
  NamedLock lock;
  if (name.size() > kMaxObjectNameLength || name.find('\0') != std::string_view::npos) {
    lock.error_ = IpcError::kInvalidName;
    return lock;
  }
  IpcNamespace ns;
  if (IpcError error = ipc_namespace(ns); error != IpcError::kNone) {
    lock.error_ = error;
    lock.system_error_ = error == IpcError::kSystem ? errno : 0;
    return lock;
  }
  const std::string file_name = ipc_file_name(kLockPrefix, name);
  const std::string path = (ns.folder / file_name).string();
  const bool infinite = timeout_ms == kWaitInfinite;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeout_ms);
  const pid_t me = ipc_detail::current_tid();

  std::unique_lock guard(g_mutex);
  for (;;) {
    std::shared_ptr<Entry>& slot = entries()[path];
    if (!slot) {
      slot = std::make_shared<Entry>();
      slot->path = path;
    }
    std::shared_ptr<Entry> entry = slot;
    if (entry->count > 0 && entry->owner == me) {
      ++entry->count;
      lock.entry_ = entry;
      return lock;
    }
    if (entry->count > 0 || entry->pending) {
      // Another thread of ours holds it or is after it.
      if (timeout_ms == 0) {
        lock.error_ = IpcError::kTimeout;
        return lock;
      }
      if (infinite) {
        g_changed.wait(guard);
      } else if (g_changed.wait_until(guard, deadline) == std::cv_status::timeout) {
        lock.error_ = IpcError::kTimeout;
        return lock;
      }
      continue;
    }

    // Ours to try across processes; other threads wait while we poll.
    entry->pending = true;
    guard.unlock();
    int fd = -1;
    IpcError error = IpcError::kNone;
    int system_error = 0;
    TryResult tried = TryResult::kBusy;
    int step_ms = kFirstPollMs;
    for (;;) {
      tried = try_file_lock(ns, file_name, fd, error, system_error);
      if (tried != TryResult::kBusy || timeout_ms == 0) break;
      const Clock::time_point now = Clock::now();
      if (!infinite && now >= deadline) break;
      Clock::duration pause = std::chrono::milliseconds(step_ms);
      if (!infinite) pause = std::min(pause, deadline - now);
      std::this_thread::sleep_for(pause);
      step_ms = std::min(step_ms * 2, kLongestPollMs);
    }
    guard.lock();
    entry->pending = false;
    if (tried == TryResult::kTaken) {
      entry->fd = fd;
      entry->owner = me;
      entry->count = 1;
      lock.entry_ = entry;
      return lock;
    }
    auto it = entries().find(path);
    if (it != entries().end() && it->second == entry) entries().erase(it);
    g_changed.notify_all();
    lock.error_ = tried == TryResult::kBusy ? IpcError::kTimeout : error;
    lock.system_error_ = system_error;
    return lock;
  }
}

NamedLock::NamedLock(NamedLock&& other) noexcept
    : entry_(std::move(other.entry_)), error_(other.error_), system_error_(other.system_error_) {}

NamedLock& NamedLock::operator=(NamedLock&& other) noexcept {
  if (this != &other) {
    release();
    entry_ = std::move(other.entry_);
    error_ = other.error_;
    system_error_ = other.system_error_;
  }
  return *this;
}

NamedLock::~NamedLock() { release(); }

void NamedLock::release() {
  if (!entry_) return;
  std::lock_guard guard(g_mutex);
  if (entry_->count > 0 && --entry_->count == 0) {
    // Remove the file while we still hold it (see the top of this file).
    ::unlink(entry_->path.c_str());
    ::close(entry_->fd);
    entry_->fd = -1;
    entry_->owner = 0;
    auto it = entries().find(entry_->path);
    if (it != entries().end() && it->second == entry_) entries().erase(it);
    g_changed.notify_all();
  }
  entry_.reset();
}

}  // namespace zep
