// The device manager's start (see dovrik_start.h).
// The fax core's records come before any Qt header: one of their members is
// named like a Qt keyword macro.
#include "zep/devmgr/fax_core_binding.h"
#include "zep/dovrik/dovrik_start.h"

#include <QApplication>

#include <filesystem>
#include <memory>

#include "zep/devmgr/uninstall_cleanup.h"
#include "zep/dovrik/dovrik_view.h"
#include "zep/dovrik/main_frame.h"
#include "zep/form/form_windows.h"
#include "zep/messages.h"
#include "zep/paths.h"
#include "zep/pool_threads_end.h"
#include "zep/profile.h"
#include "zep/server_mode/debian_server_backend.h"
#include "zep/single_instance.h"

namespace zep::dovrik {

namespace {

constexpr std::size_t kPrefixBuffer = 1024;

// Posts `message` to the running copy's frame, found by its property.
void post_to_running_copy(const std::string& instance, uint32_t message) {
  if (const auto frame = windows::find_window_with_property(instance)) windows::post(*frame, message, 0, 0);
}

}  // namespace

std::string InstanceName(const devmgr::SettingsFiles& files) {
  return profile::get_string(files.NorbelCfgPath(), devmgr::kConfigurationSection, "OEM Mutex Prefix", "",
                             kPrefixBuffer) +
         kProgramName;
}

bool AsksForRemoval(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i)
    if (arguments[i] == kRemoveArgument) return true;
  return false;
}

int RunDovrik(int argc, char** argv) {
  // The program's own folder holds BravCtrl.cfg, Dovrik.ini and Quorrel.so.
  std::error_code ignored;
  std::filesystem::current_path(paths::program_path().parent_path(), ignored);
  // 2, 3. Norbel.cfg and the Fax Data Path.
  devmgr::SettingsFiles files(std::filesystem::current_path(ignored));
  if (devmgr::PrepareFaxDataPath(files) == devmgr::FaxDataPathStep::kEndStart) return 0;
  // 4.
  const std::string instance = InstanceName(files);
  // 5. The uninstall clean-up, even while another copy runs; that copy is
  //    asked to close only after both steps.
  if (AsksForRemoval(std::vector<std::string>(argv, argv + argc))) {
    server_mode::DebianServerBackend backend;
    devmgr::RemoveAllSharedDir(files, backend);
    devmgr::DeleteAllDeviceForUninstall(files);
    const instance::SingleInstance lock(instance);
    if (lock.another_runs()) post_to_running_copy(instance, messages::kWmClose);
    return 0;
  }
  // 6. One copy per instance name.
  const instance::SingleInstance lock(instance);
  if (lock.another_runs()) {
    post_to_running_copy(instance, kWmActivate);
    return 0;
  }
  // 9. Frame and view; message boxes carry the program's name until the
  //    list is built.
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(kProgramName);
  form::FormWindowHub hub;
  // The fax core keeps per-thread state for the life of the process: its
  // binding is never destroyed, so the library is never unloaded under it.
  static auto* const core = std::make_unique<devmgr::FaxCoreBinding>().release();
  server_mode::DebianServerBackend backend;
  MainFrame frame(files, instance);
  DovrikView view(files, *core, backend, &frame);
  frame.SetView(&view);
  if (!view.Start()) return 1;
  // 10, 11. Shown, then findable by a second start.
  frame.show();
  frame.Advertise();
  // 12.
  QApplication::setApplicationDisplayName(QString::fromStdString(files.GetText(0)));
  return app.exec();
}

}  // namespace zep::dovrik
