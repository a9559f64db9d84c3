// A Trebon.so stand-in for tests that count address lookups: each
// ZepGetIPAddress call appends the host name, one a line, to the file named
// by ZEP_TEST_LOOKUP_LOG and answers 127.0.0.1 for every host. Tests copy it
// into the Directory Path as Trebon.so; its other calls are absent, which
// the binding answers as "not found".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern "C" __attribute__((visibility("default"))) int32_t ZepGetIPAddress(const char* host,
                                                                          char* address) {
  if (host == nullptr || address == nullptr || *host == '\0') return 1;
  if (const char* log = std::getenv("ZEP_TEST_LOOKUP_LOG")) std::ofstream(log, std::ios::app) << host << '\n';
  static const char kLoopback[] = "127.0.0.1";
  std::memcpy(address, kLoopback, sizeof kLoopback);
  return 0;
}
