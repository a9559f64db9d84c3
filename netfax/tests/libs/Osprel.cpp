// A stand-in Osprel whose mailbox is always empty.
#include <cstdint>
extern "C" __attribute__((visibility("default"))) int32_t OsprelPolling(const void*, const char*, void*, intptr_t) {
  return 0;
}
