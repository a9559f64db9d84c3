// The device start/stop state machine that the device-control thread runs:
// the control event (on each timer tick and refresh) and the stop of one
// port's devices, or of every device at engine stop.
//
// Until the state machine is built, the control event only takes the refresh
// request and the stop has nothing to stop (no device is started); both
// answer 0. The device-control thread is their only caller.
#pragma once

#include <cstdint>

namespace zep::quorrel {

// 0 done; 1 busy (the thread reruns it after a tenth of its interval).
int32_t DeviceControlEvent();
// Stops the devices of `port`, or of every port when null; 0 done.
int32_t DeviceControlStop(const char* port);

}  // namespace zep::quorrel
