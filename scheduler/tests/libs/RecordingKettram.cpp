// A recording stand-in of Kettram.so for the address-registration tests,
// copied into a test root's Directory Path as Kettram.so. Both entries
// append their call to STANDIN_CALLS and answer STANDIN_RESULT_<entry>
// (NS_autoreg_initialize 1, started; NS_autoreg_terminate 0). The callback
// handed to NS_autoreg_initialize is kept, and RecordingKettramAsk calls it
// as the service does for a scanner's request (a zero-filled record). Built
// once more per entry with that entry renamed away
// (testlibs/scheduler/kettram_without_<entry>).
#include <cstdint>
#include <cstring>
#include <string>

#include "standin_record.h"
#include "zep/kettram.h"

#define KETTRAM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
KettramAddressCallback g_callback = nullptr;
}

KETTRAM_EXPORT int32_t NS_autoreg_initialize(int32_t udp_port, int32_t group_id, int32_t lease_seconds,
                                             KettramAddressCallback callback) {
  standin_record("NS_autoreg_initialize(" + std::to_string(udp_port) + "," + std::to_string(group_id) + "," +
                 std::to_string(lease_seconds) + ")");
  g_callback = callback;
  return standin_result("NS_autoreg_initialize", KETTRAM_STARTED);
}

KETTRAM_EXPORT int32_t NS_autoreg_terminate() {
  standin_record("NS_autoreg_terminate");
  g_callback = nullptr;
  return standin_result("NS_autoreg_terminate", 0);
}

// -99 when no callback is kept.
KETTRAM_EXPORT int32_t RecordingKettramAsk(uint32_t scanner_address, void* record, uint32_t* local_address) {
  if (g_callback == nullptr) return -99;
  std::memset(record, 0, KETTRAM_RECORD_SIZE);
  return g_callback(record, scanner_address, local_address);
}
