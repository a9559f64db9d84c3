// The fax-server settings sheet (see server_settings_sheet.h).
#include "zep/dovrik/server_settings_sheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "zep/devmgr/device_registry.h"
#include "zep/devmgr/settings_files.h"
#include "zep/devmgr/shared_services.h"
#include "zep/dovrik/dialog_launch.h"
#include "zep/dovrik/list_host.h"
#include "zep/dovrik/up_down.h"
#include "zep/mail/osprel.h"
#include "zep/profile.h"

namespace zep::dovrik {

namespace {

constexpr int kTextFieldLength = 255;
constexpr std::size_t kShareDirBuffer = 261;
// The standard POP3 port. TestAccount falls back on it both when there is no ini path and as the
// default of the ini lookup.
constexpr int32_t kDefaultPop3Port = 110;

// Longest account name and password, in bytes, by OS family.
struct AccountBounds {
  // A bound of 0 means that nothing is accepted, which is why TakeServerService tests for 0 as
  // well as for length.
  std::size_t name;
  // Number of the text shown when the name breaks its bound; password_text does the same for the
  // password.
  int name_text;
  std::size_t password;
  int password_text;
};
// Pairs each limit with the message that explains it, so the two must change together. On the NT
// family a 20-byte name passes and a 21-byte one is refused with kTextNameTooLongNt.
AccountBounds account_bounds(int os_family) {
  if (os_family == devmgr::kOsFamilyNt) return {20, kTextNameTooLongNt, 255, kTextPasswordTooLongNt};
  if (os_family == devmgr::kOsFamily9x) return {12, kTextNameTooLong9x, 8, kTextPasswordTooLong9x};
  // Any other platform takes no name at all.
  return {0, kTextNameTooLongOther, 0, kTextNameTooLongOther};
}

// Upper-cases while the text is still a QString, so letters outside ASCII are converted too, and
// only then turns it into UTF-8. The byte count can differ from the number of characters typed.
std::string capitals(const QString& text) { return text.toUpper().toStdString(); }

int32_t dovrik_int(const devmgr::SettingsFiles& files, const char* key, int32_t def) {
  return files.NorbelInt(devmgr::kDovrikSection, key, def);
}

// The wait cursor for as long as the account test runs.
class WaitCursor {
 public:
  // Qt keeps override cursors on a stack, so this push needs exactly one matching restore. Tying
  // the pair to an object's lifetime covers the early return in TestAccount as well as the normal
  // end.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  // A copy would restore a second time and pop an override cursor that belongs to someone else.
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// Turns the result of CheckMailAccount into the number of the text to show. A busy mailbox shares
// its message with a failed connection, and a result not listed here gets the general failure
// text.
int AccountTestText(int result) {
  switch (result) {
    case osprel::kOsprelAccountOk: return kTextAccountOk;
    case osprel::kOsprelLoginDenied: return kTextLoginDenied;
    case osprel::kOsprelConnectFailed:
    case osprel::kOsprelMailboxBusy: return kTextServerNotReached;
    default: return kTextAccountTestFailed;  // also the library or its export missing
  }
}

// ---- page 177 -------------------------------------------------------------

PopReceivePage::PopReceivePage(QWidget* parent, const devmgr::SettingsFiles& files) : QWidget(parent) {
  setObjectName("177");
  auto* column = new QVBoxLayout(this);
  receive = MakeCheckBox(this, "1074", TextOf(files, 208));
  column->addWidget(receive);
  QGroupBox* group = MakeGroup(this, "1073", {});
  auto* grid = new QGridLayout(group);
  server = MakeEdit(group, "1007", kTextFieldLength);
  account = MakeEdit(group, "1008", kTextFieldLength);
  password = MakePasswordEdit(group, "1009", kTextFieldLength);
  labels[0] = MakeLabel(group, "1019", TextOf(files, 209));
  labels[1] = MakeLabel(group, "1020", TextOf(files, 210));
  labels[2] = MakeLabel(group, "1021", TextOf(files, 211));
  labels[3] = MakeLabel(group, "1022", TextOf(files, 212));
  labels[4] = MakeLabel(group, "1015", TextOf(files, 213));
  // Same order as labels[0] to labels[2], because the loop pairs label and edit by row. The
  // remaining two labels stand on either side of the interval in row 3.
  QWidget* edits[] = {server, account, password};
  for (int row = 0; row < 3; ++row) {
    grid->addWidget(labels[row], row, 0);
    grid->addWidget(edits[row], row, 1, 1, 3);
  }
  interval = MakeEdit(group, "1010", kTextFieldLength, true);
  interval_updown = new UpDown(interval, "1011", group);
  grid->addWidget(labels[3], 3, 0);
  grid->addWidget(interval, 3, 1);
  grid->addWidget(interval_updown, 3, 2);
  grid->addWidget(labels[4], 3, 3);
  test = new QPushButton(TextOf(files, kTextTestAccount), group);
  test->setObjectName("1109");
  grid->addWidget(test, 4, 3);
  column->addWidget(group);

  // The CC count is kept in range but never offered.
  QGroupBox* cc_group = MakeGroup(this, "1026", TextOf(files, 217));
  auto* cc_row = new QHBoxLayout(cc_group);
  QLabel* cc_label = MakeLabel(cc_group, "1077", TextOf(files, 218));
  cc_count = MakeEdit(cc_group, "1078", kTextFieldLength, true);
  cc_count_updown = new UpDown(cc_count, "1076", cc_group);
  cc_row->addWidget(cc_label);
  cc_row->addWidget(cc_count);
  cc_row->addWidget(cc_count_updown);
  column->addWidget(cc_group);
  // The widgets are built although nobody sees them, because the sheet's constructor still sets
  // the range and position of cc_count_updown.
  for (QWidget* hidden : {static_cast<QWidget*>(cc_group), static_cast<QWidget*>(cc_label),
                          static_cast<QWidget*>(cc_count), static_cast<QWidget*>(cc_count_updown)}) {
    hidden->setVisible(false);
    hidden->setEnabled(false);
  }
  column->addStretch(1);
  // Qt emits clicked for a user's click but not for setChecked, so code that sets the box itself
  // must call ApplyEnabling afterwards, as the sheet's constructor and RestoreDefaults do.
  connect(receive, &QCheckBox::clicked, this, [this] { ApplyEnabling(); });
}

// The receive box is not among the widgets switched here: it has to stay usable to turn the page
// on again, and the sheet decides separately whether it is offered at all.
void PopReceivePage::ApplyEnabling() {
  const bool on = receive->isChecked();
  SetEnabled({interval, interval_updown, server, account, password, test}, on);
  for (QLabel* label : labels) label->setEnabled(on);
}

// ---- page 178 -------------------------------------------------------------

ServerServicePage::ServerServicePage(QWidget* parent, const devmgr::SettingsFiles& files) : QWidget(parent) {
  setObjectName("178");
  auto* column = new QVBoxLayout(this);
  serve = MakeCheckBox(this, "1003", TextOf(files, 205));
  column->addWidget(serve);
  QGroupBox* group = MakeGroup(this, "1002", {});
  auto* grid = new QGridLayout(group);
  account = MakeEdit(group, "1005", kTextFieldLength);
  password = MakePasswordEdit(group, "1006", kTextFieldLength);
  account_label = MakeLabel(group, "1016", TextOf(files, 206));
  password_label = MakeLabel(group, "1017", TextOf(files, 207));
  grid->addWidget(account_label, 0, 0);
  grid->addWidget(account, 0, 1);
  grid->addWidget(password_label, 1, 0);
  grid->addWidget(password, 1, 1);
  column->addWidget(group);
  column->addStretch(1);
  connect(serve, &QCheckBox::clicked, this, [this] { ApplyEnabling(); });
}

// As on the other page, the controlling box is left out, since its own state depends on what the
// installation offers.
void ServerServicePage::ApplyEnabling() {
  SetEnabled({account, password, account_label, password_label}, serve->isChecked());
}

// ---- the sheet ------------------------------------------------------------

ServerSettingsDlg::ServerSettingsDlg(DeviceListHost& host, server_mode::ServerSettingsRecord& record)
    : SheetFrame(host.window(), host.settings(), "176", 200),
      record_(record),
      interval_max_(dovrik_int(host.settings(), "PopInterval_MAX", 60)) {
  pop_ = new PopReceivePage(nullptr, files());
  service_ = new ServerServicePage(nullptr, files());
  AddPages(pop_, 201, service_, 202);
  QPushButton* defaults = AddButton("1000", 214);
  QPushButton* ok = AddButton("1", 215);
  ok->setDefault(true);
  QPushButton* cancel = AddButton("2", 216);
  connect(defaults, &QPushButton::clicked, this, &ServerSettingsDlg::RestoreDefaults);
  connect(ok, &QPushButton::clicked, this, &ServerSettingsDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &ServerSettingsDlg::reject);
  connect(pop_->test, &QPushButton::clicked, this, &ServerSettingsDlg::TestAccount);

  // Ranges.
  pop_->interval_updown->SetRange(1, interval_max_);
  // The range above ends at interval_max_, read once when the sheet is built (60 if
  // PopInterval_MAX is not set). TakePopReceive checks against that same member, so the control
  // and the check agree.
  pop_->interval_updown->SetPos(record_.pop_check_interval);
  pop_->cc_count_updown->SetRange(1, dovrik_int(files(), "CCCount_MAX", 50));
  pop_->cc_count_updown->SetPos(record_.cc_count);

  // What the installation offers.
  const int32_t installation = files().InstallationType();
  // With installation type 0, receiving is switched off in the record before the values are loaded
  // below. The box then comes up cleared and disabled, and ApplyEnabling disables the fields with
  // it.
  const bool pop_offered = installation != 0;
  if (!pop_offered) record_.ifax_receive = 1;
  bool serving_offered = true;
  // Devices are counted only for types 1 and 2 while the service is off. A service that is already
  // on keeps its box enabled even with no devices, so it can still be turned off. For example,
  // type 1 with the service off and a count of 0 gives a disabled box.
  if ((installation == 1 || installation == 2) && record_.server_service != server_mode::kServerServiceOn) {
    const devmgr::DeviceRegistry registry(files().DevIniPath());
    serving_offered = registry.CountLocalAndNetworkDevices() > 0;  // else there is nothing to serve
  }

  // Values.
  service_->serve->setChecked(record_.server_service == server_mode::kServerServiceOn);
  // ifax_receive runs the opposite way to the box: 0 means receiving is on, 1 means off.
  // TakePopReceive writes it back by the same rule.
  pop_->receive->setChecked(record_.ifax_receive == 0);
  service_->account->setText(QString::fromStdString(record_.shared_account));
  service_->password->setText(QString::fromStdString(record_.shared_account_pass));
  pop_->server->setText(QString::fromStdString(record_.ifax_receive_pop_server));
  pop_->account->setText(QString::fromStdString(record_.ifax_receive_pop_account));
  pop_->password->setText(QString::fromStdString(record_.ifax_receive_pop_pass));

  // Has to come after the setChecked calls above, since both methods read the boxes to decide what
  // to enable.
  pop_->ApplyEnabling();
  service_->ApplyEnabling();
  pop_->receive->setEnabled(pop_offered);
  service_->serve->setEnabled(serving_offered);
  WatchEnter();
  // Page 0 is pop_ and page 1 is service_, in the order given to AddPages. The Fail calls pass the
  // same numbers, so reordering the pages means changing those too.
  SelectPage(0);
  pop_->receive->setFocus();
}

// Changes only the controls. The record takes the defaults when the sheet is accepted, and the
// hidden CC count is left alone.
void ServerSettingsDlg::RestoreDefaults() {
  pop_->receive->setChecked(false);
  service_->serve->setChecked(false);
  // The default account name comes from the Default_ShareDir key and is cut to 260 characters; it
  // is empty when the key is not set.
  service_->account->setText(
      QString::fromStdString(files().NorbelText(devmgr::kDovrikSection, "Default_ShareDir", "")).left(260));
  for (QLineEdit* edit : {service_->password, pop_->server, pop_->account, pop_->password}) edit->clear();
  pop_->interval_updown->SetPos(dovrik_int(files(), "Default_POPCheckInterval", 10));
  // setChecked above did not emit clicked, so the fields would otherwise keep the enabling of the
  // earlier box states.
  pop_->ApplyEnabling();
  service_->ApplyEnabling();
}

// Tests what is typed in the fields now, not what the record holds, so an account can be tried
// before the sheet is accepted. The call to CheckMailAccount blocks until the result is known, and
// the button's caption is put back on both ways out before a message appears.
void ServerSettingsDlg::TestAccount() {
  const WaitCursor wait;
  pop_->test->setText(Text(kTextTestingAccount));
  // Checked in screen order; the first empty field is reported and gets the focus, and no
  // connection is tried.
  for (QLineEdit* edit : {pop_->server, pop_->account, pop_->password}) {
    if (edit->text().isEmpty()) {
      pop_->test->setText(Text(kTextTestAccount));
      Tell(files().GetText(kTextAccountFieldEmpty));
      edit->setFocus();
      return;
    }
  }
  const std::string quorrel_ini = files().QuorrelIniPath();
  const int32_t port = quorrel_ini.empty()
                           ? kDefaultPop3Port
                           : profile::get_int(quorrel_ini, "Parameter01", "opt0_param23", kDefaultPop3Port);
  // The three strings are kept in locals because CheckMailAccount receives bare pointers into
  // them, which must stay valid for the whole call.
  const std::string server = pop_->server->text().toStdString();
  const std::string account = pop_->account->text().toStdString();
  const std::string password = pop_->password->text().toStdString();
  const int result =
      devmgr::CheckMailAccount(files().ZepDirectoryPath(), server.c_str(), account.c_str(), password.c_str(), port);
  pop_->test->setText(Text(kTextTestAccount));
  Tell(files().GetText(AccountTestText(result)),
       result == osprel::kOsprelAccountOk ? form::MessageIcon::Information : form::MessageIcon::Warning);
}

// The service page is taken first, and a refusal there leaves the receive page unexamined and the
// sheet open. Both steps write to the record as they go, so it is complete only once done is
// reached.
void ServerSettingsDlg::accept() {
  if (!TakeServerService()) return;
  if (!TakePopReceive()) return;
  KeepCcCountInRange();
  done(kSheetOk);
}

bool ServerSettingsDlg::TakeServerService() {
  ServerServicePage& page = *service_;
  // With the service off, the name and password are kept as typed, apart from the capitals,
  // without the length and TabooWord checks. They are checked once the service is turned on.
  if (!page.serve->isChecked()) {
    record_.server_service = server_mode::kServerServiceOff;
    record_.shared_account = page.account->text().toStdString();
    record_.shared_account_pass = capitals(page.password->text());
    return true;
  }
  record_.server_service = server_mode::kServerServiceOn;
  const std::string name = page.account->text().toStdString();
  if (name.empty()) {
    Fail(kTextFieldEmpty, 1, page.account);
    return false;
  }
  const AccountBounds bounds = account_bounds(devmgr::GetOsFamily());
  // size() counts UTF-8 bytes, not characters: twenty letters of two bytes each make 40 and break
  // the NT bound of 20.
  if (name.size() > bounds.name || bounds.name == 0) {
    Fail(bounds.name_text, 1, page.account);
    return false;
  }
  record_.shared_account = name;
  // TabooWord lists single bytes that the name must not hold.
  const std::string taboo = files().NorbelText(devmgr::kDovrikSection, "TabooWord", "");
  if (devmgr::IsTextRefused(name, taboo) != 0) {
    std::string lines;
    // Four consecutive texts form one message, with a line break before each but the first.
    for (int n = kTextTabooFirst; n < kTextTabooFirst + 4; ++n)
      lines += (n == kTextTabooFirst ? "" : "\n") + files().GetText(n);
    FailWith(lines, 1, page.account);
    return false;
  }
  // Measured after upper-casing, because that is the form stored and the conversion can change the
  // number of bytes.
  const std::string password = capitals(page.password->text());
  if (password.size() > bounds.password || bounds.password == 0) {
    Fail(bounds.password_text, 1, page.password);
    return false;
  }
  record_.shared_account_pass = password;
  return true;
}

bool ServerSettingsDlg::TakePopReceive() {
  PopReceivePage& page = *pop_;
  // With receiving off, nothing is refused: empty fields are stored as they are, and an interval
  // the control cannot read leaves the record's earlier value in place.
  if (!page.receive->isChecked()) {
    record_.ifax_receive = 1;
    record_.ifax_receive_pop_server = page.server->text().toStdString();
    record_.ifax_receive_pop_account = page.account->text().toStdString();
    record_.ifax_receive_pop_pass = page.password->text().toStdString();
    record_.pop_check_interval = page.interval_updown->Pos().value_or(record_.pop_check_interval);
    return true;
  }
  record_.ifax_receive = 0;
  // Parallel to edits below: entry i of one is stored from entry i of the other, so both must keep
  // the same order.
  std::string* fields[] = {&record_.ifax_receive_pop_server, &record_.ifax_receive_pop_account,
                           &record_.ifax_receive_pop_pass};
  QLineEdit* edits[] = {page.server, page.account, page.password};
  for (int i = 0; i < 3; ++i) {
    if (edits[i]->text().isEmpty()) {
      Fail(kTextFieldEmpty, 0, edits[i]);
      return false;
    }
    *fields[i] = edits[i]->text().toStdString();
  }
  // Tested before the position is read; otherwise an empty interval would be reported as above the
  // maximum instead of as missing.
  if (page.interval->text().isEmpty()) {
    Fail(kTextFieldEmpty, 0, page.interval);
    return false;
  }
  // An entry the control cannot take (not a number, or outside 1 to the
  // maximum) reads as above the maximum.
  const int32_t position = page.interval_updown->Pos().value_or(interval_max_ + 1);
  if (position == 0) {
    Fail(kTextIntervalZero, 0, page.interval);
    return false;
  }
  // With a maximum of 60, an entry that is not a number was turned into 61 above and is refused
  // here.
  if (position > interval_max_) {
    Fail(kTextIntervalAboveMax, 0, page.interval);
    return false;
  }
  record_.pop_check_interval = position;
  return true;
}

// The user cannot edit this value, so it is corrected silently instead of refused. With a maximum
// of 50, a count of 80 becomes 50, 50 stays, and 0 or less becomes Default_CCCount, or 10 when
// that key is not set.
void ServerSettingsDlg::KeepCcCountInRange() {
  const int32_t most = dovrik_int(files(), "CCCount_MAX", 50);
  if (record_.cc_count <= 0)
    record_.cc_count = dovrik_int(files(), "Default_CCCount", 10);
  else if (record_.cc_count > most)
    record_.cc_count = most;
}

// Says what Enter does for the widget with the focus. The last field of each page leads back to
// its first edit, so Enter cycles through the fields instead of closing the sheet; on the test
// button it presses that button. Other widgets get a default-constructed rule.
EnterRule ServerSettingsDlg::EnterRuleFor(QWidget* focus) {
  if (focus == pop_->server || focus == pop_->account || focus == pop_->password || focus == pop_->receive)
    return {EnterAction::kTab};
  if (focus == pop_->interval) return {EnterAction::kFocus, pop_->server};
  if (focus == pop_->test) return {EnterAction::kPress, pop_->test};
  if (focus == service_->serve || focus == service_->account) return {EnterAction::kTab};
  if (focus == service_->password) return {EnterAction::kFocus, service_->account};
  return {};
}

// exec blocks until the sheet closes, so the sheet can live on the stack. The caller learns from a
// kSheetOk result that accept ran through and the record holds the checked values.
int ShowServerSettingsSheet(DeviceListHost& host, server_mode::ServerSettingsRecord& record) {
  ServerSettingsDlg sheet(host, record);
  return sheet.exec();
}

}  // namespace zep::dovrik
