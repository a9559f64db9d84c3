// The main window's entry list: the loads of a folder, of all entries and of
// a group's members, the selection, the command states, select all, the
// edit of the selected entry, the column sort and the list's events.
//
// Loads add rows and never clear (LoadGroupMembers clears first); every
// other caller clears both lists before a reload. Once the list has been
// sorted, each load puts its rows into the order last chosen. The sender
// row (id 0) is never listed. Folder lists come ordered by the reading
// (kananame) under countries 81 and 86, else by the name; group members in
// the order of their datGroup rows.
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTreeView>

#include <map>
#include <utility>

#include "zep/addressbook/devices.h"
#include "zep/addressbook/services.h"
#include "zep/form/list_controls.h"
#include "zep/brennow/frm_phone_panel.h"
#include "zep/brennow/program_state.h"

namespace zep::brennow {

namespace {

constexpr int kLabelCount = 2;
constexpr int kLabelSeparator = 100;
constexpr const char* kTextColumns[] = {"gaisenfax", "companyname", "syozoku", "yakusyoku",
                                        "address",   "gaisentel",   "naisentel"};

std::string entry_query(std::string_view condition) {
  // The order column is one of two fixed names, never outside text.
  return "SELECT * FROM datBrennow WHERE " + std::string(condition) + " ORDER BY " +
         addressbook::GetSortFieldName();
}

}  // namespace

void FrmPhonePanel::clear_lists() { rows_->clear(); }

void FrmPhonePanel::set_count_panel() {
  panels_[1]->setText(QString::fromStdString(addressbook::GetLabelName(kLabelCount) +
                                             addressbook::GetLabelName(kLabelSeparator) +
                                             std::to_string(rows_->size())));
}

void FrmPhonePanel::LoadFolderEntries(int32_t folder) {
  if (folder < 0) return;
  form::OpenedRecordset query;
  const bool opened =
      folder == 0
          ? addressbook::OpenRecordsetWithMessage(query, entry_query("tourokuid > 0"), {}, false)
          : addressbook::OpenRecordsetWithMessage(
                query, entry_query("tourokuid > 0 AND foldaid = ?"), {folder}, false);
  if (!opened) return;
  FillEntryList(*query.recordset);
  query = {};
  set_count_panel();
}

void FrmPhonePanel::LoadEntryById(int32_t id) {
  form::OpenedRecordset query;
  if (!addressbook::OpenRecordsetWithMessage(query, entry_query("tourokuid = ?"), {id}, false))
    return;
  FillEntryList(*query.recordset);
  query = {};
  set_count_panel();
}

void FrmPhonePanel::LoadGroupMembers() {
  form::OpenedRecordset query;
  if (!addressbook::OpenRecordsetWithMessage(query, "SELECT * FROM datGroup WHERE foldaid = ?",
                                             {m_lFoldaId}, false))
    return;
  clear_lists();
  std::vector<int32_t> members;
  for (db::Recordset& set = *query.recordset; !set.eof(); set.move_next())
    if (!set.is_null("tourokuid")) members.push_back(static_cast<int32_t>(set.get_int("tourokuid")));
  query = {};
  // Each member is a query of its own; one that no longer exists adds nothing.
  for (int32_t id : members) LoadEntryById(id);
  set_count_panel();
}

void FrmPhonePanel::FillEntryList(db::Recordset& set) {
  // dev.ini is read once per device and load.
  std::map<std::string, std::pair<std::string, std::string>> devices;
  std::vector<EntryRow> rows;
  for (; !set.eof(); set.move_next()) {
    EntryRow row(kTwinColumns);
    row[0] = set.get_text("name");
    for (int c = 0; c < 7; ++c) row[c + 1] = set.get_text(kTextColumns[c]);
    if (!set.is_null("DeviceId")) {
      const std::string device = set.get_text("DeviceId");
      auto found = devices.find(device);
      if (found == devices.end())
        found = devices
                    .emplace(device, std::make_pair(addressbook::GetDeviceDisplayName(device),
                                                    addressbook::GetDevicePort(device)))
                    .first;
      row[8] = found->second.first;
      row[9] = found->second.second;
    }
    if (!set.is_null("tourokuid")) row[kEntryIdColumn] = std::to_string(set.get_int("tourokuid"));
    rows.push_back(std::move(row));
  }
  rows_->append_rows(std::move(rows));
  if (sort_.sorted_column() > 0)
    rows_->sort_rows(sort_.sorted_column() - 1, sort_.sorted_order() == kSortDescending);
}

void FrmPhonePanel::SelectEntryById(int32_t id) {
  list_->clearSelection();
  QItemSelectionModel* selection = list_->selectionModel();
  for (int row = 0; row < rows_->size(); ++row)
    if (rows_->entry_id(row) == id) {
      const QModelIndex index = rows_->index(row, 0);
      selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
      selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
}

// Row 1 alone is selected (nothing when the list is empty).
void FrmPhonePanel::select_first_row() {
  form::DeselectAllItems(list_);
  if (rows_->size() == 0) return;
  const QModelIndex first = rows_->index(0, 0);
  list_->selectionModel()->select(first, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  list_->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
}

void FrmPhonePanel::UpdateCommandStates(int selected) {
  const auto set = [this](int button, const char* item, bool on) {
    buttons_[button]->setEnabled(on);
    menu_item(item)->setEnabled(on);
  };
  set(1, "menu11(3)", selected == 1);
  set(2, "menu11(6)", selected != 0);
  menu_item("menu11(5)")->setEnabled(rows_->size() > 0);
}

void FrmPhonePanel::SelectAllEntries() {
  if (rows_->size() == 0) return;
  list_->selectAll();
  UpdateCommandStates(rows_->size());
}

void FrmPhonePanel::EditSelectedEntry() {
  g_intGroupFoldaId = 0;
  std::vector<int> selected;
  if (form::GetSelectedItems(list_, selected) != 1) return;
  g_lngTourokuId = rows_->entry_id(selected[0] - 1);
  g_intCancelFlag = 0;
  launch_.personal_data(this);
}

// Both lists by the column, in the direction the shared state gives.
void FrmPhonePanel::sort_lists(int column) {
  const int order = sort_.SetListViewSort(column, 0);
  sort_.SetListViewSort(column, 1);
  rows_->sort_rows(column - 1, order == kSortDescending);
}

bool FrmPhonePanel::list_event(QObject* watched, QEvent* event) {
  if (watched == list_) {
    if (event->type() == QEvent::FocusIn) {
      UpdateCommandStates(form::GetSelectedCount(list_));
    } else if (event->type() == QEvent::ShortcutOverride) {
      // The Delete key in the list deletes once, when it is released; the
      // menu's Del shortcut must not take it as well.
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Delete) {
        event->accept();
        return true;
      }
    } else if (event->type() == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->isAutoRepeat()) return false;
      if (key->key() == Qt::Key_Delete)
        run_framed([this] { DeleteEntries(); });
      else if (key->key() >= Qt::Key_Left && key->key() <= Qt::Key_Down)
        UpdateCommandStates(form::GetSelectedCount(list_));
    }
  } else if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    UpdateCommandStates(form::GetSelectedCount(list_));
  }
  return false;
}

}  // namespace zep::brennow
