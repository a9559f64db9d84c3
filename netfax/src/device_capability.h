// The capability query behind FaxCtrlGetDevCap, the product list of ifax.ini
// it identifies devices by, and this PC's own addresses.
//
// Callers: the export (any thread, no started port needed); the local
// address is used by LPR job headers and SNMP reads.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zep/faxctrl.h"
#include "zep/system.h"

namespace zep::wyvel {

inline constexpr int32_t kCapNotFound = -7;
inline constexpr int32_t kCapGreetingUnknown = -6;

// 0 found, -7 not found.
int32_t ExecuteGetDevCap(const char* port, FaxCtrl_DevCap* cap, const GetCapParam* param);

// The SNMP capability read; until the SNMP access exists it finds nothing.
using SnmpGetDevCapFn = int32_t (*)(const char* port, FaxCtrl_DevCap* cap, const GetCapParam* param);
void set_snmp_get_devcap(SnmpGetDevCapFn fn);

// ifax.ini product sections (Product01, Product02, ...).
bool IdentifyProductByName(const std::string& ifax_ini, FaxCtrl_DevCap* cap);
bool IdentifyProductByGreeting(const std::string& ifax_ini, const char* reply, FaxCtrl_DevCap* cap);
// ifax.ini in the Directory Path of fax_subkey.
std::string product_list_path();

// This PC's IPv4 address (first octet in the lowest byte; 0 when none) and
// adapter address (zeros when none). Always 0.
struct LocalAddress {
  uint32_t ipv4 = 0;
  std::array<uint8_t, 6> adapter{};
};
int32_t FaxCtrlGetLocalAddress(LocalAddress& out);
// The IPv4 choice over an interface table (host byte order in, record order out).
uint32_t pick_local_ipv4(const std::vector<zep::system::InterfaceAddress>& table);
// The first non-zero hardware address among the interfaces of `net_folder`
// (one folder per interface with its "address" text, as /sys/class/net), in
// name order; zeros when none.
std::array<uint8_t, 6> pick_adapter_address(const std::filesystem::path& net_folder);

}  // namespace zep::wyvel
