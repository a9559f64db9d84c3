// A recording stand-in of the job store's FaxTransmission_Clear for the
// scheduler's tests, copied in as Smarel.so: "FaxTransmission_Clear(<mode>)"
// recorded; a look (mode 0) answers STANDIN_RESULT_Look (default 0), the
// other modes 0.
#include <cstdint>
#include <string>

#include "standin_record.h"

extern "C" __attribute__((visibility("default"))) int32_t FaxTransmission_Clear(const char*, const char*,
                                                                                 int32_t mode) {
  standin_record("FaxTransmission_Clear(" + std::to_string(mode) + ")");
  return mode == 0 ? standin_result("Look", 0) : 0;
}
