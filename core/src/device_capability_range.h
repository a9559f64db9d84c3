// The capability range of the registered devices (QuorrelDeviceGetMinMaxCap)
// and the search for network devices over an IPv4 range
// (QuorrelDeviceEnumDevices).
//
// The range folds every Device row into a minimum record (the bit masks
// every device has, the smallest sizes and counts) and a maximum record (the
// masks any device has, the largest). Widths and lengths stored in another
// unit than millimetres (maxsunit other than 1) are taken as tenths of an
// inch and converted (x 2.54, rounded), so the minimum's maxsunit is 1.
//
// The search asks the device engine's capability query at each address in
// turn (the engine may run in another process) while the engine's periodic
// device pass is paused, and reports each device found, and at the caller's
// frequency each empty address, to the caller's callback on the caller's
// thread. The pass is resumed on every path out once it was paused.
//
// Callers: the exports (exports_device_info.cpp).
#pragma once

#include <cstdint>

#include "zep/quorrel_device.h"

namespace zep::quorrel {

int32_t DeviceGetMinMaxCap(QUORREL_DEVCAP* mincap, QUORREL_DEVCAP* maxcap);
int32_t DeviceEnumDevices(QUORREL_ENUMPARAM* param);

// The first and last address of a search record's range, as host numbers.
struct AddressRange {
  uint32_t first;
  uint32_t last;
};
AddressRange search_range(const QUORREL_ENUMPARAM& param);

}  // namespace zep::quorrel
