// The access dialog and the password change (see frm_password.h).
#include "zep/journal/frm_password.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "zep/form/dialogs.h"
#include "zep/form/labels.h"
#include "zep/form/settings_paths.h"
#include "zep/journal/journal_session.h"
#include "zep/journal/support_calls.h"
#include "zep/profile.h"

namespace zep::journal {

namespace {

// Guards the administrator mode with a password and lets that password be changed, both against
// one digest in the settings file. The access dialog lets the user choice through without a
// password, but the administrator choice must pass password_matches before the session's
// access_mode is raised. The change dialog asks for the current password through the same function
// before it stores a new digest. Typed passwords are trimmed before digesting in both dialogs, so
// blanks at the ends make no difference.
QString text(const char* key) { return QString::fromStdString(form::GetLabelText(key)); }

std::string trimmed(const QLineEdit* box) { return box->text().trimmed().toStdString(); }

// Shares one length limit among the boxes, so a password that can be set in the change dialog can
// also be typed in full in the access dialog.
QLineEdit* password_box(QWidget* parent, const char* name) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  box->setEchoMode(QLineEdit::Password);
  box->setMaxLength(kPasswordLength);
  return box;
}

void wrong_password() {
  form::show_message({.text = form::GetLabelText("Message8"),
                      .caption = form::GetLabelText("PassWord"),
                      .icon = form::MessageIcon::Error,
                      .buttons = form::MessageButtons::Ok});
}

}  // namespace

// Compares digests, not the typed text. A missing or empty stored value matches nothing, so
// without that key each password is refused, even an empty one.
bool password_matches(const std::string& typed) {
  const std::string stored =
      form::GetIniString("Ravelle", "PassWord", form::GetSettingFilePath(), "");
  const std::string digest = password_digest(typed);
  return !stored.empty() && !digest.empty() && digest == stored;
}

FrmPassWord::FrmPassWord(JournalSession& session, QWidget* parent)
    : QDialog(parent), session_(session) {
  setObjectName("frmPassWord");
  setWindowTitle(text("PassWordForm"));
  auto* grid = new QGridLayout(this);
  user_ = new QRadioButton(text("User"), this);
  user_->setObjectName("Option2");
  admin_ = new QRadioButton(text("Admin"), this);
  admin_->setObjectName("Option1");
  // The user choice is the starting state, which is why the password box begins disabled.
  user_->setChecked(true);
  auto* label = new QLabel(text("PassWord"), this);
  label->setObjectName("Label3");
  password_ = password_box(this, "txtPassWord");
  password_->setEnabled(false);
  auto* ok = new QPushButton(text("CommandOK"), this);
  ok->setObjectName("Command1");
  ok->setDefault(true);
  auto* cancel = new QPushButton(text("CommandCancel"), this);
  cancel->setObjectName("Command2");
  grid->addWidget(user_, 0, 0, 1, 2);
  grid->addWidget(admin_, 1, 0, 1, 2);
  grid->addWidget(label, 2, 0);
  grid->addWidget(password_, 2, 1);
  grid->addWidget(ok, 3, 0);
  grid->addWidget(cancel, 3, 1);
  // The toggled signal fires in both directions, so the box is greyed again when the user choice
  // returns. It is enabled before setFocus because a disabled widget does not take the focus.
  connect(admin_, &QRadioButton::toggled, this, [this](bool on) {
    password_->setEnabled(on);
    if (on) password_->setFocus();
  });
  connect(ok, &QPushButton::clicked, this, [this] { this->ok(); });
  connect(password_, &QLineEdit::returnPressed, this, [this] { this->ok(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// A wrong password keeps the dialog open for another try and leaves the session untouched. The
// user choice is accepted without changing access_mode.
void FrmPassWord::ok() {
  if (admin_->isChecked()) {
    if (!password_matches(trimmed(password_))) {
      wrong_password();
      password_->setFocus();
      return;
    }
    // Adds to the present mode instead of setting a fixed one, so 0 becomes 1.
    session_.access_mode += 1;
  }
  accept();
}

FrmChangePass::FrmChangePass(QWidget* owner) : QDialog(owner) {
  setObjectName("frmChangePass");
  setWindowTitle(text("ChangePassFrom"));
  auto* grid = new QGridLayout(this);
  auto* label0 = new QLabel(text("ChangePassLabel0"), this);
  label0->setObjectName("Label1(0)");
  auto* label1 = new QLabel(text("ChangePassLabel1"), this);
  label1->setObjectName("Label1(1)");
  current_ = password_box(this, "Text1(0)");
  fresh_ = password_box(this, "Text1(1)");
  auto* ok = new QPushButton(text("CommandOK"), this);
  ok->setObjectName("Command1(0)");
  ok->setDefault(true);
  auto* cancel = new QPushButton(text("CommandCancel"), this);
  cancel->setObjectName("Command1(1)");
  grid->addWidget(label0, 0, 0);
  grid->addWidget(current_, 0, 1);
  grid->addWidget(label1, 1, 0);
  grid->addWidget(fresh_, 1, 1);
  grid->addWidget(ok, 2, 0);
  grid->addWidget(cancel, 2, 1);
  // The dialog closes only on a stored change; after a wrong password or a failed write it stays
  // open.
  connect(ok, &QPushButton::clicked, this, [this] {
    if (ChangeAdminPassword()) accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The current password is checked first, so a wrong one leaves the settings file untouched.
bool FrmChangePass::ChangeAdminPassword() {
  if (!password_matches(trimmed(current_))) {
    wrong_password();
    current_->setFocus();
    return false;
  }
  const std::string digest = password_digest(trimmed(fresh_));
  // An empty digest is not written, because password_matches would then refuse whatever is typed;
  // it is reported like a failed write.
  const bool written = !digest.empty() &&
                       profile::write_string(form::GetSettingFilePath(), "Ravelle", "PassWord",
                                             digest);
  form::show_message({.text = form::GetLabelText(written ? "Message18" : "Message17"),
                      .caption = form::GetLabelText("ChangePassFrom"),
                      .icon = written ? form::MessageIcon::Information : form::MessageIcon::Warning,
                      .buttons = form::MessageButtons::Ok});
  return written;
}

}  // namespace zep::journal
