// Binding each device type's driver and reading its sections of Quorrel.ini:
//   [Device] "DLL nn"            the driver library
//   [Specificationnn]            "Device Max", "Cancellable Status"
//   [Capabilitynn]               the capability defaults, keys named like fields
//   [GetCapParamnn]              "param0" .. "param15"
//   [Parameternn]                the parameter template and its options
//   [GetRoutingTableParamnn]     the routing-table head
//   [DialOptionnn]               the dial character map and dial marks
// A type without a usable DLL value, or whose library does not load, has no
// driver and its sections are not read; a library lacking an entry is
// released but its sections are still read.
#include "device_types.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine_state.h"
#include "zep/library.h"
#include "zep/profile.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

namespace fs = std::filesystem;

// Binds up to sixteen driver libraries to numbered device types and copies each type's ini
// settings into the shared block. bind_device_types runs the whole path for one type after
// another: let go of an earlier library, load the new one, resolve its entries, then read the
// sections. The bound state lives in two places, the process-local DriverTable and the hDll slot
// of the block, and binding and release keep them in step. driver_of answers from the table,
// type_has_driver from the block. The table is changed without a lock, so bind and release must
// not overlap with use of it.
constexpr const char* kDirectoryPathMark = "$DirectoryPath$";
// A shorter value counts as no driver, so an empty entry or a single character such as "0" leaves
// the type unbound.
constexpr int32_t kMinimumDllText = 2;

// The libraries of this process: the bound ones per type, and those kept
// loaded after an engine stop whose threads did not end. Never destroyed, so
// no driver is unloaded by the process's exit while one of its threads runs.
struct DriverTable {
  // Indexed by device type; entries at the same index are usable only while this library is
  // loaded.
  std::array<library::Library, kDeviceTypes> library;
  std::array<DriverEntries, kDeviceTypes> entries;
  // let_go appends to this list and nothing here removes from it, so restarts after unfinished
  // stops make it grow.
  std::vector<library::Library> kept;
};

DriverTable& drivers() {
  // Raw bytes have no destructor to run at exit, whereas a plain static DriverTable would be
  // destroyed then. The static pointer builds the table once, on the first call, even when several
  // threads arrive together.
  alignas(DriverTable) static std::byte storage[sizeof(DriverTable)];
  static DriverTable* const table = std::construct_at(reinterpret_cast<DriverTable*>(storage));
  return *table;
}

// The format must hold exactly one integer conversion. "Capability%02d" with 3 gives
// "Capability03"; a result beyond 63 characters would be cut.
std::string numbered(const char* format, int32_t n) {
  char name[64];
  std::snprintf(name, sizeof name, format, n);
  return name;
}
std::string numbered(const char* format, int32_t n, int32_t m) {
  char name[64];
  std::snprintf(name, sizeof name, format, n, m);
  return name;
}

// The library a "DLL nn" value names, loaded as the header says.
library::Library load_driver(const std::string& value, std::string_view directory_path, std::string& tried) {
  if (!value.empty() && value.front() == '/') {
    tried = value;
    return library::Library::open_file(value);
  }
  // Set ahead of the check below so that the caller can log and store the path even when the value
  // is refused.
  tried = std::string(directory_path) + "/" + value;
  // A value like "sub/driver.so" does not start with a slash but contains one, so it yields an
  // unloaded library.
  if (value.find_first_of("/\\") != std::string::npos) return {};
  return library::Library::open_in_folder(fs::path(directory_path), value);
}

// Looks up all seven entries even after a miss. On false, out may be partly filled, so the caller
// has to reset it before the library is closed.
bool bind_entries(const library::Library& lib, DriverEntries& out) {
  out.get_dev_cap = lib.function<FaxCtrlGetDevCapFn>(kFaxCtrlGetDevCapName);
  out.start = lib.function<FaxCtrlStartFn>(kFaxCtrlStartName);
  out.end = lib.function<FaxCtrlEndFn>(kFaxCtrlEndName);
  out.send_data = lib.function<FaxCtrlSendDataFn>(kFaxCtrlSendDataName);
  out.job_cancel = lib.function<FaxCtrlJobCancelFn>(kFaxCtrlJobCancelName);
  out.get_routing_table = lib.function<FaxCtrlGetRoutingTableFn>(kFaxCtrlGetRoutingTableName);
  out.set_routing_table = lib.function<FaxCtrlSetRoutingTableFn>(kFaxCtrlSetRoutingTableName);
  return out.get_dev_cap && out.start && out.end && out.send_data && out.job_cancel && out.get_routing_table &&
         out.set_routing_table;
}

// The slots hold 1 or 0 instead of addresses, because a function pointer of this process means
// nothing in the others that map the block.
void mark_bound(QUORREL_DEVCTRL& type, bool bound) {
  const uint32_t slot = bound ? 1u : 0u;
  type.hDll = slot;
  type.FaxCtrlGetDevCap = type.FaxCtrlStart = type.FaxCtrlEnd = type.FaxCtrlSendData = slot;
  type.FaxCtrlJobCancel = type.FaxCtrlGetRoutingTable = type.FaxCtrlSetRoutingTable = slot;
}

// A missing key gives 0 or an empty text here, since no defaults are passed.
void read_capability(QUORREL_CAPABILITY_DEFAULTS& cap, const IniSection& s) {
  text::copy_to_field(cap.manufacturer, s.text("manufacturer"));
  text::copy_to_field(cap.product_name, s.text("product_name"));
  text::copy_to_field(cap.rom_ver, s.text("rom_ver"));
  // transmission through ch_num are int32 fields in key order, with the
  // password text in between.
  static constexpr const char* kBeforePassword[] = {
      "transmission", "send_res", "send_paperwidth", "send_paperlength", "send_maxsunit", "send_maxwidth",
      "send_maxlength", "send_mono", "send_gray", "send_color", "recv_res", "recv_paperwidth",
      "recv_paperlength", "recv_maxsunit", "recv_maxwidth", "recv_maxlength", "recv_mono", "recv_gray",
      "recv_color", "pcsend_res", "pcsend_paperwidth", "pcsend_paperlength", "pcsend_maxsunit",
      "pcsend_maxwidth", "pcsend_maxlength", "pcsend_mono", "pcsend_gray", "pcsend_color", "pcsend_option",
      "pcsend_cc_max", "pcsend_redialset", "pcsend_password_len"};
  // The 32 names must cover exactly the 128 bytes from transmission up to the password. This
  // catches a name or field added on one side alone, but not two names swapped, which would put
  // values into each other's fields.
  static_assert(std::size(kBeforePassword) * 4 ==
                offsetof(QUORREL_CAPABILITY_DEFAULTS, pcsend_password) - offsetof(QUORREL_CAPABILITY_DEFAULTS, transmission));
  int32_t* word = &cap.transmission;
  for (const char* key : kBeforePassword) *word++ = s.integer(key);
  text::copy_to_field(cap.pcsend_password, s.text("pcsend_password"));
  static constexpr const char* kAfterPassword[] = {"pcsend_imagesize_max", "pcsend_page_max", "pcsend_multientry",
                                                   "pcsend_entry_in_rcv",  "pcsend_cancel",   "pcsend_pageset",
                                                   "pcrecv_cancel",        "ch_num"};
  // Resumes behind the password text; the order of the eight names decides which field each value
  // lands in.
  word = &cap.pcsend_imagesize_max;
  for (const char* key : kAfterPassword) *word++ = s.integer(key);
  for (int32_t c = 0; c < 4; ++c) {
    QUORREL_DEVCH_DEFAULT& ch = cap.ch[c];
    ch.type = s.integer(numbered("ch%d_type", c));
    ch.side = s.integer(numbered("ch%d_side", c));
    ch.sendspd = s.integer(numbered("ch%d_sendspd", c));
    ch.recvspd = s.integer(numbered("ch%d_recvspd", c));
    text::copy_to_field(ch.number, s.text(numbered("ch%d_number", c)));
    ch.redial_count = s.integer(numbered("ch%d_redial_count", c));
    ch.redial_time = s.integer(numbered("ch%d_redial_time", c));
  }
  cap.routing_access = s.integer("routing_access");
  cap.routing_ptn = s.integer("routing_ptn");
  text::copy_to_field(cap.routing_strctdef, s.text("routing_strctdef"));
  cap.routing_max = s.integer("routing_max");
}

// The template and its options. A "param_num" above 32 or an "option_num"
// above 4 does not fit the block: each is cut to its limit.
void read_parameters(QUORREL_DEVCTRL& type, const IniSection& s, std::string_view directory_path) {
  QUORREL_DRIVER_PARAM& tpl = type.parameter;
  // A negative count becomes 0, so the loops below do not run. Entries beyond the count keep the
  // zeros bind_device_types wrote into the block.
  tpl.param_num = std::clamp<int32_t>(s.integer("param_num"), 0, static_cast<int32_t>(kDriverParamMax));
  for (int32_t j = 0; j < tpl.param_num; ++j)
    text::copy_to_field(tpl.param[j], replace_directory_path(s.text(numbered("param%d", j)), directory_path));
  type.option_num = std::clamp<int32_t>(s.integer("option_num"), 0, static_cast<int32_t>(kDriverOptionMax));
  for (int32_t n = 0; n < type.option_num; ++n) {
    // Every option repeats the template's count, so the template, the dependencies and the option
    // values are all walked with the same length.
    type.option_depend[n].param_num = tpl.param_num;
    type.option_param[n].param_num = tpl.param_num;
    for (int32_t j = 0; j < tpl.param_num; ++j) {
      text::copy_to_field(type.option_depend[n].param[j], s.text(numbered("opt%d_depend%d", n, j)));
      // Only a missing key becomes "*"; a key present with an empty value stays empty.
      std::string value = s.text(numbered("opt%d_param%d", n, j), "*");
      // In option values the directory mark is replaced in param 0 to 7 alone; from 8 on it stays
      // as literal text. The template above replaces it in every parameter.
      if (j < 8) value = replace_directory_path(value, directory_path);
      text::copy_to_field(type.option_param[n].param[j], value);
    }
  }
}

// With the default of 0, a missing key yields a one-character string holding a zero byte, so
// missing and empty both return 0. With another default they differ: missing gives the default,
// empty gives 0.
char first_char(const IniSection& s, std::string_view key, char def = 0) {
  const std::string value = s.text(key, std::string(1, def));
  return value.empty() ? 0 : value.front();
}

// Fills a table indexed by character code. Digits map to themselves, letters to what the section
// names, and a character that is not set maps to 0.
void read_dial_options(QUORREL_DEVCTRL& type, const IniSection& s) {
  std::memset(type.dial_option, 0, sizeof type.dial_option);
  for (char c = '0'; c <= '9'; ++c) type.dial_option[static_cast<uint8_t>(c)] = static_cast<uint8_t>(c);
  // The keys are "A" to "Z": a line B=# stores '#' at index 66, and a letter without a key gets 0.
  for (char c = 'A'; c <= 'Z'; ++c)
    type.dial_option[static_cast<uint8_t>(c)] = static_cast<uint8_t>(first_char(s, std::string(1, c)));
  // "tone" writes the same entry as the letter T, which the loop above has already filled, so it
  // must come afterwards to take precedence.
  static constexpr std::pair<const char*, char> kNamed[] = {{"astar", '*'}, {"sharp", '#'}, {"tone", 'T'},
                                                           {"comma", ','}, {"space", ' '}, {"hyphen", '-'},
                                                           {"slash", '/'}};
  for (const auto& [key, entry] : kNamed) {
    // A missing key leaves the entry as it is; a present one overwrites it.
    const auto value = s.find(key);
    if (!value) continue;
    // A key that is present but empty clears the entry, so an empty "tone" discards what the key
    // "T" gave.
    type.dial_option[static_cast<uint8_t>(entry)] = static_cast<uint8_t>(value->empty() ? 0 : value->front());
  }
  type.sub_addr = first_char(s, "sub_addr", 's');
  type.pin_start = first_char(s, "pin_start", 'P');
  type.pin_end = first_char(s, "pin_end", 'N');
}

// A section that is absent reads as empty, which leaves Device Max at 1 and the other numbers at
// 0, unless a reader names its own default.
void read_type_settings(QUORREL_DEVCTRL& type, int32_t t, const fs::path& ini, std::string_view directory_path) {
  const IniSection spec(ini, numbered("Specification%02d", t));
  type.device_max = spec.integer("Device Max", 1);
  text::copy_to_field(type.cancellable_status, spec.text("Cancellable Status"));
  type.device_count = 0;
  read_capability(type.capability, IniSection(ini, numbered("Capability%02d", t)));
  const IniSection getcap(ini, numbered("GetCapParam%02d", t));
  for (int32_t j = 0; j < 16; ++j) type.getcap_param[j] = getcap.integer(numbered("param%d", j));
  read_parameters(type, IniSection(ini, numbered("Parameter%02d", t)), directory_path);
  const IniSection routing(ini, numbered("GetRoutingTableParam%02d", t));
  for (int32_t j = 0; j < 4; ++j)
    text::copy_to_field(type.get_routing_param.param[j], routing.text(numbered("Param%d", j)));
  type.get_routing_param.data_len = routing.integer("data_len");
  read_dial_options(type, IniSection(ini, numbered("DialOption%02d", t)));
}

// Moves a type's library out of the bound set: unloaded, or kept for good.
void let_go(DriverTable& table, int32_t t, bool unload) {
  // Cleared before the library goes, so no entry pointer in the table outlasts the code it points
  // to.
  table.entries[t] = DriverEntries{};
  // Nothing is bound for this type, so a repeated call changes nothing and kept receives no empty
  // handles.
  if (!table.library[t].loaded()) return;
  if (unload)
    table.library[t].close();
  else
    table.kept.push_back(std::move(table.library[t]));
}

}  // namespace

IniSection::IniSection(const fs::path& ini, const std::string& name) {
  if (ini.empty()) return;
  // emplace does not overwrite, so when two keys differ only in case, the first one delivered by
  // the profile layer wins.
  for (auto& [key, value] : profile::get_section(ini, name)) values_.emplace(lower(key), value);
}

// Keeps a missing key apart from an empty value, which text and integer rely on for their
// defaults.
std::optional<std::string> IniSection::find(std::string_view key) const {
  const auto found = values_.find(lower(key));
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

std::string IniSection::text(std::string_view key, std::string_view def) const {
  return find(key).value_or(std::string(def));
}

// The default applies only when the key is missing. A value without leading digits gives 0, and
// reading stops at the first other character: " -12x" gives -12.
int32_t IniSection::integer(std::string_view key, int32_t def) const {
  const auto value = find(key);
  if (!value) return def;
  // Leading blanks, a sign and digits, as the profile layer reads them.
  const std::string& v = *value;
  std::size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  // Unsigned arithmetic makes an overlong number wrap instead of overflowing a signed type, so
  // "4294967295" comes out as -1.
  uint32_t number = 0;
  while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])) != 0)
    number = number * 10u + static_cast<uint32_t>(v[i++] - '0');
  return static_cast<int32_t>(negative ? 0u - number : number);
}

// The lambda takes unsigned char because tolower is undefined for negative values, which bytes
// above 127 would be where char is signed.
std::string IniSection::lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Scans the original text once and does not rescan what it inserts, so a directory path that
// itself contains the mark cannot loop. "$DirectoryPath$/a" with "/opt/q" gives "/opt/q/a".
std::string replace_directory_path(std::string_view text, std::string_view directory_path) {
  std::string out;
  const std::string_view mark(kDirectoryPathMark);
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(mark, from)) != std::string_view::npos; from = at + mark.size()) {
    out.append(text.substr(from, at - from));
    out.append(directory_path);
  }
  out.append(text.substr(from));
  return out;
}

void bind_device_types(QUORREL_SHAREMEM& block, const fs::path& ini, std::string_view directory_path) {
  DriverTable& table = drivers();
  const IniSection device(ini, "Device");
  // Also clears the hDll slots, so a type skipped in the loop below already reads as having no
  // driver.
  std::memset(static_cast<void*>(block.devctrl), 0, sizeof block.devctrl);
  for (int32_t t = 0; t < kDeviceTypes; ++t) {
    // A library still bound from an earlier start may have a thread in it.
    let_go(table, t, false);
    QUORREL_DEVCTRL& type = block.devctrl[t];
    std::string value = device.text(numbered("DLL %02d", t));
    // Cut before loading, so the load is tried with the shortened text.
    if (value.size() > 255) value.resize(255);
    // The type's block stays all zero, so its device_max is 0 and not the 1 that a missing "Device
    // Max" would give.
    if (static_cast<int32_t>(value.size()) < kMinimumDllText) continue;

    std::string tried;
    library::Library lib = load_driver(value, directory_path, tried);
    // Stored ahead of the load check, so the block shows the path that was tried even after a
    // failure.
    text::copy_to_field(type.dll_path, tried);
    if (!lib.loaded()) {
      engine_log("QuorrelDeviceCtrlStart LoadLibrary NG", -1, type.dll_path);
      continue;
    }
    // The entries are written into the table before the library is moved in. driver_of tests the
    // library first, so it does not hand out a half-filled set.
    if (bind_entries(lib, table.entries[t])) {
      table.library[t] = std::move(lib);
      mark_bound(type, true);
      engine_log("QuorrelDeviceCtrlStart LoadLibrary", t, type.dll_path);
    } else {
      // Drops the entries that were found, as closing the library leaves them pointing at unloaded
      // code.
      table.entries[t] = DriverEntries{};
      lib.close();
      engine_log("QuorrelDeviceCtrlStart GetProcAddress NG", t);
    }
    read_type_settings(type, t, ini, directory_path);
  }
}

// The returned pointer refers to the table itself. let_go blanks those entries, so a caller must
// not use it beyond a release or a new bind.
const DriverEntries* driver_of(int32_t type) {
  if (type < 0 || type >= kDeviceTypes) return nullptr;
  DriverTable& table = drivers();
  return table.library[type].loaded() ? &table.entries[type] : nullptr;
}

bool type_has_driver(const QUORREL_SHAREMEM& block, int32_t type) {
  return type >= 0 && type < kDeviceTypes && block.devctrl[type].hDll != 0;
}

void release_drivers(QUORREL_SHAREMEM& block, bool threads_ended) {
  DriverTable& table = drivers();
  for (int32_t t = 0; t < kDeviceTypes; ++t) {
    QUORREL_DEVCTRL& type = block.devctrl[t];
    // Either record is enough to continue, so a slot still set in the block is cleared even if
    // this process holds no library for it.
    if (type.hDll == 0 && !table.library[t].loaded()) continue;
    engine_log(threads_ended ? "QuorrelDeviceEnd FreeLibrary" : "QuorrelDeviceEnd FreeLibrary (kept loaded)", 0,
               type.dll_path);
    let_go(table, t, threads_ended);
    mark_bound(type, false);
  }
}

}  // namespace zep::quorrel
