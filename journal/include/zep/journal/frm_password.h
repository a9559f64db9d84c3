// The access dialog of a server PC (frmPassWord) and the administrator's
// password change (frmChangePass). The password is never kept or compared in
// clear: Norbel.cfg [Ravelle] "PassWord" holds its MD5 digest (Fennick.so) and
// digests are compared exactly. Passwords are trimmed, at most 8 characters.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QRadioButton;

namespace zep::journal {

struct JournalSession;

inline constexpr int kPasswordLength = 8;

// The digest of the trimmed text equals the stored one (a missing stored
// digest never does).
bool password_matches(const std::string& typed);

class FrmPassWord : public QDialog {
  Q_OBJECT
 public:
  FrmPassWord(JournalSession& session, QWidget* parent = nullptr);

 private:
  void ok();
  JournalSession& session_;
  QRadioButton* admin_ = nullptr;
  QRadioButton* user_ = nullptr;
  QLineEdit* password_ = nullptr;
};

class FrmChangePass : public QDialog {
  Q_OBJECT
 public:
  explicit FrmChangePass(QWidget* owner);
  // Checks the current password and stores the new one; true when the
  // dialog may close.
  bool ChangeAdminPassword();

 private:
  QLineEdit* current_ = nullptr;
  QLineEdit* fresh_ = nullptr;
};

}  // namespace zep::journal
