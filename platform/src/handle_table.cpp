// The process-wide handle table (see handle_table.h). A counter walks the
// 32-bit id space and skips 0 and every live id, so an id comes back only
// after it was released and the counter has gone round once.
#include "zep/handle_table.h"

#include <limits>
#include <new>

namespace zep::handles {

Id HandleTable::issue(void* address) {
  if (address == nullptr) return kNoHandle;
  std::lock_guard<std::mutex> hold(mutex_);
  // Every id but 0 is live: nothing is left to hand out.
  if (live_.size() >= std::numeric_limits<Id>::max()) return kNoHandle;
  for (;;) {
    const Id id = next_++;
    if (next_ == kNoHandle) next_ = 1;
    if (id == kNoHandle) continue;
    if (live_.emplace(id, address).second) return id;
  }
}

void* HandleTable::look_up(Id id) const {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto found = live_.find(id);
  return found == live_.end() ? nullptr : found->second;
}

bool HandleTable::release(Id id) {
  std::lock_guard<std::mutex> hold(mutex_);
  return live_.erase(id) == 1;
}

std::size_t HandleTable::live_count() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return live_.size();
}

void HandleTable::restart_counter_at(Id id) {
  std::lock_guard<std::mutex> hold(mutex_);
  next_ = id;
}

HandleTable& the_table() {
  // Never destroyed: libraries release their ids from their own destructors,
  // which may run after this library's static objects are gone.
  alignas(HandleTable) static unsigned char storage[sizeof(HandleTable)];
  static HandleTable* const table = ::new (static_cast<void*>(storage)) HandleTable();
  return *table;
}

}  // namespace zep::handles
