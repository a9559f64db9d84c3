// The editor's start-up (see vessik_start.h).
//
// Order: the settings folders, the program folder as the current folder, the
// country code, the database (missing: a beep, label -196 with its path, exit
// code 1), the command line, the single-instance check (a second start raises
// the first editor and ends; its sheet is neither opened nor passed on), the
// row of a sheet whose save was killed before its commit, then the main
// window.
#include "zep/vessik/vessik_start.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>

#include <csignal>
#include <memory>

#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/form/form_windows.h"
#include "zep/pool_threads_end.h"
#include "zep/profile.h"
#include "zep/vessik/form1.h"
#include "zep/vessik/sheet_registration.h"
#include "zep/vessik/vessik_messages.h"
#include "zep/vessik/vessik_state.h"

namespace zep::vessik {

std::string command_line_text(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

bool SignalPrevInstance() {
  QApplication::setApplicationDisplayName("unwanted instance");
  const std::string open = profile::get_string(SettingFilePath(), "CoverSheet", "OpenFileName", "", 260);
  std::string name = open;
  const std::size_t start = name.find_first_not_of(' ');
  name = start == std::string::npos ? std::string() : name.substr(start, name.find_last_not_of(' ') - start + 1);
  return form::RaisePrevInstance(GetLabelName(1) + " " + name);
}

int StartEditor(int argc, char** argv) {
  form::set_form_program(form::FormProgram::cover_sheet_editor());
  // A write beyond the file size limit fails the write (the save says so)
  // instead of ending the editor.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::string command = command_line_text(argc, argv);
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  ReadSettingPaths();
  if (::chdir(form::program_folder().c_str()) != 0) {
    // The current folder stays; every path the editor uses is absolute.
  }
  ReadCountryCode();
  struct stat st {};
  if (::stat(DatabaseFilePath().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    QApplication::beep();
    form::show_message(messages::NoDatabase(DatabaseFilePath()));
    return kExitNoDatabase;
  }
  g_strCommandFile = command;
  std::unique_ptr<form::InstanceLock> lock;
  if (!form::CheckPrevInstance(form::form_program().name, "", 0, lock)) {
    SignalPrevInstance();
    return kExitDone;
  }
  FinishKilledRegistration();
  form::FormWindowHub hub;
  Form1 window;
  window.load();
  window.show();
  app.exec();
  return kExitDone;
}

}  // namespace zep::vessik
