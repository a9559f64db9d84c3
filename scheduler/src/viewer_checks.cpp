// The viewer checks and the scan mode at start of viewer_checks.h.
#include "zep/scheduler/viewer_checks.h"

#include <fstream>

#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/scheduler/document_manager.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/settings_chain.h"
#include "zep/text.h"

namespace zep::scheduler {

namespace {

namespace settings = zep::settings;

// Field sizes of the viewer settings, as the system reads them.
constexpr int32_t kExecNameSize = 32;
constexpr int32_t kVersionSize = 16;

// "Directory Path" of HKEY_LOCAL_MACHINE\<lorvic_subkey named in `bravctrl`>;
// nullopt when lorvic_subkey is empty or its key cannot be opened.
std::optional<std::string> viewer_folder(const std::filesystem::path& bravctrl) {
  const std::string subkey = zep::profile::get_string(bravctrl, settings::kInitializationSection,
                                                      settings::kViewerSubkey, "", settings::kPathBufferSize);
  // Stops before the registry read, so a settings file that names no viewer key counts as having
  // no viewer.
  if (subkey.empty()) return std::nullopt;
  char folder[settings::kPathBufferSize] = {};
  if (!ReadRegValue(zep::registry::Root::LocalMachine, subkey.c_str(), settings::kDirectoryPath, folder,
                    sizeof folder, ""))
    return std::nullopt;
  return std::string(folder);
}

std::string exec_name(const std::filesystem::path& hestor) {
  return zep::profile::get_string(hestor, kLorvicSection, "Lorvic Exec Name", "", kExecNameSize);
}

}  // namespace

// Starts from the scheduler's registry key: its Directory Path leads to the settings file that
// names the viewer's key, and its Setting Path leads to the Hestor.Cfg with the viewer's file name
// and required version. LorvicPath() takes the program folder and the table's SettingPath instead.
bool LorvicAvailable(const std::filesystem::path& program_folder) {
  const auto setting_path = subkey_value(program_folder, settings::kSchedulerSubkey, settings::kSettingPath);
  const auto directory = subkey_value(program_folder, settings::kSchedulerSubkey, settings::kDirectoryPath);
  if (!setting_path || !directory) return false;
  const auto folder = viewer_folder(std::filesystem::path(*directory) / settings::kSettingsFileName);
  if (!folder) return false;
  const std::filesystem::path hestor = zep::paths::join(*setting_path, "Hestor.Cfg");
  const std::string version = zep::profile::get_string(hestor, kLorvicSection, "Lorvic Version", "", kVersionSize);
  const std::filesystem::path viewer = zep::paths::join(*folder, exec_name(hestor));
  std::error_code error;
  // The error_code form returns false for a missing or unreachable file instead of throwing, and
  // the version is looked at only once the file is known to exist.
  return std::filesystem::is_regular_file(viewer, error) && FileProductVersionAtLeast(version, viewer);
}

// Builds the path without checking that the file exists; that check belongs to LorvicAvailable().
// nullopt means that the viewer's folder is unknown.
std::optional<std::string> LorvicPath(const ZEP_SYSTEM_TABLE& table, const std::filesystem::path& program_folder) {
  const auto folder = viewer_folder(program_folder / settings::kSettingsFileName);
  if (!folder) return std::nullopt;
  return zep::paths::join(*folder, exec_name(hestor_cfg(table)));
}

// Compares the stored text exactly, so a different spelling of the same path gives 0.
// ApplyDefaultScanMode() stores the setting as LorvicPath() returns it.
int32_t ScannerApplicationIsLorvic(const ZEP_SYSTEM_TABLE& table, const std::string& viewer_path) {
  const std::string application = zep::profile::get_string(hestor_cfg(table), kControlSection,
                                                           kStartScanApplicationKey, "", settings::kPathBufferSize);
  return application == viewer_path ? 1 : 0;
}

bool FileProductVersionAtLeast(const std::string& required, const std::filesystem::path& file) {
  // The version is the first line of a companion text file: for "viewer.exe" it is read from
  // "viewer.exe.version". Without that file, or with an empty one, the check fails.
  std::ifstream in(file.string() + ".version", std::ios::binary);
  std::string version;
  if (!in || !std::getline(in, version)) return false;
  // Binary mode leaves the carriage return of a CRLF line in place, and it would spoil the
  // comparison.
  if (!version.empty() && version.back() == '\r') version.pop_back();
  // An equal version is enough, and an empty required version accepts whatever line was read.
  return zep::text::compare_ignore_case(version, required) >= 0;
}

// Picks a scan mode when none is stored, in the order viewer, document manager, folder, and
// replaces a stored document-manager mode when that program is gone. Other stored modes are left
// as they are.
void ApplyDefaultScanMode(ZEP_SYSTEM_TABLE& table, const std::filesystem::path& program_folder,
                          const std::filesystem::path& hestor_cfg) {
  const int32_t stored = zep::profile::get_int(hestor_cfg, kControlSection, kScanApplicationModeKey, -1);
  const auto write_mode = [&](int32_t mode) {
    zep::profile::write_string(hestor_cfg, kControlSection, kScanApplicationModeKey, std::to_string(mode));
  };
  // -1 is the read's default, so a missing key and a stored -1 both count as no choice made yet.
  if (stored == -1) {
    int32_t mode = kScanModeFolder;
    if (LorvicAvailable(program_folder)) {
      mode = kScanModeApplication;
      // Stored with the mode because ScannerApplicationIsLorvic() compares this key with the
      // viewer's path; it is left blank when the path cannot be formed.
      zep::profile::write_string(hestor_cfg, kControlSection, kStartScanApplicationKey,
                                 LorvicPath(table, program_folder).value_or(""));
    } else if (DocumentManagerAvailable()) {
      mode = kScanModeDocumentManager;
    }
    write_mode(mode);
    // File and table are set together here, so the new mode applies without a reload.
    table.ScanApplicationMode = static_cast<uint16_t>(mode);
  } else if (stored == kScanModeDocumentManager && !DocumentManagerAvailable()) {
    // The table keeps 0 until the next reload or received file reads "2".
    write_mode(kScanModeFolder);
  }
}

}  // namespace zep::scheduler
