// The calls by which the search settings dialog opens the range dialogs
// (the IP range dialog and the server range dialog), and the record they
// edit. The dialogs themselves are the range dialogs' own; until they join,
// a stand-in answers Cancel.
//
// The record is filled by the caller before the dialog runs and read after
// it closed with kSheetOk; an empty `first` then means "no range".
#pragma once

#include <cstdint>
#include <string>

class QTreeWidget;

namespace zep::dovrik {

struct RangeEditRecord {
  int32_t kind = 0;       // set on OK: 0 IP range, else the server dialog kind
  int32_t editing = 0;    // 1 while an existing row is edited
  std::string first;      // IP range: start; server range: account
  std::string second;     // IP range: end; server range: password
  int32_t name_kind = 0;  // server range: 0 workgroup, 1 PC
  std::string name;       // server range: workgroup or PC name
};

// Server range dialog kinds.
inline constexpr int kServerRangeDirect = 1;
inline constexpr int kServerRangeLocal = 2;

// The IP range dialog on `list` (columns start, end): kSheetOk or kSheetCancel.
int RunIpRangeDlg(QTreeWidget& list, RangeEditRecord& record);
// The server range dialog on the hidden list of the kind (columns name,
// account, password, name kind), `selected_row` the edited row or -1.
int RunServerRangeDlg(QTreeWidget& list, int dialog_kind, RangeEditRecord& record, int selected_row);

}  // namespace zep::dovrik
