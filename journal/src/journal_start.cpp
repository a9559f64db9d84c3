// The journal program's start procedure (see journal_start.h).
#include "zep/journal/journal_start.h"

#include <QApplication>

#include "zep/form/bound_libraries.h"
#include "zep/form/common_procedures.h"
#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/form/form_windows.h"
#include "zep/form/labels.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/job_queue.h"
#include "zep/journal/device_registry.h"
#include "zep/journal/frm_main.h"
#include "zep/journal/frm_password.h"
#include "zep/journal/journal_session.h"
#include "zep/journal/support_calls.h"
#include "zep/pool_threads_end.h"
#include "zep/windows.h"

namespace zep::journal {

namespace {

// Runs one journal process from its command line to its exit. run_journal first sorts out the
// argument: a text that is no known switch names a device whose log entries are reassigned, and
// the process ends without a display. A conversion also ends early, but only once the application
// object exists. An ordinary start then checks for a running instance; a second one only posts a
// key to the first and leaves. The remaining one picks its access mode, asks for the password if
// needed, and opens the main window.
constexpr uint32_t kVkF9 = 0x78;
constexpr uint32_t kVkF10 = 0x79;
constexpr uint32_t kVkF17 = 0x80;
constexpr int32_t kKeepRow = 2;
constexpr int32_t kDeleteRow = 1;

// A new switch has to be listed here or handled in run_journal, otherwise its text is taken for a
// device section and passed to remove_device.
bool ordinary_start(const std::string& argument) {
  return argument == "-r" || argument == "-s" || argument.empty();
}

// A quoted SQL text with inner quotes doubled: the store accepts only such
// literals, so the argument can only name a device.
std::string sql_text(const std::string& value) {
  std::string quoted = "'";
  for (char c : value) {
    quoted += c;
    // The quote just copied gets a twin, so O'Neil becomes 'O''Neil' and the literal does not end
    // early.
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

// The second start's hand-over: the running access dialog is brought
// forward and the request dropped; the running main window gets the key.
void SignalPrevInstance(const std::string& argument) {
  QApplication::setApplicationName("unwanted instance");
  if (windows::find_window(form::kFormWindowClass, form::GetLabelText("PassWordForm"))) return;
  const auto main = windows::find_window(form::kFormWindowClass, form::GetLabelText("Form"));
  if (!main) return;
  form::WriteTraceLog("Command=" + argument);
  // run_journal has dealt with other arguments before this point, so the last case, F10, stands
  // for a start without an argument.
  windows::post_key(*main, argument == "-r" ? kVkF9 : argument == "-s" ? kVkF17 : kVkF10);
}

}  // namespace

// Moves the entries of one device to Device00, first through the send call and then through the
// receive call, with the same condition. The returned value is that of the receive call.
int32_t remove_device(const std::string& section) {
  form::WriteTraceLog("Remove Device = " + section);
  std::string folder = folder_on_disk(form::GetFaxDataPath());
  // An empty folder stays empty; adding the slash would turn it into the root folder.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string condition = "DeviceId = " + sql_text(section);
  using Update = int32_t (*)(const char*, const char*, const char*, const char*);
  form::call_store<Update>("UpdateFieldsValue", folder.c_str(), "DeviceId", "'Device00'",
                           condition.c_str());
  const int32_t result = form::call_store<Update>("ReceiveLog_UpdateFieldsValue", folder.c_str(),
                                                  "DeviceId", "'Device00'", condition.c_str());
  form::WriteTraceLog("Remove Return = " + std::to_string(result));
  return result;
}

extern "C" int32_t ConfirmDeleteUnfinished() {
  const form::MessageAnswer answer =
      form::show_message({.text = form::GetLabelText("Message2"),
                          .caption = form::GetLabelText("Message5"),
                          .icon = form::MessageIcon::Question,
                          .buttons = form::MessageButtons::OkCancel});
  // Only OK deletes. Another answer leads to the warning below and keeps the row.
  if (answer == form::MessageAnswer::Ok) return kDeleteRow;
  form::show_message({.text = form::GetLabelText("Message4"),
                      .caption = form::GetLabelText("Message5"),
                      .icon = form::MessageIcon::Warning,
                      .buttons = form::MessageButtons::Ok});
  return kKeepRow;
}

int run_journal(int argc, char** argv) {
  form::set_form_program(form::FormProgram::journal());
  JournalSession session;
  session.argument = form::command_line_argument(argc, argv);
  form::SetCreateFolder(form::GetDebugLogPath());
  // The device removal shows nothing and needs no display.
  if (!ordinary_start(session.argument) && session.argument != "-convert") {
    remove_device(session.argument);
    return 0;
  }
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  if (session.argument == "-convert") return ConvertOldData();
  // Declared at function level so that the lock lives until run_journal returns, not just for the
  // check.
  std::unique_ptr<form::InstanceLock> lock;
  if (!form::CheckPrevInstance(form::form_program().name, form::GetLabelText("Form"), 0, lock)) {
    SignalPrevInstance(session.argument);
    return 0;
  }
  form::FormWindowHub hub;
  // Norbel.cfg takes the registry's fax data folder when it names none.
  form::GetFaxDataPath();
  // Only the exact text "Server" selects the server mode; a missing entry reads as empty and gives
  // the client mode.
  session.access_mode =
      form::GetIniString("Configuration", "Connection Type", form::GetSettingFilePath(), "") ==
              "Server"
          ? kAccessServerUser
          : kAccessClient;
  ZepSetUpdateLogEvent(form::GetSettingPath());
  if (session.access_mode == kAccessServerUser) {
    // The dialog and its window live in this block only, so both are gone before the main window
    // is built.
    FrmPassWord access(session);
    auto access_window = form::FormWindow::create(form::GetLabelText("PassWordForm"), &access);
    if (access.exec() != QDialog::Accepted) return 0;
  }
  FrmMain window(session);
  if (!window.load()) return 0;
  window.show();
  return app.exec();
}

}  // namespace zep::journal
