// The table of live instances behind the 32-bit handles that callers hold.
//
// A handle is an id issued here, never an address (addresses do not fit 32 bits
// on this system). Ids count up from 1 and skip 0 and ids still in use, so a
// handle that was deleted is not given out again until the count wraps after
// 2^31 - 1 creations; until then a stale handle finds nothing.
//
// The table is the library's only shared state and is guarded by one mutex.
// find() hands out shared ownership, so an instance stays alive through a call
// even if another thread deletes its handle meanwhile (a caller fault, but not
// a crash).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <variant>

#include "reader.h"
#include "writer.h"

namespace zep::delvor {

using Instance = std::variant<Reader, Writer>;

class InstanceTable {
 public:
  // The new instance's handle, or 0 when no id is free.
  int32_t add(std::shared_ptr<Instance> instance);
  std::shared_ptr<Instance> find(int32_t handle);
  void remove(int32_t handle);

 private:
  std::mutex mutex_;
  std::unordered_map<int32_t, std::shared_ptr<Instance>> live_;
  int32_t next_ = 1;
};

InstanceTable& instances();

// The instance behind handle when it is of kind T, else null. Holds the
// instance alive as long as the returned owner lives.
template <typename T>
struct Found {
  std::shared_ptr<Instance> owner;
  T* get() const { return owner ? std::get_if<T>(owner.get()) : nullptr; }
};

template <typename T>
Found<T> find_instance(int32_t handle) {
  return Found<T>{instances().find(handle)};
}

}  // namespace zep::delvor
