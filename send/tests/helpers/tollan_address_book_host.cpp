// Test helper: the address book's real main window (frmPhonePanel) in a
// process of its own, in the suite root its environment names, as the send
// panel meets it. argv[1] the Directory Path. Its boxes are answered OK. It
// prints "ready" once listed, then runs one command per stdin line:
//   delete <id>   selects the person with that tourokuid and runs the
//                 window's delete command (which notifies the send panel)
//   notify        the window's notice to the send panel
// and after each prints "answered <ms>" once its wait for the send panel's
// answer has ended (the F8 back, or its own 5-second timer), <ms> counted
// from the command. It ends when its standard input closes.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QSocketNotifier>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "zep/brennow/frm_phone_panel.h"
#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/form/form_windows.h"
#include "zep/pool_threads_end.h"

namespace {

class AnswerOk : public zep::form::Dialogs {
 public:
  zep::form::MessageAnswer message_box(const zep::form::MessageRequest&) override {
    return zep::form::MessageAnswer::Ok;
  }
  bool choose_folder(QWidget*, const std::string&, const std::string&, const std::string&,
                     std::string&) override {
    return false;
  }
};

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  zep::form::set_form_program(zep::form::FormProgram::address_book());
  zep::form::set_program_folder(argv[1]);
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  AnswerOk answers;
  zep::form::set_dialogs(&answers);
  zep::form::FormWindowHub hub;
  zep::brennow::FrmPhonePanel panel;
  panel.load();
  panel.show();
  // The end of a wait: the hand-over timer stops.
  QElapsedTimer since;
  bool waiting = false;
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (waiting && !panel.hand_over_timer()->isActive()) {
      waiting = false;
      say("answered " + std::to_string(since.elapsed()));
    }
  });
  watch.start();
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  std::string pending;
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      app.quit();
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      since.start();
      if (line.rfind("delete ", 0) == 0) {
        const int id = std::stoi(line.substr(7));
        for (int row = 0; row < panel.rows().size(); ++row)
          if (panel.rows().entry_id(row) == id)
            panel.list()->selectionModel()->select(panel.list()->model()->index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        panel.menu_item("menu11(6)")->trigger();
      } else if (line == "notify") {
        panel.NotifySendPanel();
      }
      waiting = panel.hand_over_timer()->isActive();
      if (!waiting) say("answered 0");
    }
  });
  say("ready");
  return app.exec();
}
