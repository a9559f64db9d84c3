// Until the SNMP side is in: the fax log cannot be read, so a job waiting in
// mode "Trap" waits until its deadline.
#include "end_wait_peers.h"

#include "wyvel_log.h"

namespace zep::wyvel {

int32_t read_device_fax_log(FaxNetJmng&, FaxNetInfo&) {
  constexpr int32_t kNotRead = -1;
  log_line(kNotRead, "$$$ ZepSnmpGetMIBInfo(1)失敗");
  return kNotRead;
}

}  // namespace zep::wyvel
