// frmPersonalUpdate: edits one destination of the send list: fax number,
// name, company and dial-prefix kind (0 none, 1-3 the prefixes of Norbel.cfg
// [Environment]). In: g_strEditNumber, g_strEditName, g_strEditCompany,
// g_nEditPrefixKind and g_nEditIndex (the destination's 1-based position).
// Out: the same globals, and g_bDialogCancel (True unless OK succeeded).
//
// The boxes keep to 36, 32 and 64 UTF-8 bytes; a refused change puts the
// last accepted text (g_strSavedText) back, a refused key beeps. OK refuses
// an empty number ("Message2") and a number another destination has
// ("Message3" with the entered values); its own position is not compared.
#pragma once

#include <QDialog>

#include <array>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zep::tollan {

class FrmPersonalUpdate : public QDialog {
  Q_OBJECT
 public:
  // `numbers`: the fax number of every destination of the send list, in
  // list order.
  explicit FrmPersonalUpdate(std::vector<std::string> numbers, QWidget* parent = nullptr);

  QLineEdit* Text1(int index) const { return text1_[static_cast<std::size_t>(index)]; }
  QRadioButton* Option1(int index) const { return option1_[static_cast<std::size_t>(index)]; }
  QPushButton* Command1(int index) const { return index == 0 ? ok_ : cancel_; }
  void reject() override;

  static constexpr std::array<int, 3> kByteLimits = {36, 32, 64};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Ok();
  void TextChanged(int index);

  std::vector<std::string> numbers_;
  std::array<QLineEdit*, 3> text1_{};
  std::array<QRadioButton*, 4> option1_{};
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool loading_ = false;
};

}  // namespace zep::tollan
