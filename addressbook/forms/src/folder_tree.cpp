// The main window's folder and group tree: its build from datFolda, the node
// click, the saving of its state before a dialog, the group command's tree
// side and the return to a group after the group dialog.
//
// The tree has two levels: the folder root (101) with the folders (102-199)
// and the group root (201) with the groups (202-301), rows of the configured
// country only, in foldaid order; a node's index is its place in that order.
// Every node carries its row's foldaid, so a click names that row and no
// other: a cover-sheet folder or another country's row of the same name
// plays no part. A node needs a unique key (a root's or folder's name, a
// group's name followed by "key") and its root ahead of it; a row without
// either is left out.
//
// A rebuild brings back the expanded nodes by index and the selected node by
// its text (else the node one index lower, else node 1).
#include <QLabel>
#include <QApplication>
#include <QMouseEvent>
#include <QTreeView>
#include <QTreeWidget>

#include <set>

#include "zep/addressbook/folder_rows.h"
#include "zep/addressbook/services.h"
#include "zep/form/list_controls.h"
#include "zep/brennow/frm_phone_panel.h"
#include "zep/brennow/program_state.h"

namespace zep::brennow {

namespace {

constexpr int kFoldaIdRole = Qt::UserRole;
constexpr int32_t kJapan = 81;
constexpr int kLabelWhere = 1;
constexpr int kLabelSeparator = 100;

bool is_group(int32_t id) { return addressbook::is_group_id(id); }

struct WaitPointer {
  WaitPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitPointer() { QApplication::restoreOverrideCursor(); }
  WaitPointer(const WaitPointer&) = delete;
  WaitPointer& operator=(const WaitPointer&) = delete;
};

}  // namespace

void FrmPhonePanel::set_node_panel(const std::string& node_text) {
  panels_[0]->setText(QString::fromStdString(addressbook::GetLabelName(kLabelWhere) +
                                             addressbook::GetLabelName(kLabelSeparator) +
                                             node_text));
}

void FrmPhonePanel::select_node(QTreeWidgetItem* node) {
  tree_filling_ = true;
  tree_->setCurrentItem(node);
  tree_filling_ = false;
}

// The group root shows nothing: its list is disabled and greyed.
void FrmPhonePanel::set_list_usable(bool usable) {
  list_->setEnabled(usable);
  list_->viewport()->setBackgroundRole(usable ? QPalette::Base : QPalette::Button);
}

void FrmPhonePanel::LoadFolderTree() {
  tree_filling_ = true;
  tree_->clear();
  const int32_t country = addressbook::GetCountryCode();
  if (country != kJapan) addressbook::MoveDefaultCountryFolders(country, false);
  form::OpenedRecordset query;
  if (!addressbook::OpenRecordsetWithMessage(
          query, "SELECT * FROM datFolda WHERE foldaid >= 101 AND countrycode = ? ORDER BY foldaid",
          {country}, false)) {
    tree_filling_ = false;
    return;
  }
  QTreeWidgetItem* folder_root = nullptr;
  QTreeWidgetItem* group_root = nullptr;
  for (const addressbook::FolderNode& row : addressbook::folder_tree_nodes(*query.recordset, true)) {
    QTreeWidgetItem* parent = row.kind == addressbook::FolderKind::Folder  ? folder_root
                              : row.kind == addressbook::FolderKind::Group ? group_root
                                                                           : nullptr;
    auto* node = parent == nullptr ? new QTreeWidgetItem(tree_) : new QTreeWidgetItem(parent);
    node->setText(0, QString::fromStdString(row.name));
    node->setData(0, kFoldaIdRole, row.foldaid);
    form::set_node_image(node, is_group(row.foldaid) ? form::kImageGroup : form::kImageClosed);
    if (row.kind == addressbook::FolderKind::FolderRoot) folder_root = node;
    if (row.kind == addressbook::FolderKind::GroupRoot) group_root = node;
  }
  query = {};
  for (int index : m_lExpandedNodes)
    if (QTreeWidgetItem* node = form::tree_node(tree_, index)) node->setExpanded(true);
  if (m_nNodeIndex > 0) {
    const std::vector<QTreeWidgetItem*> nodes = form::tree_nodes(tree_);
    const QString wanted = QString::fromStdString(m_strNodeText);
    QTreeWidgetItem* chosen = nullptr;
    for (QTreeWidgetItem* node : nodes)
      if (node->text(0) == wanted) {
        chosen = node;
        break;
      }
    if (chosen == nullptr && !nodes.empty()) {
      // The node one index lower; an index off the tree takes node 1.
      int fallback = m_nNodeIndex - 1;
      if (fallback < 1 || fallback > static_cast<int>(nodes.size())) fallback = 1;
      chosen = nodes[fallback - 1];
    }
    if (chosen != nullptr) {
      tree_->setCurrentItem(chosen);
      m_nNodeIndex = form::node_index(tree_, chosen);
      m_strNodeText = chosen->text(0).toStdString();
      set_node_panel(m_strNodeText);
    }
  }
  if (m_lFoldaId >= kFolderRootId && m_lFoldaId <= kGroupRootId)
    form::SetTreeOpenImage(tree_, form::node_index(tree_, tree_->currentItem()), "");
  tree_filling_ = false;
}

void FrmPhonePanel::NodeClick(QTreeWidgetItem* node) {
  WaitPointer wait;
  set_list_usable(true);
  m_lFoldaId = node->data(0, kFoldaIdRole).toInt();
  form::SetTreeOpenImage(tree_, 0, "");
  if (m_lFoldaId == kHiddenFolderId || m_lFoldaId == kFolderRootId) {
    clear_lists();
    LoadFolderEntries(0);
  } else if (m_lFoldaId == kGroupRootId) {
    clear_lists();
    panels_[1]->clear();
    set_list_usable(false);
  } else if (m_lFoldaId >= kFirstFolderId && m_lFoldaId <= kLastFolderId) {
    clear_lists();
    LoadFolderEntries(m_lFoldaId);
  } else if (is_group(m_lFoldaId)) {
    LoadGroupMembers();
  }
  form::DeselectAllItems(list_);
  set_node_panel(node->text(0).toStdString());
  if (QTreeWidgetItem* selected = tree_->currentItem()) {
    m_nNodeIndex = form::node_index(tree_, selected);
    m_strNodeText = selected->text(0).toStdString();
  }
  if (m_lFoldaId >= kFolderRootId && m_lFoldaId <= kGroupRootId)
    form::SetTreeOpenImage(tree_, m_nNodeIndex, "");
}

// The tree's Click: after a node click, and for a click beside the nodes.
void FrmPhonePanel::ClearEntrySelection() {
  form::DeselectAllItems(list_);
  UpdateCommandStates(form::GetSelectedCount(list_));
}

void FrmPhonePanel::tree_event(QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    tree_mouse_down_ = true;
  } else if (event->type() == QEvent::MouseButtonRelease) {
    tree_mouse_down_ = false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (tree_->itemAt(mouse->position().toPoint()) == nullptr) ClearEntrySelection();
  }
}

void FrmPhonePanel::SaveTreeState() {
  m_lExpandedNodes.clear();
  const std::vector<QTreeWidgetItem*> nodes = form::tree_nodes(tree_);
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i]->isExpanded()) m_lExpandedNodes.push_back(static_cast<int>(i) + 1);
  g_intGroupFoldaId = is_group(m_lFoldaId) ? static_cast<int16_t>(m_lFoldaId) : int16_t{0};
}

void FrmPhonePanel::EditGroups() {
  ClearEntrySelection();
  g_intCancelFlag = 0;
  launch_.group_dialog(this);
  const bool cancelled = g_intCancelFlag != 0;
  if (!cancelled) clear_lists();
  LoadFolderTree();
  if (!cancelled) ReloadGroupList();
}

// After the group dialog the shown group may be gone: the nearest group at
// or below it takes its place (199 when there is none).
void FrmPhonePanel::ReloadGroupList() {
  if (m_lFoldaId > kGroupRootId && m_lFoldaId <= kLastGroupId) {
    form::OpenedRecordset query;
    if (!addressbook::OpenRecordsetWithMessage(
            query,
            "SELECT * FROM datFolda WHERE foldaid > 201 AND foldaid < 302 AND countrycode = ? "
            "ORDER BY foldaid",
            {addressbook::GetCountryCode()}, false))
      return;
    std::set<int32_t> groups;
    for (db::Recordset& set = *query.recordset; !set.eof(); set.move_next())
      if (!set.is_null("foldaid")) groups.insert(static_cast<int32_t>(set.get_int("foldaid")));
    query = {};
    if (!groups.empty())
      while (m_lFoldaId >= kHiddenGroupId && !groups.contains(m_lFoldaId)) --m_lFoldaId;
    LoadGroupMembers();
  }
  set_count_panel();
}

}  // namespace zep::brennow
