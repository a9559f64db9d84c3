// The delete button of the device sheets, apart from the widgets: the fax
// core's headers and Qt's "slots" macro do not meet in one file.
#include "zep/devmgr/device_registration.h"
#include "zep/devmgr/fax_core_binding.h"
#include "zep/dovrik/list_host.h"

namespace zep::dovrik {

bool DeleteSheetDevice(DeviceListHost& host, int slot) {
  const devmgr::DeviceRegistration registration(host.settings());
  return registration.DeleteDevice(slot, host.core().access()) == devmgr::kDeleted;
}

}  // namespace zep::dovrik
