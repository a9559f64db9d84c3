// The print-message window (see frm_print_message.h).
#include "zep/tollan/frm_print_message.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "zep/form/trace_log.h"
#include "zep/form/window_place.h"
#include "zep/tollan/default_printer.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/program_state.h"

namespace zep::tollan {

// A small tool window without a parent's modality, so the caller carries on with the print while
// it is shown.
FrmPrintMessage::FrmPrintMessage(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("frmPrintMessage");
  // Unload() deletes the object itself through deleteLater.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setModal(false);
  setWindowTitle(QString::fromStdString(GetLanguageText("MessageCaption21")));
  label1_ = new QLabel(QString::fromStdString(GetLanguageText("Message62")), this);
  label1_->setObjectName("Label1");
  label1_->setAlignment(Qt::AlignCenter);
  label1_->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->addWidget(label1_);
  setCursor(Qt::WaitCursor);
  // At least 320 x 110 pixels, more if the text needs it. The size is fixed before the centring
  // that depends on it.
  setFixedSize(sizeHint().expandedTo(QSize(320, 110)));
  form::centre_frame(*this, nullptr, true);
}

void FrmPrintMessage::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Repainted at once, since the print that follows keeps the event loop
  // busy.
  repaint();
  // Lets pending paint events through but holds back clicks and keys.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Runs once. Restores the default printer if it was switched, except under g_bPrintTo, and clears
// the flag so that it is not restored twice.
void FrmPrintMessage::Unload() {
  if (unloading_) return;
  unloading_ = true;
  ProgramState& s = program_state();
  if (s.g_bPrinterSwitched && !s.g_bPrintTo) {
    RestoreDefaultPrinter(s.g_strSavedPrinterName);
    s.g_strSavedPrinterName.clear();
    s.g_bPrinterSwitched = false;
  }
  emit unloaded();
  hide();
  deleteLater();
}

void FrmPrintMessage::closeEvent(QCloseEvent* event) {
  if (unloading_) {
    event->accept();
    return;
  }
  // Refused because Unload() hides and deletes the window. closedByUser goes out before unloaded.
  event->ignore();
  form::WriteTraceLog("frmPrintMessage Unload");
  emit closedByUser();
  Unload();
}

}  // namespace zep::tollan
