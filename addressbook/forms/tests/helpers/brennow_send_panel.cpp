// Test helper: the send program's main window as the address book meets it,
// a form window that takes the F8 notice. argv[1] its caption, argv[2]
// "answer" (post F8 back to the form window captioned argv[3], as the send
// panel does once it has reloaded) or "silent" (take the notice, answer
// nothing). Prints "ready" once listed and "F8" for each notice; ends when
// its standard input closes.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "zep/form/form_windows.h"
#include "zep/windows.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  QCoreApplication app(argc, argv);
  const bool answer = std::strcmp(argv[2], "answer") == 0;
  const std::string address_book = argc > 3 ? argv[3] : "";
  zep::form::FormWindowHub hub;
  auto panel = zep::form::FormWindow::create(argv[1]);
  if (!panel) return 3;
  QObject::connect(panel.get(), &zep::form::FormWindow::keyPosted, &app,
                   [&](uint32_t key, int64_t) {
                     if (key != 0x77) return;
                     std::printf("F8\n");
                     std::fflush(stdout);
                     if (!answer) return;
                     if (const auto book = zep::windows::find_window(zep::form::kFormWindowClass,
                                                                     address_book))
                       zep::windows::post_key(*book, 0x77);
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
