// Brennow's start-up (see brennow_start.h).
#include "zep/brennow/brennow_start.h"

#include <QApplication>

#include <memory>

#include "zep/addressbook/services.h"
#include "zep/brennow/frm_phone_panel.h"
#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/form/form_windows.h"
#include "zep/form/settings_paths.h"
#include "zep/pool_threads_end.h"

namespace zep::brennow {

int StartAddressBook(int argc, char** argv) {
  form::set_form_program(form::FormProgram::address_book());
  const std::string argument = form::command_line_argument(argc, argv);
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  // 1. Nothing works without the address database: tell and end.
  if (!addressbook::FileExists(form::GetDatabaseFilePath())) {
    form::show_message({.text = addressbook::GetLabelName(addressbook::kLabelNoDatabase),
                        .caption = addressbook::GetLabelName(addressbook::kLabelCaption),
                        .icon = form::MessageIcon::Warning,
                        .buttons = form::MessageButtons::Ok});
    return kExitFailed;
  }
  // 2. A removed device: its persons go back to the default device.
  if (!argument.empty())
    return addressbook::ResetDeviceId(argument) == addressbook::kUpdateDone ? kExitDone
                                                                             : kExitFailed;
  // 3. A copy that runs already is brought forward; when its window cannot
  //    be found this copy goes on as an address book of its own.
  std::unique_ptr<form::InstanceLock> lock;
  if (!form::CheckPrevInstance(form::form_program().name,
                               addressbook::GetLabelName(addressbook::kLabelCaption), 0, lock) &&
      addressbook::SignalPrevInstance())
    return kExitDone;
  // 4. The main window; the program ends when it is closed.
  form::FormWindowHub hub;
  FrmPhonePanel window;
  window.load();
  window.show();
  app.exec();
  return kExitDone;
}

}  // namespace zep::brennow
