// A recording stand-in of the fax core for the scheduler's tests: only the
// device engine's entry QuorrelDeviceControl, recorded as
// "QuorrelDeviceControl(<control>)" and answering STANDIN_RESULT_Control<control>
// (default 0). Copied into a test root's bin folder as Quorrel.so.
#include <cstdint>
#include <string>

#include "standin_record.h"

extern "C" __attribute__((visibility("default"))) int32_t QuorrelDeviceControl(int32_t, uint32_t control) {
  standin_record("QuorrelDeviceControl(" + std::to_string(control) + ")");
  return standin_result("Control" + std::to_string(control), 0);
}
