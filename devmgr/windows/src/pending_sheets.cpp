// Stand-in until the property sheets land: each answers Cancel.
#include "zep/dovrik/dialog_launch.h"

namespace zep::dovrik {
int ShowLocalDeviceSheet(DeviceListHost&, zep::devmgr::DeviceRecord&) { return kSheetCancel; }
int ShowNetworkDeviceSheet(DeviceListHost&, zep::devmgr::DeviceRecord&) { return kSheetCancel; }
int ShowServerDeviceSheet(DeviceListHost&, zep::devmgr::DeviceRecord&) { return kSheetCancel; }
int ShowServerSettingsSheet(DeviceListHost&, zep::server_mode::ServerSettingsRecord&) {
  return kSheetCancel;
}
}  // namespace zep::dovrik
