// The device registration exports of Quorrel.so (see zep/quorrel_device.h).
// Each answers kQuorrelNotLoaded when the library did not load in this
// process and catches everything at the boundary; the work and its trace
// lines are device_register's.
#include "device_register.h"
#include "export_boundary.h"
#include "zep/quorrel_device.h"

namespace q = zep::quorrel;

QUORREL_API int32_t QuorrelDeviceAdd(int32_t type, QUORREL_DEVPARAM* pDevParam) {
  return q::at_export_boundary([&] { return q::DeviceAdd(type, pDevParam); });
}

QUORREL_API int32_t QuorrelDeviceDelete(int32_t id) {
  return q::at_export_boundary([&] { return q::DeviceDelete(id); });
}
