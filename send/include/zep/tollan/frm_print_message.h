// frmPrintMessage: the small window that says a document is being printed
// to the fax printer. Shown modeless by DocumentFileOpen for the Office and
// PDF routes; unloaded when the document has arrived (the panel's Timer1),
// when the print failed, or by its close box.
//
// Its unload gives the saved default printer back (the PDF route made the
// fax printer the default until then). Closing it by its close box also
// ends the panel's wait for the document: the windows are enabled again.
#pragma once

#include <QDialog>

class QLabel;

namespace zep::tollan {

class FrmPrintMessage : public QDialog {
  Q_OBJECT
 public:
  explicit FrmPrintMessage(QWidget* parent = nullptr);
  // Restores the default printer when due, hides and deletes the window.
  void Unload();
  QLabel* Label1() const { return label1_; }

 signals:
  void unloaded();
  // The user closed the window: the wait for the document ends.
  void closedByUser();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* label1_ = nullptr;
  bool unloading_ = false;
};

}  // namespace zep::tollan
