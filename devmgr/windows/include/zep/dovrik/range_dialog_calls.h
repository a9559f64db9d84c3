// The calls by which the search settings dialog opens the range dialogs on
// its own lists: the rows of the list (the network-direct list, or the
// hidden list of a server kind) are handed to the dialog so that it can
// refuse a range the list already holds.
//
// The record is filled by the caller before the dialog runs and read after
// it closed with kSheetOk; an empty `first` then means "no range".
#pragma once

#include "zep/dovrik/range_dialogs.h"

class QTreeWidget;

namespace zep::dovrik {

// The IP range dialog on `list` (columns start, end); while the record is
// `editing`, the list's selected row is the one edited. kSheetOk or
// kSheetCancel.
int RunIpRangeDlg(const zep::devmgr::SettingsFiles& files, QTreeWidget& list, RangeEditRecord& record);
// The server range dialog on the hidden list of the kind (columns name,
// account, password, name kind), `selected_row` the edited row or -1.
int RunServerRangeDlg(const zep::devmgr::SettingsFiles& files, QTreeWidget& list, int dialog_kind,
                      RangeEditRecord& record, int selected_row);

}  // namespace zep::dovrik
