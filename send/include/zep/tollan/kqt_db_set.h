// frmKqtDBSet: the modal dialog that registers a sheet file of the
// cover-sheet folder in datVessik, with its folder and kind. Opened by the
// options dialog's cover-sheet tab while the shared connection g_dbAddress
// is open (it neither opens nor closes it).
//
// It offers the folder's sheet files (ending with the label "CoverSheet11")
// that no row names exactly, and this country's folders 1 to 99. A file
// that a row names exactly by now is refused ("Message64"): file names
// compare exactly, so a registration in another letter case is another
// sheet's. The test and the insert under the smallest free number run in
// one write transaction.
// A database error ("Message65") leaves the dialog open; a registration
// closes it.
#pragma once

#include <QDialog>

#include <array>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace zep::tollan {

class KqtDBSet : public QDialog {
  Q_OBJECT
 public:
  explicit KqtDBSet(QWidget* parent = nullptr);

  QComboBox* Combo1(int index) const { return combo1_[static_cast<std::size_t>(index)]; }
  QLineEdit* Text1() const { return text1_; }
  QLineEdit* Text2() const { return text2_; }
  QPushButton* Command1(int index) const { return command1_[static_cast<std::size_t>(index)]; }
  // The register button's click.
  void Register();

 private:
  void fill_files();
  void fill_folders();

  std::array<QComboBox*, 4> combo1_{};
  QLineEdit* text1_ = nullptr;
  QLineEdit* text2_ = nullptr;
  std::array<QPushButton*, 2> command1_{};
};

}  // namespace zep::tollan
