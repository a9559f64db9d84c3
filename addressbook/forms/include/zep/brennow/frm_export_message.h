// frmExportMessage: the export run. A small progress window that, once it
// is on the screen, writes every person (tourokuid not 0) to the chosen file
// as 14 items a line through a Delvor writer, then closes; a failed run
// shows label 340. It cannot be cancelled.
//
// The file is written under a temporary name in the target folder and
// renamed over the chosen name only when every line was written, so a
// failed export leaves a file that was there as it was. UTF-8, no mark.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

namespace zep::brennow {

class FrmExportMessage : public QDialog {
  Q_OBJECT
 public:
  explicit FrmExportMessage(QWidget* owner = nullptr);

  // The whole export: true when every person was written (or there was
  // none), false on any failure (its database message already shown).
  bool ExportData();

  QProgressBar* progress() const { return progress_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool started_ = false;
  QProgressBar* progress_ = nullptr;
};

}  // namespace zep::brennow
