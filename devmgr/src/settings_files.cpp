// The device manager's path chain and settings (see settings_files.h).
#include "zep/devmgr/settings_files.h"

#include <cstdio>

#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/settings_chain.h"
#include "zep/text.h"

namespace zep::devmgr {

namespace {

// Finds the device manager's configuration by following a chain: BravCtrl.cfg in the current
// folder names registry subkeys, values under those subkeys name folders, and the Norbel.cfg of
// one such folder names the fax data folder. The chain is walked again on each call; only the
// Norbel.cfg path used by the general reads is fixed at construction. A missing link gives an
// empty string, which later steps pass on instead of building a path from it. The free functions
// at the end handle single registry values and fill in the fax data path at start.
constexpr std::size_t kFileTextBuffer = 260;     // BravCtrl.cfg, texts
constexpr std::size_t kRegistryTextMax = 255;    // registry values
constexpr const char* kInitialization = zep::settings::kInitializationSection;

// Empty stays empty, so a broken chain never turns into a path made of the file name alone, and
// callers can test the result with empty().
std::string in_folder(const std::string& folder, const char* name) {
  return folder.empty() ? std::string() : paths::join(folder, name);
}

}  // namespace

// An empty subkey, an unopened key, an absent value and a value that is not text all give the same
// empty string. Callers that must know whether the key opened use ReadRegString.
std::string ReadMachineText(const std::string& subkey, const char* value_name) {
  if (subkey.empty()) return {};
  const registry::Query query = registry::query(registry::Root::LocalMachine, subkey, value_name);
  if (!query.key_opened || !query.value || query.value->kind != registry::Value::Kind::Text) return {};
  return std::string(text::utf8_cut(query.value->text, kRegistryTextMax));
}

SettingsFiles::SettingsFiles(std::filesystem::path current_folder)
    : current_folder_(std::move(current_folder)) {
  // FaxSettingPath reads BravCtrl.cfg through current_folder_, so that member must already be set
  // here; the initializer list sees to it.
  const std::string setting_path = FaxSettingPath();
  // Fixed for the object's life: a Setting Path changed later moves FaxDataFolder, which looks it
  // up again, but not this path.
  norbel_cfg_ = setting_path.empty() ? (current_folder_ / kNorbelCfgFile).string()
                                     : paths::join(setting_path, kNorbelCfgFile);
}

std::string SettingsFiles::ReadFaxSubkey() const {
  return profile::get_string(current_folder_ / kBravCtrlFile, kInitialization, zep::settings::kFaxSubkey,
                             "", kFileTextBuffer);
}
std::string SettingsFiles::ReadZepSubkey() const {
  return profile::get_string(current_folder_ / kBravCtrlFile, kInitialization,
                             zep::settings::kSchedulerSubkey, "", kFileTextBuffer);
}
std::string SettingsFiles::ReadStatusSubkey() const {
  return profile::get_string(current_folder_ / kBravCtrlFile, kInitialization, "status_subkey", "",
                             kFileTextBuffer);
}

std::string SettingsFiles::fax_value(const char* value_name) const {
  return ReadMachineText(ReadFaxSubkey(), value_name);
}

std::string SettingsFiles::FaxDirectoryPath() const { return fax_value(zep::settings::kDirectoryPath); }
std::string SettingsFiles::FaxSettingPath() const { return fax_value(zep::settings::kSettingPath); }
// Goes through the scheduler's subkey, so the value name shared with FaxDirectoryPath is looked up
// under a separately configured key.
std::string SettingsFiles::ZepDirectoryPath() const {
  return ReadMachineText(ReadZepSubkey(), zep::settings::kDirectoryPath);
}
std::string SettingsFiles::HestorCfgPath() const {
  return in_folder(ReadMachineText(ReadZepSubkey(), zep::settings::kSettingPath), "Hestor.cfg");
}

std::string SettingsFiles::FaxDataFolder() const {
  // Read from the Setting Path's file, not the "./Norbel.cfg" fallback.
  const std::string norbel = in_folder(FaxSettingPath(), kNorbelCfgFile);
  // Without a Setting Path there is no fax data folder, even if the fallback Norbel.cfg holds one,
  // and DevIniPath and TempDevPath are then empty too.
  if (norbel.empty()) return {};
  return profile::get_string(norbel, kConfigurationSection, kFaxDataPathKey, "", kFileTextBuffer);
}

std::string SettingsFiles::DevIniPath() const { return in_folder(FaxDataFolder(), kDevIniFile); }
std::string SettingsFiles::TempDevPath() const { return in_folder(FaxDataFolder(), kTempDevFile); }
// Built from the current folder alone, so it is available even when the registry part of the chain
// is broken.
std::string SettingsFiles::LanguageFilePath() const { return (current_folder_ / kLanguageFile).string(); }
std::string SettingsFiles::LanguageLogIniPath() const { return in_folder(FaxDirectoryPath(), "Language_Log.ini"); }
std::string SettingsFiles::QuorrelIniPath() const { return in_folder(FaxDirectoryPath(), "Quorrel.ini"); }

// Reads norbel_cfg_, which may be the fallback in the current folder, unlike FaxDataFolder.
int32_t SettingsFiles::NorbelInt(const char* section, const char* key, int32_t def) const {
  return profile::get_int(norbel_cfg_, section, key, def);
}

std::string SettingsFiles::NorbelText(const char* section, const char* key, const char* def) const {
  return profile::get_string(norbel_cfg_, section, key, def, kFileTextBuffer);
}

int32_t SettingsFiles::InstallationType() const {
  return NorbelInt(kConfigurationSection, "QUORREL Installation Type", 0);
}

int32_t SettingsFiles::NetworkNorbelFlag() const {
  const std::string hestor = HestorCfgPath();
  if (hestor.empty()) return 0;
  return profile::get_int(hestor, "ZEP Control", "Network Norbel", 0);
}

// False with nothing written when the scheduler's subkey or its Setting Path is missing.
bool SettingsFiles::WriteReceiveTimer(int32_t value) const {
  const std::string hestor = HestorCfgPath();
  if (hestor.empty()) return false;
  return profile::write_string(hestor, "ZEP Control", "Receive Timer", std::to_string(value));
}

// A non-empty path text is enough; whether that path exists on disk is not checked.
bool SettingsFiles::StatusMonitorInstalled() const {
  const std::string subkey = ReadStatusSubkey();
  return !subkey.empty() && !ReadMachineText(subkey, "ZepStatsPath").empty();
}

std::string SettingsFiles::GetText(int number) const {
  // Room for any int: "name", up to 11 characters as in -2147483648, and the terminator make
  // exactly 16. Number 7 gives "name007".
  char key[16];
  std::snprintf(key, sizeof key, "name%03d", number);
  return profile::get_string(current_folder_ / kLanguageFile, "NORBEL", key, "", kFileTextBuffer);
}

ServerSettingsRecord SettingsFiles::ReadServerSettings() const {
  // Looked up once, so that the dev.ini path and the folder passed along come from the same
  // reading.
  const std::string folder = FaxDataFolder();
  return server_mode::read_server_settings({in_folder(folder, kDevIniFile), norbel_cfg_}, folder);
}

// The result tells only whether the key opened: an open key whose value is absent or not text
// returns true with out set to def.
bool ReadRegString(registry::Root root, const std::string& subkey, const char* value_name, std::string& out,
                   std::size_t buffer_size, const std::string& def) {
  const registry::Query query = registry::query(root, subkey, value_name);
  if (query.key_opened && query.value && query.value->kind == registry::Value::Kind::Text) {
    // buffer_size counts a terminator, so 260 leaves 259 for the text. The test for 0 keeps
    // buffer_size - 1 from wrapping round to a huge limit.
    out = buffer_size > 0 ? std::string(text::utf8_cut(query.value->text, buffer_size - 1)) : std::string();
  } else {
    out = def;
  }
  return query.key_opened;
}

bool ReadRegDword(registry::Root root, const std::string& subkey, const char* value_name, uint32_t& out,
                  uint32_t def) {
  const registry::Query query = registry::query(root, subkey, value_name);
  // A number stored as text is not converted; it gives def like an absent value.
  const bool number = query.key_opened && query.value && query.value->kind == registry::Value::Kind::Dword;
  out = number ? query.value->dword : def;
  return query.key_opened;
}

bool WriteRegDword(registry::Root root, const std::string& subkey, const char* value_name, uint32_t value,
                   uint32_t fallback, uint32_t& variable) {
  if (!registry::key_exists(root, subkey) && !registry::create_key(root, subkey)) return false;
  // The variable changes only when the key is there but the value cannot be set; after a
  // successful write it keeps what it held. False is returned only when the key can be neither
  // found nor created.
  if (!registry::set_dword(root, subkey, value_name, value)) variable = fallback;
  return true;
}

FaxDataPathStep PrepareFaxDataPath(const SettingsFiles& files) {
  const std::string& norbel = files.NorbelCfgPath();
  // A path already in Norbel.cfg wins, and the registry is not asked.
  if (!profile::get_string(norbel, kConfigurationSection, kFaxDataPathKey, "", kFileTextBuffer).empty())
    return FaxDataPathStep::kReady;
  const std::string subkey = files.ReadFaxSubkey();
  // With no subkey there is nowhere to look, so the start ends before Norbel.cfg is written.
  if (subkey.empty()) return FaxDataPathStep::kEndStart;
  const std::string from_registry = ReadMachineText(subkey, zep::settings::kFaxDataPath);
  // Written even when empty, as every later start reads it from here.
  profile::write_string(norbel, kConfigurationSection, kFaxDataPathKey, from_registry);
  // An empty folder would put dev.ini at "/dev.ini": the start ends instead.
  return from_registry.empty() ? FaxDataPathStep::kEndStart : FaxDataPathStep::kReady;
}

}  // namespace zep::devmgr
