// The Device table of Quorrel.mdb and the device records built from it: one
// row per registered device, read into QUORREL_DEVINFO (cap, ch, param) and,
// for the engine, written back from those records. Also the listing behind
// QuorrelDeviceGetList and the path of a device's per-model file.
//
// What it owns: nothing between calls. Every function here that opens the
// table does so inside a session with the device bits (0x08) that either it
// takes itself (DeviceGetList) or its caller already holds (the others).
//
// Invariants:
//   - A record is zeroed before it is filled; texts are cut to their field
//     less one byte, never inside a character; a Null column reads as 0 or
//     as the empty text. Reserved fields stay 0.
//   - While port_new holds a text, the record reports it as param.port: the
//     device is about to move to that port at its next restart, and callers
//     that show or compare the port must see where it is going.
//   - The columns written by the write functions are exactly those the
//     record fields name; id, start, status, port_new, refresh, param_num,
//     the channel status columns and address_lastupdate are left alone.
//   - A product name becomes a file name only after the plain-name check:
//     a name reported by a device never reaches outside the Directory Path.
//
// Callers: the device export (exports_device.cpp); the device engine, the
// status callback, the fax-log entries and the later device exports (the
// registration, the single read, the parameter change) for the row mapping
// and the model file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zep/db.h"
#include "zep/quorrel.h"

namespace zep::quorrel {

// Every device in the order of its id; one device by its id ("?" bound).
inline constexpr const char* kDeviceAllSql = "SELECT * FROM Device ORDER BY [id]";
inline constexpr const char* kDeviceByIdSql = "SELECT * FROM Device WHERE ([id]=?)";


// The numbers of QUORREL_DEVCAP in record order (type, the send, receive
// and PC-send values, pcsend_option, pcsend_cc_max, pcsend_password_len,
// pcsend_redialset), each with its column.
struct CapNumber {
  const char* column;
  int32_t QUORREL_DEVCAP::*field;
};
std::span<const CapNumber> cap_numbers();

// The port texts of a row: the stored port, and the waiting new one.
struct DevicePorts {
  std::string port;
  std::string port_new;  // empty when the column is Null or empty
  // The port a record reports.
  const std::string& reported() const { return port_new.empty() ? port : port_new; }
  bool moved() const { return !port_new.empty(); }
};

// The port and port_new of the current row.
DevicePorts read_device_ports(const db::Recordset& row);

// Zeroes `info` and fills it from the current Device row: id, all of cap,
// ch.status, ch.start, ch.ch_num, the four channels, and param (name, the
// reported port, recv_enable, send_priority, redial_count, redial_time,
// param0 to param7). ch.read_time gets `read_time` (the single read leaves
// it 0). Throws db::Error for an engine error (a row that is gone, a column
// the table does not have).
void fill_device_info(const db::Recordset& row, QUORREL_DEVINFO& info, double read_time);

// Writes the capability columns of the row being edited or added from
// `cap`: manufacturer, product_name, rom_ver, type, the 27 send, receive and
// PC-send values, pcsend_option, pcsend_cc_max, pcsend_redialset,
// pcsend_password_len and pcsend_password. Throws db::Error.
void write_device_capabilities(db::Recordset& row, const QUORREL_DEVCAP& cap);

// Writes ch_num and the channel columns (type, side, sendspd, recvspd,
// number, redial_count, redial_time of channels 0 to 3) of the row being
// edited or added. The channel status columns belong to the device manager
// and stay as they are. Throws db::Error.
void write_device_channels(db::Recordset& row, const QUORREL_DEVCH& ch);

// Writes the user's parameter columns of the row being edited or added:
// name, recv_enable, send_priority, redial_count, redial_time and param0 to
// param7. The port is not written here: whether it goes into port or waits
// in port_new depends on the device's state, which is the caller's to know.
// Throws db::Error.
void write_device_parameters(db::Recordset& row, const QUORREL_DEVPARAM& param);

// The number of Device rows, read with the device bits held by the caller.
// nullopt when the table cannot be opened; throws db::Error for an engine
// error while counting.
std::optional<int32_t> count_devices();

// The per-model file of a device: "<directory>/dev_<name>.ini", the name
// being the product name without its leading blanks. nullopt when nothing
// remains of the name (the device has no model file and every value is its
// default) or when the name is not a plain file name (a separator, "..").
std::optional<std::filesystem::path> model_file_path(std::string_view directory,
                                                     std::string_view product_name);

// QuorrelDeviceGetList, traced: takes the device bits, then
//   - list null or list->num == kDevListCountOnly: the number of devices;
//   - list->num > 0: at most num records in ascending id, num set to the
//     number filled, result 0;
//   - list->num 0 or below (but not -1): every device, up to DeviceMax of the
//     configuration record (the room the callers are told to give), result 0.
// kQuorrelBusy (num untouched), kQuorrelTableNotOpened (num of a given list
// set to 0), kQuorrelBadArgument after an engine error while reading (the
// records filled so far stay, num as given). Without a shared block the
// unbounded list has no room.
int32_t DeviceGetList(QUORREL_DEVLIST* list);

}  // namespace zep::quorrel
