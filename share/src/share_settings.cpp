// The settings of share_settings.h, read through the profile layer.
#include "share_settings.h"

#include <cstdio>

#include "environment.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/settings_chain.h"

namespace zep::corrin {

namespace {

std::string fax_subkey_value(const char* name) {
  // The buffer starts zeroed, so a lookup that writes nothing yields an empty string.
  char value[settings::kPathBufferSize] = {};
  cfg_subkey_value(settings::kFaxSubkey, name, value);
  return value;
}

// The path is rebuilt on every call, so a changed Setting Path takes effect at the next read.
std::string norbel_cfg() { return paths::join(setting_path(), "Norbel.cfg"); }

}  // namespace

std::string setting_path() { return fax_subkey_value(settings::kSettingPath); }

std::string fax_data_path() { return fax_subkey_value(settings::kFaxDataPath); }

std::string event_prefix() {
  return profile::get_string(norbel_cfg(), kConfigurationSection, "OEM Event Prefix", "", 260);
}

int32_t get_dev_phone() { return profile::get_int(norbel_cfg(), "Option", "GetDevPhone", 1); }

int32_t recv_log_value() { return profile::get_int(norbel_cfg(), "LogDataSaveOption", "RecvLogValue", 999); }

int32_t send_log_value() { return profile::get_int(norbel_cfg(), "LogDataSaveOption", "SendLogValue", 999); }

int32_t trap_ip_address_mode() {
  return profile::get_int(norbel_cfg(), "Option", "TrapIPAddressMode", kTrapAddressOfThisPc);
}

int32_t trap_job_id(const std::string& dev_ini) {
  const int32_t id = profile::get_int(dev_ini, kConfigurationSection, "TrapJobID", 0);
  return id == 0 ? 1 : id;
}

// The id is stored as given, zero-padded to four digits (7 becomes "0007"); keeping it within
// kTrapJobIdLast is left to the caller.
void write_trap_job_id(const std::string& dev_ini, int32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", id);
  profile::write_string(dev_ini, kConfigurationSection, "TrapJobID", text);
}

// A missing flag reads as 0, so a stored code counts only once the flag is explicitly 1.
std::string section_code(const std::string& dev_ini, const std::string& section) {
  if (profile::get_int(dev_ini, section, "SectionCodeAvailable", 0) != 1) return {};
  return profile::get_string(dev_ini, section, "SectionCode", "", 33);
}

// A missing key also gives true; the timer thread then sets its period to kPeriodOff and arms no
// timer, asking again at each resume.
bool server_service_off() {
  const std::string dev_ini = paths::join(fax_data_path(), kDevIniName);
  return profile::get_int(dev_ini, kConfigurationSection, "ServerService", 1) != 0;
}

// Section numbers start at 1 and the lowest match wins: AutoID 7 in the third section gives {3,
// "Device03"}. A section without AutoID reads as -1, so it matches no id from 0 up and the search
// goes on past it.
DeviceSection find_device_section(const std::string& dev_ini, int32_t device_id) {
  const int32_t registered = profile::get_int(dev_ini, kConfigurationSection, "RegisteredDevices", 0);
  for (int32_t n = 1; n <= registered; ++n) {
    char section[24];
    std::snprintf(section, sizeof section, "Device%02d", n);
    if (profile::get_int(dev_ini, section, "AutoID", -1) == device_id) return {n, section};
  }
  return {};
}

}  // namespace zep::corrin
