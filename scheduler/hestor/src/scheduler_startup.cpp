// SchedulerStartup (see scheduler_startup.h), its steps in order.
#include "zep/hestor/scheduler_startup.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include "zep/hestor/network_scan_side.h"
#include "zep/hestor/window_screens.h"
#include "zep/library.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/scheduler/device_control.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/scheduler/vantrel_binding.h"
#include "zep/settings_chain.h"
#include "zep/text.h"
#include "zep/windows.h"

namespace zep::hestor {

namespace {

namespace settings = zep::settings;
using scheduler::format_text;
using scheduler::log_line;

constexpr const char* kDisplayItem = "DisplayItem";
constexpr int32_t kCaptionSize = 128;
constexpr int32_t kLeftClickSize = 16;
constexpr int32_t kSeedValueSize = 260;
// The high priority class: the scheduler outranks the programs it serves.
constexpr int kHighPriorityNice = -10;

std::filesystem::path in_subkey_folder(const char* value_name, const char* file) {
  const std::string folder = CurrentFolderSubkeyValue(settings::kSchedulerSubkey, value_name).value_or("");
  return std::filesystem::path(zep::paths::join(folder, file));
}

// "-remove": the running scheduler takes WM_CLOSE (ExitRequest), then the
// poll command that acts on it; each send waits until it was handled.
void remove_running(const std::string& caption) {
  const auto running = windows::find_window(scheduler::kMainWindowClass, caption);
  if (!running) return;
  windows::send(*running, messages::kWmClose, 0, 0, windows::kSendWaitForever);
  windows::send(*running, messages::kWmCommand, scheduler::kCommandEvent, 0, windows::kSendWaitForever);
}

// The RING3 library stays loaded until the process ends.
zep::library::Library& ring3_library() {
  static zep::library::Library library;
  return library;
}

void load_ring3(const ZEP_SYSTEM_TABLE& table) {
  const std::string name(zep::text::read_field(table.Ring3Library));
  if (name.empty()) {
    log_line(table, 0, "RING3 DLL指定なし");
    return;
  }
  errno = 0;
  const bool raised = ::setpriority(PRIO_PROCESS, 0, kHighPriorityNice) == 0;
  log_line(table, raised ? 0 : errno, raised ? "HIGH_PRIORITY_CLASS OK" : "HIGH_PRIORITY_CLASS NG");
  log_line(table, 0, format_text("RING3 DLL(%s) LoadLibrary Start", name.c_str()));
  const std::string directory = CurrentFolderSubkeyValue(settings::kDeviceSubkey, settings::kDirectoryPath)
                                    .value_or("");
  ring3_library() = zep::library::Library::open_in_folder(directory, name);
  if (ring3_library().loaded()) {
    log_line(table, 0, format_text("RING3 DLL(%s) LoadLibrary OK", name.c_str()));
  } else {
    // The system error of a library that is not there, or that the loader refused.
    const int32_t error = ring3_library().status() == zep::library::Status::NotFound ? 126 : 193;
    log_line(table, error, format_text("RING3 DLL(%s) LoadLibrary NG", name.c_str()));
  }
}

}  // namespace

StartupPaths ReadStartupPaths() {
  StartupPaths paths;
  paths.bravctrl = in_subkey_folder(settings::kDirectoryPath, settings::kSettingsFileName);
  paths.default_cfg = paths.bravctrl.parent_path() / "Default.cfg";
  paths.hestor_cfg = in_subkey_folder(settings::kSettingPath, "Hestor.cfg");
  paths.caption = zep::profile::get_string(paths.bravctrl, kDisplayItem, "SchedulerCaption", "", kCaptionSize);
  paths.left_click =
      zep::profile::get_string(paths.bravctrl, kDisplayItem, "SchedulerLeftClickProc", "", kLeftClickSize);
  return paths;
}

void SeedCfgValue(const std::filesystem::path& cfg, const std::string& section, const std::string& key,
                  const std::string& value) {
  if (!zep::profile::get_string(cfg, section, key, "", kSeedValueSize).empty()) return;
  zep::profile::write_string(cfg, section, key, value);
}

void SeedHestorCfg(const StartupPaths& paths) {
  struct Seed {
    const char* from_section;
    const char* to_section;
    const char* key;
  };
  static constexpr Seed kSeeds[] = {
      {"Hestor.Cfg$Lorvic", "Lorvic", "Lorvic Exec Name"},
      {"Hestor.Cfg$Lorvic", "Lorvic", "Lorvic Version"},
      {"Hestor.cfg$ZEP Control", "ZEP Control", "Address Info Auto Reg Flag"},
  };
  for (const Seed& seed : kSeeds) {
    const std::string value =
        zep::profile::get_string(paths.default_cfg, seed.from_section, seed.key, "", kSeedValueSize);
    SeedCfgValue(paths.hestor_cfg, seed.to_section, seed.key, value);
  }
}

std::string CommandLineText(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

std::unique_ptr<SchedulerProgram> SchedulerStartup(const std::string& command_line) {
  // 1, 2. Paths, the caption and the left-click procedure.
  const StartupPaths paths = ReadStartupPaths();
  // 3. "-remove" ends the running scheduler, and this start.
  if (command_line == kCommandRemove) {
    remove_running(paths.caption);
    return nullptr;
  }
  // 4. Seed Hestor.cfg from Default.cfg.
  SeedHestorCfg(paths);
  // 5. Single instance: the running one reconnects and restarts reception.
  if (const auto running = windows::find_window(scheduler::kMainWindowClass, paths.caption)) {
    windows::post_command(*running, scheduler::kCommandReconnect, 0);
    windows::post_command(*running, kCommandNetworkReceiveRestart, 0);
    return nullptr;
  }
  // 6. The device-control library and its table.
  scheduler::VantrelBinding& binding = scheduler::vantrel();
  if (binding.load() != 0) return nullptr;
  if (binding.start() != 0 || binding.table() == nullptr) {
    binding.unload();
    return nullptr;
  }
  // 7. "-install" only prepares the table.
  if (command_line == kCommandInstall) {
    binding.unload();
    return nullptr;
  }
  ZEP_SYSTEM_TABLE& table = *binding.table();
  // 8. The tray menu's section; loaded by the screens below.
  log_line(table, table.MenuInfoNumber, "<<< Menu Information Number >>>");
  // 9. The RING3 library, with the process raised.
  load_ring3(table);
  // 10 - 13. The main window and its init sequence.
  ProgramOptions options;
  options.program_folder = std::filesystem::current_path();
  options.hestor_cfg = paths.hestor_cfg;
  options.bravctrl = paths.bravctrl;
  options.caption = paths.caption;
  options.left_click = paths.left_click;
  options.skip_start_cleanup = command_line == kCommandNoCleanup;
  auto screens = std::make_unique<WindowScreens>(table, options.program_folder, options.caption);
  // The scan side's boxes are the windows' boxes; the program owns both and
  // ends the scan side first.
  WindowScreens& windows = *screens;
  auto scans = std::make_unique<NetworkScanSide>([&windows](const std::string& key) { windows.box(key); });
  NetworkScanSide& scan_side = *scans;
  auto program = std::make_unique<SchedulerProgram>(table, std::move(options), std::move(screens), std::move(scans));
  scan_side.attach(*program);
  if (!program->create_window()) {
    program.reset();
    binding.unload();
    return nullptr;
  }
  return program;
}

}  // namespace zep::hestor
