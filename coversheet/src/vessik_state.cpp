// The editor's program-wide state and settings (see vessik_state.h).
#include "zep/vessik/vessik_state.h"

#include "zep/form/labels.h"
#include "zep/form/settings_paths.h"
#include "zep/paths.h"
#include "zep/text.h"

namespace zep::vessik {

// Empty until ReadSettingPaths has run; the settings, database and sheet paths below are joined
// onto it at each call.
std::string g_strSettingPath;
std::string g_strSheetFolderName;
std::string g_strSheetFolderPath;
int16_t g_CountryCode = kDefaultCountryCode;
// While this is empty, StoreWindowSetting stores nothing.
std::string g_strFaxSubkey;
std::string g_strCommandFile;
std::string g_strSheetName;
int16_t g_SheetFolderId = 0;
std::string g_strSheetKind;
int16_t g_DialogResult = kDialogCancelled;
// kTrue means the page holds no unsaved change.
int16_t g_bSaved = kTrue;
int16_t g_DateFormatNo = 0;

namespace {

// A limit in bytes, applied before the blanks are trimmed.
constexpr std::size_t kLabelBytes = 255;

std::string trimmed(std::string text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

}  // namespace

// Repeats the initial values above, so a new global needs a line in both places.
void ResetProgramState() {
  g_strSettingPath.clear();
  g_strSheetFolderName.clear();
  g_strSheetFolderPath.clear();
  g_CountryCode = kDefaultCountryCode;
  g_strFaxSubkey.clear();
  g_strCommandFile.clear();
  g_strSheetName.clear();
  g_SheetFolderId = 0;
  g_strSheetKind.clear();
  g_DialogResult = kDialogCancelled;
  g_bSaved = kTrue;
  g_DateFormatNo = 0;
}

void ReadSettingPaths() {
  // Must come first: SettingFilePath, used in the next statement, is built from this folder.
  g_strSettingPath = trimmed(form::GetSettingPath());
  // An empty stored value reads as the default, as a missing key does.
  const std::string folder =
      form::GetIniString("Configuration", "CoverSheet Folder", SettingFilePath(), kDefaultSheetFolder);
  g_strSheetFolderName = folder.empty() ? kDefaultSheetFolder : trimmed(folder);
  g_strSheetFolderPath = paths::join(g_strSettingPath, g_strSheetFolderName);
}

void ReadCountryCode() {
  const int32_t code = form::GetIniInt("Configuration", "CountryCode", SettingFilePath(), 0);
  // The zero test follows the cut to 16 bits, so 65536 also ends as the default country.
  g_CountryCode = static_cast<int16_t>(code);
  if (g_CountryCode == 0) g_CountryCode = kDefaultCountryCode;
}

void ReadFaxSubkey() { g_strFaxSubkey = form::GetBravCtrlInitValue("fax_subkey"); }

std::string SettingFilePath() { return paths::join(g_strSettingPath, form::kSettingFile); }
std::string DatabaseFilePath() { return paths::join(g_strSettingPath, form::kDatabaseFile); }
std::string SheetFilePath(const std::string& file_name) {
  return paths::join(g_strSheetFolderPath, file_name);
}

std::string GetLabelName(int label) {
  // The stored names lie 300 above the numbers used in the code: label 1 is "name301".
  const std::string value = form::GetLabelText("name" + std::to_string(label + 300));
  return trimmed(std::string(text::utf8_cut(value, kLabelBytes)));
}

}  // namespace zep::vessik
