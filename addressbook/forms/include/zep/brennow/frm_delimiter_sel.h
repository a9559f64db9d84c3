// frmDelimiterSel: the file-type dialog of the import and export commands.
// It lists the file types of Norbel.cfg for the transfer state's mode
// ([Import] or [Export] FileCount, types ImportFileNN / ExportFileNN) and
// leaves the chosen type's delimiter in m_strDelimiter: empty when it was
// cancelled, closed, or OK was pressed with no row selected.
#pragma once

#include <QDialog>

class QTreeWidget;

namespace zep::brennow {

class FrmDelimiterSel : public QDialog {
  Q_OBJECT
 public:
  explicit FrmDelimiterSel(QWidget* owner = nullptr);

 private:
  void choose(bool ok);
  QTreeWidget* list_ = nullptr;
};

}  // namespace zep::brennow
