// The search settings dialog (SearchSettingsDlg, dialog 143): which kind of
// device the search looks for (1 network-direct, 2 server-direct, 3
// server-local; 0 none chosen) and, per kind, the list of search ranges kept
// in Norbel.cfg ([NetworkDirectlyConnected], [ServerDirectlyConnected],
// [ServerLocalConnected]; see search_ranges.h).
//
// The lists. 1066 holds kind 1's ranges (start, end); 1071 and 1072 show
// kind 2's and kind 3's (name, account), and the hidden 1079 and 1080 hold
// the same rows with all four fields (name, account, password, name kind)
// in the same order: every insertion, replacement, deletion and sort changes
// both at the same position. No visible control shows a password.
//
// What it writes. The opening may store [RangeKind] "SelectedKind" at once
// (by the installation's layout); OK and the search button write the three
// sections from the lists and the chosen kind, and post 1036 to the frame.
// Saving blanks only the entries that the opening loaded and the lists no
// longer hold: entries past a "MAX" that kept them from loading stay as the
// file has them. A kind change may delete every network-direct and server
// device (after the question 149), which Cancel does not bring back.
//
// Called by ShowSearchSettings (the view's search settings command and its
// start) on the window thread; the search that the search button asks for
// starts once the dialog has closed.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zep/devmgr/shared_services.h"

class QPushButton;
class QRadioButton;
class QFrame;
class QTreeWidget;

namespace zep::devmgr {
class SettingsFiles;
}

namespace zep::dovrik {

class DeviceListHost;
struct RangeEditRecord;

inline constexpr int kKindNone = 0;
inline constexpr int kKindNetworkDirect = 1;
inline constexpr int kKindServerDirect = 2;
inline constexpr int kKindServerLocal = 3;

// Messages and texts of the dialog.
inline constexpr uint32_t kMessageEnableServerSettings = 1036;
inline constexpr int kTextAskDeleteDevices = 149;
inline constexpr int kTextListFull = 150;

class SearchSettingsDlg : public QDialog {
  Q_OBJECT
 public:
  explicit SearchSettingsDlg(DeviceListHost& host);

  int kind() const { return kind_; }
  // True after the search button closed the dialog.
  bool search_requested() const { return search_requested_; }
  QTreeWidget* visible_list(int kind) const;
  QTreeWidget* hidden_list(int kind) const;  // kinds 2 and 3

  // What the dialog asks of the PC and of the range dialogs; tests put
  // their own answers here.
  std::function<std::vector<zep::system::InterfaceAddress>()> interfaces;
  devmgr::WorkgroupSource workgroup_source;
  std::function<int(QTreeWidget&, RangeEditRecord&)> ip_range_dialog;
  std::function<int(QTreeWidget&, int, RangeEditRecord&, int)> server_range_dialog;

  void accept() override;
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void ApplyLayout();
  void ChooseKind(int kind, bool store);
  void Compact();
  void DropServerDirect();
  void OnKindClicked(int kind);
  void LoadRanges(int kind);
  void SaveRanges();
  void ResortLists();
  void SortByColumn(int column);
  void SortList(int kind, int column, bool ascending);
  void AddRange();
  void EditRange();
  void DeleteRange();
  void UpdateButtons();
  int SelectedRow() const;
  void DefaultNetworkRange(std::string& start, std::string& end) const;
  void Save(bool search);
  int32_t RangeMax() const;

  DeviceListHost& host_;
  const devmgr::SettingsFiles& files_;
  int kind_ = kKindNone;
  int sort_column_ = 0;
  int previous_sort_column_ = 0;
  std::array<bool, 2> ascending_{true, true};
  bool search_requested_ = false;
  std::array<int, 4> loaded_{};  // entries loaded per kind (index 1..3)

  QRadioButton* radios_[3] = {};
  std::vector<QWidget*> kind_block_;  // 1065, the radios, 1087
  QTreeWidget* lists_[4] = {};        // visible lists by kind
  QTreeWidget* hidden_[4] = {};       // hidden lists of kinds 2 and 3
  QFrame* no_kind_area_ = nullptr;    // the lists' place while no kind is chosen
  QPushButton* edit_ = nullptr;
  QPushButton* delete_ = nullptr;
};

}  // namespace zep::dovrik
