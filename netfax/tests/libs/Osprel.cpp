// A stand-in Osprel whose mailbox is always empty. WYVEL_TEST_POLL_RESULT
// gives another answer, and each poll appends its steady-clock time in
// milliseconds to the file WYVEL_TEST_POLL_LOG when that is set.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>

extern "C" __attribute__((visibility("default"))) int32_t OsprelPolling(const void*, const char*, void*, intptr_t) {
  if (const char* log = std::getenv("WYVEL_TEST_POLL_LOG")) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::ofstream(log, std::ios::app) << std::chrono::duration_cast<std::chrono::milliseconds>(now).count() << "\n";
  }
  const char* result = std::getenv("WYVEL_TEST_POLL_RESULT");
  return result != nullptr ? std::atoi(result) : 0;
}
