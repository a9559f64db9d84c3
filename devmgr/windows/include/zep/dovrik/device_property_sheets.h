// The property sheets of a directly connected device (LocalDevicePropDlg,
// dialog 136 with pages 137 and 138) and of a device on a fax-server PC
// (ServerDevicePropDlg, dialog 139 with pages 141 and 142), and the field
// rules that the network-direct sheet shares with them: the display name
// that no other device holds, the priority bound and the check interval.
//
// A sheet edits the record its caller read and writes no file: OK copies
// the accepted values into the record field by field as the checks pass, so
// a failed OK may leave earlier fields changed, which the caller discards
// unless the sheet ends with kSheetOk. The server sheet's delete button 1024
// deletes the device and ends the sheet with kSheetRefresh.
//
// Called by ShowLocalDeviceSheet and ShowServerDeviceSheet (the list view's
// properties command) on the window thread.
#pragma once

#include <cstdint>
#include <string>

#include "zep/dovrik/sheet_frame.h"

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zep::devmgr {
struct DeviceRecord;
class DeviceRegistry;
}  // namespace zep::devmgr

namespace zep::dovrik {

class DeviceListHost;
class UpDown;

// Page 137 (and, with the remote folder, page 141): name, port, model, paper
// sizes and resolutions. `first_text` is the group's text; the five labels
// take the texts after it.
class LocalDeviceInfoPage : public QWidget {
  Q_OBJECT
 public:
  LocalDeviceInfoPage(QWidget* parent, const devmgr::SettingsFiles& files, const char* id = "137",
                      int first_text = 355);
  virtual void Fill(const devmgr::DeviceRecord& record, const devmgr::SettingsFiles& files);

  QLineEdit* name = nullptr;        // 1027
  QLineEdit* port = nullptr;        // 1028, read-only
  QLabel* model = nullptr;          // 1040
  QLabel* paper_sizes = nullptr;    // 1041
  QLabel* resolutions = nullptr;    // 1042

 protected:
  QGridLayout* grid_ = nullptr;
};

// Page 141: page 137's fields plus the remote shared folder and its password.
class ServerDeviceInfoPage : public LocalDeviceInfoPage {
  Q_OBJECT
 public:
  ServerDeviceInfoPage(QWidget* parent, const devmgr::SettingsFiles& files);
  void Fill(const devmgr::DeviceRecord& record, const devmgr::SettingsFiles& files) override;

  QLineEdit* remote_folder = nullptr;    // 1054, read-only
  QLineEdit* remote_password = nullptr;  // 1055, read-only, masked
};

// Page 138 (and 142 with its own texts): priority, receiving and interval.
class LocalDeviceReceivePage : public QWidget {
  Q_OBJECT
 public:
  LocalDeviceReceivePage(QWidget* parent, const devmgr::SettingsFiles& files, const char* id = "138",
                         int first_text = 361);
  // Priority range and position, interval range and position, receive box.
  void Fill(const devmgr::DeviceRecord& record, int32_t priority_bound, int32_t interval_max);
  // The receive box enables the interval while it is checked.
  void ApplyReceiveRule();

  QLineEdit* priority = nullptr;         // 1049
  UpDown* priority_updown = nullptr;     // 1051
  QCheckBox* receive = nullptr;          // 1046
  QLabel* interval_label = nullptr;      // 1033
  QLineEdit* interval = nullptr;         // 1052
  UpDown* interval_updown = nullptr;     // 1050
  QLabel* interval_unit = nullptr;       // 1034
};

class ServerDeviceReceivePage : public LocalDeviceReceivePage {
  Q_OBJECT
 public:
  ServerDeviceReceivePage(QWidget* parent, const devmgr::SettingsFiles& files);
};

class LocalDevicePropDlg : public SheetFrame {
  Q_OBJECT
 public:
  LocalDevicePropDlg(DeviceListHost& host, devmgr::DeviceRecord& record);
  LocalDeviceInfoPage* info_page() const { return info_; }
  LocalDeviceReceivePage* receive_page() const { return receive_; }
  void accept() override;

 protected:
  EnterRule EnterRuleFor(QWidget* focus) override;

 private:
  devmgr::DeviceRecord& record_;
  LocalDeviceInfoPage* info_;
  LocalDeviceReceivePage* receive_;
  int32_t priority_bound_;
};

class ServerDevicePropDlg : public SheetFrame {
  Q_OBJECT
 public:
  ServerDevicePropDlg(DeviceListHost& host, devmgr::DeviceRecord& record);
  ServerDeviceInfoPage* info_page() const { return info_; }
  ServerDeviceReceivePage* receive_page() const { return receive_; }
  void accept() override;

 protected:
  EnterRule EnterRuleFor(QWidget* focus) override;

 private:
  DeviceListHost& host_;
  devmgr::DeviceRecord& record_;
  ServerDeviceInfoPage* info_;
  ServerDeviceReceivePage* receive_;
  int32_t priority_bound_;
};

// Shared field rules.
// The upper bound of a device's priority: the number of devices holding a
// priority, plus one when this device holds none yet.
int32_t PriorityBound(const devmgr::DeviceRegistry& registry, int32_t stored_priority);
// Norbel.cfg [Dovrik] "ReceiveInterval_MAX", -1 when missing.
int32_t ReceiveIntervalMax(const devmgr::SettingsFiles& files);
// OK's display-name step: an empty edit fails with `empty_text`, a name
// (without trailing blanks) that another device holds with text 6; else the
// trimmed name is stored. False after a failure was shown.
bool TakeDisplayName(SheetFrame& sheet, QLineEdit* edit, int empty_text, std::string& stored, int slot);
// OK's priority step on page `page_index`: empty text 33, above `bound` 34.
bool TakePriority(SheetFrame& sheet, int page_index, QLineEdit* edit, int32_t bound, int32_t& stored);
// The delete button of the server and network sheets: the device of `slot`
// is deleted (the user is asked first); true when it went.
bool DeleteSheetDevice(DeviceListHost& host, int slot);

}  // namespace zep::dovrik
