// LaunchApplication with its two start-failure boxes; see program_launcher.h.
#include "zep/hestor/program_launcher.h"

#include "zep/form/dialogs.h"
#include "zep/profile.h"
#include "zep/scheduler/scheduler_settings.h"

namespace zep::hestor {

namespace {

// Starts programs for the scheduler and reports a failed start in one of two error boxes, chosen
// by the scan hand-off mode and the configured viewer. NetworkScanSide calls launch on the window
// thread, but queues show_start_failure there after a failed start on another thread.
constexpr int32_t kBoxTextSize = 512;
constexpr int32_t kScanToApplication = 1;

}  // namespace

// The table and the scan side are kept by reference and must outlive the launcher.
ProgramLauncher::ProgramLauncher(const ZEP_SYSTEM_TABLE& table, std::filesystem::path bravctrl, std::string caption,
                                 ScanSide& scans)
    : table_(table), bravctrl_(std::move(bravctrl)), caption_(std::move(caption)), scans_(scans) {}

int32_t ProgramLauncher::launch(const std::string& command_line) {
  // The hidden main window has nothing to bring forward, and the started
  // program's windows are the desktop's to place.
  scheduler::log_line(table_, 0, "MainWindowに対してSetForegroundWindow");
  const int32_t result = scheduler::StartCommandLine(command_line);
  if (result != scheduler::kLaunchStarted) show_start_failure();
  return result;
}

void ProgramLauncher::show_start_failure() {
  // Both conditions are needed for the viewer text; in other modes the viewer path is not looked
  // up.
  if (table_.ScanApplicationMode == kScanToApplication && scans_.application_is_viewer(scans_.viewer_path()))
    box("ScnRecvLorvicExecuteErrorMessage", viewer_box_busy_);
  else
    box("ScnRecvAplExecuteErrorMessage", application_box_busy_);
}

scheduler::ApplicationLauncher ProgramLauncher::launcher() {
  return [this](const std::string& command_line) { return launch(command_line); };
}

void ProgramLauncher::box(const char* text_key, bool& busy) {
  // A failure reported while the same box is open is dropped, so boxes do not pile up. Each text
  // has its own flag, so one box does not suppress the other.
  if (busy) return;
  busy = true;
  form::MessageRequest request;
  request.text = zep::profile::get_string(bravctrl_, "DisplayItem", text_key, "", kBoxTextSize);
  request.caption = caption_;
  request.icon = form::MessageIcon::Error;
  request.buttons = form::MessageButtons::Ok;
  form::dialogs().message_box(request);
  busy = false;
}

}  // namespace zep::hestor
