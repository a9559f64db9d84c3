// frmSelImportItem: the import's field selection. It reads the open import
// file once for a sample of each column, shows one row per row of the
// assignment table (sample, field name, tick), lets the user tick rows and
// change a row's field (frmAssignment), and runs the import
// (frmImportMessage) on OK.
//
// It owns the assignment table while it is open; the reader stays the
// import command's, and whatever closes this window closes the reader's
// file and frees its instance (g_lngIns goes to 0). g_intCancelFlag: 0 after
// OK, -1 after Cancel, untouched by the close box.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "zep/brennow/import_export.h"

class QPushButton;
class QTreeWidget;

namespace zep::addressbook {
class DelimitedReader;
}

namespace zep::brennow {

class FrmSelImportItem : public QDialog {
  Q_OBJECT
 public:
  FrmSelImportItem(addressbook::DelimitedReader& reader, QWidget* owner = nullptr);
  ~FrmSelImportItem() override;

  // The window's load: reads the samples and builds the table and the
  // preview, or shows label 336 and the empty display.
  void load();

  // The assignment table with the preview's ticks, as the import run reads it.
  std::vector<AssignmentRow> assignment() const;
  // The change of assignment of the selected row.
  void change_assignment();

  void done(int result) override;

 private:
  void empty_display();
  void show_row(int row);
  void update_change_button();
  void ok();

  addressbook::DelimitedReader& reader_;
  int32_t country_ = 0;
  std::vector<AssignmentRow> table_;
  std::vector<std::string> samples_;
  bool check_all_ = false;
  QTreeWidget* list_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* change_ = nullptr;
};

}  // namespace zep::brennow
