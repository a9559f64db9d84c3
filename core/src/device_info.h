// One registered device read (QuorrelDeviceGetInfo) and its user parameters
// changed (QuorrelDeviceSetParam).
//
// The read fills a QUORREL_DEVINFO from the Device row, or, for id 0, asks
// the device engine to query the device at a port (the engine may run in
// another process; the request passes through the shared block).
//
// The change checks the parameters against the device type's parameter
// texts ("%" marks a required one, the number from the third character its
// maximum length), applies the type's options (which rewrite the caller's
// record), writes the row and sets its status and start so that the
// engine's next device pass starts, restarts or stops the device:
//
//   stored status 5, all required given   -> status 0x200, start 10 (3 stays 3)
//   stored status 2, a required missing   -> status 5
//   stored start 0, 4 or 10               -> port written, port_new emptied
//   stored start 1, a required missing    -> status 5, start 2 (stopped)
//   stored start 1, port changed          -> port_new, start 3
//   stored start 1, settings changed      -> start 3 (name and priority never)
//   stored start 2 or 3                   -> the port is not written
//
// A start written as 2, 3 or 10 asks the engine for a device pass.
//
// Callers: the exports (exports_device_info.cpp). Both take the device bits
// of the database session for their table work.
#pragma once

#include <cstdint>

#include "zep/quorrel_records.h"

namespace zep::quorrel {

// Results as QuorrelDeviceGetInfo / QuorrelDeviceSetParam answer them.
int32_t DeviceGetInfo(QUORREL_DEVINFO* info);
int32_t DeviceSetParam(int32_t id, QUORREL_DEVPARAM* param);

}  // namespace zep::quorrel
