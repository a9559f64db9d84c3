// A stand-in Sorvin whose service always starts.
#include <cstdint>
#include <type_traits>

#include "zep/lpr_records.h"

// The callback is neither kept nor called, so a start reports success and no receive event ever
// follows from this library.
extern "C" __attribute__((visibility("default"))) int32_t SorvinStart(int32_t, const char*, LprReceiveCallback) {
  return 0;
}
extern "C" __attribute__((visibility("default"))) int32_t SorvinEnd() { return 0; }

static_assert(std::is_same_v<decltype(&SorvinStart), SorvinStartFn>);
static_assert(std::is_same_v<decltype(&SorvinEnd), SorvinEndFn>);
