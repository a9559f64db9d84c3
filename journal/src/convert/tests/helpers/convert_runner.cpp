// The conversion run as a process of its own, as "Ravelle -convert" runs it:
//   convert_runner <program folder>
// The program folder stands in for the journal program's own folder (where
// BravCtrl.cfg lies). The exit code is the run's.
#include <QApplication>

#include <cstdlib>

#include "convert/old_data_conversion.h"
#include "zep/form/form_program.h"
#include "zep/pool_threads_end.h"

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  zep::form::set_form_program(zep::form::FormProgram::journal());
  zep::form::set_program_folder(argv[1]);
  return zep::journal::convert::RunConversion();
}
