// A stand-in Gavrin: the greeting test answers WYVEL_TEST_GREETING, or fails
// as a refused connection when it is unset.
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int32_t GavrinTransfer(const void*, const void*, const void*) {
  return 0;
}
extern "C" __attribute__((visibility("default"))) int32_t GavrinConnectTest(const void*, int32_t, char* reply,
                                                                            int32_t size) {
  const char* greeting = std::getenv("WYVEL_TEST_GREETING");
  if (greeting == nullptr) return -4;
  std::strncpy(reply, greeting, static_cast<std::size_t>(size) - 1);
  return 0;
}
