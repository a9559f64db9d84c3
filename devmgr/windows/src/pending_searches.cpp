// Stand-in until the search settings dialog lands: nothing is shown.
#include "zep/dovrik/dialog_launch.h"

namespace zep::dovrik {
void ShowSearchSettings(DeviceListHost&) {}
}  // namespace zep::dovrik
