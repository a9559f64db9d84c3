// The local and server device sheets and the shared field rules (see
// device_property_sheets.h).
#include "zep/dovrik/device_property_sheets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdlib>

#include "zep/devmgr/device_record.h"
#include "zep/devmgr/device_registry.h"
#include "zep/devmgr/settings_files.h"
#include "zep/dovrik/dialog_launch.h"
#include "zep/dovrik/list_host.h"
#include "zep/dovrik/up_down.h"

namespace zep::dovrik {

namespace {

// Shows one device record on a two-page sheet and, on OK, checks what was typed and puts it back
// into that record. The pages build and fill the widgets; the sheets hold the record, the priority
// bound and the rules for OK and Enter. FillDevicePages loads the record while a sheet is made,
// and accept carries the values back through TakeDisplayName, TakePriority and TakeInterval, each
// of which reports its own failure and so stops OK. The record belongs to the caller, who must
// store it only when the sheet ends with kSheetOk.
constexpr int kTextFieldLength = 255;
constexpr int kPriorityDigits = 3;

// Only spaces at the end go: "Front desk  " becomes "Front desk", while leading blanks and tabs
// stay.
std::string trailing_blanks_removed(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// OK's interval step: a number within the up-down control's range 1 to
// ReceiveInterval_MAX (none while that is missing), else text 33.
bool TakeInterval(SheetFrame& sheet, const LocalDeviceReceivePage& page, int32_t& stored) {
  const auto interval = page.interval_updown->Pos();
  if (!interval) {
    // Page 1 is the receive page, counted from 0. `stored` keeps its old value on this path.
    sheet.Fail(kTextFieldEmpty, 1, page.interval);
    return false;
  }
  stored = *interval;
  return true;
}

// The fields of both pages of a device sheet; the priority bound.
int32_t FillDevicePages(const devmgr::SettingsFiles& files, const devmgr::DeviceRecord& record,
                        LocalDeviceInfoPage& info, LocalDeviceReceivePage& receive) {
  // Worked out once, while the sheet is made. The sheet keeps the result, so the up-down control's
  // range and OK's check use the same number.
  const int32_t bound = PriorityBound(devmgr::DeviceRegistry(files.DevIniPath()), record.priority);
  info.Fill(record, files);
  receive.Fill(record, bound, ReceiveIntervalMax(files));
  // Fill sets the box in code, which does not raise clicked, so the rule has to be applied here
  // once the box has its state.
  receive.ApplyReceiveRule();
  return bound;
}

}  // namespace

// ---- shared field rules ---------------------------------------------------

int32_t PriorityBound(const devmgr::DeviceRegistry& registry, int32_t stored_priority) {
  // A device that already has a priority is one of the holders; one without may go directly behind
  // them. With 3 holders, the first kind may take up to 3 and a device stored with 0 up to 4.
  const int32_t holders = registry.CountPriorityDevices();
  return stored_priority > 0 ? holders : holders + 1;
}

// A missing entry gives -1, which as the top of a range starting at 1 leaves no interval that OK
// could accept.
int32_t ReceiveIntervalMax(const devmgr::SettingsFiles& files) {
  return files.NorbelInt(devmgr::kDovrikSection, "ReceiveInterval_MAX", -1);
}

// The name is compared and stored in the same form, without its trailing blanks: a typed "Desk "
// is looked up as "Desk". `stored` changes only after the last check.
bool TakeDisplayName(SheetFrame& sheet, QLineEdit* edit, int empty_text, std::string& stored, int slot) {
  if (edit->text().isEmpty()) {
    sheet.Fail(empty_text, 0, edit);
    return false;
  }
  const std::string name = trailing_blanks_removed(edit->text().toStdString());
  const devmgr::DeviceRegistry registry(sheet.files().DevIniPath());
  if (registry.IsDisplayNameUsed(name, slot) != 0) {
    sheet.Fail(kTextNameUsed, 0, edit);
    return false;
  }
  stored = name;
  return true;
}

// 0 is accepted, and PriorityBound reads a stored 0 as a device without a priority. With a bound
// of 4, "4" is stored and "5" fails with kTextAboveBound.
bool TakePriority(SheetFrame& sheet, int page_index, QLineEdit* edit, int32_t bound, int32_t& stored) {
  const std::string typed = edit->text().toStdString();
  if (typed.empty()) {
    sheet.Fail(kTextFieldEmpty, page_index, edit);
    return false;
  }
  const long value = std::strtol(typed.c_str(), nullptr, 10);
  // Compared as a long before the cast, so a number too large for int32_t is refused instead of
  // being cut down.
  if (value > bound) {
    sheet.Fail(kTextAboveBound, page_index, edit);
    return false;
  }
  stored = static_cast<int32_t>(value);
  return true;
}

// ---- pages ----------------------------------------------------------------

LocalDeviceInfoPage::LocalDeviceInfoPage(QWidget* parent, const devmgr::SettingsFiles& files, const char* id,
                                         int first_text)
    : QWidget(parent) {
  // `first_text` is the group's caption and the five labels take the five texts after it. The
  // server page passes 406, so its labels are 407 to 411.
  setObjectName(id);
  auto* column = new QVBoxLayout(this);
  QGroupBox* group = MakeGroup(this, "1025", TextOf(files, first_text));
  column->addWidget(group);
  grid_ = new QGridLayout(group);
  name = MakeEdit(group, "1027", kTextFieldLength);
  port = MakeEdit(group, "1028", kTextFieldLength);
  // For display only: neither sheet's accept reads the port back.
  port->setReadOnly(true);
  model = MakeLabel(group, "1040", {});
  paper_sizes = MakeLabel(group, "1041", {});
  resolutions = MakeLabel(group, "1042", {});
  const char* label_ids[] = {"1032", "1033", "1034", "1035", "1036"};
  QWidget* fields[] = {name, port, model, paper_sizes, resolutions};
  // label_ids and fields run in parallel, row 0 pairing label 1032 with the name. A new row needs
  // an entry in both and a higher loop count.
  for (int row = 0; row < 5; ++row) {
    grid_->addWidget(MakeLabel(group, label_ids[row], TextOf(files, first_text + 1 + row)), row, 0);
    grid_->addWidget(fields[row], row, 1);
  }
  column->addStretch(1);
}

void LocalDeviceInfoPage::Fill(const devmgr::DeviceRecord& record, const devmgr::SettingsFiles& files) {
  name->setText(QString::fromStdString(record.display_name));
  port->setText(QString::fromStdString(record.port));
  model->setText(QString::fromStdString(record.model_name));
  paper_sizes->setText(
      QString::fromStdString(devmgr::ShownCapability(devmgr::PaperSizeText(record.paper_size, files), files)));
  resolutions->setText(
      QString::fromStdString(devmgr::ShownCapability(devmgr::ResolutionText(record.resolution, files), files)));
}

ServerDeviceInfoPage::ServerDeviceInfoPage(QWidget* parent, const devmgr::SettingsFiles& files)
    : LocalDeviceInfoPage(parent, files, "141", 406) {
  QGroupBox* group = MakeGroup(this, "1053", TextOf(files, 412));
  // The base constructor left its group at index 0 and a stretch at 1. Inserting at 1 puts this
  // group between them, and the cast holds because the base made a QVBoxLayout.
  static_cast<QVBoxLayout*>(layout())->insertWidget(1, group);
  auto* grid = new QGridLayout(group);
  remote_folder = MakeEdit(group, "1054", kTextFieldLength);
  remote_folder->setReadOnly(true);
  remote_password = MakePasswordEdit(group, "1055", kTextFieldLength);
  remote_password->setReadOnly(true);
  grid->addWidget(MakeLabel(group, "1037", TextOf(files, 413)), 0, 0);
  grid->addWidget(remote_folder, 0, 1);
  grid->addWidget(MakeLabel(group, "1038", TextOf(files, 415)), 1, 0);
  grid->addWidget(remote_password, 1, 1);
  // Made but never offered.
  auto* browse = new QPushButton(TextOf(files, 414), group);
  browse->setObjectName("1056");
  browse->setVisible(false);
  browse->setEnabled(false);
}

void ServerDeviceInfoPage::Fill(const devmgr::DeviceRecord& record, const devmgr::SettingsFiles& files) {
  LocalDeviceInfoPage::Fill(record, files);
  remote_folder->setText(QString::fromStdString(record.remote_shared_directory));
  remote_password->setText(QString::fromStdString(record.remote_shared_directory_pass));
}

// Uses six texts in a row from `first_text`. For the server page's 416 these are the priority
// group 416 and its label 417, the receive group 418, the check box 419, and the interval's label
// 420 and unit 421.
LocalDeviceReceivePage::LocalDeviceReceivePage(QWidget* parent, const devmgr::SettingsFiles& files,
                                               const char* id, int first_text)
    : QWidget(parent) {
  setObjectName(id);
  auto* column = new QVBoxLayout(this);
  QGroupBox* priority_group = MakeGroup(this, "1043", TextOf(files, first_text));
  auto* priority_row = new QHBoxLayout(priority_group);
  priority = MakeEdit(priority_group, "1049", kPriorityDigits, true);
  priority_updown = new UpDown(priority, "1051", priority_group);
  priority_row->addWidget(MakeLabel(priority_group, "1032", TextOf(files, first_text + 1)));
  priority_row->addWidget(priority);
  priority_row->addWidget(priority_updown);
  priority_row->addStretch(1);
  column->addWidget(priority_group);

  QGroupBox* receive_group = MakeGroup(this, "1044", TextOf(files, first_text + 2));
  auto* receive_grid = new QGridLayout(receive_group);
  receive = MakeCheckBox(receive_group, "1046", TextOf(files, first_text + 3));
  interval_label = MakeLabel(receive_group, "1033", TextOf(files, first_text + 4));
  interval = MakeEdit(receive_group, "1052", kTextFieldLength, true);
  interval_updown = new UpDown(interval, "1050", receive_group);
  interval_unit = MakeLabel(receive_group, "1034", TextOf(files, first_text + 5));
  receive_grid->addWidget(receive, 0, 0, 1, 4);
  receive_grid->addWidget(interval_label, 1, 0);
  receive_grid->addWidget(interval, 1, 1);
  receive_grid->addWidget(interval_updown, 1, 2);
  receive_grid->addWidget(interval_unit, 1, 3);
  column->addWidget(receive_group);
  column->addStretch(1);
  connect(receive, &QCheckBox::clicked, this, [this] { ApplyReceiveRule(); });
}

void LocalDeviceReceivePage::Fill(const devmgr::DeviceRecord& record, int32_t priority_bound,
                                  int32_t interval_max) {
  priority_updown->SetRange(0, priority_bound);
  priority_updown->SetPos(record.priority);
  interval_updown->SetRange(1, interval_max);
  // 1 goes in first and the stored interval after it; the other way round the field would end up
  // at 1 whatever the record holds.
  interval_updown->SetPos(1);
  interval_updown->SetPos(record.local_dev_check_interval);
  // 0 means receiving is on, so both 1 (off) and 2 (not offered) leave the box clear.
  receive->setChecked(record.receive == 0);
}

void LocalDeviceReceivePage::ApplyReceiveRule() {
  SetEnabled({interval, interval_updown, interval_label, interval_unit}, receive->isChecked());
}

ServerDeviceReceivePage::ServerDeviceReceivePage(QWidget* parent, const devmgr::SettingsFiles& files)
    : LocalDeviceReceivePage(parent, files, "142", 416) {}

// ---- local device sheet ---------------------------------------------------

LocalDevicePropDlg::LocalDevicePropDlg(DeviceListHost& host, devmgr::DeviceRecord& record)
    : SheetFrame(host.window(), host.settings(), "136", 350), record_(record) {
  info_ = new LocalDeviceInfoPage(nullptr, files());
  receive_ = new LocalDeviceReceivePage(nullptr, files());
  AddPages(info_, 351, receive_, 352);
  QPushButton* ok = AddButton("1", 353);
  ok->setDefault(true);
  QPushButton* cancel = AddButton("2", 354);
  connect(ok, &QPushButton::clicked, this, &LocalDevicePropDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &LocalDevicePropDlg::reject);

  // The widgets hold copies from here on; record_ is not changed before accept.
  priority_bound_ = FillDevicePages(files(), record_, *info_, *receive_);
  WatchEnter();
  info_->name->setFocus();
}

// Checks name, priority and interval in that order and stops at the first failure with the sheet
// still open. What passed is already in record_: a good name followed by a priority above the
// bound leaves the new name there, and Cancel does not take it back.
void LocalDevicePropDlg::accept() {
  if (!TakeDisplayName(*this, info_->name, kTextFieldEmpty, record_.display_name, record_.slot)) return;
  if (!TakePriority(*this, 1, receive_->priority, priority_bound_, record_.priority)) return;
  // The interval is checked whether receiving is on or off.
  if (!TakeInterval(*this, *receive_, record_.local_dev_check_interval)) return;
  record_.receive = receive_->receive->isChecked() ? 0 : 1;
  done(kSheetOk);
}

EnterRule LocalDevicePropDlg::EnterRuleFor(QWidget* focus) {
  if (focus == receive_->priority) return {EnterAction::kFocus, receive_->interval};
  if (focus == receive_->interval) return {EnterAction::kFocus, receive_->priority};
  // The two number fields lie inside receive_ as well, so they must be tested before this line,
  // which would otherwise make Enter do nothing in them.
  if (info_->isAncestorOf(focus) || receive_->isAncestorOf(focus)) return {EnterAction::kIgnore};
  return {};
}

// ---- server device sheet --------------------------------------------------

ServerDevicePropDlg::ServerDevicePropDlg(DeviceListHost& host, devmgr::DeviceRecord& record)
    : SheetFrame(host.window(), host.settings(), "139", 400), host_(host), record_(record) {
  info_ = new ServerDeviceInfoPage(nullptr, files());
  receive_ = new ServerDeviceReceivePage(nullptr, files());
  AddPages(info_, 401, receive_, 402);
  QPushButton* remove = AddButton("1024", 403);
  QPushButton* ok = AddButton("1", 404);
  ok->setDefault(true);
  QPushButton* cancel = AddButton("2", 405);
  connect(remove, &QPushButton::clicked, this, [this] {
    // A deletion that did not happen leaves the sheet open. kSheetRefresh tells the caller to
    // redraw without writing the record, which would put the deleted device back.
    if (DeleteSheetDevice(host_, record_.slot)) done(kSheetRefresh);
  });
  connect(ok, &QPushButton::clicked, this, &ServerDevicePropDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &ServerDevicePropDlg::reject);

  priority_bound_ = FillDevicePages(files(), record_, *info_, *receive_);
  // A device whose serving PC does not offer receiving keeps it off.
  if (record_.receive == 2) {
    // The box itself is disabled too, which ApplyReceiveRule does not do; otherwise a click on it
    // would enable the interval again.
    SetEnabled({receive_->receive, receive_->interval, receive_->interval_updown, receive_->interval_label,
                receive_->interval_unit},
               false);
  }
  WatchEnter();
  info_->name->setFocus();
}

// Unlike the local sheet, this one checks the interval only while the box is ticked, so with
// receiving off a bad interval does not block OK and the stored one stays. A record with receive 2
// keeps both values.
void ServerDevicePropDlg::accept() {
  if (!TakeDisplayName(*this, info_->name, kTextFieldEmpty, record_.display_name, record_.slot)) return;
  record_.remote_shared_directory = info_->remote_folder->text().toStdString();
  record_.remote_shared_directory_pass = info_->remote_password->text().toStdString();
  if (!TakePriority(*this, 1, receive_->priority, priority_bound_, record_.priority)) return;
  if (record_.receive != 2) {
    if (!receive_->receive->isChecked()) {
      record_.receive = 1;
    } else {
      // Taken before receive is set, so a refused interval leaves the record's receive value as it
      // was.
      if (!TakeInterval(*this, *receive_, record_.local_dev_check_interval)) return;
      record_.receive = 0;
    }
  }
  done(kSheetOk);
}

// Enter goes round name, remote folder and remote password, and back and forth between the two
// number fields. There is no kIgnore here, so elsewhere on the pages, for example on the check
// box, the default rule applies.
EnterRule ServerDevicePropDlg::EnterRuleFor(QWidget* focus) {
  if (focus == info_->name) return {EnterAction::kFocus, info_->remote_folder};
  if (focus == info_->remote_folder) return {EnterAction::kFocus, info_->remote_password};
  if (focus == info_->remote_password) return {EnterAction::kFocus, info_->name};
  if (focus == receive_->priority) return {EnterAction::kFocus, receive_->interval};
  if (focus == receive_->interval) return {EnterAction::kFocus, receive_->priority};
  return {};
}

// ---- entry points ---------------------------------------------------------

int ShowLocalDeviceSheet(DeviceListHost& host, devmgr::DeviceRecord& record) {
  LocalDevicePropDlg sheet(host, record);
  // exec returns the code given to done. The sheet ends with this function, so its reference to
  // `record` does not outlive the call.
  return sheet.exec();
}

int ShowServerDeviceSheet(DeviceListHost& host, devmgr::DeviceRecord& record) {
  ServerDevicePropDlg sheet(host, record);
  return sheet.exec();
}

}  // namespace zep::dovrik
