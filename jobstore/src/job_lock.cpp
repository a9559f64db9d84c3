// The store's named-mutex lock (see job_lock.h).
#include "job_lock.h"

namespace zep::smarel {

std::optional<JobLock> JobLock::take(std::string_view name, uint32_t wait_ms) {
  auto mutex = std::make_unique<Mutex>(Mutex::create(name));
  if (!mutex->valid()) return std::nullopt;
  if (!mutex->wait(wait_ms).granted()) return std::nullopt;
  return JobLock(std::move(mutex));
}

JobLock::~JobLock() { release(); }

bool JobLock::release() {
  // A lock moved from or already released holds no mutex and answers true, so the destructor
  // running after an explicit release() does not release a second time.
  if (!mutex_) return true;
  const bool released = mutex_->release() == IpcError::kNone;
  mutex_.reset();
  return released;
}

}  // namespace zep::smarel
