// Test helper: the send program's main window as the cover-sheet editor
// meets it, a form window that counts the editor's change notices (F7).
//   vessik_send_panel <caption>
// Prints "ready" once listed and "F7" for each notice; ends when its
// standard input closes.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>

#include <unistd.h>

#include "zep/form/form_windows.h"
#include "zep/form/send_panel_notice.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  QCoreApplication app(argc, argv);
  zep::form::FormWindowHub hub;
  auto panel = zep::form::FormWindow::create(argv[1]);
  if (!panel) return 3;
  QObject::connect(panel.get(), &zep::form::FormWindow::keyPosted, &app, [](uint32_t key, int64_t) {
    if (key != zep::form::kVirtualKeyF7) return;
    std::printf("F7\n");
    std::fflush(stdout);
  });
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[64];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
  });
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
