// The device exports of Quorrel.so that read one device, change its
// parameters, control the device engine, fold the devices' capabilities and
// search for network devices (see zep/quorrel_device.h). Each answers
// kQuorrelNotLoaded when the library did not load in this process and
// catches everything at the boundary.
#include "device_capability_range.h"
#include "device_info.h"
#include "engine_control.h"
#include "export_boundary.h"
#include "zep/quorrel_device.h"

namespace q = zep::quorrel;

QUORREL_API int32_t QuorrelDeviceGetInfo(QUORREL_DEVINFO* pDevInfo) {
  return q::at_export_boundary([&] { return q::DeviceGetInfo(pDevInfo); });
}

QUORREL_API int32_t QuorrelDeviceSetParam(int32_t id, QUORREL_DEVPARAM* pDevParam) {
  return q::at_export_boundary([&] { return q::DeviceSetParam(id, pDevParam); });
}

QUORREL_API int32_t QuorrelDeviceControl(int32_t id, uint32_t dwDevCtrl) {
  return q::at_export_boundary([&] { return q::EngineControl(id, dwDevCtrl); }, -1);
}

QUORREL_API int32_t QuorrelDeviceGetMinMaxCap(QUORREL_DEVCAP* mincap, QUORREL_DEVCAP* maxcap) {
  return q::at_export_boundary([&] { return q::DeviceGetMinMaxCap(mincap, maxcap); });
}

QUORREL_API int32_t QuorrelDeviceEnumDevices(QUORREL_ENUMPARAM* pEnumParam) {
  return q::at_export_boundary([&] { return q::DeviceEnumDevices(pEnumParam); });
}
