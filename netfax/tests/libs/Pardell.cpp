// A stand-in Pardell for binding tests: the ping answers unless
// WYVEL_TEST_PING_DOWN is set, and records the address it was asked about.
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int32_t PardellTransfer(const void*, const void*, const void*) {
  return 0;
}
extern "C" __attribute__((visibility("default"))) int32_t ZepPingSender(const char* address, int32_t, int32_t) {
  if (const char* record = std::getenv("WYVEL_TEST_PING_RECORD")) ::setenv(record, address, 1);
  return std::getenv("WYVEL_TEST_PING_DOWN") != nullptr ? -1 : 0;
}
