// Stand-in until the searches land: nothing is searched.
#include "zep/dovrik/dialog_launch.h"

namespace zep::dovrik {
void RunDeviceSearch(DeviceListHost&) {}
}  // namespace zep::dovrik
