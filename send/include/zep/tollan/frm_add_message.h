// frmAddMessage: the question when a number about to be added is already in
// the send list: add it, add it and every further duplicate without asking
// (offered only when several destinations are added at once), or do not add
// it (the default button; also the close box and Esc).
//
// Results: g_bDialogCancel (False when it loads, True for "do not add"),
// g_bAddAll (True for "add all").
#pragma once

#include <QDialog>

class QPushButton;

namespace zep::tollan {

class FrmAddMessage : public QDialog {
  Q_OBJECT
 public:
  explicit FrmAddMessage(QWidget* parent = nullptr);
  QPushButton* Command1(int index) const { return buttons_[index]; }
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPushButton* buttons_[3] = {nullptr, nullptr, nullptr};
};

}  // namespace zep::tollan
