// Stand-ins until the remaining sheets land: each answers Cancel.
#include "zep/dovrik/dialog_launch.h"

namespace zep::dovrik {
int ShowNetworkDeviceSheet(DeviceListHost&, zep::devmgr::DeviceRecord&) { return kSheetCancel; }
int ShowServerSettingsSheet(DeviceListHost&, zep::server_mode::ServerSettingsRecord&) {
  return kSheetCancel;
}
}  // namespace zep::dovrik
