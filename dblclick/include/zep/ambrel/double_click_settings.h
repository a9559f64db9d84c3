// What the double-click settings program reads and writes: its texts in
// BravCtrl.cfg [DoubleClickMenu], the scheduler's Hestor.Cfg [ZEP Control]
// (which choices the installation has, the stored choice, and the write of a
// new one), and the device rule over Norbel.Cfg and dev.ini that can take the
// fax choice away.
//
// Where the files lie: BravCtrl.cfg of the program's folder names
// [initialization] "zep_subkey" and "fax_subkey"; the registry value
// "Setting Path" of each (HKEY_LOCAL_MACHINE) is the folder of Hestor.Cfg and
// of Norbel.Cfg. A Setting Path that is empty or cannot be read names no file:
// its settings read as their defaults and nothing is written, so a broken
// chain never creates a settings file at the root of the file system.
//
// Callers: the dialog (double_click_dialog.h) and the program's start. Nothing
// is cached; every call reads the files as they are now.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zep::ambrel {

inline constexpr const char* kMenuSection = "DoubleClickMenu";
// The scheduler writes these spellings; the profile layer finds any other.
inline constexpr const char* kHestorCfgFile = "Hestor.Cfg";
inline constexpr const char* kNorbelCfgFile = "Norbel.Cfg";
inline constexpr const char* kDevIniFile = "dev.ini";

// "DoubleClick Mode".
inline constexpr int32_t kModeScanner = 0;
inline constexpr int32_t kModeFax = 1;
inline constexpr int32_t kModeExit = 2;
inline constexpr int32_t kModeOther = 3;

// The dialog's texts. The caption also names the single-instance lock and the
// window property a second start looks for.
struct MenuTexts {
  std::string instance_name;  // "Caption" as the lock and property name
  std::string caption;        // "Caption" as the window shows it
  std::string title;          // "Title", shown as " " + Title + " "
  std::string scanner;
  std::string fax;
  std::string exit;
  std::string other;
  std::string browse;
  std::string ok;
  std::string cancel;
  std::string app_file;             // the Browse filter's name
  std::string input_error_message;  // mode 3 without a program
};

// BravCtrl.cfg [DoubleClickMenu] of `folder`; missing keys read as "".
MenuTexts ReadMenuTexts(const std::filesystem::path& folder);
// "Caption" alone, as the program's start needs it before any window.
std::string ReadInstanceName(const std::filesystem::path& folder);

// Hestor.Cfg and Norbel.Cfg, or "" where the Setting Path is empty.
struct SettingFiles {
  std::string hestor_cfg;
  std::string norbel_cfg;
};
SettingFiles FindSettingFiles(const std::filesystem::path& folder);

// Which choices the installation has.
struct Availability {
  bool scanner = false;
  bool fax = false;
  bool operator==(const Availability&) const = default;
};
// Scanner: "Cfp Push Scanner" or "Lpd Push Scanner" non-zero. Fax: "Cfp
// Norbel", "Network Norbel" or "Client Norbel" non-zero, and the device rule
// allows it.
Availability ReadAvailability(const SettingFiles& files);

// The device rule: on an installation of type 2 with POP receive support, the
// fax choice needs a registered device of Type 0 or 2 among Device01 to
// Device<RegisteredDevices> of dev.ini in the Fax Data Path. Any other
// installation allows it.
bool DeviceRuleAllowsFax(const std::string& norbel_cfg);

// "DoubleClick Mode" and "DoubleClick AppName" as stored.
struct StoredChoice {
  int32_t mode = kModeScanner;
  std::string app_name;
};
StoredChoice ReadStoredChoice(const SettingFiles& files);

// A stored choice the installation does not have moves to one it has: the
// scanner to the fax side (else exit), the fax side to the scanner (else
// exit). Other modes, unknown ones too, stay as they are.
int32_t AdjustMode(int32_t mode, const Availability& available);

// Writes "DoubleClick Mode" (decimal) and then "DoubleClick AppName". False,
// with nothing written, when no Hestor.Cfg is known or a write fails.
bool WriteChoice(const SettingFiles& files, int32_t mode, std::string_view app_name);

// The start of the Browse chooser from the edit box's text: split at its last
// "/" (or "\"), the folder keeping the separator. A text with no separator
// after its first character gives neither folder nor file name.
struct ChooserStart {
  std::string folder;
  std::string file_name;
  bool operator==(const ChooserStart&) const = default;
};
ChooserStart SplitProgramPath(std::string_view text);

}  // namespace zep::ambrel
