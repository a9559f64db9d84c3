// The double-click settings program's start (see ambrel_start.h).
#include "zep/ambrel/ambrel_start.h"

#include <QApplication>

#include <filesystem>

#include "zep/ambrel/double_click_dialog.h"
#include "zep/ambrel/double_click_settings.h"
#include "zep/form/form_windows.h"
#include "zep/paths.h"
#include "zep/pool_threads_end.h"
#include "zep/single_instance.h"
#include "zep/windows.h"

namespace zep::ambrel {

bool RaiseRunningCopy(const std::string& instance_name) {
  const auto running = windows::find_window_with_property(instance_name);
  return running && windows::post(*running, form::kWmSysCommand, form::kScRestore, 0).ok();
}

int RunAmbrel(int argc, char** argv) {
  std::error_code ignored;
  std::filesystem::current_path(paths::program_path().parent_path(), ignored);
  const std::filesystem::path folder = std::filesystem::current_path(ignored);
  // 1, 2. One copy per caption; a second start brings the first forward. The
  //       first copy may not show its window yet: then there is nothing to
  //       raise, and this copy still ends.
  const std::string instance_name = ReadInstanceName(folder);
  const instance::SingleInstance lock(instance_name);
  if (lock.another_runs()) {
    RaiseRunningCopy(instance_name);
    return 0;
  }
  // 3. The dialog; the program ends when it closes.
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(kProgramName);
  form::FormWindowHub hub;
  DoubleClickDialog dialog(folder);
  dialog.exec();
  return 0;
}

}  // namespace zep::ambrel
