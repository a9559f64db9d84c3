// Stand-in until the server settings sheet lands: it answers Cancel.
#include "zep/dovrik/dialog_launch.h"

namespace zep::dovrik {
int ShowServerSettingsSheet(DeviceListHost&, zep::server_mode::ServerSettingsRecord&) {
  return kSheetCancel;
}
}  // namespace zep::dovrik
