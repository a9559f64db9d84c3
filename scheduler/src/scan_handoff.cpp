// ZepViewer and ScanHandOff of scan_handoff.h.
//
// The command lines keep the system's Windows form (each part in double
// quotes); the launcher splits them into an argument vector and starts the
// program without a shell. The batch form for Windows NT 4.0 ("cmd /c" and
// the short path) has no counterpart here: a batch file's path is quoted like
// any program's.
#include "zep/scheduler/scan_handoff.h"

#include <sys/utsname.h>

#include <cstdio>
#include <utility>

#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/scheduler/viewer_checks.h"
#include "zep/settings_chain.h"
#include "zep/text.h"

namespace zep::scheduler {

namespace {

namespace settings = zep::settings;

constexpr const char* kBrindonSubkeyKey = "brindon_subkey";
constexpr const char* kDefaultBrindonSubkey = "SOFTWARE\\TULK\\Varnel-DMS\\Docuvane";
// What the Windows version query answered for an NT system; only logged.
constexpr int32_t kPlatformNt = 2;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The path cut before its last separator; a path without one is taken whole.
std::string folder_of(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(0, cut);
}

// The kernel's version numbers stand where the Windows version was logged.
std::pair<int, int> system_version() {
  utsname name{};
  int major = 0;
  int minor = 0;
  if (::uname(&name) == 0) std::sscanf(name.release, "%d.%d", &major, &minor);
  return {major, minor};
}

}  // namespace

ScanHandOff::ScanHandOff(ZEP_SYSTEM_TABLE& table, std::filesystem::path program_folder, ScanGroups& groups,
                         ApplicationLauncher launch)
    : table_(table), program_folder_(std::move(program_folder)), groups_(groups), launch_(std::move(launch)) {}

void ScanHandOff::log(int32_t code, const std::string& text) const { log_line(table_, code, text); }

int32_t ScanHandOff::open(const std::string& path) {
  log(0, format_text(">>> ZepViewer Start(%s)", path.c_str()));
  switch (table_.ScanApplicationMode) {
    case kScanModeDocumentManager:
      open_document_manager();
      break;
    case kScanModeApplication:
      open_application(path);
      break;
    case kScanModeFolder:
    case kScanModeRemoteCopy:
      open_folder(path);
      break;
    default:
      break;
  }
  log(kViewerDone, format_text("<<< ZepViewer End  (%s)", path.c_str()));
  return kViewerDone;
}

void ScanHandOff::open_document_manager() {
  const std::string subkey =
      zep::profile::get_string(program_folder_ / settings::kSettingsFileName, settings::kInitializationSection,
                               kBrindonSubkeyKey, kDefaultBrindonSubkey, settings::kPathBufferSize);
  char folder[settings::kPathBufferSize] = {};
  if (!ReadRegValue(zep::registry::Root::LocalMachine, subkey.c_str(), settings::kDirectoryPath, folder,
                    sizeof folder, ""))
    return;
  if (folder[0] == '\0') {
    log(0, "Directrory Pathが定義されていません");
    return;
  }
  const int32_t started = launch_(quoted(std::string(folder) + "\\Brindon.exe"));
  log(started, started == 0 ? "[Scan → Brindon] Brindon起動成功" : "[Scan → Brindon] Brindon起動失敗");
}

void ScanHandOff::open_application(const std::string& path) {
  // Whether the application is the viewer, and the viewer usable.
  const auto viewer = LorvicPath(table_, program_folder_);
  const bool viewer_usable = LorvicAvailable(program_folder_);
  if (viewer_usable) log(0, "Lorvic enable");

  log(0, "[Scan → Application] Application起動開始");
  const std::string application = zep::profile::get_string(hestor_cfg(table_), kControlSection,
                                                           kStartScanApplicationKey, "", settings::kPathBufferSize);
  if (application.empty()) {
    log(0, "Application名が定義されていません");
    return;
  }
  const bool batch = zep::text::ends_with_ignore_case(application, ".bat");
  const auto [major, minor] = system_version();
  log(0, format_text("bat:%d platform:%d major:%d minor:%d", batch ? 1 : 0, kPlatformNt, major, minor));
  const std::string command = quoted(application) + " " + quoted(path);

  if (viewer_usable && viewer && zep::text::equals_ignore_case(application, *viewer)) {
    const int32_t started = launch_(command);
    if (started != 0) {
      // The viewer that does not start gives way to the folder, from now on.
      log(started, "[Scan → Lorvic] Lorvic起動失敗");
      table_.ScanApplicationMode = kScanModeFolder;
      zep::profile::write_string(hestor_cfg(table_), kControlSection, kScanApplicationModeKey, "2");
      open(path);
    }
    return;
  }
  log(0, format_text("ｱﾌﾟﾘｹｰｼｮﾝ起動(%s)", command.c_str()));
  const int32_t started = launch_(command);
  log(started, started == 0 ? "[Scan → Application] Application起動成功" : "[Scan → Application] Application起動失敗");
}

void ScanHandOff::open_folder(const std::string& path) {
  log(0, "[Scan → File] Explore起動開始");
  const int32_t started = launch_(quoted("explorer") + " " + quoted(folder_of(path)));
  log(started, started == 0 ? "[Scan → File] Explore起動成功" : "[Scan → File] Explorer起動失敗");
}

int32_t ScanHandOff::hand_off(int32_t slot, int32_t mode, const std::string& path) {
  int32_t result = kNothingOpened;
  switch (mode) {
    case kScanModeDocumentManager:
      // The import has been made: the store holds the document, not the files.
      result = open("");
      if (slot != kNoGroup) groups_.initialize(slot, true, true);
      break;
    case kScanModeApplication:
    case kScanModeViewerRequest: {
      if (slot == kNoGroup) {
        result = open(path);
        break;
      }
      ScanGroupRecord group{};
      if (groups_.slot(slot, group)) {
        // The viewer shows the last page opened on top, so it gets them last to first.
        const auto viewer = LorvicPath(table_, program_folder_);
        const bool reversed = viewer && ScannerApplicationIsLorvic(table_, *viewer) != 0;
        for (int32_t n = 0; n < group.file_count; ++n) {
          const int32_t page = reversed ? group.file_count - n : n + 1;
          result = open(groups_.page_path(slot, page));
        }
      }
      groups_.initialize(slot, false, true);
      break;
    }
    case kScanModeFolder: {
      std::string target = path;
      ScanGroupRecord group{};
      if (slot != kNoGroup && groups_.slot(slot, group)) target = zep::text::read_field(group.path);
      result = open(target);
      if (slot != kNoGroup) groups_.initialize(slot, false, true);
      break;
    }
    default:
      break;
  }
  return result;
}

int32_t ScanHandOff::hand_off_locked(int32_t slot, int32_t mode, const std::string& path) {
  std::lock_guard lock(groups_.lock());
  return hand_off(slot, mode, path);
}

}  // namespace zep::scheduler
