// The settings the sharing library reads, each afresh at every use: the
// folders of fax_subkey, the event-name prefix of Norbel.cfg, the switches of
// dev.ini, and the registered-device sections of dev.ini.
#pragma once

#include <cstdint>
#include <string>

namespace zep::corrin {

inline constexpr const char* kDevIniName = "dev.ini";
inline constexpr const char* kConfigurationSection = "Configuration";

// "Setting Path" and "Fax Data Path" of fax_subkey ("" when unset).
std::string setting_path();
std::string fax_data_path();

// Norbel.cfg [Configuration] "OEM Event Prefix" in the Setting Path.
std::string event_prefix();
// Norbel.cfg [Option] "GetDevPhone" (default 1).
int32_t get_dev_phone();

// Norbel.cfg [LogDataSaveOption] "RecvLogValue" (default 999): the finished
// received jobs the receive journal keeps.
int32_t recv_log_value();

// IsServerServiceOff: dev.ini in the Fax Data Path has [Configuration]
// "ServerService" other than 0 (its default is 1).
bool server_service_off();

// FindDeviceSection: the n (1 to "RegisteredDevices") whose section
// "Device%02d" has "AutoID" equal to `device_id`, with the section's name;
// 0 when none has.
struct DeviceSection {
  int32_t number = 0;
  std::string name;
};
DeviceSection find_device_section(const std::string& dev_ini, int32_t device_id);

}  // namespace zep::corrin
