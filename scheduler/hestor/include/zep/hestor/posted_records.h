// Heap copies that travel in lParam from a thread of this process to the
// main window (notice records, scan paths). The poster hands its copy to a
// PostedRecords, which keeps it until the window thread takes it back by the
// address the message carries; a copy whose post fails is freed at once, and
// whatever is still outstanding when the program ends (a copy queued behind
// the window's destruction) is freed with the PostedRecords.
//
// Only an address this object handed out is ever taken back, so an lParam
// that is a number from another process, or a stale address, is never read.
// Thread-safe: posters run on the sharing library's threads, takers on the
// window thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace zep::hestor {

template <class T>
class PostedRecords {
 public:
  // Registers `record` and calls `post(address)`; when the post fails the
  // copy is freed here. Answers the post's result.
  bool post(std::unique_ptr<T> record, const std::function<bool(const T*)>& post) {
    const T* address = record.get();
    {
      std::lock_guard lock(mutex_);
      outstanding_[address] = std::move(record);
    }
    if (post(address)) return true;
    take(address);  // freed when the returned pointer goes
    return false;
  }
  // The copy posted at `address`, now owned by the caller; null for an
  // address this object did not hand out (or already handed back).
  std::unique_ptr<T> take(const void* address) {
    std::lock_guard lock(mutex_);
    const auto found = outstanding_.find(static_cast<const T*>(address));
    if (found == outstanding_.end()) return nullptr;
    std::unique_ptr<T> record = std::move(found->second);
    outstanding_.erase(found);
    return record;
  }
  std::size_t outstanding() const {
    std::lock_guard lock(mutex_);
    return outstanding_.size();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    outstanding_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::map<const T*, std::unique_ptr<T>> outstanding_;
};

}  // namespace zep::hestor
