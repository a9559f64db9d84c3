// Where the device manager's files are, and the settings it reads from them:
// the path chain from ./BravCtrl.cfg through HKEY_LOCAL_MACHINE, Norbel.cfg's
// keys, the language texts of Dovrik.ini, the server settings record and the
// start-up step that fills an empty Fax Data Path from the registry.
//
// The chain: BravCtrl.cfg [initialization] in the program's current folder
// names a registry subkey per side ("fax_subkey", "zep_subkey",
// "status_subkey"); its values "Directory Path", "Setting Path" and "Fax Data
// Path" are the folders. A missing step gives an empty text, and an empty
// text means "not available": unlike the form programs, nothing falls back to
// the program's folder except Norbel.cfg itself ("./Norbel.cfg").
//
// Owns nothing but the current folder and the Norbel.cfg path, both fixed
// when the object is made (the program takes the Norbel.cfg path once at
// start); every other answer reads the files and the registry afresh.
// Callers: every part of the device manager, on whichever thread runs it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "zep/server_mode/server_settings.h"

#include "zep/registry.h"

namespace zep::devmgr {

inline constexpr const char* kBravCtrlFile = "BravCtrl.cfg";
inline constexpr const char* kNorbelCfgFile = "Norbel.cfg";
inline constexpr const char* kLanguageFile = "Dovrik.ini";
inline constexpr const char* kDevIniFile = "dev.ini";
inline constexpr const char* kTempDevFile = "temp_dev";

// Norbel.cfg sections the device manager reads.
inline constexpr const char* kConfigurationSection = "Configuration";
inline constexpr const char* kDovrikSection = "Dovrik";
inline constexpr const char* kRangeKindSection = "RangeKind";
inline constexpr const char* kFaxDataPathKey = "Fax Data Path";

// The server settings of this PC (dev.ini [Configuration], defaults from
// Norbel.cfg [Dovrik]): server mode's record.
using ServerSettingsRecord = server_mode::ServerSettingsRecord;

class SettingsFiles {
 public:
  // `current_folder`: the folder the program runs in (its own folder).
  explicit SettingsFiles(std::filesystem::path current_folder = std::filesystem::current_path());

  const std::filesystem::path& current_folder() const { return current_folder_; }

  // BravCtrl.cfg [initialization] keys (at most 259 bytes; "" when missing).
  std::string ReadFaxSubkey() const;
  std::string ReadZepSubkey() const;
  std::string ReadStatusSubkey() const;

  // Folders and files of the chain; "" when not available.
  std::string FaxDirectoryPath() const;
  std::string FaxSettingPath() const;
  std::string ZepDirectoryPath() const;
  std::string HestorCfgPath() const;
  // Fixed at construction: <fax Setting Path>/Norbel.cfg, or ./Norbel.cfg.
  const std::string& NorbelCfgPath() const { return norbel_cfg_; }
  // Norbel.cfg [Configuration] "Fax Data Path" of the Setting Path's file.
  std::string FaxDataFolder() const;
  // <Fax Data Path>/dev.ini and /temp_dev; "" while the Fax Data Path is
  // empty, so that nothing lands in the file system's root.
  std::string DevIniPath() const;
  std::string TempDevPath() const;
  std::string LanguageFilePath() const;
  std::string LanguageLogIniPath() const;
  std::string QuorrelIniPath() const;

  // Single settings.
  int32_t InstallationType() const;
  int32_t NetworkNorbelFlag() const;
  bool StatusMonitorInstalled() const;
  int32_t NorbelInt(const char* section, const char* key, int32_t def) const;
  std::string NorbelText(const char* section, const char* key, const char* def = "") const;

  // Hestor.cfg [ZEP Control] "Receive Timer", after the directly connected
  // device's sheet. Without a Hestor.cfg path nothing is written (false):
  // the key would otherwise land in a stray file named by the bare name.
  bool WriteReceiveTimer(int32_t value) const;

  // Text N of the language file ("name%03d" of [NORBEL]); "" when missing.
  std::string GetText(int number) const;

  ServerSettingsRecord ReadServerSettings() const;

 private:
  std::string fax_value(const char* value_name) const;

  std::filesystem::path current_folder_;
  std::string norbel_cfg_;
};

// Reads HKEY_LOCAL_MACHINE\<subkey> <value> as text of at most 255 bytes;
// "" for an empty subkey, a key that cannot be opened or a missing value.
std::string ReadMachineText(const std::string& subkey, const char* value_name);

// The registry reads and writes of the window placement and the settings.
// ReadRegString / ReadRegDword: true when the key opens; `out` gets the value,
// or `def` when the key or the value cannot be read (a text cut to
// buffer_size - 1 bytes; a value that is not a 4-byte number reads as
// missing). WriteRegDword: false when the key can be neither opened nor
// created; otherwise true, and when the value itself cannot be written the
// caller's `variable` receives `fallback`.
bool ReadRegString(registry::Root root, const std::string& subkey, const char* value_name, std::string& out,
                   std::size_t buffer_size, const std::string& def);
bool ReadRegDword(registry::Root root, const std::string& subkey, const char* value_name, uint32_t& out,
                  uint32_t def);
bool WriteRegDword(registry::Root root, const std::string& subkey, const char* value_name, uint32_t value,
                   uint32_t fallback, uint32_t& variable);

// Start-up's Fax Data Path step: when Norbel.cfg [Configuration] "Fax Data
// Path" is empty it is filled from the fax side's registry value. The start
// ends (kEndStart) when there is no "fax_subkey", and also when the value
// stays empty: dev.ini would otherwise be looked for in the root folder.
enum class FaxDataPathStep { kReady, kEndStart };
FaxDataPathStep PrepareFaxDataPath(const SettingsFiles& files);

}  // namespace zep::devmgr
