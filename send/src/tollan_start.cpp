// The send program's start-up and its hand-over to a running copy (see
// tollan_start.h).
#include "zep/tollan/tollan_start.h"

#include <QApplication>

#include <csignal>
#include <filesystem>

#include "zep/form/form_program.h"
#include "zep/form/form_windows.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/paths.h"
#include "zep/pool_threads_end.h"
#include "zep/tollan/fax_document.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/killed_send.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"
#include "zep/windows.h"

namespace zep::tollan {

namespace {

// A relative document path means the folder the program was started in;
// the intake works in the Directory Path.
std::string absolute_from_start_folder(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  return ec ? path : (here / path).string();
}

}  // namespace

bool CheckPrevInstance(std::unique_ptr<form::InstanceLock>& lock) {
  lock = std::make_unique<form::InstanceLock>(form::form_program().name);
  if (lock->instance.first()) return true;
  lock.reset();
  SignalPrevInstance();
  return false;
}

void SignalPrevInstance() {
  QApplication::setApplicationName("unwanted instance");
  const std::string caption = GetLanguageText("FormCaption");
  const auto first = windows::find_window(form::kFormWindowClass, caption);
  if (!first) {
    form::WriteTraceLog("[SignalPrevInstance] FindWindow=0");
    return;
  }
  form::WriteTraceLog("[SignalPrevInstance] FindWindow=" + std::to_string(*first));
  form::RaisePrevInstance(caption);
  if (program_state().g_bCommandTiff) {
    windows::post_key(*first, form::kVirtualKeyF9);
    return;
  }
  // A document being printed to the fax printer by the first copy arrives
  // when its print-process lock is given back.
  TiffLock printing = TiffLock::take(kPrintProcessLock);
  printing.release();
  windows::post_key(*first, form::kVirtualKeyF10);
}

int run_tollan(int argc, char** argv) {
  form::set_form_program(form::FormProgram::send_program());
  // A write beyond the file size limit fails the write (the intake says so)
  // instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  ProgramState& s = program_state();
  // 1. The settings the program cannot run without.
  if (CheckStartSettings()) return kExitStopped;
  // 2. The command-line document, one pair of enclosing quotes removed.
  s.g_strCommandTiff =
      absolute_from_start_folder(command_tiff_text(form::command_line_argument(argc, argv)));
  // 3. Into the fax document, also in a copy that hands over below.
  if (!TakeCommandLineDocument()) return kExitStopped;
  // 4. A copy that runs already takes over.
  std::unique_ptr<form::InstanceLock> lock;
  if (!CheckPrevInstance(lock)) return kExitDone;
  // What a killed send, merge or print job left.
  ClearAfterKilledSend();
  // 5. The address database.
  if (!FileExists(form::GetDatabaseFilePath())) {
    ShowLabelMessage("Message11", "FormCaption", form::MessageIcon::Warning);
    return kExitStopped;
  }
  // 6. The preview switches.
  s.g_PreviewInResolution = GetConfigurationInt("PreviewInResolution", 0) == 1;
  s.g_AutoPreview = GetConfigurationInt("AutoPreview", 0) == 1;
  // 7. Room for the cover-sheet work files.
  if (!CheckFreeSpace(GetCoverSheetFolderPath(), 0)) return kExitStopped;
  // 8. The send panel; the program lives in its event loop.
  form::FormWindowHub hub;
  SendPanel panel;
  panel.load();
  panel.show();
  return app.exec() == 0 ? kExitDone : kExitStopped;
}

}  // namespace zep::tollan
