// frmChFolda, the new-folder dialog of the save-as dialog: a name box
// ("Text1", 32 bytes, formcommon's FolderNameBox), Create ("Command1") and
// Cancel ("Command2"). Create adds the folder under the smallest free id from
// 1 of the editor's country: a name that a folder of the country below 100
// already has (blanks around it not counted) is refused (label 169), and so
// is a 100th folder (label 702); the look-up and the insert are one write
// transaction. The name is stored as typed, cut to 32 bytes.
#pragma once

#include <QDialog>

#include <optional>

class QLabel;
class QPushButton;

namespace zep::form {
class FolderNameBox;
}

namespace zep::vessik {

class FrmChFolda : public QDialog {
  Q_OBJECT
 public:
  explicit FrmChFolda(QWidget* owner);
  void load();
  void CreateFolder();
  // The id of the folder made, once Create has stored it.
  std::optional<int> created_folder() const { return created_; }

 private:
  QLabel* prompt_ = nullptr;
  form::FolderNameBox* name_ = nullptr;
  QPushButton* create_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::optional<int> created_;
};

}  // namespace zep::vessik
