// The server settings record: this PC's server mode and mailbox settings as
// dev.ini [Configuration] keeps them, with their defaults from Norbel.cfg
// [Dovrik]. Read and written one key at a time through the profile calls, as
// every other key of dev.ini is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zep::server_mode {

using Path = std::filesystem::path;

inline constexpr int32_t kServerServiceOn = 0;   // this PC serves its devices
inline constexpr int32_t kServerServiceOff = 1;

struct ServerSettingsRecord {
  int32_t server_service = kServerServiceOff;
  std::string shared_account;
  std::string shared_account_pass;
  int32_t ifax_receive = 1;
  std::string ifax_receive_pop_server;
  std::string ifax_receive_pop_account;
  std::string ifax_receive_pop_pass;
  int32_t pop_check_interval = 10;
  int32_t cc_count = 10;
  Path fax_data_path;  // not stored: the Fax Data Path of the settings chain
  int32_t guest_default = 0;
};

// Where the record lives.
struct ServerSettingsFiles {
  Path dev_ini;     // the device registry in the Fax Data Path; empty: none
  Path norbel_cfg;  // the device manager's settings file
};

ServerSettingsRecord read_server_settings(const ServerSettingsFiles& files, const Path& fax_data_path);

// The password the account is made with: SharedAccountPass, or Norbel.cfg
// [Dovrik] "Default_PS" when that is empty.
std::string effective_share_password(const ServerSettingsFiles& files, const ServerSettingsRecord& record);

// The writes of an apply, in the order the apply makes them.
void write_server_mode_keys(const ServerSettingsFiles& files, const ServerSettingsRecord& record);
void write_pop_receive_keys(const ServerSettingsFiles& files, const ServerSettingsRecord& record);
void write_interval_and_cc_keys(const ServerSettingsFiles& files, const ServerSettingsRecord& record);

}  // namespace zep::server_mode
