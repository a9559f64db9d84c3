// The network-direct device sheet (see network_device_sheet.h).
#include "zep/dovrik/network_device_sheet.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "zep/devmgr/device_record.h"
#include "zep/devmgr/device_registry.h"
#include "zep/devmgr/settings_files.h"
#include "zep/devmgr/shared_services.h"
#include "zep/dovrik/device_property_sheets.h"
#include "zep/dovrik/dialog_launch.h"
#include "zep/dovrik/list_host.h"
#include "zep/dovrik/up_down.h"
#include "zep/profile.h"

namespace zep::dovrik {

namespace {

// Shows one network device's record as a two-page sheet and writes the edits back into that same
// record on OK. ShowNetworkDeviceSheet runs it: the constructor builds both pages, Fill copies the
// record and the settings into the fields, and accept checks and stores the fields in turn,
// closing the sheet only when every check passes. The pages handle layout and typing, while the
// sheet applies the rules that need the record. Fill also sets priority_bound_ and
// default_receive_address_, which accept relies on.
constexpr int kTextFieldLength = 255;
constexpr int kPriorityDigits = 3;
constexpr std::size_t kAddressBuffer = 260;
constexpr const char* kDefaultRemotePass = "8261";

QString q(const std::string& text) { return QString::fromStdString(text); }

// Tests plain ASCII ranges, since QChar's own letter test also passes accented and non-Latin
// letters. What passes here is one byte in UTF-8, which lets TakeSectionCode compare a byte count
// with a length in characters.
bool is_ascii_letter_or_digit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// A label and its field in the next row of `grid`.
void add_row(QGridLayout* grid, QLabel* label, QWidget* field) {
  // A new QGridLayout already reports one row, so the first call fills row 1 and leaves row 0
  // empty; each later call takes the row after the last.
  const int row = grid->rowCount();
  grid->addWidget(label, row, 0);
  grid->addWidget(field, row, 1);
}

}  // namespace

// Accepts a stored length from 1 to kSectionCodeLongest. Anything else, such as 0 or the -1 used
// for a missing key, gives kSectionCodeDefaultLength and also writes that default to the
// configuration file, so merely opening the sheet can change the setting.
int32_t SectionCodeMaxLength(const devmgr::SettingsFiles& files) {
  const int32_t stored = files.NorbelInt(devmgr::kDovrikSection, "SectionCodeMaxLength", -1);
  if (stored >= 1 && stored <= kSectionCodeLongest) return stored;
  profile::write_string(files.NorbelCfgPath(), devmgr::kDovrikSection, "SectionCodeMaxLength",
                        std::to_string(kSectionCodeDefaultLength));
  return kSectionCodeDefaultLength;
}

// Both gaps, no ini path and no stored value, end in kUnregisteredReceiveAddress. Fill and accept
// treat the result as the address that is left blank on the page.
std::string DefaultReceiveAddress(const devmgr::SettingsFiles& files) {
  const std::string quorrel_ini = files.QuorrelIniPath();
  if (quorrel_ini.empty()) return kUnregisteredReceiveAddress;
  return profile::get_string(quorrel_ini, "Parameter01", "opt1_param0", kUnregisteredReceiveAddress,
                             kAddressBuffer);
}

// ---- page 134 -------------------------------------------------------------

NetworkDeviceInfoPage::NetworkDeviceInfoPage(QWidget* parent, const devmgr::SettingsFiles& files)
    : QWidget(parent) {
  setObjectName("134");
  auto* column = new QVBoxLayout(this);
  QGroupBox* device = MakeGroup(this, "1025", TextOf(files, 306));
  auto* grid = new QGridLayout(device);
  name = MakeEdit(device, "1027", kTextFieldLength);
  address = MakeEdit(device, "1028", kTextFieldLength);
  model = MakeLabel(device, "1040", {});
  paper_sizes = MakeLabel(device, "1041", {});
  resolutions = MakeLabel(device, "1042", {});
  // A device may list many resolutions: they take lines, not the screen's width.
  resolutions->setWordWrap(true);
  // The label ids, the fields and the texts from 307 on run in step: row 2 pairs label 1034 with
  // text 309 and the model. A new row has to be added to both arrays, to the loop bound and to the
  // text numbers.
  const char* label_ids[] = {"1032", "1033", "1034", "1035", "1036"};
  QWidget* fields[] = {name, address, model, paper_sizes, resolutions};
  for (int row = 0; row < 5; ++row) add_row(grid, MakeLabel(device, label_ids[row], TextOf(files, 307 + row)), fields[row]);
  column->addWidget(device);
  QGroupBox* ifax = MakeGroup(this, "1026", TextOf(files, 312));
  auto* ifax_grid = new QGridLayout(ifax);
  ifax_password = MakePasswordEdit(ifax, "1030", kTextFieldLength);
  add_row(ifax_grid, MakeLabel(ifax, "1038", TextOf(files, 314)), ifax_password);
  column->addWidget(ifax);
  column->addStretch(1);
}

// ---- page 135 -------------------------------------------------------------

NetworkDeviceReceivePage::NetworkDeviceReceivePage(QWidget* parent, const devmgr::SettingsFiles& files,
                                                   int32_t section_code_length)
    : QWidget(parent) {
  setObjectName("135");
  auto* column = new QVBoxLayout(this);

  QGroupBox* priority_group = MakeGroup(this, "1043", TextOf(files, 316));
  auto* grid = new QGridLayout(priority_group);
  priority = MakeEdit(priority_group, "1049", kPriorityDigits, true);
  priority_updown = new UpDown(priority, "1011", priority_group);
  auto* priority_box = new QWidget(priority_group);
  auto* priority_row = new QHBoxLayout(priority_box);
  priority_row->setContentsMargins(0, 0, 0, 0);
  priority_row->addWidget(priority);
  priority_row->addWidget(priority_updown);
  add_row(grid, MakeLabel(priority_group, "1032", TextOf(files, 317)), priority_box);
  section_code_used = MakeCheckBox(priority_group, "1097", TextOf(files, 323));
  // The row count is read after the priority row went in, so the box gets a row of its own across
  // both columns.
  grid->addWidget(section_code_used, grid->rowCount(), 0, 1, 2);
  section_code_label = MakeLabel(priority_group, "1098", TextOf(files, 324));
  // Typing is held to the length; a stored code is shown whole, so that OK
  // can refuse one that is longer than the length allows now.
  section_code = MakeEdit(priority_group, "1099", kTextFieldLength);
  section_code_length_ = section_code_length;
  add_row(grid, section_code_label, section_code);
  receive_address = MakeEdit(priority_group, "1031", kTextFieldLength);
  add_row(grid, MakeLabel(priority_group, "1035", TextOf(files, 315)), receive_address);
  column->addWidget(priority_group);

  // The mail address stays on the page when the mail group is hidden, so it
  // stands outside the group's frame, in an untitled frame of its own that
  // lines it up with the fields of the groups around it.
  auto* mail_frame = MakeGroup(this, "MailAddressFrame", {});
  auto* mail_row = new QGridLayout(mail_frame);
  mail_address = MakeEdit(mail_frame, "1029", kTextFieldLength);
  add_row(mail_row, MakeLabel(mail_frame, "1037", TextOf(files, 313)), mail_address);
  column->addWidget(mail_frame);
  mail_group = MakeGroup(this, "1044", TextOf(files, 318));
  auto* mail_column = new QVBoxLayout(mail_group);
  receive = MakeCheckBox(mail_group, "1046", TextOf(files, 319));
  receive_note = MakeLabel(mail_group, "1033", TextOf(files, 320));
  receive_note->setWordWrap(true);
  mail_column->addWidget(receive);
  mail_column->addWidget(receive_note);
  column->addWidget(mail_group);

  remote_group = MakeGroup(this, "1045", TextOf(files, 321));
  auto* remote_grid = new QGridLayout(remote_group);
  remote_used = MakeCheckBox(remote_group, "1100", TextOf(files, 325));
  // Row 0 is named outright because add_row would leave it empty; the password row that follows
  // lands in row 1.
  remote_grid->addWidget(remote_used, 0, 0, 1, 2);
  remote_label = MakeLabel(remote_group, "1034", TextOf(files, 322));
  remote_password = MakePasswordEdit(remote_group, "1047", kTextFieldLength);
  add_row(remote_grid, remote_label, remote_password);
  column->addWidget(remote_group);
  column->addStretch(1);

  // Layout rules: without mail reception of its own the receive group is
  // not offered; with the phone book the remote password is not.
  const int32_t pop_receive = files.NorbelInt(devmgr::kDovrikSection, "SupportPopReceiveAbility", 1);
  const int32_t server_ability = files.NorbelInt(devmgr::kDovrikSection, "SupportServerAbility", 1);
  // Both settings default to 1, so the group shows only when each is stored with some other value.
  // Hiding affects the view alone: Fill and accept still set and read the receive box.
  if (pop_receive == 1 || server_ability == 1) mail_group->setVisible(false);
  if (files.NorbelInt(devmgr::kDovrikSection, "DevPhoneBookValid", 0) == 1) {
    // The box remote_used stays visible; only the password and its label go. The flag records this
    // choice because isVisible() is also false whenever a parent widget is hidden, and
    // TakeRemotePassword and EnterRuleFor need the choice itself.
    remote_label->setVisible(false);
    remote_password->setVisible(false);
    remote_password_shown_ = false;
  }

  // The clicked signal comes from the user's action and not from setChecked, so Fill has to set
  // the enabled state of these fields itself. The same holds for the remote password below.
  connect(section_code_used, &QCheckBox::clicked, this,
          [this](bool on) { SetEnabled({section_code_label, section_code}, on); });
  connect(remote_used, &QCheckBox::clicked, this,
          [this](bool on) { SetEnabled({remote_label, remote_password}, on); });
  // textChanged also fires for setText, so a stored code passes through the filter when Fill loads
  // it.
  connect(section_code, &QLineEdit::textChanged, this, [this] { FilterSectionCode(); });
  // textEdited fires for typing but not for setText. With a length of 8, a stored code of 10
  // characters therefore stays whole until the user edits it, and is then cut to its first 8.
  connect(section_code, &QLineEdit::textEdited, this, [this](const QString& typed) {
    if (typed.size() > section_code_length_) section_code->setText(typed.left(section_code_length_));
  });
}

// Has to run before the code is put into the field: capitals_ steers the filter, and changing it
// does not filter text that is already there. A false digits_only lifts no earlier restriction.
void NetworkDeviceReceivePage::SetSectionCodeStyle(bool digits_only, bool capitals) {
  capitals_ = capitals;
  if (digits_only) SetDigitsOnly(section_code);
}

// Drops every character but ASCII letters and digits and, with capitals_ set, raises the rest:
// "ab-1" becomes "AB1". The setText call fires textChanged and enters this method again, but the
// second pass finds nothing to change and stops, so the comparison is what ends the recursion.
void NetworkDeviceReceivePage::FilterSectionCode() {
  const QString typed = section_code->text();
  QString kept;
  for (QChar c : typed)
    if (is_ascii_letter_or_digit(c)) kept += capitals_ ? c.toUpper() : c;
  if (kept != typed) section_code->setText(kept);
}

// ---- the sheet ------------------------------------------------------------

NetworkDevicePropDlg::NetworkDevicePropDlg(DeviceListHost& host, devmgr::DeviceRecord& record)
    : SheetFrame(host.window(), host.settings(), "133", 300),
      host_(host),
      record_(record),
      section_code_length_(SectionCodeMaxLength(host.settings())),
      section_code_mode_(host.settings().NorbelInt(devmgr::kDovrikSection, "SectionCodeMode", 0)) {
  info_ = new NetworkDeviceInfoPage(nullptr, files());
  receive_ = new NetworkDeviceReceivePage(nullptr, files(), section_code_length_);
  AddPages(info_, 301, receive_, 302);
  QPushButton* remove = AddButton("1024", 303);
  QPushButton* ok = AddButton("1", 304);
  ok->setDefault(true);
  QPushButton* cancel = AddButton("2", 305);
  connect(remove, &QPushButton::clicked, this, [this] {
    // Deleting bypasses accept, so nothing typed is checked or stored. The sheet stays open if
    // DeleteSheetDevice answers false.
    if (DeleteSheetDevice(host_, record_.slot)) done(kSheetRefresh);
  });
  connect(ok, &QPushButton::clicked, this, &NetworkDevicePropDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &NetworkDevicePropDlg::reject);
  // Fill writes straight into the fields of both pages, so they have to exist by now.
  Fill();
  WatchEnter();
  info_->ifax_password->setFocus();
  info_->ifax_password->selectAll();
}

void NetworkDevicePropDlg::Fill() {
  const devmgr::DeviceRegistry registry(files().DevIniPath());
  info_->name->setText(q(record_.display_name));
  info_->address->setText(q(record_.port));
  info_->model->setText(q(record_.model_name));
  info_->ifax_password->setText(q(record_.ifax_password));
  receive_->mail_address->setText(q(record_.ifax_mail_address));
  info_->paper_sizes->setText(q(devmgr::ShownCapability(devmgr::PaperSizeText(record_.paper_size, files()), files())));
  info_->resolutions->setText(q(devmgr::ShownCapability(devmgr::ResolutionText(record_.resolution, files()), files())));
  // The sheet's layout does not ask a wrapped label for its height: it gets
  // the height its lines take at the width it prefers.
  const int resolutions_width = info_->resolutions->sizeHint().width();
  info_->resolutions->setMinimumSize(resolutions_width, info_->resolutions->heightForWidth(resolutions_width));
  // The bound is kept in a member so that accept checks the typed priority against the same limit
  // the up-down control was given here.
  priority_bound_ = PriorityBound(registry, record_.priority);
  receive_->priority_updown->SetRange(0, priority_bound_);
  receive_->priority_updown->SetPos(record_.priority);

  // Department code.
  const bool converting = files().NorbelInt(devmgr::kDovrikSection, "SectionCodeConvert", 1) != 0;
  // Mode 0 takes digits only. Any other mode takes letters too, and raises them to capitals unless
  // SectionCodeConvert is 0. This comes before the code is loaded below, so that the filter
  // already knows the style.
  receive_->SetSectionCodeStyle(section_code_mode_ == 0, section_code_mode_ != 0 && converting);
  const bool code_on = record_.section_code_available == 1;
  // State 2 is neither on nor off: the box is disabled and the field blanked. TakeSectionCode
  // skips this state, so the blank field does not erase the code held in the record.
  if (record_.section_code_available == 2) {
    receive_->section_code_used->setEnabled(false);
    receive_->section_code->clear();
  } else {
    receive_->section_code_used->setChecked(code_on);
    receive_->section_code->setText(q(record_.section_code));
  }
  SetEnabled({receive_->section_code_label, receive_->section_code}, code_on);

  // Receiving needs this PC's mail reception.
  if (registry.ReadInt(devmgr::kConfigurationSection, "IFaxReceive", 1) != 0) {
    // The record's flag runs backwards: 0 means receiving and 1 means not receiving. A nonzero
    // IFaxReceive, which is also the default, turns receiving off in the record at once, before OK
    // is pressed.
    record_.receive = 1;
    receive_->receive->setEnabled(false);
  } else {
    receive_->receive->setChecked(record_.receive == 0);
  }

  default_receive_address_ = DefaultReceiveAddress(files());
  // A record that holds the default address leaves the field blank, so the user sees only an
  // address that differs from it. On OK, accept puts the default back if receiving is ticked.
  if (record_.receive_mail_address != default_receive_address_)
    receive_->receive_address->setText(q(record_.receive_mail_address));

  // Remote password: offered only once the device has an internet-fax password.
  if (record_.ifax_password.empty()) {
    // The default goes into a disabled field, yet it is not only for show: TakeRemotePassword
    // stores the field's text even when the box is off.
    receive_->remote_password->setText(
        q(files().NorbelText(devmgr::kDovrikSection, "Default_IFaxRemotePass", kDefaultRemotePass)));
    receive_->remote_used->setChecked(false);
    SetEnabled({receive_->remote_label, receive_->remote_password}, false);
  } else {
    receive_->remote_password->setText(q(record_.ifax_remote_pass));
    const bool used = record_.ifax_remote_pass_available == 1;
    receive_->remote_used->setChecked(used);
    SetEnabled({receive_->remote_label, receive_->remote_password}, used);
  }
}

// Checks run in a fixed order and the first failure keeps the sheet open with its message. Values
// enter the record as they pass, so the record is complete only once the sheet closes with
// kSheetOk. The number given to Fail and TakePriority is the page of the field: 0 for info_, 1 for
// receive_.
void NetworkDevicePropDlg::accept() {
  if (!TakeDisplayName(*this, info_->name, kTextNameOrAddressMissing, record_.display_name, record_.slot))
    return;
  if (info_->address->text().isEmpty()) {
    Fail(kTextNameOrAddressMissing, 0, info_->address);
    return;
  }
  record_.port = info_->address->text().toStdString();
  if (info_->ifax_password->text().isEmpty()) {
    Fail(kTextIfaxPasswordMissing, 0, info_->ifax_password);
    return;
  }
  record_.ifax_mail_address = receive_->mail_address->text().toStdString();
  record_.ifax_password = info_->ifax_password->text().toStdString();
  record_.receive_mail_address = receive_->receive_address->text().toStdString();
  // This has to look at the address just taken from the field. With receiving off, a blank field
  // is stored as blank and the default is not filled in.
  if (receive_->receive->isChecked() && record_.receive_mail_address.empty())
    record_.receive_mail_address = default_receive_address_;
  // Receiving needs the device's own mail account: a notice, then OK goes on
  // with receiving off.
  if (receive_->receive->isChecked() && (record_.ifax_mail_address.empty() || record_.ifax_password.empty())) {
    Tell(files().GetText(kTextReceiveNeedsMail), form::MessageIcon::Information);
    receive_->receive->setChecked(false);
  }
  // Read only after the notice above may have cleared the box; taken earlier, it would store 0,
  // receiving, for a device without a mail account.
  record_.receive = receive_->receive->isChecked() ? 0 : 1;
  if (!TakePriority(*this, 1, receive_->priority, priority_bound_, record_.priority)) return;
  if (!TakeSectionCode()) return;
  if (!TakeRemotePassword()) return;
  done(kSheetOk);
}

// Returns false only after Fail has shown a message, which makes accept stop. The new code reaches
// the record only when all checks pass, though the available flag is already 1 by then.
bool NetworkDevicePropDlg::TakeSectionCode() {
  if (record_.section_code_available != 0 && record_.section_code_available != 1) return true;
  const std::string code = receive_->section_code->text().toStdString();
  if (!receive_->section_code_used->isChecked()) {
    record_.section_code_available = 0;
    // With the box off, the record keeps its old code unless the field is blank. If the record
    // holds "12" and the user types "34" and then unticks the box, "12" stays.
    if (code.empty()) record_.section_code.clear();
    return true;
  }
  record_.section_code_available = 1;
  if (code.empty()) {
    Fail(kTextSectionCodeMissing, 1, receive_->section_code);
    return false;
  }
  // Catches a stored code that was loaded whole and is longer than the present limit; typing alone
  // is cut before it gets here.
  if (static_cast<int32_t>(code.size()) > section_code_length_) {
    Fail(kTextAboveBound, 1, receive_->section_code);
    return false;
  }
  // The mode is the one given to SetSectionCodeStyle, so the check at OK matches what the field
  // was set up to take.
  const bool characters_ok =
      section_code_mode_ != 0 ? devmgr::IsAlphanumericText(code) != 0 : devmgr::IsDigitText(code) != 0;
  if (!characters_ok) {
    Fail(kTextFieldEmpty, 1, receive_->section_code);
    return false;
  }
  record_.section_code = code;
  return true;
}

// An empty password is refused only when the box is ticked and the field is offered on the page;
// otherwise the user would be sent to a field that is hidden. The text is stored whether the box
// is on or off.
bool NetworkDevicePropDlg::TakeRemotePassword() {
  const bool used = receive_->remote_used->isChecked();
  if (receive_->remote_password_shown() && used && receive_->remote_password->text().isEmpty()) {
    Fail(kTextFieldEmpty, 1, receive_->remote_password);
    return false;
  }
  record_.ifax_remote_pass_available = used ? 1 : 0;
  record_.ifax_remote_pass = receive_->remote_password->text().toStdString();
  return true;
}

// Enter walks the second page in a ring: priority, section code, receive address, mail address,
// remote password, priority. Fields that cannot be used are passed over: with the section code
// disabled and the remote password hidden, the ring is priority, receive address, mail address,
// priority.
EnterRule NetworkDevicePropDlg::EnterRuleFor(QWidget* focus) {
  NetworkDeviceReceivePage& p = *receive_;
  // These three have to be tested before the page as a whole, because isAncestorOf is true for
  // them too and would turn their Tab into no action.
  if (focus == info_->name || focus == info_->address || focus == info_->ifax_password) return {EnterAction::kTab};
  if (info_->isAncestorOf(focus)) return {EnterAction::kIgnore};
  if (focus == p.priority)
    return {EnterAction::kFocus, p.section_code->isEnabled() ? p.section_code : p.receive_address};
  if (focus == p.section_code) return {EnterAction::kFocus, p.receive_address};
  if (focus == p.receive_address) return {EnterAction::kFocus, p.mail_address};
  if (focus == p.mail_address)
    return {EnterAction::kFocus,
            p.remote_password->isEnabled() && p.remote_password_shown() ? p.remote_password : p.priority};
  if (focus == p.remote_password) return {EnterAction::kFocus, p.priority};
  return {};
}

// The sheet edits the caller's record in place and holds a reference to it while exec() runs. The
// result is what done() received, such as kSheetOk, or kSheetRefresh after a deletion.
int ShowNetworkDeviceSheet(DeviceListHost& host, devmgr::DeviceRecord& record) {
  NetworkDevicePropDlg sheet(host, record);
  return sheet.exec();
}

}  // namespace zep::dovrik
