// Stand-in until the device side lands: no device, nothing due.
#include "zep/scheduler/device_control.h"

namespace zep::scheduler {

// No device is touched and no argument is read. The poll leaves its int32_t reference unwritten,
// so a caller must give that variable a value before the call.
int32_t DecideDeviceEvent(ZEP_SYSTEM_TABLE&, int64_t) { return kEventNone; }
int32_t PollDirectDevice(SchedulerHost&, uint32_t, int32_t&) { return kEventNone; }
int32_t HandleReceiveEvent(SchedulerHost&, uint32_t) { return 1; }
int32_t HandleSendEvent(SchedulerHost&, uint32_t) { return 1; }
int32_t HandleWaitEvent(SchedulerHost&, uint32_t) { return -1; }
int32_t HandleExitEvent(SchedulerHost&, uint32_t) { return 0; }
int32_t HandleCancelEvent(SchedulerHost&, uint32_t) { return 0; }
// Unlike the poll above, this writes its out value: 0 is stored before returning 0.
int32_t ConnectDirectDevice(SchedulerHost&, uint32_t, int32_t, int32_t& device_connected) {
  device_connected = 0;
  return 0;
}
bool DeviceCommand(SchedulerHost&, uint32_t, uint16_t, int64_t) { return false; }

}  // namespace zep::scheduler
