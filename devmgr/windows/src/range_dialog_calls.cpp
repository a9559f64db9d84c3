// The search settings dialog's lists handed to the range dialogs as rows
// (see range_dialog_calls.h).
#include "zep/dovrik/range_dialog_calls.h"

#include <QTreeWidget>

#include "zep/dovrik/dialog_launch.h"

namespace zep::dovrik {

namespace {

// Turns the tree lists of the search settings dialog into plain rows for the range dialogs. Each
// call copies the cell texts in list order, starts the dialog on the copies and passes its result
// back, so a row's index equals its item's index in the list and nothing here changes the list
// itself.
std::string cell(const QTreeWidget& list, int row, int column) {
  return list.topLevelItem(row)->text(column).toStdString();
}

}  // namespace

int RunIpRangeDlg(const zep::devmgr::SettingsFiles& files, QTreeWidget& list, RangeEditRecord& record) {
  std::vector<IpRangeRow> rows;
  for (int i = 0; i < list.topLevelItemCount(); ++i) rows.push_back({cell(list, i, 0), cell(list, i, 1)});
  // Stays -1 when record.editing is not 1 or nothing is selected; otherwise it is the place in
  // rows of the first selected item.
  int edited_row = -1;
  if (record.editing == 1) {
    const QList<QTreeWidgetItem*> selected = list.selectedItems();
    if (!selected.isEmpty()) edited_row = list.indexOfTopLevelItem(selected.front());
  }
  return RunIpRangeDialog(files, rows, record, edited_row);
}

int RunServerRangeDlg(const zep::devmgr::SettingsFiles& files, QTreeWidget& list, int dialog_kind,
                      RangeEditRecord& record, int selected_row) {
  std::vector<ServerRangeRow> rows;
  for (int i = 0; i < list.topLevelItemCount(); ++i)
    rows.push_back({cell(list, i, 0), cell(list, i, 1), cell(list, i, 2), cell(list, i, 3)});
  return RunServerRangeDialog(files, rows, dialog_kind, record, selected_row);
}

}  // namespace zep::dovrik
