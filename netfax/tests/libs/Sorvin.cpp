// A stand-in Sorvin whose service always starts.
#include <cstdint>
extern "C" __attribute__((visibility("default"))) int32_t SorvinStart(int32_t, const char*, void*) { return 0; }
extern "C" __attribute__((visibility("default"))) int32_t SorvinEnd() { return 0; }
