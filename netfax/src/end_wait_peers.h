// What the end-of-job wait asks of the SNMP side: one read of the device's
// fax log (directory first, when the port has not read it yet) applied to the
// port's jobs, settling the destinations it names.
//
// Caller: the end-of-job wait in mode "Trap", on the port's polling channel,
// under the data lock.
#pragma once

#include <cstdint>

#include "port_table.h"

namespace zep::wyvel {

// The read's code (0 when the fax log was read and applied).
int32_t read_device_fax_log(FaxNetJmng& port, FaxNetInfo& channel);

}  // namespace zep::wyvel
