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

// Norbel.cfg [LogDataSaveOption] "SendLogValue" (default 999): the finished
// send jobs the send journal keeps.
int32_t send_log_value();

// Norbel.cfg [Option] "TrapIPAddressMode" (default 1): which address goes
// into a send entry's trap_addr.
inline constexpr int32_t kTrapAddressOfThisPc = 1;
inline constexpr int32_t kTrapAddressOfComName = 2;
int32_t trap_ip_address_mode();

// dev.ini [Configuration] "TrapJobID" in `dev_ini`: 1 to 9999, with 0 or a
// missing key counting as 1; and its write-back, "%04d".
inline constexpr int32_t kTrapJobIdLast = 9999;
int32_t trap_job_id(const std::string& dev_ini);
void write_trap_job_id(const std::string& dev_ini, int32_t id);

// dev.ini [`section`] "SectionCode" when "SectionCodeAvailable" is 1, else "".
std::string section_code(const std::string& dev_ini, const std::string& section);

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
