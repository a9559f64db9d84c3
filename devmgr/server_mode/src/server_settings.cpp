// Reading and writing the server settings record (server_settings.h): dev.ini
// [Configuration] with Norbel.cfg [Dovrik] defaults, one key at a time.
#include "zep/server_mode/server_settings.h"

#include <string>

#include "zep/profile.h"

namespace zep::server_mode {

namespace {

constexpr const char* kConfiguration = "Configuration";
constexpr const char* kDovrik = "Dovrik";
// Text fields hold 260 bytes with their terminator.
constexpr std::size_t kTextField = 260;

// Numbers are stored as decimal text, 10 as "10", since the profile is written through
// write_string().
void write_int(const Path& file, const char* key, int32_t value) {
  profile::write_string(file, kConfiguration, key, std::to_string(value));
}

}  // namespace

ServerSettingsRecord read_server_settings(const ServerSettingsFiles& files, const Path& fax_data_path) {
  const Path& ini = files.dev_ini;
  const int32_t default_interval = profile::get_int(files.norbel_cfg, kDovrik, "Default_POPCheckInterval", 10);
  // Used as an account name despite its key; hidden_share_name() derives the share from the
  // account, "fax" giving "fax$".
  const std::string default_account =
      profile::get_string(files.norbel_cfg, kDovrik, "Default_ShareDir", "", kTextField);
  const int32_t default_cc = profile::get_int(files.norbel_cfg, kDovrik, "Default_CCCount", 10);

  ServerSettingsRecord r;
  r.fax_data_path = fax_data_path;
  // Without a Fax Data Path there is no dev.ini: every key reads its default.
  if (ini.empty()) {
    // Fields not set here keep the initial values of ServerSettingsRecord, which have to match the
    // fallbacks below for both paths to agree.
    r.shared_account = default_account;
    r.pop_check_interval = default_interval;
    r.cc_count = default_cc;
    return r;
  }
  // ServerMode treats any value other than kServerServiceOn as off.
  r.server_service = profile::get_int(ini, kConfiguration, "ServerService", kServerServiceOff);
  r.shared_account = profile::get_string(ini, kConfiguration, "SharedAccount", default_account, kTextField);
  // An empty password stays empty in the record; effective_share_password() finds the fallback at
  // the time of use. ServerMode::apply() compares these raw values, so a changed Default_PS alone
  // does not rebuild the setup.
  r.shared_account_pass = profile::get_string(ini, kConfiguration, "SharedAccountPass", "", kTextField);
  r.ifax_receive = profile::get_int(ini, kConfiguration, "IFaxReceive", 1);
  r.ifax_receive_pop_server = profile::get_string(ini, kConfiguration, "IFaxReceivePOPServer", "", kTextField);
  r.ifax_receive_pop_account = profile::get_string(ini, kConfiguration, "IFaxReceivePOPAccount", "", kTextField);
  r.ifax_receive_pop_pass = profile::get_string(ini, kConfiguration, "IFaxReceivePOPPass", "", kTextField);
  // Three levels: dev.ini, then Norbel.cfg, then 10. With no key in dev.ini and a default of 15 in
  // Norbel.cfg the result is 15. No range is enforced here.
  r.pop_check_interval = profile::get_int(ini, kConfiguration, "POPCheckInterval", default_interval);
  r.cc_count = profile::get_int(ini, kConfiguration, "CCCount", default_cc);
  r.guest_default = profile::get_int(ini, kConfiguration, "GuestDefault", 0);
  return r;
}

// The result can still be empty when neither place has a password; ServerMode::add_account() then
// refuses without calling the backend.
std::string effective_share_password(const ServerSettingsFiles& files, const ServerSettingsRecord& record) {
  if (!record.shared_account_pass.empty()) return record.shared_account_pass;
  return profile::get_string(files.norbel_cfg, kDovrik, "Default_PS", "", kTextField);
}

// Call this only once the outcome is known: make() may still change guest_default, and a failure
// turns server_service off. When leave() fails, apply() skips this call, so dev.ini goes on naming
// the old account.
void write_server_mode_keys(const ServerSettingsFiles& files, const ServerSettingsRecord& r) {
  write_int(files.dev_ini, "ServerService", r.server_service);
  profile::write_string(files.dev_ini, kConfiguration, "SharedAccount", r.shared_account);
  profile::write_string(files.dev_ini, kConfiguration, "SharedAccountPass", r.shared_account_pass);
  write_int(files.dev_ini, "GuestDefault", r.guest_default);
}

// Kept apart from the server mode keys because apply() stores the mailbox settings even when the
// old setup could not be removed.
void write_pop_receive_keys(const ServerSettingsFiles& files, const ServerSettingsRecord& r) {
  write_int(files.dev_ini, "IFaxReceive", r.ifax_receive);
  profile::write_string(files.dev_ini, kConfiguration, "IFaxReceivePOPServer", r.ifax_receive_pop_server);
  profile::write_string(files.dev_ini, kConfiguration, "IFaxReceivePOPAccount", r.ifax_receive_pop_account);
  profile::write_string(files.dev_ini, kConfiguration, "IFaxReceivePOPPass", r.ifax_receive_pop_pass);
}

// Once written, these values win over the Norbel.cfg defaults: after 15 is stored here, changing
// Default_POPCheckInterval to 20 has no effect on this dev.ini.
void write_interval_and_cc_keys(const ServerSettingsFiles& files, const ServerSettingsRecord& r) {
  write_int(files.dev_ini, "POPCheckInterval", r.pop_check_interval);
  write_int(files.dev_ini, "CCCount", r.cc_count);
}

}  // namespace zep::server_mode
