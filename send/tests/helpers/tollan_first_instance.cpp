// Test helper: a first copy of the send program as a second start meets it:
// it holds the program's instance lock and lists a form window captioned
// argv[1]. Prints "ready" once listed and "key <virtual key>" for each key
// posted to it; ends when its standard input closes.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>

#include <unistd.h>

#include "zep/form/form_windows.h"
#include "zep/single_instance.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  QCoreApplication app(argc, argv);
  zep::instance::SingleInstance instance("Tollan");
  if (!instance.first()) return 3;
  zep::form::FormWindowHub hub;
  auto panel = zep::form::FormWindow::create(argv[1]);
  if (!panel) return 4;
  QObject::connect(panel.get(), &zep::form::FormWindow::keyPosted, &app, [](uint32_t key, int64_t) {
    std::printf("key %u\n", key);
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
