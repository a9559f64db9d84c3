// The capability columns of a Device row written from a driver's capability
// record: what a device start (the control event) and a registration
// (QuorrelDeviceAdd) both store after asking the driver.
//
// The eighteen send and receive values come from section [Capability] of the
// device's model file (device_table.h's model_file_path, so a product name
// reported by a device never names a file outside the Directory Path), each
// with the type's [Capability%02d] value as its default; every other column
// comes from the record. Texts are cut to their column on a character
// boundary, so a driver's unterminated or over-long text never fails the row.
//
// Callers: device_control.cpp and exports_device_register.cpp, with the
// device session bits held and the row being edited or added.
#pragma once

#include <cstdint>
#include <string>

#include "zep/db.h"
#include "zep/faxctrl.h"

namespace zep::quorrel {

// Writes product_name, manufacturer, rom_ver, the eighteen send and receive
// values, the PC-send values, ch_num, the four channels and the routing
// columns. Throws db::Error.
void write_capability_columns(db::Recordset& row, const FaxCtrl_DevCap& cap, int32_t type);

// A record's text field as a column of `width` characters takes it: up to
// its first zero, at most width bytes, never inside a character.
std::string column_text(const char* field, std::size_t field_size, std::size_t width);

}  // namespace zep::quorrel
