// Stand-in for the status callback until its own file is in: a report is
// taken and nothing is recorded.
#include "device_control.h"

namespace zep::quorrel {

int32_t DeviceNotifyStatus(FaxCtrl_Status* /*status*/) { return 0; }

}  // namespace zep::quorrel
