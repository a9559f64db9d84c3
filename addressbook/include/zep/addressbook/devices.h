// The registered devices as the address book sees them: a person's DeviceId
// is 'Default' or a section of the device registry dev.ini (Device01 ...),
// which the device manager writes and the address book only reads. These
// lookups turn sections into display names and ports and back, and give the
// folder where a device's phone-book files lie.
//
// Callers: the address book's windows and the phone-book acquisition, on the
// UI thread. dev.ini is read afresh at every lookup.
//
// Folders. A device of this PC or a network-direct one (Types 0, 1, ...)
// keeps its files in the fax data folder; a device served by another PC
// (Types 2 and 3) in that server's hidden share "\\<address>\<share>$",
// reached through the platform's network mapping (ZEP_NETWORK_ROOT). A share
// text without a host, and an empty fax data folder, name no folder: the
// folder is "" and the device's files are not looked for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zep::addressbook {

inline constexpr const char* kDeviceRegistryFile = "dev.ini";
inline constexpr const char* kDefaultDeviceId = "Default";
inline constexpr int16_t kDeviceTypeServerConnected = 2;
inline constexpr int16_t kDeviceTypeServerNetwork = 3;

// The section of device `number`: "Device" and the number with at least two
// digits (Device01 ... Device99).
std::string device_section_name(int number);

// Fax data folder + dev.ini; "" when the fax data folder is not set.
std::string GetDeviceRegistryPath();

// Label 46 for "" and 'Default'; else DisplayName of the section ("" when
// missing).
std::string GetDeviceDisplayName(std::string_view section);
// Port of the section; "" for an empty section or a missing key.
std::string GetDevicePort(std::string_view section);
// The first of Device01 .. Device<RegisteredDevices> whose DisplayName equals
// `display_name` exactly; "" when none does or the name is empty.
std::string GetDeviceSection(std::string_view display_name);

// The folder of the device's files, ending in "/"; "" when it names none.
std::string GetDevicePath(int16_t type, std::string_view section);

// A Type 2 or 3 device's server folder as the system writes it:
// "\\<address>\<share>$" when the host resolves (Trebon's ZepGetIPAddress),
// "<share>$" when it does not or there is no host, the fax data folder when
// RemoteSharedDirectory is missing or empty.
std::string GetRemoteSharePath(std::string_view section, const std::string& dev_ini);

// Splits RemoteSharedDirectory "\\host\share" of the section: answers the host
// and gives the whole value in `full`; appends "\share" to `share` when a
// name follows the host's backslash. An empty value answers "" and leaves
// both alone.
std::string SplitRemoteSharedDirectory(std::string_view section, const std::string& dev_ini,
                                       std::string& full, std::string& share);

// The phone book of the directly connected device fetched into the fax
// data folder by Trebon's ZepGetAddressNote (the scheduler's program folder,
// the fax data folder): up to `retries` + 1 tries while the answer is one
// worth another (-1 to -4, -21 to -23), `interval_ms` apart. True when the
// book was written. Traced in the running program's trace log.
bool CreateDevFile(int32_t retries, int32_t interval_ms);

}  // namespace zep::addressbook
