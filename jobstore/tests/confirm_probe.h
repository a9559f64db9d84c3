// The confirmation callback that the deletes of the job store call before
// they free a job being worked on, for the tests: it counts the questions,
// looks from another thread whether the store's lock is free while it is
// asked, and gives the answer the test set. The deletes take a plain function
// pointer, which cannot capture, so the state lives here; reset() is called
// in each test's SetUp.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "job_lock.h"

namespace zep::testing::confirm_probe {

inline std::string mutex_name;
inline std::atomic<int> asked{0};
inline std::atomic<bool> lock_was_free{false};
inline int32_t answer = 1;

inline void reset(const std::string& store_mutex_name) {
  mutex_name = store_mutex_name;
  asked = 0;
  lock_was_free = false;
  answer = 1;
}

inline int32_t confirm() {
  ++asked;
  bool taken = false;
  // Another thread, since the mutex is recursive for the thread that holds it.
  std::thread([&] { taken = zep::smarel::JobLock::take(mutex_name, 0).has_value(); }).join();
  lock_was_free = taken;
  return answer;
}

}  // namespace zep::testing::confirm_probe
