// Dialog 146, the server range dialog (see range_dialogs.h). OK checks in
// this order: nothing typed (no range), no account (31), a ':' in the
// account (123), the PC choice without a PC name (164), the workgroup choice
// without a name (155, then taken as this PC's own workgroup), a ':' in the
// chosen name (123), the same range already listed (128). The password and
// the names are kept upper-cased; the account as typed.
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>

#include "search_dialog_support.h"
#include "zep/devmgr/settings_files.h"
#include "zep/dovrik/dialog_launch.h"
#include "zep/dovrik/range_dialogs.h"
#include "zep/dovrik/workgroup_select_dlg.h"
#include "zep/form/dialogs.h"
#include "zep/paths.h"
#include "zep/text.h"

namespace zep::dovrik {

namespace {

constexpr int kTextCaptionDirect = 138;
constexpr int kTextCaptionLocal = 139;
constexpr int kTextIntro = 152;
constexpr int kTextWorkgroupChoice = 153;
constexpr int kTextPcChoice = 154;
constexpr int kTextAccount = 136;
constexpr int kTextPassword = 137;
constexpr int kTextClear = 133;
constexpr int kTextOk = 134;
constexpr int kTextCancel = 135;
constexpr int kTextBrowse = 203;
constexpr int kTextBrowseComputers = 168;
constexpr int kTextBadValue = 123;
constexpr int kTextDuplicate = 128;
constexpr int kTextNoAccount = 31;
constexpr int kTextNoWorkgroup = 155;
constexpr int kTextNoPc = 164;

constexpr int kFieldMax = 255;
constexpr std::size_t kNameMax = 259;

std::string upper(const QLineEdit* edit) { return zep::text::to_ascii_upper(edit->text().toStdString()); }

}  // namespace

ServerRangeDlg::ServerRangeDlg(const zep::devmgr::SettingsFiles& files, const std::vector<ServerRangeRow>& rows,
                               int dialog_kind, RangeEditRecord& record, int selected_row,
                               zep::devmgr::WorkgroupSource workgroup_source)
    : files_(files),
      rows_(rows),
      dialog_kind_(dialog_kind),
      record_(record),
      selected_row_(selected_row),
      workgroup_source_(std::move(workgroup_source)) {
  auto text = [&](int number) { return QString::fromStdString(files_.GetText(number)); };
  auto label = [&](int number, const char* name, int x, int y, int w, int h) {
    auto* widget = new QLabel(text(number), this);
    widget->setObjectName(name);
    place(widget, x, y, w, h);
  };
  auto edit = [&](const char* name, int x, int y, int w) {
    auto* widget = new QLineEdit(this);
    widget->setObjectName(name);
    widget->setMaxLength(kFieldMax);
    place(widget, x, y, w, 14);
    return widget;
  };
  auto button = [&](int number, const char* name, int x, int y) {
    auto* widget = new QPushButton(text(number), this);
    widget->setObjectName(name);
    place(widget, x, y, 50, 14);
    return widget;
  };
  // 1. Caption, controls and their texts, in the template's order.
  setObjectName("146");
  setWindowTitle(text(dialog_kind_ == kServerRangeLocal ? kTextCaptionLocal : kTextCaptionDirect));
  size_dialog(*this, 211, 188);
  QPushButton* ok = button(kTextOk, "1", 97, 166);
  ok->setDefault(true);
  QPushButton* cancel = button(kTextCancel, "2", 154, 166);
  label(kTextIntro, "1101", 22, 7, 100, 8);
  workgroup_choice_ = new QRadioButton(text(kTextWorkgroupChoice), this);
  workgroup_choice_->setObjectName("1062");
  place(workgroup_choice_, 22, 26, 170, 8);
  workgroup_ = edit("1049", 45, 41, 95);
  browse_workgroups_ = button(kTextBrowse, "1102", 154, 40);
  pc_choice_ = new QRadioButton(text(kTextPcChoice), this);
  pc_choice_->setObjectName("1063");
  place(pc_choice_, 22, 64, 169, 8);
  pc_ = edit("1055", 45, 76, 95);
  browse_computers_ = button(kTextBrowse, "1103", 154, 76);
  label(kTextAccount, "1065", 17, 113, 72, 8);
  account_ = edit("1052", 93, 110, 95);
  label(kTextPassword, "1067", 17, 135, 72, 8);
  password_ = edit("1053", 93, 132, 60);
  password_->setEchoMode(QLineEdit::Password);
  QPushButton* clear = button(kTextClear, "1070", 28, 166);
  const QList<QWidget*> order = {ok,  cancel,             workgroup_choice_, workgroup_, browse_workgroups_,
                                 pc_choice_, pc_, browse_computers_, account_, password_, clear};
  for (int i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
  account_->installEventFilter(this);
  password_->installEventFilter(this);
  connect(ok, &QPushButton::clicked, this, &ServerRangeDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &ServerRangeDlg::reject);
  connect(clear, &QPushButton::clicked, this, &ServerRangeDlg::Clear);
  connect(browse_workgroups_, &QPushButton::clicked, this, &ServerRangeDlg::BrowseWorkgroups);
  connect(browse_computers_, &QPushButton::clicked, this, &ServerRangeDlg::BrowseComputers);
  connect(workgroup_choice_, &QRadioButton::clicked, this, [this] { choose(true); });
  connect(pc_choice_, &QRadioButton::clicked, this, [this] { choose(false); });

  // 2. A new range without a default account: everything empty and open.
  if (record_.first.empty()) return;
  // 3. The range being edited (or the defaults of a new one).
  account_->setText(QString::fromStdString(record_.first));
  password_->setText(QString::fromStdString(record_.second));
  const bool pc = record_.name_kind == 1;
  (pc ? pc_ : workgroup_)->setText(QString::fromStdString(record_.name));
  (pc ? pc_choice_ : workgroup_choice_)->setChecked(true);
  choose(!pc);
}

// The choice's edit and browse button are open; the other's keep their text.
void ServerRangeDlg::choose(bool workgroup) {
  workgroup_->setEnabled(workgroup);
  browse_workgroups_->setEnabled(workgroup);
  pc_->setEnabled(!workgroup);
  browse_computers_->setEnabled(!workgroup);
}

void ServerRangeDlg::Clear() {
  account_->clear();
  password_->clear();
  workgroup_->clear();
  pc_->clear();
}

void ServerRangeDlg::BrowseWorkgroups() {
  std::string chosen;
  if (RunWorkgroupSelect(files_, chosen, workgroup_source_) == kSheetOk)
    workgroup_->setText(QString::fromStdString(zep::text::to_ascii_upper(chosen)));
}

// The PCs are the host folders under the network root: a folder chosen
// there names a computer.
void ServerRangeDlg::BrowseComputers() {
  const std::filesystem::path root = zep::paths::network_root();
  const std::string title = files_.GetText(kTextBrowseComputers);
  std::string chosen;
  if (!zep::form::dialogs().choose_folder(this, root.string(), title, title, chosen)) return;
  const std::filesystem::path folder(chosen);
  if (folder.parent_path() != root || folder.filename().empty()) return;
  const std::string name(zep::text::utf8_cut(folder.filename().string(), kNameMax));
  pc_->setText(QString::fromStdString(zep::text::to_ascii_upper(name)));
}

// Enter in the account moves to the password; in the password back to the
// account; elsewhere it presses OK.
bool ServerRangeDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (watched == account_) {
        password_->setFocus();
        return true;
      }
      if (watched == password_) {
        account_->setFocus();
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void ServerRangeDlg::message(int number, QLineEdit* focus) { show_check_failed(*this, files_, number, focus); }

void ServerRangeDlg::accept() {
  // 1. What was typed.
  record_.kind = dialog_kind_;
  const std::string account = account_->text().toStdString();
  const std::string password = upper(password_);
  const std::string workgroup = upper(workgroup_);
  const std::string pc = upper(pc_);
  // 2. An account is needed, unless nothing at all was typed.
  if (account.empty()) {
    if (!password.empty() || !workgroup.empty() || !pc.empty()) return message(kTextNoAccount, account_);
    record_.first.clear();
    record_.second.clear();
    record_.name.clear();
    record_.name_kind = 0;
    QDialog::accept();
    return;
  }
  if (account.find(':') != std::string::npos) return message(kTextBadValue, account_);
  // 3. The PC choice needs a PC.
  if (pc_choice_->isChecked() && pc.empty()) return message(kTextNoPc, pc_);
  // 4. The workgroup choice without a name stands for this PC's workgroup.
  const bool by_workgroup = workgroup_choice_->isChecked();
  if (by_workgroup && workgroup.empty()) {
    message(kTextNoWorkgroup, nullptr);
    record_.first = account;
    record_.second = password;
    record_.name.clear();
    record_.name_kind = 0;
    QDialog::accept();
    return;
  }
  const std::string& name = by_workgroup ? workgroup : pc;
  if (name.find(':') != std::string::npos) return message(kTextBadValue, by_workgroup ? workgroup_ : pc_);
  // 5. Not a second time (the edited row aside).
  const int name_kind = by_workgroup ? 0 : 1;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const ServerRangeRow& row = rows_[i];
    if (std::atoi(row.name_kind.c_str()) != name_kind) continue;
    if (record_.editing != 0 && static_cast<int>(i) == selected_row_) continue;
    if (row.name == name && row.account == account && row.password == password)
      return message(kTextDuplicate, nullptr);
  }
  // 6. Taken.
  record_.first = account;
  record_.second = password;
  record_.name = name;
  record_.name_kind = name_kind;
  QDialog::accept();
}

int RunServerRangeDialog(const zep::devmgr::SettingsFiles& files, const std::vector<ServerRangeRow>& rows,
                         int dialog_kind, RangeEditRecord& record, int selected_row) {
  ServerRangeDlg dialog(files, rows, dialog_kind, record, selected_row);
  return dialog.exec() == QDialog::Accepted ? kSheetOk : kSheetCancel;
}

}  // namespace zep::dovrik
