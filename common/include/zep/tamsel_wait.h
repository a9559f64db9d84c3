// The polling wait of the device command service's handshake, shared by the
// service and its clients: the buffers carry no lock and no event, so each
// side looks at a shared word until it changes. The look is cheap, so the
// wait spins briefly (a command's reply usually comes within microseconds)
// and then sleeps a short while between looks, never longer than a
// millisecond, as the handshake asks.
//
// Every wait is bounded: it ends when the condition holds, when `give_up`
// says so (the peer's window or process is gone), or at the deadline.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace zep::tamsel {

enum class WaitEnd { kMet, kGaveUp, kTimedOut };

// A shared 32-bit word read as the other process wrote it.
inline int32_t load_shared(const int32_t& word) {
  return std::atomic_ref<const int32_t>(word).load(std::memory_order_acquire);
}
inline void store_shared(int32_t& word, int32_t value) {
  std::atomic_ref<int32_t>(word).store(value, std::memory_order_release);
}

// Waits until `met()` holds. `give_up()` is asked about every
// `give_up_every`, since it may cost a system call.
template <class Met, class GiveUp>
WaitEnd poll_until(Met met, GiveUp give_up, std::chrono::milliseconds timeout,
                   std::chrono::milliseconds give_up_every = std::chrono::milliseconds(50)) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto next_check = start + give_up_every;
  for (uint32_t round = 0;; ++round) {
    if (met()) return WaitEnd::kMet;
    if (round < 200) {
      std::this_thread::yield();
      continue;
    }
    const auto now = Clock::now();
    if (now - start >= timeout) return met() ? WaitEnd::kMet : WaitEnd::kTimedOut;
    if (now >= next_check) {
      if (give_up()) return met() ? WaitEnd::kMet : WaitEnd::kGaveUp;
      next_check = now + give_up_every;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(round < 2000 ? 50 : 500));
  }
}

}  // namespace zep::tamsel
