// Capability query: SNMP first (the product name must be on the product
// list), then the SMTP greeting matched against the list. Local address:
// the first IPv4 address of an interface that is up, neither loopback nor
// point-to-point nor named "ppp...", and not 127.0.0.1; the adapter address is
// the first non-zero hardware address of any interface.
#include "device_capability.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "library_bindings.h"
#include "wyvel_log.h"
#include "wyvel_settings.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/settings_chain.h"
#include "zep/system.h"
#include "zep/text.h"

namespace zep::wyvel {
namespace {

// Finds out which product answers on a port, and which addresses this PC has. A capability query
// clears the caller's record, asks the installed SNMP reader, and accepts its answer only if the
// product list recognises the name; otherwise it reads a greeting over a connection and matches
// that text against the same list. Both matchers replace the record's product name with the list's
// own. The address half is independent: two choices, over an interface table and over a folder,
// joined by FaxCtrlGetLocalAddress.
constexpr int32_t kDefaultGreetingPort = 25;
constexpr int32_t kDefaultGreetingTimeoutMs = 250;
constexpr int32_t kReplySize = 256;
constexpr uint32_t kLoopback = 0x7F000001;

int32_t snmp_not_available(const char*, FaxCtrl_DevCap*, const GetCapParam*) { return -1; }
SnmpGetDevCapFn snmp_get_devcap = snmp_not_available;

std::string product_section(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "Product%02d", n);
  return name;
}

}  // namespace

// A null `fn` puts the default reader back, so the pointer can be called without a test; the
// default's -1 sends the query on to the greeting.
void set_snmp_get_devcap(SnmpGetDevCapFn fn) { snmp_get_devcap = fn == nullptr ? snmp_not_available : fn; }

std::string product_list_path() {
  return zep::paths::join(directory_path(zep::settings::kFaxSubkey), "ifax.ini");
}

// Walks from Product01 upward and stops at the first section whose String is absent or empty, so a
// gap in the numbering hides the later sections. The String need only occur somewhere in the
// reported name, in the same case, and the first hit wins: a general pattern placed before a more
// specific one takes its devices.
bool IdentifyProductByName(const std::string& ifax_ini, FaxCtrl_DevCap* cap) {
  const std::string name(zep::text::read_field(cap->product_name));
  for (int n = 1; n < 100; ++n) {
    const auto pattern = zep::profile::find_string(ifax_ini, product_section(n), "String");
    if (!pattern || pattern->empty()) return false;
    if (name.find(*pattern) == std::string::npos) continue;
    const std::string product = zep::profile::get_string(ifax_ini, product_section(n), "ProductName", "", 128);
    std::memset(cap->product_name, 0, sizeof cap->product_name);
    zep::text::copy_to_field(cap->product_name, product);
    return true;
  }
  return false;
}

// Here a PatternType of 0, or none, ends the walk, and a null reply counts as empty text. A hit
// does not stop the search: if Product02 and Product05 both match, Product05's name overwrites the
// other.
bool IdentifyProductByGreeting(const std::string& ifax_ini, const char* reply, FaxCtrl_DevCap* cap) {
  const std::string text = reply == nullptr ? "" : reply;
  bool matched = false;
  for (int n = 1; n < 100; ++n) {
    if (zep::profile::get_int(ifax_ini, product_section(n), "PatternType", 0) == 0) break;
    const std::string pattern = zep::profile::get_string(ifax_ini, product_section(n), "String", "", 256);
    if (text.find(pattern) == std::string::npos) continue;
    const std::string product = zep::profile::get_string(ifax_ini, product_section(n), "ProductName", "", 128);
    std::memset(cap->product_name, 0, sizeof cap->product_name);
    zep::text::copy_to_field(cap->product_name, product);
    matched = true;  // the last match wins
  }
  return matched;
}

int32_t ExecuteGetDevCap(const char* port, FaxCtrl_DevCap* cap, const GetCapParam* param) {
  Frame frame(Frame::Kind::kInternal, "ExecuteGetDevCap", std::string("(Port=") + port + ")",
              std::string("  (Port=") + port + ")");
  std::memset(cap, 0, sizeof *cap);
  const std::string list = product_list_path();
  // The record was zeroed above, so a reader that returns 0 without filling in a name is caught by
  // the second test, before the list is read.
  if (snmp_get_devcap(port, cap, param) == 0 && cap->product_name[0] != '\0' && IdentifyProductByName(list, cap)) {
    log_line(0, "◆ product_name : %s", cap->product_name);
    frame.result(0);
    return 0;
  }
  const GetCapParam none{};
  const GetCapParam& given = param == nullptr ? none : *param;
  // A null `param` acts like all zeros, and a zero entry selects the default: port 25 for
  // param[4], 250 ms for param[2].
  GavrinServer server{port, static_cast<uint16_t>(given.param[4] == 0 ? kDefaultGreetingPort : given.param[4])};
  const int32_t timeout = given.param[2] == 0 ? kDefaultGreetingTimeoutMs : given.param[2];
  char reply[kReplySize] = {};
  int32_t code = CallGavrinConnectTest(&server, timeout, reply, kReplySize);
  reply[kReplySize - 1] = '\0';
  if (code == 0) {
    if (IdentifyProductByGreeting(list, reply, cap)) {
      log_line(0, "◆ product_name : %s", cap->product_name);
    } else {
      log_line(0, "$$$ responce check error(responce=%s)", reply);
      code = kCapGreetingUnknown;
    }
  }
  frame.result(code);
  // An unmatched greeting is logged as -6, yet the caller gets -7 for it, the same as for a failed
  // connection.
  return code == 0 ? 0 : kCapNotFound;
}

uint32_t pick_local_ipv4(const std::vector<zep::system::InterfaceAddress>& table) {
  for (const auto& entry : table) {
    if (!entry.up || entry.loopback || entry.point_to_point) continue;
    if (entry.address == 0 || entry.address == kLoopback) continue;
    if (zep::text::starts_with_ignore_case(entry.interface_name, "ppp")) continue;
    // The record keeps the first octet in the lowest byte.
    const uint32_t a = entry.address;
    return ((a >> 24) & 0xFF) | ((a >> 8) & 0xFF00) | ((a << 8) & 0xFF0000) | ((a << 24) & 0xFF000000u);
  }
  return 0;
}

std::array<uint8_t, 6> pick_adapter_address(const std::filesystem::path& net_folder) {
  std::error_code error;
  std::vector<std::filesystem::path> interfaces;
  for (const auto& item : std::filesystem::directory_iterator(net_folder, error)) interfaces.push_back(item.path());
  // Directory iteration has no defined order; sorting by path makes the choice repeatable. A
  // folder that cannot be opened leaves the list empty, and the result is zeros.
  std::sort(interfaces.begin(), interfaces.end());
  for (const auto& folder : interfaces) {
    std::ifstream file(folder / "address");
    std::string text;
    if (!std::getline(file, text)) continue;
    std::array<unsigned, 6> parts{};
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &parts[0], &parts[1], &parts[2], &parts[3], &parts[4],
                    &parts[5]) != 6)
      continue;
    // Loopback and tunnels carry an all-zero address: not an adapter.
    if (std::all_of(parts.begin(), parts.end(), [](unsigned p) { return p == 0; })) continue;
    std::array<uint8_t, 6> adapter{};
    for (std::size_t i = 0; i < 6; ++i) adapter[i] = static_cast<uint8_t>(parts[i]);
    return adapter;
  }
  return {};
}

int32_t FaxCtrlGetLocalAddress(LocalAddress& out) {
  out = {};
  out.ipv4 = pick_local_ipv4(zep::system::interface_addresses());
  out.adapter = pick_adapter_address("/sys/class/net");
  return 0;
}

}  // namespace zep::wyvel
