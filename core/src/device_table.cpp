// The Device table: the mapping between its columns and the device records,
// and the device listing (see device_table.h).
//
// The mapping is kept in tables of (column, record member) pairs, one per
// kind of value, so that reading and writing walk the same pairs and cannot
// drift apart.
#include "device_table.h"

#include <cstring>
#include <span>
#include <string>
#include <type_traits>

#include "call_trace.h"
#include "date_time.h"
#include "db_session.h"
#include "debug_log.h"
#include "file_helpers.h"
#include "startup.h"
#include "zep/paths.h"
#include "zep/quorrel.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

// Each pair works in both directions: fill_device_info reads the column into the member, and
// write_device_capabilities stores the member back into the same column. A pair added here is
// therefore read and written at once, and its column has to exist in the Device table, or both
// calls end in db::Error.
constexpr CapNumber kCapNumbers[] = {
    {"type", &QUORREL_DEVCAP::type},
    {"send_res", &QUORREL_DEVCAP::send_res},
    {"send_paperwidth", &QUORREL_DEVCAP::send_paperwidth},
    {"send_paperlength", &QUORREL_DEVCAP::send_paperlength},
    {"send_maxsunit", &QUORREL_DEVCAP::send_maxsunit},
    {"send_maxwidth", &QUORREL_DEVCAP::send_maxwidth},
    {"send_maxlength", &QUORREL_DEVCAP::send_maxlength},
    {"send_mono", &QUORREL_DEVCAP::send_mono},
    {"send_gray", &QUORREL_DEVCAP::send_gray},
    {"send_color", &QUORREL_DEVCAP::send_color},
    {"recv_res", &QUORREL_DEVCAP::recv_res},
    {"recv_paperwidth", &QUORREL_DEVCAP::recv_paperwidth},
    {"recv_paperlength", &QUORREL_DEVCAP::recv_paperlength},
    {"recv_maxsunit", &QUORREL_DEVCAP::recv_maxsunit},
    {"recv_maxwidth", &QUORREL_DEVCAP::recv_maxwidth},
    {"recv_maxlength", &QUORREL_DEVCAP::recv_maxlength},
    {"recv_mono", &QUORREL_DEVCAP::recv_mono},
    {"recv_gray", &QUORREL_DEVCAP::recv_gray},
    {"recv_color", &QUORREL_DEVCAP::recv_color},
    {"pcsend_res", &QUORREL_DEVCAP::pcsend_res},
    {"pcsend_paperwidth", &QUORREL_DEVCAP::pcsend_paperwidth},
    {"pcsend_paperlength", &QUORREL_DEVCAP::pcsend_paperlength},
    {"pcsend_maxsunit", &QUORREL_DEVCAP::pcsend_maxsunit},
    {"pcsend_maxwidth", &QUORREL_DEVCAP::pcsend_maxwidth},
    {"pcsend_maxlength", &QUORREL_DEVCAP::pcsend_maxlength},
    {"pcsend_mono", &QUORREL_DEVCAP::pcsend_mono},
    {"pcsend_gray", &QUORREL_DEVCAP::pcsend_gray},
    {"pcsend_color", &QUORREL_DEVCAP::pcsend_color},
    {"pcsend_option", &QUORREL_DEVCAP::pcsend_option},
    {"pcsend_cc_max", &QUORREL_DEVCAP::pcsend_cc_max},
    {"pcsend_password_len", &QUORREL_DEVCAP::pcsend_password_len},
    {"pcsend_redialset", &QUORREL_DEVCAP::pcsend_redialset},
};

// The texts of QUORREL_DEVCAP (a field of its own width each), in the order
// of kCapTextColumns; `Cap` is the record, const or not.
template <typename Cap>
auto cap_text(Cap& cap, int which) {
  using Char = std::conditional_t<std::is_const_v<Cap>, const char, char>;
  // The index pairs with kCapTextColumns, and the last text is reached through default. A further
  // text needs its own case here, its column at the same index there, and a higher bound in the
  // two loops that count to 4; without the case it would land in pcsend_password.
  switch (which) {
    // The arrays differ in width, but each return converts to the same span type with a run-time
    // length, which the deduced return type requires. The length travels with the span, so the
    // copy is bounded by the field's own width.
    case 0: return std::span<Char>(cap.manufacturer);
    case 1: return std::span<Char>(cap.product_name);
    case 2: return std::span<Char>(cap.rom_ver);
    default: return std::span<Char>(cap.pcsend_password);
  }
}
constexpr const char* kCapTextColumns[] = {"manufacturer", "product_name", "rom_ver", "pcsend_password"};

// The numbers of one channel; the column is "ch<n>_" and the suffix. The
// status is read but never written.
struct ChannelNumber {
  const char* suffix;
  int32_t QUORREL_DEVCHANNEL::*field;
  bool written;
};
// fill_device_info ignores the written flag and reads all seven; write_device_channels tests it
// and so skips status. The text column "number" is handled apart in both, since these members are
// all int32_t.
constexpr ChannelNumber kChannelNumbers[] = {
    {"type", &QUORREL_DEVCHANNEL::type, true},
    {"side", &QUORREL_DEVCHANNEL::side, true},
    {"sendspd", &QUORREL_DEVCHANNEL::sendspd, true},
    {"recvspd", &QUORREL_DEVCHANNEL::recvspd, true},
    {"redial_count", &QUORREL_DEVCHANNEL::redial_count, true},
    {"redial_time", &QUORREL_DEVCHANNEL::redial_time, true},
    {"status", &QUORREL_DEVCHANNEL::status, false},
};

// The numbers of QUORREL_DEVPARAM.
struct ParamNumber {
  const char* column;
  int32_t QUORREL_DEVPARAM::*field;
};
// redial_count and redial_time also occur among the channel suffixes, but there the column carries
// the channel prefix, as in ch0_redial_count, so the two sets of values do not collide.
constexpr ParamNumber kParamNumbers[] = {
    {"recv_enable", &QUORREL_DEVPARAM::recv_enable},
    {"send_priority", &QUORREL_DEVPARAM::send_priority},
    {"redial_count", &QUORREL_DEVPARAM::redial_count},
    {"redial_time", &QUORREL_DEVPARAM::redial_time},
};

// Channel 2 with the suffix "sendspd" gives "ch2_sendspd". The channel becomes one character by
// adding it to '0', so this holds only for channels 0 to 9.
std::string channel_column(std::size_t channel, std::string_view suffix) {
  std::string column = "ch";
  column += static_cast<char>('0' + channel);
  column += '_';
  column += suffix;
  return column;
}

std::string param_column(std::size_t index) { return "param" + std::to_string(index); }

int32_t read_number(const db::Recordset& row, const char* column) {
  return static_cast<int32_t>(row.get_int(column, 0));
}

}  // namespace

// The span refers to a constant array that lives as long as the program, so a caller may keep it
// without copying.
std::span<const CapNumber> cap_numbers() { return kCapNumbers; }

DevicePorts read_device_ports(const db::Recordset& row) {
  return DevicePorts{row.get_text("port"), row.get_text("port_new")};
}

void fill_device_info(const db::Recordset& row, QUORREL_DEVINFO& info, double read_time) {
  // The caller's record may hold leftovers from earlier use. Clearing it first leaves 0 in the
  // members that no column fills.
  std::memset(&info, 0, sizeof info);
  info.id = read_number(row, "id");

  QUORREL_DEVCAP& cap = info.cap;
  for (int i = 0; i < 4; ++i) text::copy_to_field(cap_text(cap, i), row.get_text(kCapTextColumns[i]));
  // The member access n.field binds before the .* operator, so this selects the member of cap that
  // the pair points to; no parentheses are needed.
  for (const CapNumber& n : kCapNumbers) cap.*n.field = read_number(row, n.column);

  QUORREL_DEVCH& ch = info.ch;
  ch.status = read_number(row, "status");
  ch.start = read_number(row, "start");
  ch.read_time = read_time;
  ch.ch_num = read_number(row, "ch_num");
  // ch_num does not bound this loop: a device reporting one channel still gets all
  // kDeviceChannelCount entries filled from their columns.
  for (std::size_t c = 0; c < kDeviceChannelCount; ++c) {
    QUORREL_DEVCHANNEL& channel = ch.channel[c];
    for (const ChannelNumber& n : kChannelNumbers)
      channel.*n.field = static_cast<int32_t>(row.get_int(channel_column(c, n.suffix), 0));
    text::copy_to_field(channel.number, row.get_text(channel_column(c, "number")));
  }

  QUORREL_DEVPARAM& param = info.param;
  text::copy_to_field(param.name, row.get_text("name"));
  // With port "A" and port_new "B" the record shows "B", and "A" appears nowhere in it. A record
  // read here thus cannot tell a caller which port is stored now.
  text::copy_to_field(param.port, read_device_ports(row).reported());
  for (const ParamNumber& n : kParamNumbers) param.*n.field = read_number(row, n.column);
  for (std::size_t i = 0; i < kDeviceParamCount; ++i)
    text::copy_to_field(param.param[i], row.get_text(param_column(i)));
}

// This only sets column values. Putting the row into edit or add mode beforehand, and storing it
// afterwards, stays with the caller; the same holds for the two write functions below.
void write_device_capabilities(db::Recordset& row, const QUORREL_DEVCAP& cap) {
  // A caller's text may fill its field to the last byte: read_field stops
  // there, so an unterminated field is still read within its bounds.
  for (int i = 0; i < 4; ++i) row.set(kCapTextColumns[i], text::read_field(cap_text(cap, i)));
  for (const CapNumber& n : kCapNumbers) row.set(n.column, cap.*n.field);
}

void write_device_channels(db::Recordset& row, const QUORREL_DEVCH& ch) {
  row.set("ch_num", ch.ch_num);
  // All channels are written whatever ch_num says, so the caller's record must hold meaningful or
  // zeroed values for the unused ones too, or they replace what the row had.
  for (std::size_t c = 0; c < kDeviceChannelCount; ++c) {
    const QUORREL_DEVCHANNEL& channel = ch.channel[c];
    for (const ChannelNumber& n : kChannelNumbers)
      if (n.written) row.set(channel_column(c, n.suffix), channel.*n.field);
    row.set(channel_column(c, "number"), text::read_field(channel.number));
  }
}

void write_device_parameters(db::Recordset& row, const QUORREL_DEVPARAM& param) {
  row.set("name", text::read_field(param.name));
  for (const ParamNumber& n : kParamNumbers) row.set(n.column, param.*n.field);
  for (std::size_t i = 0; i < kDeviceParamCount; ++i)
    row.set(param_column(i), text::read_field(param.param[i]));
}

std::optional<int32_t> count_devices() {
  Table table(kDeviceAllSql, kOpenForwardOnly);
  // An empty table gives 0, a table that did not open gives nullopt; callers must keep the two
  // apart.
  if (!table) return std::nullopt;
  return static_cast<int32_t>(table->record_count());
}

std::optional<std::filesystem::path> model_file_path(std::string_view directory,
                                                     std::string_view product_name) {
  // Only leading spaces are dropped; inner and trailing ones stay. "  AB 12" becomes "dev_AB
  // 12.ini", while an empty or all-space name ends here with nullopt.
  const std::size_t first = product_name.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const std::string file = "dev_" + std::string(product_name.substr(first)) + ".ini";
  // The check sees the finished name, before it is joined to the directory: a product name "a/b"
  // yields "dev_a/b.ini" and is refused for its separator.
  if (!is_plain_file_name(file)) return std::nullopt;
  return std::filesystem::path(paths::join(directory, file));
}

int32_t DeviceGetList(QUORREL_DEVLIST* list) {
  const CallTrace trace("QuorrelDeviceGetList");
  trace.call("pDevList      =", TraceValue::pointer(list));
  if (list != nullptr) trace.argument("pDevList->num =", TraceValue::number(list->num));

  int32_t result = kQuorrelOk;
  {
    // The session is declared before the table, so the table is destroyed first and is never open
    // without the session around it. Both are gone before the return value is traced.
    const Session session(kSessionDevice);
    if (!session) {
      trace.note("ビジー", kQuorrelBusy, TraceValue::number(kQuorrelBusy));
      return kQuorrelBusy;
    }
    Table table(kDeviceAllSql, kOpenSnapshot);
    if (!table) {
      // This also applies to a count-only list, whose num changes from kDevListCountOnly to 0, so
      // a caller looping over num finds no records.
      if (list != nullptr) list->num = 0;
      result = kQuorrelTableNotOpened;
    } else {
      try {
        db::Recordset& rows = table.recordset();
        const auto devices = static_cast<int32_t>(rows.record_count());
        trace.note("現在のデバイス数 =", devices, TraceValue::number(devices));
        // The null test must come first, as the second test reads through the pointer. Counting
        // leaves the list untouched.
        if (list == nullptr || list->num == kDevListCountOnly) {
          result = devices;
        } else {
          // A list without a stated bound has the room the callers are told
          // to give it, DeviceMax records, and never more is written.
          const QUORREL_SHAREMEM* block = shared_block();
          const int32_t device_max = block != nullptr ? block->cfg.DeviceMax : 0;
          // num 5 gives room 5; num 0 with a DeviceMax of 8 gives 8; num 0 without a block gives
          // 0, so the loop does not run and the call succeeds with num 0.
          const int32_t room = list->num > 0 ? list->num : (device_max > 0 ? device_max : 0);
          // Taken once before the loop, so all records of one listing carry the same read_time.
          const double now = GetCurrentDateTime(nullptr);
          int32_t filled = 0;
          // Row and record advance together, keeping them in step. With three devices and room 2
          // the loop stops at filled 2, and the third is left out without an error result.
          for (; !rows.eof() && filled < room; rows.move_next(), ++filled) {
            const DevicePorts ports = read_device_ports(rows);
            // This serves the trace alone; fill_device_info reads the ports again for the record.
            if (ports.moved()) {
              trace.note("port     =", kQuorrelOk, TraceValue::text(ports.port));
              trace.note("port_new =", kQuorrelOk, TraceValue::text(ports.reported()));
            }
            fill_device_info(rows, list->info[filled], now);
          }
          list->num = filled;
          result = kQuorrelOk;
        }
      } catch (const db::Error& error) {
        trace.engine_error("", error);
        // Reached for engine errors while counting as well as while reading rows, so a count-only
        // call can return this too.
        result = kQuorrelBadArgument;
      }
    }
  }
  trace.ret(result, TraceValue::record(kKindDeviceList, list));
  return result;
}

}  // namespace zep::quorrel
