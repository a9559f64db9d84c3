// A stand-in Pardell for binding tests: the ping answers unless
// WYVEL_TEST_PING_DOWN is set, and records the address it was asked about.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "zep/lpr_records.h"

extern "C" __attribute__((visibility("default"))) int32_t PardellTransfer(const LprJobRecord*, const LprControlSlot*,
                                                                          const LprTagRecord*) {
  return 0;
}
extern "C" __attribute__((visibility("default"))) int32_t ZepPingSender(const char* address, int32_t, int32_t) {
  if (const char* record = std::getenv("WYVEL_TEST_PING_RECORD")) ::setenv(record, address, 1);
  return std::getenv("WYVEL_TEST_PING_DOWN") != nullptr ? -1 : 0;
}

// The entries must keep the shared signatures.
static_assert(std::is_same_v<decltype(&PardellTransfer), PardellTransferFn>);
static_assert(std::is_same_v<decltype(&ZepPingSender), ZepPingSenderFn>);
