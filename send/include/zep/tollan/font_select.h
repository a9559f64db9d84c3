// frmFontSelect: the modal cover-sheet font dialog of the send panel's Tools
// menu. The user picks one font family; OK gives it to every text item of
// the chosen sheet file (subject, comment, free-text and date frames, the
// recipient and sender items that have a font), writes the work copy
// CStmp.cvr (WriteCoverSheetFont) and refreshes the preview's list when the
// preview is shown. Only font-name keys of the sheet change. The family
// chosen last (g_strLastFontName) is preselected.
#pragma once

#include <QDialog>

#include <array>

class QComboBox;
class QLabel;
class QPushButton;

namespace zep::tollan {

class FontSelect : public QDialog {
  Q_OBJECT
 public:
  explicit FontSelect(QWidget* parent = nullptr);

  QComboBox* Combo1() const { return combo1_; }
  QPushButton* Command1(int index) const { return command1_[static_cast<std::size_t>(index)]; }
  // OK's click.
  void Ok();

 private:
  QLabel* label1_ = nullptr;
  QComboBox* combo1_ = nullptr;
  std::array<QPushButton*, 2> command1_{};
};

// Every font family of the system, in the order the font database gives.
void FillFontList(QComboBox* list);

}  // namespace zep::tollan
