// The two search range dialogs of the search settings dialog, and the record
// they fill:
// - dialog 144 (IpRangeDlg): the first and last IPv4 address of a range the
//   network-direct search scans;
// - dialog 146 (ServerRangeDlg): one target of the fax-server PC search, a
//   workgroup or a PC, with the account and password used there.
// Both check their fields, refuse a range the caller's list already holds
// (text 128), and take an entirely empty dialog as no range (the record's
// first field empty). They read and write no settings file; their texts come
// from Dovrik.ini. Neither takes a ':' in a name or an account (text 123):
// the stored range value could not carry it.
// Callers: the search settings dialog, through RunIpRangeDialog and
// RunServerRangeDialog, on the window thread.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

#include "zep/devmgr/shared_services.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zep::devmgr {
class SettingsFiles;
}

namespace zep::dovrik {

struct RangeEditRecord {
  int32_t kind = 0;       // set on OK: 0 IP range; the server dialog's kind (1 or 2)
  int32_t editing = 0;    // 1 when a row of the list is edited
  std::string first;      // IP: start address; server: account
  std::string second;     // IP: end address; server: password
  int32_t name_kind = 0;  // server: 0 workgroup, 1 PC
  std::string name;       // server: workgroup or PC name
};

// A row of the caller's network-direct list.
struct IpRangeRow {
  std::string start;
  std::string end;
};
// A row of the caller's hidden server list of one kind.
struct ServerRangeRow {
  std::string name;
  std::string account;
  std::string password;
  std::string name_kind;  // "0" workgroup, "1" PC
};

// Server range dialog kinds.
inline constexpr int kServerRangeDirect = 1;
inline constexpr int kServerRangeLocal = 2;

class IpRangeDlg : public QDialog {
  Q_OBJECT
 public:
  // `edited_row`: the row being edited, or -1.
  IpRangeDlg(const zep::devmgr::SettingsFiles& files, const std::vector<IpRangeRow>& rows, RangeEditRecord& record,
             int edited_row);

  void accept() override;
  void Clear();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void message(int number, QLineEdit* focus);

  const zep::devmgr::SettingsFiles& files_;
  const std::vector<IpRangeRow>& rows_;
  RangeEditRecord& record_;
  int edited_row_;
  std::vector<QLineEdit*> octets_;  // start 1052 1053 1049 1055, end 1056 1058 1059 1060
};

class ServerRangeDlg : public QDialog {
  Q_OBJECT
 public:
  ServerRangeDlg(const zep::devmgr::SettingsFiles& files, const std::vector<ServerRangeRow>& rows, int dialog_kind,
                 RangeEditRecord& record, int selected_row,
                 zep::devmgr::WorkgroupSource workgroup_source = {});

  void accept() override;
  void Clear();
  void BrowseWorkgroups();
  void BrowseComputers();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void choose(bool workgroup);
  void message(int number, QLineEdit* focus);

  const zep::devmgr::SettingsFiles& files_;
  const std::vector<ServerRangeRow>& rows_;
  int dialog_kind_;
  RangeEditRecord& record_;
  int selected_row_;
  zep::devmgr::WorkgroupSource workgroup_source_;
  QRadioButton* workgroup_choice_ = nullptr;  // 1062
  QRadioButton* pc_choice_ = nullptr;         // 1063
  QLineEdit* workgroup_ = nullptr;            // 1049
  QLineEdit* pc_ = nullptr;                   // 1055
  QLineEdit* account_ = nullptr;              // 1052
  QLineEdit* password_ = nullptr;             // 1053
  QPushButton* browse_workgroups_ = nullptr;  // 1102
  QPushButton* browse_computers_ = nullptr;   // 1103
};

// The dialogs run modally: kSheetOk with the record filled (an empty first
// field: no range), or kSheetCancel (the record is to be ignored).
int RunIpRangeDialog(const zep::devmgr::SettingsFiles& files, const std::vector<IpRangeRow>& rows,
                     RangeEditRecord& record, int edited_row);
int RunServerRangeDialog(const zep::devmgr::SettingsFiles& files, const std::vector<ServerRangeRow>& rows,
                         int dialog_kind, RangeEditRecord& record, int selected_row);

// "7" -> "007", "42" -> "042", three digits stay.
std::string PadOctet(const std::string& octet);

}  // namespace zep::dovrik
