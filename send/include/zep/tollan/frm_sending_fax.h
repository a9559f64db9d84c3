// frmSendingFax: the send-option dialog. It chooses the resolution of this
// one send among those a registered device offers (all six with no device),
// and its check box switches the dialog off for later sends.
//
// Results: g_bSendCancel (False when it loads, True on Cancel and on the
// close box), g_SendOption (on OK) and the option "SendingFax" (on OK).
// OK is off while no resolution is chosen (the options' resolution may be
// one no device offers).
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace zep::tollan {

class FrmSendingFax : public QDialog {
  Q_OBJECT
 public:
  explicit FrmSendingFax(QWidget* parent = nullptr);

  QComboBox* Combo1() const { return combo1_; }
  QComboBox* Combo2() const { return combo2_; }
  QComboBox* Combo3() const { return combo3_; }
  QCheckBox* Check1() const { return check1_; }
  QPushButton* Command1(int index) const { return index == 0 ? ok_ : cancel_; }
  void reject() override;

 private:
  void Ok();

  QComboBox* combo1_ = nullptr;
  QComboBox* combo2_ = nullptr;
  QComboBox* combo3_ = nullptr;
  QCheckBox* check1_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace zep::tollan
