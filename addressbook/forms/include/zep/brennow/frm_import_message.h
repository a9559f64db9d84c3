// frmImportMessage: the import run. A small progress window that, once it is
// on the screen, reads every line of the open file, cleans it
// (ImportDataCheck), and inserts a new person or, after the overwrite
// question, updates the one of the same name and fax number; then it
// closes. It cannot be cancelled.
//
// Per line, each database step has a connection of its own: the free id,
// the book's size (AddressMax stops the run with label 506), the existence
// test, and the write. The free id is checked again and the row inserted in
// one write transaction, so that two programs cannot take the same id.
// Writes that fail are counted and told once at the end (label 139); a
// device that matched no usable registered device is told at the end
// (labels 400 and 401, or 449 after a read error).
#pragma once

#include <QDialog>
#include <vector>

#include "zep/brennow/import_export.h"

class QLabel;
class QProgressBar;
class QTimer;

namespace zep::addressbook {
class DelimitedReader;
}

namespace zep::brennow {

class FrmImportMessage : public QDialog {
  Q_OBJECT
 public:
  FrmImportMessage(addressbook::DelimitedReader& reader, std::vector<AssignmentRow> assignment,
                   QWidget* owner = nullptr);

  // The whole run: true when it ended at the end of the file or at the
  // AddressMax stop, false when the file could not be read.
  bool ImportData();

  QProgressBar* progress() const { return progress_; }
  int failed_writes() const { return failed_writes_; }

 private:
  enum class Write { Insert, Update };
  bool store(Write kind, const ImportFields& fields, int16_t folder, int32_t id);
  bool finish(bool read_error, const char* reason);

  addressbook::DelimitedReader& reader_;
  std::vector<AssignmentRow> assignment_;
  bool started_ = false;
  bool m_bDeviceUnmatched = false;
  int failed_writes_ = 0;
  QLabel* text_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace zep::brennow
