// The handle table: 32-bit ids that stand for native handles and pointers in
// byte-exact records. On the 32-bit system such a record field held the
// address itself; on a 64-bit build an address does not fit, so the owner of
// the object issues an id here, stores the id in the record, and whoever reads
// the record looks the id up again in the same process.
//
// Owner: one table per process, inside libzepplatform.so (shared, so every
// library of a process sees the same ids). Callers: the device-control library
// (the system table's address fields), the scheduler, the table builder.
//
// Invariants: an id is never 0 (0 stays "no address", as a null pointer did);
// an id is not handed out again while it is live, also after the counter
// wraps; an id means nothing in another process. All calls are thread-safe.
// Releasing does not free the object: its owner does that, after the release.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "zep/api.h"

namespace zep::handles {

using Id = uint32_t;
inline constexpr Id kNoHandle = 0;

// One table; the process-wide table is the_table(). Tests make their own to
// reach the wrap of the counter.
class ZEP_API HandleTable {
 public:
  explicit HandleTable(Id first_id = 1) : next_(first_id == kNoHandle ? 1 : first_id) {}
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // A new id for `address`; kNoHandle for a null address or a full table.
  Id issue(void* address);
  // The address of a live id, or nullptr.
  void* look_up(Id id) const;
  // Forgets a live id; false when it was not live.
  bool release(Id id);
  std::size_t live_count() const;
  // Moves the counter: tests reach the wrap and a live id with it.
  void restart_counter_at(Id id);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<Id, void*> live_;  // under mutex_
  Id next_;                             // under mutex_: the next id tried
};

ZEP_API HandleTable& the_table();

// The process-wide table.
inline Id issue(void* address) { return the_table().issue(address); }
inline void* look_up(Id id) { return the_table().look_up(id); }
inline bool release(Id id) { return the_table().release(id); }
template <typename T>
T* look_up_as(Id id) {
  return static_cast<T*>(the_table().look_up(id));
}

// An id held for the lifetime of this object (released by the destructor).
class ZEP_API IssuedHandle {
 public:
  IssuedHandle() = default;
  explicit IssuedHandle(void* address) : id_(issue(address)) {}
  ~IssuedHandle() { reset(); }
  IssuedHandle(IssuedHandle&& other) noexcept : id_(other.id_) { other.id_ = kNoHandle; }
  IssuedHandle& operator=(IssuedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = other.id_;
      other.id_ = kNoHandle;
    }
    return *this;
  }
  IssuedHandle(const IssuedHandle&) = delete;
  IssuedHandle& operator=(const IssuedHandle&) = delete;

  Id id() const { return id_; }
  void reset() {
    if (id_ != kNoHandle) release(id_);
    id_ = kNoHandle;
  }

 private:
  Id id_ = kNoHandle;
};

}  // namespace zep::handles
