// Test helper: one send of the send panel in a process of its own, so that a
// test can kill it at a step of its job entry (the job store in the program
// folder is the scripted one, which ends the process at the call its script
// names) and look at what it left.
//   tollan_send_run <program folder> <device> [<device>...]
// One destination per device, numbers "011", "021", ... in that order. The
// boxes take their default buttons. Prints "sent" when the send came to its
// end.
#include <QApplication>

#include <cstdio>
#include <string>

#include "box_recorder.h"
#include "zep/form/form_program.h"
#include "zep/form/form_windows.h"
#include "zep/form/settings_paths.h"
#include "zep/pool_threads_end.h"
#include "zep/tollan/destination.h"
#include "zep/tollan/frm_send_panel.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  namespace form = zep::form;
  form::set_form_program(form::FormProgram::send_program());
  form::set_program_folder(argv[1]);
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  zep::testing::BoxRecorder boxes;
  form::set_dialogs(&boxes);
  form::FormWindowHub hub;
  zep::tollan::SendPanel panel;
  panel.load();
  for (int i = 2; i < argc; ++i) {
    zep::tollan::Destination destination;
    destination.name = "D" + std::to_string(i - 1);
    destination.number = "0" + std::to_string(i - 1) + "1";
    destination.device = argv[i];
    panel.AddSendListItem(destination);
  }
  panel.SendFaxCommand();
  std::printf("sent\n");
  std::fflush(stdout);
  form::set_dialogs(nullptr);
  return 0;
}
