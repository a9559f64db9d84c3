// Helpers over the form programs' tree and list controls: the nodes of a
// folder tree by their 1-based index, the picture each node shows ("closed",
// "open" or "group" from the window's image list) and the marking of the
// open folder (SetTreeOpenImage); the selected rows of a list collected,
// counted and cleared (GetSelectedItems).
//
// Node index: the 1-based position of a node in the order the tree was
// built, over both levels (folder root, its folders, group root, its
// groups), which is the tree's pre-order.
//
// Callers: the address book's and the send program's trees and lists, on the
// UI thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class QAbstractItemView;
class QTreeWidget;
class QTreeWidgetItem;

namespace zep::form {

inline constexpr const char* kImageClosed = "closed";
inline constexpr const char* kImageOpen = "open";
inline constexpr const char* kImageGroup = "group";

// Every node in index order (element 0 is node 1).
std::vector<QTreeWidgetItem*> tree_nodes(const QTreeWidget* tree);
// Node `index` (1-based), or null.
QTreeWidgetItem* tree_node(const QTreeWidget* tree, int index);
// The index of a node, 0 when it is none of the tree's.
int node_index(const QTreeWidget* tree, const QTreeWidgetItem* node);

// The image key a node shows, and the change of it (icon included).
std::string node_image(const QTreeWidgetItem* node);
void set_node_image(QTreeWidgetItem* node, std::string_view key);

// Every node showing "open" gets "closed"; then, for a non-empty text, every
// node whose text equals it exactly gets "open", else node `index` does.
void SetTreeOpenImage(QTreeWidget* tree, int index, std::string_view text);

// The 1-based positions of the selected rows in ascending order, and their
// number; with none selected (or no rows) 0 and `indexes` left as it was.
int GetSelectedItems(const QAbstractItemView* list, std::vector<int>& indexes);
// The number of selected rows.
int GetSelectedCount(const QAbstractItemView* list);
// Clears the selection (an empty list is left alone).
void DeselectAllItems(QAbstractItemView* list);

}  // namespace zep::form
