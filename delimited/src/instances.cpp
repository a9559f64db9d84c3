// The handle table (instances.h).
#include "instances.h"

#include <limits>

namespace zep::delvor {

int32_t InstanceTable::add(std::shared_ptr<Instance> instance) {
  std::lock_guard<std::mutex> lock(mutex_);
  constexpr int32_t kLast = std::numeric_limits<int32_t>::max();
  // Every id but 0 is tried at most once; in practice the first one is free.
  for (int32_t tries = 0; tries < kLast; ++tries) {
    const int32_t id = next_;
    next_ = next_ == kLast ? 1 : next_ + 1;
    if (live_.find(id) == live_.end()) {
      live_.emplace(id, std::move(instance));
      return id;
    }
  }
  return 0;
}

std::shared_ptr<Instance> InstanceTable::find(int32_t handle) {
  if (handle == 0) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = live_.find(handle);
  return it == live_.end() ? nullptr : it->second;
}

void InstanceTable::remove(int32_t handle) {
  std::shared_ptr<Instance> doomed;  // released after the lock, outside the table
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = live_.find(handle);
    if (it == live_.end()) return;
    doomed = std::move(it->second);
    live_.erase(it);
  }
}

InstanceTable& instances() {
  static InstanceTable table;
  return table;
}

}  // namespace zep::delvor
