// The machine-wide lock around every database access of the store: the named
// mutex of Quorrel.ini [Setting] "DAO Mutex Name", shared with the fax core.
// A mutex belongs to the thread that waited for it, so two threads of one
// process wait for each other as two processes do. A mutex whose owner ended
// without giving it back counts as granted.
//
// Owner: one store operation, from before its database is opened until after
// it is closed. The lock is given back on every path (RAII).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "zep/kernel_objects.h"

namespace zep::smarel {

class JobLock {
 public:
  // Creates or opens the mutex and waits for it at most `wait_ms`. nullopt
  // when the wait timed out or the mutex could not be made.
  static std::optional<JobLock> take(std::string_view name, uint32_t wait_ms);

  JobLock(JobLock&&) noexcept = default;
  JobLock& operator=(JobLock&&) noexcept = default;
  JobLock(const JobLock&) = delete;
  JobLock& operator=(const JobLock&) = delete;
  ~JobLock();

  // Gives the lock back now; false when the mutex refused the release.
  bool release();

 private:
  explicit JobLock(std::unique_ptr<Mutex> mutex) : mutex_(std::move(mutex)) {}
  std::unique_ptr<Mutex> mutex_;  // held (owned by this thread) while set
};

}  // namespace zep::smarel
