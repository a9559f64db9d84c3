// The open dialog (see frm_file_open.h).
#include "zep/vessik/frm_file_open.h"

#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include "zep/vessik/vessik_state.h"

namespace zep::vessik {

FrmFileOpen::FrmFileOpen(QWidget* owner) : LibraryBrowser(owner, "FrmFileOpen") {
  open_ = new QPushButton(this);
  open_->setObjectName("Command1(0)");
  open_->setDefault(true);
  cancel_ = new QPushButton(this);
  cancel_->setObjectName("Command1(1)");
  size_form(5745, 3495);
  place(tree_, 180, 120, 2700, 2775);
  place(list_, 2900, 120, 2700, 2775);
  place(open_, 2460, 3000, 1455, 375);
  place(cancel_, 4080, 3000, 1455, 375);
  connect(open_, &QPushButton::clicked, this, [this] { Open(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { Open(); });
}

bool FrmFileOpen::load() {
  // Cancelled is the standing answer; Open alone changes it, so Cancel and the close box need no
  // handling.
  g_DialogResult = kDialogCancelled;
  setWindowTitle(QString::fromStdString(GetLabelName(3)));
  open_->setText(QString::fromStdString(GetLabelName(3)));
  cancel_->setText(QString::fromStdString(GetLabelName(52)));
  const bool tree = LoadFolderTree();
  open_->setEnabled(false);
  m_CurrentNode = 1;
  // The sheet list is read even if the tree failed, because its call comes before the && test.
  return LoadSheetList() && tree;
}

void FrmFileOpen::sheet_list_loaded(int count) { open_->setEnabled(count > 0); }

// Opens nothing itself: it leaves the name in g_strSheetName and the answer in g_DialogResult,
// then closes the dialog. Without a selected sheet it does nothing and the dialog stays open.
void FrmFileOpen::Open() {
  const QListWidgetItem* sheet = list_->currentItem();
  if (sheet == nullptr || !sheet->isSelected()) return;
  g_strSheetName = sheet->text().toStdString();
  g_DialogResult = kDialogConfirmed;
  accept();
}

}  // namespace zep::vessik
