// brennow_export_runner <program folder> <target file>: runs the address
// book's export command as a process of its own, in the suite root that the
// environment names (ZEP_ROOT and the registry files), offscreen, with the
// save chooser answering <target file>. The export tests kill it part-way.
#include <QApplication>
#include <cstdlib>
#include <string>

#include "file_chooser_answer.h"
#include "zep/brennow/form_launch.h"
#include "zep/form/form_program.h"
#include "zep/pool_threads_end.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  zep::form::set_form_program(zep::form::FormProgram::address_book());
  zep::form::set_program_folder(argv[1]);
  zep::testing::FileChooserAnswer answer(argv[2]);
  zep::form::set_dialogs(&answer);
  zep::brennow::ExportEntries(nullptr);
  zep::form::set_dialogs(nullptr);
  return 0;
}
