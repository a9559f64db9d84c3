// The cover-sheet library browser (see library_browser.h).
#include "zep/vessik/library_browser.h"

#include <QListWidget>
#include <QStyle>
#include <QTreeWidget>

#include "zep/form/geometry.h"
#include "zep/vessik/db_access.h"
#include "zep/vessik/vessik_state.h"

namespace zep::vessik {

namespace {

// Shows the library's folders as a tree with a single root, and beside it the sheets of the
// current folder. Nodes are addressed by a number from 1, the root first, and folder_ids_ holds
// the folder id of each in the same order. LoadFolderTree builds both together, and LoadSheetList
// follows m_CurrentNode, which NodeClick updates. Database rows are collected first and shown only
// after the database work has ended.
constexpr int kImageRole = Qt::UserRole + 1;

// Strips spaces only, not tabs, and text of nothing but spaces gives an empty string. Inner spaces
// stay: "  A B " becomes "A B".
std::string trimmed(const std::string& text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

}  // namespace

LibraryBrowser::LibraryBrowser(QWidget* owner, const char* form_name) : QDialog(owner) {
  setObjectName(form_name);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setModal(true);
  tree_ = new QTreeWidget(this);
  tree_->setObjectName("TreeView1");
  tree_->setHeaderHidden(true);
  list_ = new QListWidget(this);
  list_->setObjectName("ListView1");
  connect(tree_, &QTreeWidget::itemClicked, this, [this] { NodeClick(); });
}

// Takes twips, so positions scale with the screen's resolution.
void LibraryBrowser::place(QWidget* control, int left, int top, int width, int height) const {
  const double dpi = logicalDpiX();
  control->setGeometry(form::twips_to_pixels(left, dpi), form::twips_to_pixels(top, dpi),
                       form::twips_to_pixels(width, dpi), form::twips_to_pixels(height, dpi));
}

void LibraryBrowser::size_form(int width_twips, int height_twips) {
  const double dpi = logicalDpiX();
  setFixedSize(form::twips_to_pixels(width_twips, dpi), form::twips_to_pixels(height_twips, dpi));
}

// 1 is the root and 2 its first child, so 3 gives child(1). A number outside the tree gives null.
QTreeWidgetItem* LibraryBrowser::node(int index) const {
  if (index < 1 || tree_->topLevelItemCount() == 0) return nullptr;
  QTreeWidgetItem* root = tree_->topLevelItem(0);
  if (index == 1) return root;
  return index - 2 < root->childCount() ? root->child(index - 2) : nullptr;
}

int LibraryBrowser::node_count() const {
  if (tree_->topLevelItemCount() == 0) return 0;
  return 1 + tree_->topLevelItem(0)->childCount();
}

// An unknown node gives 0, which is also the root's id, so the result alone does not tell the two
// apart.
int LibraryBrowser::folder_of_node(int index) const {
  if (index < 1 || index > static_cast<int>(folder_ids_.size())) return 0;
  return folder_ids_[static_cast<std::size_t>(index - 1)];
}

std::string LibraryBrowser::node_image(const QTreeWidgetItem* item) {
  return item ? item->data(0, kImageRole).toString().toStdString() : std::string();
}

int LibraryBrowser::selected_node() const {
  for (int i = 1; i <= node_count(); ++i)
    if (node(i)->isSelected()) return i;
  return 0;
}

// Leaves one node open and closes the rest; an index outside the tree closes them all. The image
// name is stored beside the icon because node_image() cannot get it back from the icon.
void LibraryBrowser::mark_current(int index) {
  for (int i = 1; i <= node_count(); ++i) {
    QTreeWidgetItem* item = node(i);
    const bool open = i == index;
    item->setData(0, kImageRole, QString(open ? kNodeOpen : kNodeClosed));
    item->setIcon(0, style()->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon));
  }
}

bool LibraryBrowser::LoadFolderTree() {
  tree_->clear();
  folder_ids_.clear();
  std::vector<std::pair<int, std::string>> folders;
  const bool read = WithDatabase(
      [&] {
        db::Database database = OpenFaxDatabase();
        RunWithLockWait([&] {
          // Cleared inside the waiting call, so a repeated run does not list folders twice.
          folders.clear();
          for (db::Recordset rows = database.open_recordset(
                   "SELECT foldaid, foldaname FROM datFolda WHERE countrycode = ?"
                   " AND foldaid BETWEEN 0 AND 99 ORDER BY foldaid",
                   {static_cast<int>(g_CountryCode)});
               !rows.eof(); rows.move_next())
            folders.emplace_back(static_cast<int>(rows.get_int(0)), rows.get_text(1));
        });
      },
      this);
  // The root first, named by its row when the country has one.
  auto* root = new QTreeWidgetItem(tree_);
  // Ids must be added in the order of the nodes. Rows 0, 3 and 7 give the ids 0, 3, 7, so node 3
  // is folder 7.
  folder_ids_.push_back(0);
  // The rows are sorted by id and none is below 0, so a row for the root can only be the first.
  // Without one, or after a failed read, the root is still there but has no name.
  if (!folders.empty() && folders.front().first == 0)
    root->setText(0, QString::fromStdString(folders.front().second));
  for (const auto& [id, name] : folders) {
    if (id == 0) continue;
    auto* child = new QTreeWidgetItem(root);
    child->setText(0, QString::fromStdString(name));
    folder_ids_.push_back(id);
  }
  // Changes only the icons; m_CurrentNode, which LoadSheetList goes by, stays as it was.
  mark_current(1);
  root->setExpanded(true);
  return read;
}

// The root lists the sheets of all folders, another node those of its own folder. The result tells
// whether the read succeeded, since an empty list can also mean an empty folder.
bool LibraryBrowser::LoadSheetList() {
  list_->clear();
  std::vector<std::string> names;
  const bool all = m_CurrentNode == 1;
  const bool read = WithDatabase(
      [&] {
        db::Database database = OpenFaxDatabase();
        RunWithLockWait([&] {
          names.clear();
          const int folder = folder_of_node(m_CurrentNode);
          db::Recordset rows =
              all ? database.open_recordset("SELECT Kqtname FROM datVessik ORDER BY Kqtname")
                  : database.open_recordset(
                        "SELECT Kqtname FROM datVessik WHERE foldaid = ? ORDER BY Kqtname", {folder});
          for (; !rows.eof(); rows.move_next()) names.push_back(trimmed(rows.get_text(0)));
        });
      },
      this);
  for (const std::string& name : names) list_->addItem(QString::fromStdString(name));
  if (list_->count() > 0) list_->setCurrentRow(0);
  // Called for an empty list too, with a count of 0.
  sheet_list_loaded(list_->count());
  return read;
}

void LibraryBrowser::NodeClick() {
  const int chosen = selected_node();
  // With no node selected, the former one stays current and its list is read again.
  if (chosen != 0) m_CurrentNode = chosen;
  mark_current(m_CurrentNode);
  LoadSheetList();
}

}  // namespace zep::vessik
