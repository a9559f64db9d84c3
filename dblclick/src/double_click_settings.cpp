// The double-click settings program's files (see double_click_settings.h).
#include "zep/ambrel/double_click_settings.h"

#include <optional>
#include <string>

#include "zep/hestor_cfg.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/settings_chain.h"
#include "zep/text.h"

namespace zep::ambrel {

namespace {

namespace fs = std::filesystem;

// Buffers as the dialog reads into them (bytes, with the terminating zero).
constexpr std::size_t kInstanceNameBuffer = 260;
constexpr std::size_t kCaptionBuffer = 256;
constexpr std::size_t kTitleBuffer = 255;  // room for the blanks around it in 256
constexpr std::size_t kTextBuffer = 256;
constexpr std::size_t kAppNameBuffer = 260;

constexpr const char* kConfigurationSection = "Configuration";
constexpr const char* kDovrikSection = "Dovrik";
constexpr int32_t kPopReceiveInstallation = 2;

std::string menu_text(const fs::path& folder, const char* key, std::size_t buffer) {
  return profile::get_string(folder / settings::kSettingsFileName, kMenuSection, key, "", buffer);
}

// The Setting Path of the registry key named by [initialization] `subkey_key`.
std::string setting_path(const fs::path& folder, const char* subkey_key) {
  const std::string subkey =
      profile::get_string(folder / settings::kSettingsFileName, settings::kInitializationSection,
                          subkey_key, "", settings::kPathBufferSize);
  // The buffer starts zeroed, so it holds an empty text before the registry read; the last
  // argument makes "" the default as well. An empty result here is what file_in turns into "no
  // file".
  char buffer[settings::kPathBufferSize] = {};
  ReadRegValue(registry::Root::LocalMachine, subkey.c_str(), settings::kSettingPath, buffer,
               sizeof buffer, "");
  return std::string(text::read_field(buffer));
}

std::string file_in(const std::string& folder, const char* name) {
  // The folder is tested before the join, because a bare file name or a root path would look like
  // a usable file. Callers test the returned path for empty instead of testing the folder again.
  return folder.empty() ? std::string() : paths::join(folder, name);
}

int32_t hestor_int(const SettingFiles& files, const char* key) {
  // Without a Hestor.Cfg each flag reads as 0, the same as a missing key, so ReadAvailability
  // reports neither scanner nor fax.
  if (files.hestor_cfg.empty()) return 0;
  return profile::get_int(files.hestor_cfg, hestor_cfg::kSection, key, 0);
}

// The number of a section named "Device%02d", or nullopt for any other name.
std::optional<int32_t> device_number(std::string_view section) {
  constexpr std::string_view kPrefix = "Device";
  // The length test comes first and demands at least two characters after the prefix, so "Device7"
  // ends here. The prefix matches in any case, so "DEVICE07" goes on.
  if (section.size() < kPrefix.size() + 2 ||
      text::compare_ignore_case(section.substr(0, kPrefix.size()), kPrefix) != 0)
    return std::nullopt;
  const std::string_view digits = section.substr(kPrefix.size());
  int32_t number = 0;
  for (char c : digits) {
    // The limit is tested before the multiplication: a number of at most 99999 grows to at most
    // 999999, and a further digit is refused. A long run of digits in a section name therefore
    // cannot overflow int32_t.
    if (c < '0' || c > '9' || number > 99999) return std::nullopt;
    number = number * 10 + (c - '0');
  }
  // Only the spelling "%02d" makes: "Device1" and "Device007" are other sections.
  const std::string spelled = (number < 10 ? "0" : "") + std::to_string(number);
  // "Device07" gives 7, spelled "07", and matches; "Device007" also gives 7, but "07" differs from
  // "007". "Device100" passes, as the padding only fills up to two digits.
  if (spelled != digits) return std::nullopt;
  return number;
}

}  // namespace

MenuTexts ReadMenuTexts(const fs::path& folder) {
  // One row per text: the member to fill, its key and its byte limit. "Caption" appears twice
  // because the lock name and the window title are cut at different lengths, so a very long
  // caption can give two different strings.
  const struct {
    std::string MenuTexts::*text;
    const char* key;
    std::size_t buffer;
  } kKeys[] = {
      {&MenuTexts::instance_name, "Caption", kInstanceNameBuffer},
      {&MenuTexts::caption, "Caption", kCaptionBuffer},
      {&MenuTexts::title, "Title", kTitleBuffer},
      {&MenuTexts::scanner, "Scanner", kTextBuffer},
      {&MenuTexts::fax, "Fax", kTextBuffer},
      {&MenuTexts::exit, "Exit", kTextBuffer},
      {&MenuTexts::other, "Other", kTextBuffer},
      {&MenuTexts::browse, "Browse", kTextBuffer},
      {&MenuTexts::ok, "OK", kTextBuffer},
      {&MenuTexts::cancel, "Cancel", kTextBuffer},
      {&MenuTexts::app_file, "AppFile", kTextBuffer},
      {&MenuTexts::input_error_message, "InputErrorMessage", kTextBuffer},
  };
  MenuTexts texts;
  for (const auto& key : kKeys) texts.*key.text = menu_text(folder, key.key, key.buffer);
  return texts;
}

std::string ReadInstanceName(const fs::path& folder) {
  // Key and limit must stay those of the instance_name row in ReadMenuTexts. The dialog sets its
  // window property from that row, while a second start searches with this result; if they
  // differed, the running copy would not be found.
  return menu_text(folder, "Caption", kInstanceNameBuffer);
}

SettingFiles FindSettingFiles(const fs::path& folder) {
  // The two paths are found independently, so one can be empty while the other is known.
  return {file_in(setting_path(folder, settings::kSchedulerSubkey), kHestorCfgFile),
          file_in(setting_path(folder, settings::kFaxSubkey), kNorbelCfgFile)};
}

bool DeviceRuleAllowsFax(const std::string& norbel_cfg) {
  if (norbel_cfg.empty()) return true;
  // Both keys default to 0, so a Norbel.Cfg lacking either one leaves the fax choice allowed.
  if (profile::get_int(norbel_cfg, kConfigurationSection, "QUORREL Installation Type", 0) !=
          kPopReceiveInstallation ||
      profile::get_int(norbel_cfg, kDovrikSection, "SupportPopReceiveAbility", 0) == 0)
    return true;
  const std::string data_path = profile::get_string(norbel_cfg, kConfigurationSection,
                                                    settings::kFaxDataPath, "",
                                                    settings::kPathBufferSize);
  const std::string dev_ini = file_in(data_path, kDevIniFile);
  // From here on the rule applies, so the default turns round: a device has to be found, and an
  // unknown dev.ini refuses the fax choice.
  if (dev_ini.empty()) return false;
  const int32_t registered = profile::get_int(dev_ini, kConfigurationSection, "RegisteredDevices", 0);
  // Sections Device01 .. Device<registered> in turn; one that does not exist
  // has no Type, so walking the sections the file holds gives the same answer
  // without a read per number for a huge count.
  for (const std::string& section : profile::section_names(dev_ini)) {
    const std::optional<int32_t> number = device_number(section);
    // With RegisteredDevices 3, Device03 counts while Device00 and Device04 are skipped. A missing
    // count reads as 0 and skips every section.
    if (!number || *number < 1 || *number > registered) continue;
    // The default is -1 because 0 is an accepted type; a section without "Type" must not pass as
    // one.
    const int32_t type = profile::get_int(dev_ini, section, "Type", -1);
    if (type == 0 || type == 2) return true;
  }
  return false;
}

Availability ReadAvailability(const SettingFiles& files) {
  Availability available;
  available.scanner = hestor_int(files, hestor_cfg::kCfpPushScanner) != 0 ||
                      hestor_int(files, hestor_cfg::kLpdPushScanner) != 0;
  available.fax = hestor_int(files, hestor_cfg::kCfpNorbel) != 0 ||
                  hestor_int(files, hestor_cfg::kNetworkNorbel) != 0 ||
                  hestor_int(files, hestor_cfg::kClientNorbel) != 0;
  // The device rule can only take the fax choice away, so its files are read only when a flag has
  // granted it.
  if (available.fax) available.fax = DeviceRuleAllowsFax(files.norbel_cfg);
  return available;
}

StoredChoice ReadStoredChoice(const SettingFiles& files) {
  StoredChoice choice;
  // The defaults are the scanner mode and no program. As availability is then false for both,
  // AdjustMode turns this mode into exit.
  if (files.hestor_cfg.empty()) return choice;
  choice.mode = profile::get_int(files.hestor_cfg, hestor_cfg::kSection, hestor_cfg::kDoubleClickMode,
                                 kModeScanner);
  choice.app_name = profile::get_string(files.hestor_cfg, hestor_cfg::kSection,
                                        hestor_cfg::kDoubleClickAppName, "", kAppNameBuffer);
  return choice;
}

int32_t AdjustMode(int32_t mode, const Availability& available) {
  // Exit is the last resort because LayoutFor never removes its row. With neither choice present,
  // modes 0 and 1 both become 2.
  if (mode == kModeScanner && !available.scanner) return available.fax ? kModeFax : kModeExit;
  if (mode == kModeFax && !available.fax) return available.scanner ? kModeScanner : kModeExit;
  return mode;
}

bool WriteChoice(const SettingFiles& files, int32_t mode, std::string_view app_name) {
  if (files.hestor_cfg.empty()) return false;
  // The mode goes first, and the path is not attempted if that write fails. The dialog passes the
  // path for every mode, so a program entered earlier stays stored while another choice is in
  // force.
  return profile::write_string(files.hestor_cfg, hestor_cfg::kSection, hestor_cfg::kDoubleClickMode,
                               std::to_string(mode)) &&
         profile::write_string(files.hestor_cfg, hestor_cfg::kSection,
                               hestor_cfg::kDoubleClickAppName, app_name);
}

ChooserStart SplitProgramPath(std::string_view text) {
  const std::size_t separator = text.find_last_of("/\\");
  // "tool" and "/tool" both end here with two empty strings. "/usr/bin/tool" splits into
  // "/usr/bin/" and "tool", and "/usr/bin/" gives the folder with an empty file name.
  if (separator == std::string_view::npos || separator == 0) return {};
  return {std::string(text.substr(0, separator + 1)), std::string(text.substr(separator + 1))};
}

}  // namespace zep::ambrel
