// Helpers over the forms' trees and lists (see list_controls.h).
#include "zep/form/list_controls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>

namespace zep::form {

namespace {

// Holds the picture's key beside the icon, because an icon cannot be asked which key it came from;
// node_image() reads it back.
constexpr int kImageRole = Qt::UserRole + 1;

// The window's image list: a picture per key.
QIcon image_of(std::string_view key) {
  // A key other than open or group, an unknown one included, gets the closed folder.
  QStyle* style = QApplication::style();
  if (key == kImageOpen) return style->standardIcon(QStyle::SP_DirOpenIcon);
  if (key == kImageGroup) return style->standardIcon(QStyle::SP_FileDialogContentsView);
  return style->standardIcon(QStyle::SP_DirClosedIcon);
}

// Puts a node before its children, the order on which the tree's 1-based indexes rest. Collapsed
// branches are included.
void collect(QTreeWidgetItem* node, std::vector<QTreeWidgetItem*>& out) {
  out.push_back(node);
  for (int i = 0; i < node->childCount(); ++i) collect(node->child(i), out);
}

}  // namespace

std::vector<QTreeWidgetItem*> tree_nodes(const QTreeWidget* tree) {
  std::vector<QTreeWidgetItem*> out;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) collect(tree->topLevelItem(i), out);
  return out;
}

// Indexes count from 1; 0, negative and too large ones give null. The list is rebuilt at each
// call, so an index holds only until nodes are added, removed or moved.
QTreeWidgetItem* tree_node(const QTreeWidget* tree, int index) {
  const std::vector<QTreeWidgetItem*> nodes = tree_nodes(tree);
  return index >= 1 && index <= static_cast<int>(nodes.size()) ? nodes[index - 1] : nullptr;
}

// The inverse of tree_node(): 0 means the node is not in this tree.
int node_index(const QTreeWidget* tree, const QTreeWidgetItem* node) {
  const std::vector<QTreeWidgetItem*> nodes = tree_nodes(tree);
  const auto found = std::find(nodes.begin(), nodes.end(), node);
  return found == nodes.end() ? 0 : static_cast<int>(found - nodes.begin()) + 1;
}

// Empty for a node whose image was never set through set_node_image().
std::string node_image(const QTreeWidgetItem* node) {
  return node->data(0, kImageRole).toString().toStdString();
}

void set_node_image(QTreeWidgetItem* node, std::string_view key) {
  node->setData(0, kImageRole, QString::fromUtf8(key.data(), static_cast<int>(key.size())));
  node->setIcon(0, image_of(key));
}

// Closes the nodes now marked open, then opens the wanted ones. Nodes with the group picture keep
// it unless they are chosen. A text takes precedence over the index and opens each node that bears
// it.
void SetTreeOpenImage(QTreeWidget* tree, int index, std::string_view text) {
  const std::vector<QTreeWidgetItem*> nodes = tree_nodes(tree);
  for (QTreeWidgetItem* node : nodes)
    if (node_image(node) == kImageOpen) set_node_image(node, kImageClosed);
  if (!text.empty()) {
    const QString wanted = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    for (QTreeWidgetItem* node : nodes)
      if (node->text(0) == wanted) set_node_image(node, kImageOpen);
    // The index is ignored once a text is given, even if no node matched.
    return;
  }
  if (index >= 1 && index <= static_cast<int>(nodes.size()))
    set_node_image(nodes[index - 1], kImageOpen);
}

// Fills indexes with 1-based rows in ascending order. When it returns 0, indexes keeps what it
// held, so callers go by the count or pass an empty vector.
int GetSelectedItems(const QAbstractItemView* list, std::vector<int>& indexes) {
  const QItemSelectionModel* selection = list->selectionModel();
  if (selection == nullptr || list->model()->rowCount() == 0) return 0;
  std::vector<int> rows;
  // selectedRows() lists only rows selected across all their columns.
  for (const QModelIndex& index : selection->selectedRows()) rows.push_back(index.row() + 1);
  if (rows.empty()) return 0;
  // The selection model reports rows in no promised order.
  std::sort(rows.begin(), rows.end());
  indexes = std::move(rows);
  return static_cast<int>(indexes.size());
}

int GetSelectedCount(const QAbstractItemView* list) {
  const QItemSelectionModel* selection = list->selectionModel();
  return selection == nullptr ? 0 : static_cast<int>(selection->selectedRows().size());
}

void DeselectAllItems(QAbstractItemView* list) {
  if (list->model() == nullptr || list->model()->rowCount() == 0) return;
  list->clearSelection();
}

}  // namespace zep::form
