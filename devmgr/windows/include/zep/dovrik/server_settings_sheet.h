// The fax-server settings sheet of this PC (ServerSettingsDlg, dialog 176
// with pages 177 and 178, defaults button 1000): POP3 reception of received
// faxes (server, account, password, check interval, and a button that tries
// the account at once) and the serving of this PC's devices (the shared
// account's name and password). It also keeps the CC count in range.
//
// The sheet changes only the record it is given: at start when the
// installation has no POP3 reception (IFaxReceive becomes 1), and in OK part
// by part; a failure later in OK leaves earlier parts changed, which the
// caller discards unless the sheet ends with kSheetOk. The account test
// uses the typed texts, never the record, and changes nothing.
//
// Called by ShowServerSettingsSheet (the view's server settings command) on
// the window thread.
#pragma once

#include <cstdint>
#include <string>

#include "zep/dovrik/sheet_frame.h"
#include "zep/server_mode/server_settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zep::dovrik {

class DeviceListHost;
class UpDown;

// Texts of the sheet.
inline constexpr int kTextNameTooLongOther = 8;
inline constexpr int kTextNameTooLong9x = 227;
inline constexpr int kTextPasswordTooLong9x = 228;
inline constexpr int kTextNameTooLongNt = 230;
inline constexpr int kTextPasswordTooLongNt = 231;
inline constexpr int kTextIntervalAboveMax = 219;
inline constexpr int kTextIntervalZero = 220;
inline constexpr int kTextTabooFirst = 239;  // 239..242, one line each
inline constexpr int kTextTestAccount = 280;
inline constexpr int kTextTestingAccount = 281;
inline constexpr int kTextAccountFieldEmpty = 282;
inline constexpr int kTextAccountOk = 283;
inline constexpr int kTextServerNotReached = 284;
inline constexpr int kTextLoginDenied = 285;
inline constexpr int kTextAccountTestFailed = 286;

// The account test's result as the text that reports it.
int AccountTestText(int result);

// Page 177: POP3 reception.
class PopReceivePage : public QWidget {
  Q_OBJECT
 public:
  PopReceivePage(QWidget* parent, const devmgr::SettingsFiles& files);
  // Applied on every click of 1074.
  void ApplyEnabling();

  QCheckBox* receive = nullptr;          // 1074
  QLineEdit* server = nullptr;           // 1007
  QLineEdit* account = nullptr;          // 1008
  QLineEdit* password = nullptr;         // 1009
  QLineEdit* interval = nullptr;         // 1010
  UpDown* interval_updown = nullptr;     // 1011
  QPushButton* test = nullptr;           // 1109
  QLineEdit* cc_count = nullptr;         // 1078, hidden
  UpDown* cc_count_updown = nullptr;     // 1076, hidden
  QLabel* labels[5] = {};                // 1019..1022, 1015
};

// Page 178: serving this PC's devices.
class ServerServicePage : public QWidget {
  Q_OBJECT
 public:
  ServerServicePage(QWidget* parent, const devmgr::SettingsFiles& files);
  // Applied on every click of 1003.
  void ApplyEnabling();

  QCheckBox* serve = nullptr;            // 1003
  QLineEdit* account = nullptr;          // 1005
  QLineEdit* password = nullptr;         // 1006
  QLabel* account_label = nullptr;       // 1016
  QLabel* password_label = nullptr;      // 1017
};

class ServerSettingsDlg : public SheetFrame {
  Q_OBJECT
 public:
  ServerSettingsDlg(DeviceListHost& host, server_mode::ServerSettingsRecord& record);
  PopReceivePage* pop_page() const { return pop_; }
  ServerServicePage* service_page() const { return service_; }
  void accept() override;
  // Button 1000.
  void RestoreDefaults();
  // Button 1109.
  void TestAccount();

 protected:
  EnterRule EnterRuleFor(QWidget* focus) override;

 private:
  bool TakeServerService();
  bool TakePopReceive();
  void KeepCcCountInRange();

  server_mode::ServerSettingsRecord& record_;
  PopReceivePage* pop_;
  ServerServicePage* service_;
  int32_t interval_max_;
};

}  // namespace zep::dovrik
