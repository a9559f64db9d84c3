// Test helper of the folder choice: calls ZepSelectFolder of the given
// Smarel.so inside a Qt application of its own and answers the dialog the
// way the test asks, from a timer, so no person is needed and nothing blocks.
//
//   folder_chooser <Smarel.so> gui accept <start folder> <folder to choose>
//   folder_chooser <Smarel.so> gui cancel <start folder>
//   folder_chooser <Smarel.so> core <start folder>     (a QCoreApplication only)
// Prints "dialog title=<t> prompt=<p> dir=<d>" when the dialog shows, then
// "result=<n> path=<out buffer> cwd=<same|changed>".
// Exit codes: 0 done, 2 bad arguments, 3 Smarel.so not bound, 4 time limit.
#include <dlfcn.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "zep/pool_threads_end.h"
#include "zep/smarel_journal.h"

namespace {

// Answers the first modal dialog that appears, then stops looking.
void answer_dialog(QTimer& poll, const std::string& action, const std::string& choose) {
  QObject::connect(&poll, &QTimer::timeout, [&poll, action, choose] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    poll.stop();
    std::printf("dialog title=%s prompt=%s dir=%s name=%s\n", dialog->windowTitle().toUtf8().constData(),
                dialog->labelText(QFileDialog::LookIn).toUtf8().constData(),
                dialog->directory().absolutePath().toUtf8().constData(),
                dialog->objectName().toUtf8().constData());
    std::fflush(stdout);
    if (action == "accept") {
      dialog->setDirectory(QString::fromStdString(choose));
      QMetaObject::invokeMethod(dialog, "accept");  // the slot is protected
    } else {
      dialog->reject();
    }
  });
  poll.start(20);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string library = argv[1];
  const std::string kind = argv[2];
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return 3;
  auto select = reinterpret_cast<decltype(&ZepSelectFolder)>(::dlsym(handle, "ZepSelectFolder"));
  if (select == nullptr) return 3;

  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  std::unique_ptr<QCoreApplication> application;
  std::string start;
  std::string action;
  std::string choose;
  if (kind == "gui" && argc >= 5) {
    application = std::make_unique<QApplication>(argc, argv);
    action = argv[3];
    start = argv[4];
    if (action == "accept") {
      if (argc < 6) return 2;
      choose = argv[5];
    }
  } else if (kind == "core") {
    application = std::make_unique<QCoreApplication>(argc, argv);
    start = argv[3];
  } else {
    return 2;
  }

  // Whatever happens, the helper ends by itself.
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [] { std::_Exit(4); });
  limit.start(20000);
  QTimer poll;
  if (kind == "gui") answer_dialog(poll, action, choose);

  const std::filesystem::path before = std::filesystem::current_path();
  char out[260];
  std::strcpy(out, "unchanged");
  const int32_t result = select(0, start.c_str(), "Choose the save folder", "Save journals in:", out);
  const bool same = std::filesystem::current_path() == before;
  std::printf("result=%d path=%s cwd=%s\n", result, out, same ? "same" : "changed");
  std::fflush(stdout);
  ::dlclose(handle);
  return 0;
}
