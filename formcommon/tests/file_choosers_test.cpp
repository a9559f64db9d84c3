// The screen's file chooser as a person meets it, offscreen: the program
// chooser (a folder of many programs and some plain files lists the folders
// and the programs, a clicked folder and Enter walk into it, a typed name and
// Enter choose), and an ordinary open chooser that lists every file.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <functional>
#include <set>
#include <string>

#include "offscreen_app.h"
#include "qt_pump.h"
#include "temp_root.h"
#include "zep/form/dialogs.h"

namespace {

namespace form = zep::form;

void write_file(const zep::testing::TempRoot& root, const std::string& relative, mode_t mode) {
  const std::filesystem::path path = root.write(relative, "#!/bin/sh\n");
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// The names the chooser's list shows now.
std::set<std::string> listed(const QFileDialog& dialog) {
  std::set<std::string> names;
  const auto* view = dialog.findChild<QListView*>("listView");
  if (view == nullptr || view->model() == nullptr) return names;
  const QAbstractItemModel& model = *view->model();
  for (int row = 0; row < model.rowCount(view->rootIndex()); ++row)
    names.insert(model.index(row, 0, view->rootIndex()).data().toString().toStdString());
  return names;
}

// The list or the detail view, whichever the chooser shows (it keeps the
// user's last choice).
QAbstractItemView* shown_view(const QFileDialog& dialog) {
  for (const char* name : {"listView", "treeView"}) {
    auto* view = dialog.findChild<QAbstractItemView*>(name);
    if (view != nullptr && view->isVisible()) return view;
  }
  return nullptr;
}

// Runs `act` on the chooser once it is open; it ends the chooser itself.
void when_open(const std::function<void(QFileDialog&)>& act) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    timer->stop();
    timer->deleteLater();
    act(*dialog);
    if (dialog->isVisible()) dialog->reject();  // a failed step still ends the chooser
  });
  timer->start();
}

// Waits until the list shows `expected` (the model fills it in the
// background), then a little longer so that nothing else arrives.
std::set<std::string> wait_for_list(const QFileDialog& dialog, const std::set<std::string>& expected) {
  zep::testing::pump_until([&] { return listed(dialog) == expected; }, 10000);
  zep::testing::pump(100);
  return listed(dialog);
}

TEST(ProgramChooser, ListsFoldersAndProgramsAndChoosesByKeyAndMouse) {
  zep::testing::TempRoot root;
  const auto folder = root / "programs";
  std::set<std::string> expected;
  for (int n = 0; n < 50; ++n) {
    const std::string name = "prog" + std::to_string(n);
    write_file(root, "programs/" + name, 0755);
    expected.insert(name);
  }
  write_file(root, "programs/only-owner-runs", 0700);
  expected.insert("only-owner-runs");
  write_file(root, "programs/notes.txt", 0644);
  write_file(root, "programs/read-only", 0444);
  write_file(root, "programs/tools/fax-run", 0755);
  expected.insert("tools");

  QWidget owner;
  owner.show();
  form::FileChoiceRequest request;
  request.caption = "Browse";
  request.filters = {{"Programs", "*"}};
  request.executables_only = true;
  request.start_folder = folder.string() + "/";
  request.owner = &owner;

  // Typed name and Enter.
  std::set<std::string> first_list;
  when_open([&](QFileDialog& dialog) {
    first_list = wait_for_list(dialog, expected);
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name, "prog7");
    QTest::keyClick(name, Qt::Key_Return);
  });
  std::string chosen;
  EXPECT_TRUE(form::ChooseOpenFile(request, chosen));
  EXPECT_EQ(first_list, expected);
  EXPECT_EQ(chosen, (folder / "prog7").string());

  // A click on a folder and Enter walk into it; a click on a program and
  // Enter choose it.
  std::set<std::string> inner_list;
  when_open([&](QFileDialog& dialog) {
    wait_for_list(dialog, expected);
    QAbstractItemView* view = shown_view(dialog);
    ASSERT_NE(view, nullptr);
    const auto row_of = [view](const QString& name) {
      const QModelIndex root = view->rootIndex();
      for (int row = 0; row < view->model()->rowCount(root); ++row) {
        const QModelIndex index = view->model()->index(row, 0, root);
        if (index.data().toString() == name) return index;
      }
      return QModelIndex();
    };
    const QModelIndex tools = row_of("tools");
    ASSERT_TRUE(tools.isValid());
    view->scrollTo(tools);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(tools).center());
    QTest::keyClick(view, Qt::Key_Return);
    inner_list = wait_for_list(dialog, {"fax-run"});
    const QModelIndex program = row_of("fax-run");
    ASSERT_TRUE(program.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(program).center());
    QTest::keyClick(view, Qt::Key_Return);
  });
  chosen.clear();
  EXPECT_TRUE(form::ChooseOpenFile(request, chosen));
  EXPECT_EQ(inner_list, (std::set<std::string>{"fax-run"}));
  EXPECT_EQ(chosen, (folder / "tools" / "fax-run").string());
}

// An ordinary open chooser still lists every file.
TEST(OpenChooser, ListsEveryFile) {
  zep::testing::TempRoot root;
  const auto folder = root / "data";
  write_file(root, "data/list.csv", 0644);
  write_file(root, "data/run", 0755);
  form::FileChoiceRequest request;
  request.start_folder = folder.string();
  std::set<std::string> shown;
  when_open([&](QFileDialog& dialog) { shown = wait_for_list(dialog, {"list.csv", "run"}); });
  std::string chosen;
  EXPECT_FALSE(form::ChooseOpenFile(request, chosen));
  EXPECT_EQ(shown, (std::set<std::string>{"list.csv", "run"}));
}

}  // namespace

int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }
