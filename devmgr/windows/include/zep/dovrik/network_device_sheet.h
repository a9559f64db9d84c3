// The property sheet of a network-direct device (NetworkDevicePropDlg,
// dialog 133 with pages 134 and 135): name and address, internet-fax mail
// address and password, priority, department code, receive address,
// receiving, and the remote-access password.
//
// Like the other device sheets it edits the caller's record and writes no
// device data; its one write is the repair of Norbel.cfg [Dovrik]
// "SectionCodeMaxLength" at start (a value outside 1..31 becomes 8), which
// stays whether the sheet ends with OK or not. The delete button 1024 ends
// the sheet with kSheetRefresh once the device is gone.
//
// Called by ShowNetworkDeviceSheet (the list view's properties command) on
// the window thread.
#pragma once

#include <cstdint>
#include <string>

#include "zep/dovrik/sheet_frame.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace zep::devmgr {
struct DeviceRecord;
}

namespace zep::dovrik {

class DeviceListHost;
class UpDown;

// Texts of the sheet's checks.
inline constexpr int kTextNameOrAddressMissing = 60;
inline constexpr int kTextIfaxPasswordMissing = 61;
inline constexpr int kTextReceiveNeedsMail = 62;
inline constexpr int kTextSectionCodeMissing = 127;

// The department code's length bounds and the repaired value.
inline constexpr int32_t kSectionCodeLongest = 31;
inline constexpr int32_t kSectionCodeDefaultLength = 8;

// The receive address offered when Quorrel.ini names none: it stands for an
// address not yet registered.
inline constexpr const char* kUnregisteredReceiveAddress = "unregistered@example.invalid";

// Page 134: the device and its internet-fax password.
class NetworkDeviceInfoPage : public QWidget {
  Q_OBJECT
 public:
  NetworkDeviceInfoPage(QWidget* parent, const devmgr::SettingsFiles& files);

  QLineEdit* name = nullptr;            // 1027
  QLineEdit* address = nullptr;         // 1028
  QLabel* model = nullptr;              // 1040
  QLabel* paper_sizes = nullptr;        // 1041
  QLabel* resolutions = nullptr;        // 1042
  QLineEdit* ifax_password = nullptr;   // 1030
};

// Page 135: priority, department code, addresses, receiving, remote access.
class NetworkDeviceReceivePage : public QWidget {
  Q_OBJECT
 public:
  NetworkDeviceReceivePage(QWidget* parent, const devmgr::SettingsFiles& files, int32_t section_code_length);
  // The department code edit keeps ASCII letters and digits only, in
  // capitals when `capitals`; digits only are typed when `digits_only`.
  void SetSectionCodeStyle(bool digits_only, bool capitals);
  bool remote_password_shown() const { return remote_password_shown_; }

  QLineEdit* priority = nullptr;            // 1049
  UpDown* priority_updown = nullptr;        // 1011
  QCheckBox* section_code_used = nullptr;   // 1097
  QLabel* section_code_label = nullptr;     // 1098
  QLineEdit* section_code = nullptr;        // 1099
  QLineEdit* receive_address = nullptr;     // 1031
  QLineEdit* mail_address = nullptr;        // 1029
  QGroupBox* mail_group = nullptr;          // 1044
  QCheckBox* receive = nullptr;             // 1046
  QLabel* receive_note = nullptr;           // 1033
  QGroupBox* remote_group = nullptr;        // 1045
  QCheckBox* remote_used = nullptr;         // 1100
  QLabel* remote_label = nullptr;           // 1034
  QLineEdit* remote_password = nullptr;     // 1047

 private:
  void FilterSectionCode();

  bool capitals_ = false;
  bool remote_password_shown_ = true;
  int32_t section_code_length_ = 0;
};

class NetworkDevicePropDlg : public SheetFrame {
  Q_OBJECT
 public:
  NetworkDevicePropDlg(DeviceListHost& host, devmgr::DeviceRecord& record);
  NetworkDeviceInfoPage* info_page() const { return info_; }
  NetworkDeviceReceivePage* receive_page() const { return receive_; }
  int32_t section_code_length() const { return section_code_length_; }
  const std::string& default_receive_address() const { return default_receive_address_; }
  void accept() override;

 protected:
  EnterRule EnterRuleFor(QWidget* focus) override;

 private:
  void Fill();
  bool TakeSectionCode();
  bool TakeRemotePassword();

  DeviceListHost& host_;
  devmgr::DeviceRecord& record_;
  NetworkDeviceInfoPage* info_;
  NetworkDeviceReceivePage* receive_;
  int32_t section_code_length_;
  int32_t section_code_mode_;
  int32_t priority_bound_ = 0;
  std::string default_receive_address_;
};

// The department code's maximum length, repairing the setting (above).
int32_t SectionCodeMaxLength(const devmgr::SettingsFiles& files);
// Quorrel.ini [Parameter01] "opt1_param0", or the placeholder.
std::string DefaultReceiveAddress(const devmgr::SettingsFiles& files);

}  // namespace zep::dovrik
