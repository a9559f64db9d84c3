// What the sharing library learns about its surroundings: its folders through
// the settings chain (BravCtrl.cfg beside Corrin.so), the operating-system
// family, the group (domain) name, the user, and this PC's IPv4 address as a
// device sees it. Callers: the binding, the log and the passes. Nothing here
// keeps state; every call asks afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zep::corrin {

// The loaded module whose folder holds the BravCtrl.cfg that Corrin reads.
inline constexpr const char* kModuleName = "Corrin";

// GetOsKind: the family the system tells apart; this is always the NT family.
inline constexpr int32_t kOsKindNt = 64;
int32_t os_kind();

// GetCfgSubkeyValue: `value_name` of the registry key that BravCtrl.cfg
// [initialization] `key` names, the BravCtrl.cfg beside Corrin.so (beside
// the program when Corrin.so is not loaded, as in the tests of the parts).
// `value` holds 260 bytes; it is left as it was when the value is missing.
// True when the key could be opened.
bool cfg_subkey_value(const char* key, const char* value_name, char* value);

// GetGroupName: the PC's domain, empty in a workgroup.
std::string group_name();
// The user the jobs are entered for.
std::string user_id();

// GetPcAddressOnSubnet: the address on the device's subnet, else the last
// eligible one, else 0.0.0.0 (host byte order), with the choice's log lines;
// nullopt when the interface table cannot be read.
std::optional<uint32_t> pc_address_on_subnet(uint32_t device);

// GetPcAddress: for another computer's name, that name's first IPv4 address;
// else, for a device address, the subnet choice when the table was read;
// else the first IPv4 address of this computer's name. 0.0.0.0 when nothing
// resolves.
uint32_t pc_address(const std::string& computer, const std::string& device_address);

}  // namespace zep::corrin
