// The cover-sheet library as the open, save-as and delete dialogs show it: a
// folder tree ("TreeView1") of the country's cover-sheet folders and a
// one-column list ("ListView1") of the sheets registered in the chosen
// folder.
//
// Tree: node 1 is the library's root (folder 0, the datFolda row of id 0 of
// the country, or an unnamed root when the country has none); the folders 1
// to 99 of the country follow as its children by id. Rows of other
// countries and ids from 100 (the address book's) are never shown. The root
// lists every registered sheet; a folder the sheets filed under its id. The
// list shows the names trimmed, by name.
//
// The current folder (m_CurrentNode, 1 = the root) carries the image "open",
// every other node "closed". Each fill opens a connection of its own and
// closes it; a failing database is shown (label -196) and leaves the tree or
// the list empty.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace zep::vessik {

inline constexpr const char* kNodeOpen = "open";
inline constexpr const char* kNodeClosed = "closed";

class LibraryBrowser : public QDialog {
  Q_OBJECT
 public:
  // The node of an index from 1 (tree order), or null.
  QTreeWidgetItem* node(int index) const;
  int node_count() const;
  // The folder id of a node (its hidden list's entry).
  int folder_of_node(int index) const;
  int current_node() const { return m_CurrentNode; }
  // "open" or "closed".
  static std::string node_image(const QTreeWidgetItem* item);

 protected:
  LibraryBrowser(QWidget* owner, const char* form_name);
  // Both answer false after a database failure (shown).
  bool LoadFolderTree();
  bool LoadSheetList();
  // NodeClick: the clicked node becomes the current folder and its list is
  // loaded.
  virtual void NodeClick();
  // After each list fill: the open and delete dialogs enable their first
  // button by the list.
  virtual void sheet_list_loaded(int count) { (void)count; }
  // The index of the first selected node, 0 when none.
  int selected_node() const;
  void mark_current(int index);
  // Places a control by the form's twips.
  void place(QWidget* control, int left, int top, int width, int height) const;
  void size_form(int width_twips, int height_twips);

  QTreeWidget* tree_ = nullptr;
  QListWidget* list_ = nullptr;
  std::vector<int> folder_ids_;  // node i's folder id at i - 1
  int m_CurrentNode = 1;
};

}  // namespace zep::vessik
