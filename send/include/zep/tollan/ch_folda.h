// frmChFolda of the send program: the modal dialog that adds a cover-sheet
// folder or renames one, opened by the options dialog's cover-sheet tab
// while the shared connection g_dbAddress is open (it neither opens nor
// closes it).
//
// In: g_FolderEditId (-1 a new folder, else the folder to rename) and
// g_FolderEditName (shown for editing). OK is enabled while the name holds
// more than blanks; a name another folder of this country below 100 has is
// refused ("Message69"). The duplicate test and the insert or rename run in
// one write transaction, so another program cannot take the same id or name
// between them. The dialog stays open on every refusal and failure: all 99
// ids in use ("CoverSheet18"), a folder deleted meanwhile ("CoverSheet19"),
// a database error ("Message11", "Message27").
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace zep::form {
class FolderNameBox;
}

namespace zep::tollan {

class ChFolda : public QDialog {
  Q_OBJECT
 public:
  explicit ChFolda(QWidget* parent = nullptr);

  form::FolderNameBox* Text1() const { return text1_; }
  QPushButton* Command1() const { return command1_; }
  QPushButton* Command2() const { return command2_; }
  // OK's click.
  void Command1_Click();

 private:
  QLabel* label1_ = nullptr;
  form::FolderNameBox* text1_ = nullptr;
  QPushButton* command1_ = nullptr;
  QPushButton* command2_ = nullptr;
};

}  // namespace zep::tollan
