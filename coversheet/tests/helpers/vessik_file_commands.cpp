// Test helper: the editor's File menu in a process of its own, so that the
// change notices it posts reach another process's send program window.
//   vessik_file_commands <program folder> <sheet name or ""> <command>...
// It opens the sheet as the command line would, then runs the commands in
// order and prints "done":
//   change         adds a free-text frame (the page is changed)
//   save           File > Save
//   save-as        File > Save As
//   new, open      File > New, File > Open (the open dialog is cancelled)
//   delete         File > Delete (the delete dialog is closed)
//   close          closes the window
//   name=<name>    the save dialog that comes next saves as <name> into the
//                  first folder; "name=" cancels it (the default)
// Message boxes are printed as "box <text>" and answered Yes (the
// unsaved-change question) or OK.
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <iostream>
#include <string>

#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/pool_threads_end.h"
#include "zep/vessik/form1.h"
#include "zep/vessik/frm_file_save.h"
#include "zep/vessik/vessik_state.h"
#include "printed_boxes.h"

namespace {

using zep::vessik::testing::PrintedBoxes;

// The name the next save dialog saves as; empty cancels it.
std::string g_save_as;

// Answers whatever modal dialog is open: the save dialog as g_save_as says,
// any other by closing it.
void answer_dialog() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) return;
  auto* save = qobject_cast<zep::vessik::FrmFileSave*>(modal);
  if (save == nullptr || g_save_as.empty()) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    return;
  }
  auto* tree = save->findChild<QTreeWidget*>("TreeView1");
  QTreeWidgetItem* folder = tree->topLevelItem(0)->child(0);
  tree->setCurrentItem(folder);
  emit tree->itemClicked(folder, 0);
  save->findChild<QLineEdit*>("Text1(0)")->setText(QString::fromStdString(g_save_as));
  save->findChild<QPushButton*>("Command1(0)")->click();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  namespace vessik = zep::vessik;
  zep::form::set_form_program(zep::form::FormProgram::cover_sheet_editor());
  zep::form::set_program_folder(argv[1]);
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
  QTimer answers;
  QObject::connect(&answers, &QTimer::timeout, &answer_dialog);
  answers.start(10);
  for (int i = 3; i < argc; ++i) {
    const std::string command = argv[i];
    if (command == "change") {
      window.EditMenu(8);
    } else if (command == "save") {
      window.FileSave();
    } else if (command == "save-as") {
      window.FileSaveAs();
    } else if (command == "new") {
      window.FileNew();
    } else if (command == "open") {
      window.FileOpen();
    } else if (command == "delete") {
      window.FileDelete();
    } else if (command == "close") {
      QCloseEvent close;
      QApplication::sendEvent(&window, &close);
    } else if (command.rfind("name=", 0) == 0) {
      g_save_as = command.substr(5);
    } else {
      return 2;
    }
  }
  std::cout << "done" << std::endl;
  return 0;
}
