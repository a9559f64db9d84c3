// Test helper: the editor saving a changed sheet in a process of its own, so
// that a test can make the save fail as the system would (a file size limit,
// a folder the user may not write, the process killed between its temporary
// file and the rename) and look at what is left.
//   vessik_save_run <program folder> <sheet name> <mode> [limit in bytes]
// Modes: "plain" saves; "fsize" saves under RLIMIT_FSIZE of the limit (as
// the editor, it ignores SIGXFSZ so that the write fails instead); "kill"
// dies by SIGKILL at the rename of the sheet's temporary file; "kill-back"
// dies at the rename that puts the old sheet's bytes back after a commit
// that failed (the test holds the commit off); "kill-saved-as <name>" runs
// File > Save As instead, typing the name and the kind "Offers" into the
// dialog and choosing the
// tree's first folder by the mouse, and dies right after the rename has put
// the sheet in place, before the commit. It opens the
// sheet as the command line would, adds a date frame, runs File > Save and
// then closes the window answering Yes to the unsaved-change question, and
// prints "saved <0|1>", "g_bSaved <n>", "closed <0|1>" and one "box <text>"
// line per message box.
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/pool_threads_end.h"
#include "zep/vessik/form1.h"
#include "zep/vessik/frm_file_save.h"
#include "zep/vessik/vessik_state.h"
#include "printed_boxes.h"

namespace {

enum class KillAt { kNever, kFirstRename, kTakingBack, kAfterFirstRename };
KillAt g_kill_at = KillAt::kNever;
// The sheet's bytes before the save: a rename of a temporary file that holds
// them takes the sheet back.
std::string g_old_bytes;

bool holds_old_bytes(const char* file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return bytes == g_old_bytes;
}

using zep::vessik::testing::PrintedBoxes;

}  // namespace

// The platform's atomic replacement renames the temporary file onto the
// sheet; in the kill modes the process dies right there.
extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  using RenameFn = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<RenameFn>(::dlsym(RTLD_NEXT, "rename"));
  const std::size_t length = std::strlen(to);
  const bool sheet = length > 4 && std::strcmp(to + length - 4, ".kqt") == 0;
  if (sheet && (g_kill_at == KillAt::kFirstRename || (g_kill_at == KillAt::kTakingBack && holds_old_bytes(from)))) {
    std::cout << "renaming" << std::endl;
    ::raise(SIGKILL);
  }
  const int answer = real(from, to);
  if (sheet && g_kill_at == KillAt::kAfterFirstRename) {
    std::cout << "renamed " << answer << std::endl;
    ::raise(SIGKILL);
  }
  return answer;
}

namespace {

// The save-as dialog, once it is up: the name typed, the first folder below
// the root clicked, Save clicked.
void save_as_when_shown(const QString& name) {
  QTimer::singleShot(10, [name] {
    auto* dialog = qobject_cast<zep::vessik::FrmFileSave*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return save_as_when_shown(name);
    auto* tree = dialog->findChild<QTreeWidget*>("TreeView1");
    QTreeWidgetItem* folder = tree->topLevelItem(0)->child(0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(folder).center());
    auto* box = dialog->findChild<QLineEdit*>("Text1(0)");
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, name);
    QTest::keyClicks(dialog->findChild<QLineEdit*>("Text1(1)"), "Offers");
    auto* save = dialog->findChild<QPushButton*>("Command1(0)");
    QTest::mouseClick(save, Qt::LeftButton);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  namespace vessik = zep::vessik;
  zep::form::set_form_program(zep::form::FormProgram::cover_sheet_editor());
  zep::form::set_program_folder(argv[1]);
  const std::string mode = argv[3];
  std::signal(SIGXFSZ, SIG_IGN);
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  PrintedBoxes boxes;
  zep::form::set_dialogs(&boxes);
  vessik::ReadSettingPaths();
  vessik::ReadCountryCode();
  vessik::g_strCommandFile = argv[2];
  vessik::Form1 window;
  window.load();
  window.activate();
  window.EditMenu(7);
  if (mode == "fsize" && argc > 4) {
    const rlim_t limit = std::stoull(argv[4]);
    const rlimit bound{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &bound);
  }
  if (mode == "kill-back") {
    std::ifstream in(vessik::SheetFilePath(argv[2]), std::ios::binary);
    g_old_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  g_kill_at = mode == "kill"             ? KillAt::kFirstRename
              : mode == "kill-back"      ? KillAt::kTakingBack
              : mode == "kill-saved-as"  ? KillAt::kAfterFirstRename
                                         : KillAt::kNever;
  if (mode == "kill-saved-as") {
    if (argc < 5) return 2;
    save_as_when_shown(QString::fromUtf8(argv[4]));
    window.FileSaveAs();
    return 3;  // the kill did not come
  }
  const bool saved = window.FileSave();
  std::cout << "saved " << saved << std::endl;
  std::cout << "g_bSaved " << vessik::g_bSaved << std::endl;
  QCloseEvent close;
  QApplication::sendEvent(&window, &close);
  std::cout << "closed " << close.isAccepted() << std::endl;
  return 0;
}
