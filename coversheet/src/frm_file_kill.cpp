// The delete dialog (see frm_file_kill.h).
#include "zep/vessik/frm_file_kill.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <cerrno>

#include "zep/cover_sheet_library.h"
#include "zep/form/dialogs.h"
#include "zep/vessik/db_access.h"
#include "zep/vessik/support_services.h"
#include "zep/vessik/vessik_messages.h"
#include "zep/vessik/vessik_state.h"

namespace zep::vessik {

namespace {

// Removes the sheet file; true when it is gone (also when it never was).
// A file without write permission counts as write-protected and stays.
bool remove_sheet_file(const std::string& path) {
  // lstat looks at a link itself, not its target, so a link that points nowhere is still found and
  // unlinked.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  // unlink needs write permission on the directory, not on the file, so the mode bits must be
  // tested here: 0444 is refused, while a single write bit, as in 0644, is enough. Directories are
  // refused as well.
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)) return false;
  // ENOENT here means that the file vanished between the two calls, which is as good as removing
  // it.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

FrmFileKill::FrmFileKill(QWidget* owner) : LibraryBrowser(owner, "FrmFileKill") {
  delete_ = new QPushButton(this);
  delete_->setObjectName("Command1(0)");
  delete_->setDefault(true);
  close_ = new QPushButton(this);
  close_->setObjectName("Command1(1)");
  size_form(5745, 3480);
  place(tree_, 180, 120, 2700, 2775);
  place(list_, 2900, 120, 2700, 2775);
  place(delete_, 2460, 3000, 1455, 375);
  place(close_, 4080, 3000, 1455, 375);
  connect(delete_, &QPushButton::clicked, this, [this] { Delete(); });
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { Delete(); });
}

bool FrmFileKill::load() {
  setWindowTitle(QString::fromStdString(GetLabelName(20)));
  delete_->setText(QString::fromStdString(GetLabelName(20)));
  close_->setText(QString::fromStdString(GetLabelName(52)));
  const bool tree = LoadFolderTree();
  delete_->setEnabled(false);
  m_CurrentNode = 1;
  // LoadSheetList stands first so that it runs even when the tree failed to load; with the
  // operands swapped it would be skipped.
  return LoadSheetList() && tree;
}

void FrmFileKill::sheet_list_loaded(int count) { delete_->setEnabled(count > 0); }

// Reached from the button and from a double click. An item can be current without being selected,
// so both are tested before the question is asked.
void FrmFileKill::Delete() {
  const QListWidgetItem* sheet = list_->currentItem();
  if (sheet == nullptr || !sheet->isSelected()) return;
  g_strSheetName = sheet->text().toStdString();
  form::MessageRequest question = messages::DeleteSheet(g_strSheetName);
  question.owner = this;
  if (form::show_message(question) != form::MessageAnswer::Ok) return;
  // A delete that failed changed nothing: the list stays as it is shown
  // (reading it again would only meet the same database failure).
  if (DeleteSheet(g_strSheetName)) LoadSheetList();
}

// Deletes the sheet's row and its file as one step: the row's deletion is committed only once the
// file is gone. Returns true only when both succeeded, which is the caller's sign to read the list
// again.
bool FrmFileKill::DeleteSheet(const std::string& name) {
  // A name that is not a sheet file name has no path to remove; for it only the row is deleted.
  const bool names_file = IsSheetFileName(name);
  const std::string path = names_file ? SheetFilePath(name) : std::string();
  bool removed = true;
  const bool done = WithDatabase(
      [&] {
        db::Database database = OpenFaxDatabase();
        RunWithLockWait([&] {
          db::Transaction transaction(database);
          database.execute(cover_library::WhereSheetName("DELETE FROM datVessik"), {name});
          // A file that is already missing counts as removed, so this block can run a second time
          // after the file was unlinked and still reach the commit.
          removed = !names_file || remove_sheet_file(path);
          if (removed) transaction.commit();
        });
      },
      this);
  delete_->setFocus();
  // Tested before removed, which still holds its initial true if the block never got that far.
  if (!done) return false;
  if (!removed) {
    form::MessageRequest warning = messages::FileFailed(path);
    warning.owner = this;
    form::show_message(warning);
  }
  return removed;
}

}  // namespace zep::vessik
