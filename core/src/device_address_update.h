// The device engine's update of the address books from the devices' own
// address tables, run on the device-control thread when a caller asks for
// it (QuorrelDeviceCallUpdateDevAddrBook, device_book_refresh.h).
//
// One update runs passes; each pass walks the started, idle devices
// (start 1, status 0) and stamps each one it chooses with the update's time
// in address_lastupdate, until it meets one whose table can be read
// (routing_access bit 0x1). That device's table is fetched with no database
// session held, from its driver (FaxCtrlGetRoutingTable, busy answers
// retried) or, for routing_access 100 and above, from the external address
// program; the text is imported by its format (IFAX, TSV; CFP imports
// nothing), and a failed fetch clears the device's entries. A walk that
// finds no such device clears the entries of the last device it stamped and
// ends the update. A stamped device is passed over for "Device Address
// Disable Timer" seconds (0 counts as 1: otherwise the same device would be
// fetched in every pass without end), so each pass fetches at most one
// device and the update ends.
//
// The external program is started by argument vector, with the one
// argument "-<port>-<param0>-<param1>", from its own folder; it leaves the
// table in the file param1, which is read (at most data_len bytes) and
// deleted. A program that runs past "Device GetEXTAddr Timer" is killed.
#pragma once

#include <cstdint>

#include "zep/faxctrl.h"

namespace zep::quorrel {

// Results of the update.
inline constexpr int32_t kAddressUpdateDone = 0;
inline constexpr int32_t kAddressUpdateBusy = 2;

// The update; the device-control thread only.
int32_t DeviceUpdateDevAddrBook();

// The external program's table for `port` into table->data: 0 read; -1 the
// program or its file failed; -8 a parameter is missing.
int32_t DeviceGetEXTAddress(const char* port, FaxCtrl_RoutingTable* table);

}  // namespace zep::quorrel
