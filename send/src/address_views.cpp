// The address book on the send panel's second tab (see frm_send_panel.h):
// the folder tree TreeView1, the entry list ListView2 with its hidden twin
// ListView5 (one row-pair model: name, fax number, company shown; Name,
// gaisenfax, CompanyName, tourokuid, syozoku, keisyou, yakusyoku, Address,
// gaisentel, naisentel, FaxCheck, DeviceId as twin cells), the entry card
// and the reload.
//
// The tree's positions count as it was built: the folder root 1, the group
// root 2, then the folders and the groups by foldaid. Every node carries its
// row's foldaid, so choosing a node lists that row's entries and no other
// row's of the same name; the reload chooses the remembered foldaid again
// (the last node, then the first, with every entry, when it is gone) and
// expands again the positions that were expanded (one that is gone is
// passed over).
//
// The list of a folder is ordered by the sort field ("kananame" in country
// 81, else "name") when a node is chosen and by name after a reload; once a
// column was clicked the list keeps that column's order for later fills.
//
// Database failures: the tree and the list tell with Message11 and
// Message13; during the reload for the address book (F8) the address book is
// answered first, so it is released before the box shows.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>

#include "zep/addressbook/folder_rows.h"
#include "zep/addressbook/services.h"
#include "zep/form/geometry.h"
#include "zep/form/list_controls.h"
#include "zep/form/record_access.h"
#include "zep/form/settings_paths.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_personal.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/program_state.h"

namespace zep::tollan {

namespace {

constexpr int kFoldaIdRole = Qt::UserRole;
constexpr int kCountryJapan = 81;
constexpr const char* kFolderQuery = "SELECT * FROM datFolda WHERE countrycode = ? ORDER BY foldaid";
constexpr const char* kGroupMembersQuery =
    "SELECT b.* FROM datGroup AS g JOIN datBrennow AS b ON b.tourokuid = g.tourokuid "
    "WHERE g.foldaid = ? ORDER BY g.rowid";
// The twin cells of an address row, in order.
constexpr const char* kTwinColumns[kAddressTwinColumns] = {
    "Name",     "gaisenfax", "CompanyName", "tourokuid", "syozoku",   "keisyou",
    "yakusyoku", "Address",  "gaisentel",   "naisentel", "FaxCheck", "DeviceId"};

// A query read once front to back.
int16_t open_query(form::OpenedRecordset& out, const std::string& sql, db::Params params) {
  return form::OpenRecordsetRetry(out, sql, params, form::GetDatabaseFilePath(), {},
                                  db::Cursor::ForwardOnly);
}

int32_t foldaid_of(const QTreeWidgetItem* node) { return node->data(0, kFoldaIdRole).toInt(); }

bool listed_folder(int32_t id) { return id > addressbook::kAllEntriesFolderId && id < addressbook::kFirstGroupId; }

// The address rows of a recordset, twin cells as text ("" for Null; a
// missing column reads as Null).
std::vector<form::PairRow> address_rows(db::Recordset& set) {
  std::vector<int> columns;
  for (const char* name : kTwinColumns) columns.push_back(set.field_index(name));
  std::vector<form::PairRow> rows;
  for (; !set.eof(); set.move_next()) {
    form::PairRow row;
    row.twin.reserve(kAddressTwinColumns);
    for (int column : columns) row.twin.push_back(column < 0 ? std::string() : set.get_text(column));
    row.shown = {row.twin[0], row.twin[1], row.twin[2]};
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

QTreeWidgetItem* SendPanel::node_at(int position) const {
  return position >= 1 && position <= static_cast<int>(nodes_.size()) ? nodes_[static_cast<std::size_t>(position - 1)]
                                                                      : nullptr;
}

int SendPanel::position_of(const QTreeWidgetItem* node) const {
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i] == node) return static_cast<int>(i) + 1;
  return 0;
}

void SendPanel::show_database_warning(int answer_f8) {
  if (answer_f8 == 1) NotifyAddressBook();
  ShowMessage(GetLanguageText("Message11") + "\r\n" + GetLanguageText("Message13"), "MessageCaption13",
              form::MessageIcon::Warning);
}

bool SendPanel::LoadAddressTree(int answer_f8) {
  form::OpenedRecordset query;
  if (open_query(query, kFolderQuery, {program_state().g_CountryCode}) != form::kOpenDone) {
    show_database_warning(answer_f8);
    return false;
  }
  // A query without rows leaves the tree as it was.
  if (query.recordset->eof()) return true;
  tree_filling_ = true;
  tree_->clear();
  nodes_.clear();
  QTreeWidgetItem* roots[2] = {nullptr, nullptr};
  for (const addressbook::FolderNode& row : addressbook::folder_tree_nodes(*query.recordset, false)) {
    QTreeWidgetItem* parent = row.kind == addressbook::FolderKind::Folder  ? roots[0]
                              : row.kind == addressbook::FolderKind::Group ? roots[1]
                                                                           : nullptr;
    auto* node = parent == nullptr ? new QTreeWidgetItem(tree_) : new QTreeWidgetItem(parent);
    node->setText(0, QString::fromStdString(row.name));
    node->setData(0, kFoldaIdRole, row.foldaid);
    form::set_node_image(node, row.kind == addressbook::FolderKind::Group ? form::kImageGroup : form::kImageClosed);
    if (row.kind == addressbook::FolderKind::FolderRoot) roots[0] = node;
    if (row.kind == addressbook::FolderKind::GroupRoot) roots[1] = node;
    nodes_.push_back(node);
  }
  // The positions expanded before; one the new tree lacks is passed over.
  for (int position : m_ExpandedNodes)
    if (QTreeWidgetItem* node = node_at(position)) node->setExpanded(true);
  tree_filling_ = false;
  return true;
}

void SendPanel::FillAddressList(const std::string& sql, db::Params params, int answer_f8) {
  form::OpenedRecordset query;
  if (open_query(query, sql, params) != form::kOpenDone) {
    show_database_warning(answer_f8);
    return;
  }
  address_list_->add_rows(address_rows(*query.recordset));
  form::fit_columns_to_rows(*list_view2_);
}

void SendPanel::set_address_list_usable(bool usable) {
  list_view2_->setEnabled(usable);
  list_view2_->viewport()->setBackgroundRole(usable ? QPalette::Base : QPalette::Button);
}

bool SendPanel::fill_group_members(int32_t group) {
  form::OpenedRecordset query;
  if (open_query(query, kGroupMembersQuery, {group}) != form::kOpenDone) return false;
  address_list_->clear();
  address_list_->add_rows(address_rows(*query.recordset));
  form::fit_columns_to_rows(*list_view2_);
  return true;
}

// The list of folder `id`; a group's members in the order of their rows.
// False when a group's members could not be read (the list stays).
bool SendPanel::list_by_folder(int32_t id, const std::string& order_field) {
  const std::string order = " ORDER BY " + order_field;
  switch (addressbook::folder_kind(id)) {
    case addressbook::FolderKind::FolderRoot:
      address_list_->clear();
      FillAddressList("SELECT * FROM datBrennow WHERE tourokuid > 0" + order, {}, 0);
      return true;
    case addressbook::FolderKind::Folder:
      address_list_->clear();
      FillAddressList("SELECT * FROM datBrennow WHERE foldaid = ?" + order, {id}, 0);
      return true;
    case addressbook::FolderKind::GroupRoot:
      address_list_->clear();
      return true;
    case addressbook::FolderKind::Group:
      return fill_group_members(id);
    case addressbook::FolderKind::NotShown:
      if (id == addressbook::kAllEntriesFolderId) {
        address_list_->clear();
        FillAddressList("SELECT * FROM datBrennow WHERE tourokuid > 0", {}, 0);
      }
      return true;
  }
  return true;
}

void SendPanel::mark_selected_open() {
  form::SetTreeOpenImage(tree_, form::node_index(tree_, tree_->currentItem()), "");
}

void SendPanel::ShowFolderEntries() {
  ProgramState& s = program_state();
  // 1. The list usable.
  set_address_list_usable(true);
  // 2-3. The chosen node's own folder (its foldaid), listed.
  s.g_SelectedFolderId = static_cast<int16_t>(m_lRememberedFolderId);
  m_SelectedFolderId = m_lRememberedFolderId;
  list_by_folder(m_SelectedFolderId, s.g_strSortField);
  if (m_SelectedFolderId == addressbook::kGroupRootId) set_address_list_usable(false);
  // 4. The chosen folder open.
  if (listed_folder(m_SelectedFolderId)) mark_selected_open();
  SetAddDeleteButtons();
}

void SendPanel::TreeView1_NodeClick(QTreeWidgetItem* node) {
  if (node == nullptr) return;
  m_strSelectedNodeText = node->text(0).toStdString();
  m_lRememberedFolderId = foldaid_of(node);
  ShowFolderEntries();
}

bool SendPanel::group_has_members(int32_t id, bool& known) {
  form::OpenedRecordset query;
  known = open_query(query, "SELECT tourokuid FROM datGroup WHERE foldaid = ?", {id}) == form::kOpenDone;
  return known && !query.recordset->eof();
}

void SendPanel::TreeView1_MouseUp(int y_pixels, bool right_button) {
  // 1. The node on the pointer's line.
  QTreeWidgetItem* node = nullptr;
  for (int x = 0; x <= tree_->viewport()->width() && node == nullptr; ++x) node = tree_->itemAt(x, y_pixels);
  // 2-3. Its folder listed.
  if (node != nullptr) {
    form::SetTreeOpenImage(tree_, 0, "");
    tree_filling_ = true;
    tree_->setCurrentItem(node);
    tree_filling_ = false;
    TreeView1_NodeClick(node);
  }
  // 4. A folder: marked open.
  if (node != nullptr && listed_folder(m_SelectedFolderId)) {
    mark_selected_open();
    return;
  }
  // 5. A group's pop-up and add button follow its members.
  bool known = false;
  const bool members = group_has_members(m_SelectedFolderId, known);
  if (!known) {
    menu_item("menu66")->setEnabled(false);
    return;
  }
  menu_item("menu66")->setEnabled(members);
  command2_[0]->setEnabled(members);
  // 6. The pop-up of a group node.
  if (node != nullptr && right_button) menu6_->exec(QCursor::pos());
}

void SendPanel::RefreshPhoneBook(int answer_f8) {
  ProgramState& s = program_state();
  // 1. The phone-book files as they lie.
  if (m_bImportDevPhone) GetDevicePhoneStart(kPhoneBookFilesOnly, 0);
  // 2. The expanded positions.
  m_ExpandedNodes.clear();
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i]->isExpanded()) m_ExpandedNodes.push_back(static_cast<int>(i) + 1);
  // 3-4. The tree anew.
  if (s.g_CountryCode != kCountryJapan &&
      addressbook::MoveDefaultCountryFolders(s.g_CountryCode, true) != addressbook::kUpdateDone)
    ShowLabelMessage("Message11", "FormCaption", form::MessageIcon::Warning);
  if (!LoadAddressTree(answer_f8)) return;
  // 5. The remembered folder chosen again; when it is gone, every entry.
  QTreeWidgetItem* chosen = nullptr;
  for (QTreeWidgetItem* node : nodes_)
    if (foldaid_of(node) == m_lRememberedFolderId) {
      chosen = node;
      break;
    }
  tree_filling_ = true;
  if (chosen != nullptr) {
    tree_->setCurrentItem(chosen);
    m_strSelectedNodeText = chosen->text(0).toStdString();
  } else if (!nodes_.empty()) {
    tree_->setCurrentItem(nodes_.back());
    tree_->setCurrentItem(nodes_.front());
    m_lRememberedFolderId = addressbook::kFolderRootId;
  }
  tree_filling_ = false;
  if (chosen == nullptr) {
    s.g_SelectedFolderId = addressbook::kFolderRootId;
    m_SelectedFolderId = addressbook::kFolderRootId;
  }
  // 6. Listed by name.
  if (addressbook::folder_kind(m_SelectedFolderId) != addressbook::FolderKind::NotShown &&
      !list_by_folder(m_SelectedFolderId, "name"))
    return;
  // 7-8. Open image; the buttons.
  if (listed_folder(m_SelectedFolderId)) mark_selected_open();
  SetAddDeleteButtons();
}

void SendPanel::SortAddressList(int column) {
  address_sort_.click(*address_list_, column);
  SetAddDeleteButtons();
}

void SendPanel::ListView2_MouseUp(QPoint pixels, bool right_button) {
  ProgramState& s = program_state();
  SetAddDeleteButtons();
  if (QApplication::activeWindow() != this || !right_button) return;
  const QModelIndex hit = list_view2_->indexAt(pixels);
  if (!hit.isValid()) return;
  list_view2_->clearSelection();
  form::select_row(list_view2_, hit.row());
  listx = static_cast<float>(to_twips_x(pixels.x()));
  listy = static_cast<float>(to_twips_y(pixels.y()));
  const QPoint list_origin = list_view2_->viewport()->mapTo(this, QPoint(0, 0));
  s.g_sngPersonalLeft = static_cast<float>(to_twips_x(geometry().x() + list_origin.x())) + listx + 500;
  s.g_sngPersonalTop = static_cast<float>(to_twips_y(geometry().y() + list_origin.y())) + listy + 1000;
  const std::vector<int> selected = form::selected_rows(list_view2_);
  if (address_list_->size() > 0 && !selected.empty())
    s.g_lPersonalId = std::atoi(address_list_->row(selected.front()).twin[3].c_str());
  UnloadPersonalCard();
  personal_ = new FrmPersonal(this);
  personal_->show();
}

}  // namespace zep::tollan
