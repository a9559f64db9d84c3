// The device engine's import of a device's address table into an address
// book, and the clearing of a device's entries there.
//
// Every import begins by deleting the device's earlier entries in the book;
// each imported entry is an AddressEntry row of type 0 marked with the
// device's id. Texts are cut to their column on a character boundary, so a
// long field of the device never costs its entry (or the entries after it).
// The deletion and the new rows go in one transaction: a process that dies
// while importing leaves the book as it was. An engine error while storing
// ends the import; what was stored before it is kept.
//
// Callers: the device address-book refresh on the device-control thread,
// and the device deletion (clearing). Each takes the address-book session
// bits (0x02) for its work and gives them back on every path.
#pragma once

#include <cstdint>

namespace zep::quorrel {

// "Device Address Setting" bit: the clearing leaves a placeholder entry.
inline constexpr int32_t kDeviceAddressPlaceholder = 0x8000;

// Imports `data` (`length` bytes, up to its first zero byte) of device
// `device` into book `book`. 0 done, also after an engine error (logged);
// kQuorrelBusy when the session was not had (nothing changed);
// kQuorrelBadArgument for no data.
int32_t QuorrelDeviceParseIFAXAddress(int32_t routing_ptn, const char* data, int32_t length, int32_t device,
                                      int32_t book);
int32_t QuorrelDeviceParseTSVAddress(int32_t routing_ptn, const char* data, int32_t length, int32_t device,
                                     int32_t book);
// The CFP format is accepted and not read: 0, and the device's entries stay.
int32_t QuorrelDeviceParseCFPAddress(int32_t routing_ptn, const char* data, int32_t length, int32_t device,
                                     int32_t book);

// Deletes device `device`'s entries in book `book`, leaving one placeholder
// (to_fax "F", routing_type 2) when "Device Address Setting" has
// kDeviceAddressPlaceholder. 0 done (also after an engine error);
// kQuorrelBusy.
int32_t QuorrelDeviceClearAddress(int32_t routing_ptn, int32_t device, int32_t book);

}  // namespace zep::quorrel
