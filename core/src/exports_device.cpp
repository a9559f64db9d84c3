// The device exports of Quorrel.so that need no running device engine (see
// zep/quorrel_device.h). Each answers kQuorrelNotLoaded when the library did
// not load in this process and catches everything at the boundary; the work,
// its session and its trace lines are device_table's.
#include "device_table.h"
#include "export_boundary.h"
#include "zep/quorrel_device.h"

namespace q = zep::quorrel;

QUORREL_API int32_t QuorrelDeviceGetList(QUORREL_DEVLIST* pDevList) {
  return q::at_export_boundary([&] { return q::DeviceGetList(pDevList); });
}
