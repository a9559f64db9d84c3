// The file-type dialog (see frm_delimiter_sel.h). Its list is rebuilt from
// Norbel.cfg at every showing, so a changed settings file counts at once.
#include "zep/brennow/frm_delimiter_sel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "zep/addressbook/delimited_access.h"
#include "zep/addressbook/services.h"
#include "zep/brennow/import_export.h"

namespace zep::brennow {

namespace {

QString label(int number) { return QString::fromStdString(addressbook::GetLabelName(number)); }

// Every mode other than kModeImport counts as export. The mode is read anew at each call, so
// m_nMode must be set before the dialog is built and stay the same until choose has run, or a row
// would be looked up in the other list.
addressbook::TransferMode mode() {
  return transfer_state().m_nMode == kModeImport ? addressbook::TransferMode::Import
                                                 : addressbook::TransferMode::Export;
}

}  // namespace

FrmDelimiterSel::FrmDelimiterSel(QWidget* owner) : QDialog(owner) {
  setObjectName("frmDelimiterSel");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(label(transfer_state().m_nMode == kModeImport ? kLabelImportTypeCaption
                                                               : kLabelExportTypeCaption));
  list_ = new QTreeWidget(this);
  list_->setObjectName("ListView1");
  list_->setColumnCount(1);
  list_->setHeaderLabels({QString()});
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // The rows keep the order of file_type_names, because choose finds the delimiter by position
  // alone; a sorted view would return the wrong one.
  for (const std::string& name : addressbook::file_type_names(mode()))
    new QTreeWidgetItem(list_, {QString::fromStdString(name)});
  auto* ok = new QPushButton(label(kLabelTypeOk), this);
  ok->setObjectName("Command1(0)");
  auto* cancel = new QPushButton(label(kLabelTypeCancel), this);
  cancel->setObjectName("Command1(1)");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { choose(true); });
  connect(cancel, &QPushButton::clicked, this, [this] { choose(false); });
  // A double-click chooses nothing; only the buttons close with a result.
  transfer_state().m_strDelimiter.clear();
}

// Hands the result over through the shared transfer state. The delimiter is emptied first, so
// Cancel and an OK without a selected row both leave it empty, and that OK still closes as
// Accepted.
void FrmDelimiterSel::choose(bool ok) {
  std::string& delimiter = transfer_state().m_strDelimiter;
  delimiter.clear();
  if (ok) {
    // File types are numbered from 1 and tree rows from 0, so the first row asks for type 1.
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (!selected.isEmpty())
      delimiter = addressbook::file_type_delimiter(
          mode(), list_->indexOfTopLevelItem(selected.front()) + 1);
  }
  done(ok ? Accepted : Rejected);
}

}  // namespace zep::brennow
