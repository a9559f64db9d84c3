// The options dialog's cover-sheet tab: the choice between a sheet and none,
// one sheet per destination or one for all, the folder tree of the library
// (datFolda of this country), the sheet list of the chosen folder (datVessik),
// the folder and registration buttons and the cover-sheet editor button (see
// option_panel.h).
//
// Tree shape: node 1 the library's root (the country's row with foldaid 0;
// without one the label "Tag0", with several the first), node 2 the
// no-cover-sheet node, then one child per folder 1 to 99 in row order. Nodes
// carry no id: a folder is found again by its node's text.
//
// The shared connection g_dbAddress is open only while a folder or
// registration dialog of this tab works.
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>

#include "zep/form/list_controls.h"
#include "zep/form/record_access.h"
#include "zep/form/settings_paths.h"
#include "zep/form/geometry.h"
#include "zep/paths.h"
#include "zep/tollan/address_database.h"
#include "zep/tollan/ch_folda.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/kqt_db_set.h"
#include "zep/tollan/option_panel.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

// Positions are counted from 1 in the order LoadCoverFolderTree adds the nodes. Option5_Click and
// restore_tree_state rely on them, so a change of order there must be matched here.
constexpr int kRootNode = 1;
constexpr int kNoCoverNode = 2;
constexpr int kJapan = 81;
// Stored in g_CoverSheetSetting when no sheet is wanted; 0 and 1 are taken by the two option1_
// buttons in SaveCoverSheetChoice.
constexpr int16_t kCoverSheetNone = 2;

QString no_cover_text() { return QString::fromStdString(GetLanguageText("CrossSelect2")); }

// A null parent makes a top-level node. The tree owns the node either way, so tree_->clear()
// deletes it and pointers kept elsewhere go stale.
QTreeWidgetItem* add_node(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& text,
                          const char* image) {
  auto* node = parent == nullptr ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(parent);
  node->setText(0, text);
  form::set_node_image(node, image);
  return node;
}

}  // namespace

// Accepts a name only if joining it to a folder stays directly in that folder: "sheet.txt" passes,
// while "a/b", "a\b", ".." and the empty name do not.
bool IsBareFileName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name != "." && name != "..";
}

void ShowAddressDatabaseWarning() {
  ShowMessage(GetLanguageText("Message11") + "\r\n" + GetLanguageText("Message27"), "MessageCaption13",
              form::MessageIcon::Warning);
}

void OptionPanel::connect_cover_tab() {
  // Qt ignores setChecked(false) on the checked button of an auto-exclusive group, and
  // SelectSheetFromList has to clear this button from code.
  option5_->setAutoExclusive(false);
  connect(option5_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) Option5_Click();
  });
  for (int i = 0; i < 2; ++i)
    connect(option1_[static_cast<std::size_t>(i)], &QRadioButton::toggled, this, [this](bool on) {
      if (on) Option1_Click();
    });
  // A node made current (by the mouse, the keys or code), and a click on
  // the node that was current already.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) {
    // The current node becomes null when the tree empties, and there is then nothing to open.
    if (node != nullptr && !tree_->signalsBlocked()) TreeView1_NodeClick(node);
  });
  // Mouse presses in a scroll area reach its viewport, not the tree widget, so the filter that
  // records node_at_press_ must sit there.
  tree_->viewport()->installEventFilter(this);
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) {
    // Limits this path to nodes current before the press. With A current, a click on B records A
    // and makes B current through currentItemChanged; B then differs from A here, so the node is
    // not handled twice.
    if (node != nullptr && node == node_at_press_ && node == tree_->currentItem()) TreeView1_NodeClick(node);
  });
  connect(list_, &QTreeWidget::itemClicked, this, [this] { SelectSheetFromList(); });
  list_->installEventFilter(this);
  connect(command1_, &QToolButton::clicked, this, [this] { Command1_Click(); });
  // The index selects the branch in Command3_Click: 0 new folder, 1 delete, 2 edit, 3 sheet
  // registration.
  for (int i = 0; i < 4; ++i)
    connect(command3_[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] { Command3_Click(i); });
}

// ---- Tree and list ---------------------------------------------------------------

void OptionPanel::InitSheetListColumn() {
  list_->clear();
  list_->setColumnCount(1);
  // Leaves the column a little narrower than the list: 100 twips are 100/1440 inch, between 6 and
  // 7 pixels at 96 dpi.
  list_->header()->resizeSection(0, list_->width() - form::twips_to_pixels(100, logicalDpiX()));
}

void OptionPanel::LoadCoverFolderTree() {
  // Keeps TreeView1_NodeClick from running while nodes are removed and added. The caller picks a
  // node afterwards, as Command3_Click does through restore_tree_state.
  const QSignalBlocker quiet(tree_);
  tree_->clear();
  // The node it pointed to has just been deleted, and a new node could get the same address and
  // pass the comparison in the click handler.
  node_at_press_ = nullptr;
  const ProgramState& s = program_state();
  const std::string database = form::GetDatabaseFilePath();
  // The rows still filed under country 1 become this country's.
  if (s.g_CountryCode != kJapan)
    form::ExecuteSqlRetry("UPDATE datFolda SET countrycode = ? WHERE countrycode = 1 AND foldaid <= 201",
                          {static_cast<int>(s.g_CountryCode)}, database);
  form::OpenedRecordset rows;
  if (form::OpenRecordsetRetry(rows, "SELECT foldaid, foldaname FROM datFolda WHERE countrycode = ? ORDER BY rowid",
                               {static_cast<int>(s.g_CountryCode)}, database) != form::kOpenDone) {
    // The tree was already cleared, so it stays empty; restore_tree_state copes with that by
    // finding no node.
    ShowAddressDatabaseWarning();
    return;
  }
  struct Folder {
    int64_t id;
    QString name;
  };
  // The rows are copied out first because they are needed twice, once to find the root's name and
  // once for the children. Rows without an id are left out.
  std::vector<Folder> folders;
  for (; !rows.recordset->eof(); rows.recordset->move_next())
    if (!rows.recordset->is_null("foldaid"))
      folders.push_back({rows.recordset->get_int("foldaid"),
                         QString::fromStdString(rows.recordset->get_text("foldaname"))});
  rows = {};
  QString root_text = QString::fromStdString(GetLanguageText("Tag0"));
  for (const Folder& f : folders)
    if (f.id == 0) {
      root_text = f.name;
      break;
    }
  QTreeWidgetItem* root = add_node(tree_, nullptr, root_text, form::kImageOpen);
  add_node(tree_, root, no_cover_text(), form::kImageClosed);
  // Id 0 has already named the root, and ids from 100 up are not shown. Rows with ids 0, 5, 120, 3
  // give the root as node 1, no cover sheet as 2, folder 5 as 3 and folder 3 as 4.
  for (const Folder& f : folders)
    if (f.id >= 1 && f.id <= 99) add_node(tree_, root, f.name, form::kImageClosed);
  root->setExpanded(true);
}

void OptionPanel::TreeView1_NodeClick(QTreeWidgetItem* node) {
  const ProgramState& s = program_state();
  form::SetTreeOpenImage(tree_, form::node_index(tree_, node), "");
  if (node->text(0) == no_cover_text()) {
    // Needed although Option5_Click clears the list too: if option5_ is already checked,
    // setChecked(true) emits no toggled signal and that handler does not run.
    list_->clear();
    option5_->setChecked(true);
    option1_[0]->setEnabled(false);
    option1_[1]->setEnabled(false);
    command3_[1]->setEnabled(false);
    command3_[2]->setEnabled(false);
    return;
  }
  form::OpenedRecordset rows;
  if (form::OpenRecordsetRetry(rows,
                               "SELECT foldaid, foldaname FROM datFolda WHERE countrycode = ? AND foldaid < 100"
                               " ORDER BY rowid",
                               {static_cast<int>(s.g_CountryCode)}, form::GetDatabaseFilePath()) != form::kOpenDone) {
    ShowAddressDatabaseWarning();
    return;
  }
  // Stays 0 when no row bears the node's text, as with a root showing the fallback label;
  // SetListview takes 0 as the whole library.
  int folder = 0;
  const std::string text = node->text(0).toStdString();
  for (; !rows.recordset->eof(); rows.recordset->move_next()) {
    if (rows.recordset->is_null("foldaid") || rows.recordset->get_text("foldaname") != text) continue;
    folder = static_cast<int>(rows.recordset->get_int("foldaid"));
    m_iCurrentFolderId = folder;
    m_strCurrentFolderName = text;
  }
  rows = {};
  SetListview(folder);
}

// Folder 0 lists the sheets of all folders and disables the delete and edit buttons, since there
// is no single folder for them to act on. Another id lists just that folder's sheets.
void OptionPanel::SetListview(int folder_id) {
  const bool folder = folder_id != 0;
  command3_[1]->setEnabled(folder);
  command3_[2]->setEnabled(folder);
  list_->clear();
  form::OpenedRecordset rows;
  const int16_t opened =
      folder ? form::OpenRecordsetRetry(rows, "SELECT Kqtname FROM datVessik WHERE foldaid = ? ORDER BY rowid",
                                        {folder_id}, form::GetDatabaseFilePath())
             : form::OpenRecordsetRetry(rows, "SELECT Kqtname FROM datVessik ORDER BY rowid", {},
                                        form::GetDatabaseFilePath());
  if (opened != form::kOpenDone) {
    ShowAddressDatabaseWarning();
    return;
  }
  // The trimmed text shown here is what SelectSheetFromList later uses as the file name.
  for (; !rows.recordset->eof(); rows.recordset->move_next())
    if (!rows.recordset->is_null("Kqtname"))
      new QTreeWidgetItem(list_, {QString::fromStdString(rows.recordset->get_text("Kqtname")).trimmed()});
}

bool OptionPanel::eventFilter(QObject* watched, QEvent* event) {
  // The filter runs before the tree handles the press, so this is still the old current node. The
  // event is passed on, not consumed.
  if (tree_ != nullptr && watched == tree_->viewport() && event->type() == QEvent::MouseButtonPress)
    node_at_press_ = tree_->currentItem();
  if (watched == list_) {
    // Entering the list by keyboard also takes over the selected sheet, without a click.
    if (event->type() == QEvent::FocusIn) SelectSheetFromList();
    // The release is used because the tree moves its selection on the press; by now
    // selectedItems() gives the new row.
    if (event->type() == QEvent::KeyRelease) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down)
        SelectSheetFromList();
    }
    return QDialog::eventFilter(watched, event);
  }
  if (auto* box = qobject_cast<QLineEdit*>(watched)) {
    if (event->type() == QEvent::FocusIn) Text_GotFocus(box);
    // Returning true swallows the key, so the box does not receive it.
    if (event->type() == QEvent::KeyPress && Text_KeyPress(box, static_cast<QKeyEvent*>(event))) return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Makes the selected row the chosen sheet. Clicks, focus and arrow keys all end here, so it may
// run again for the same row.
void OptionPanel::SelectSheetFromList() {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (list_->topLevelItemCount() == 0 || selected.isEmpty()) return;
  const QString name = selected.front()->text(0);
  const std::string file = name.toStdString();
  // The name is checked before the path is joined, so a row holding a path cannot lead out of the
  // cover-sheet folder. On refusal the earlier choice stays untouched.
  if (!IsBareFileName(file) || !FileExists(paths::join(program_state().g_strCoverSheetPath, file))) {
    ShowLabelMessage("Message16", "MessageCaption5", form::MessageIcon::Warning);
    return;
  }
  label3_->setText(name);
  SetLabel1(name);
  // Clearing the button starts no handler, as the connected lambda acts only when it turns on;
  // otherwise Option5_Click would empty this list.
  option5_->setChecked(false);
  option1_[0]->setEnabled(true);
  option1_[1]->setEnabled(true);
  SetBoxColour(label1_, true);
  command1_->setEnabled(true);
}

// ---- The choice ------------------------------------------------------------------

void OptionPanel::Option5_Click() {
  if (!option5_->isChecked()) return;
  SetBoxColour(label1_, false);
  command1_->setEnabled(false);
  label3_->setText(no_cover_text());
  SetLabel1(no_cover_text());
  list_->clear();
  // Only the open image is set here, by position; the tree's current node is not changed by this
  // method.
  form::SetTreeOpenImage(tree_, kNoCoverNode, "");
}

void OptionPanel::Option1_Click() {
  SetBoxColour(label1_, true);
  command1_->setEnabled(true);
  EnableApply();
}

// QLabel has no text-changed signal, so changes go through here to reach Label1_Change. Setting
// the same text again leaves the Apply state alone.
void OptionPanel::SetLabel1(const QString& text) {
  if (label1_->text() == text) return;
  label1_->setText(text);
  Label1_Change();
}

void OptionPanel::Label1_Change() { EnableApply(); }

// Copies the dialog's choice into the program state. With no sheet, g_nCoverSheetSetting_S is not
// written and so keeps the last way of 0 or 1, while the name saved is the no-cover text shown in
// label1_.
void OptionPanel::SaveCoverSheetChoice() {
  ProgramState& s = program_state();
  if (option5_->isChecked()) {
    s.g_CoverSheetSetting = kCoverSheetNone;
    // A send panel may not exist; if it does, its two boxes are disabled at once to match the
    // choice.
    if (SendPanel* panel = current_send_panel())
      for (QWidget* box : {static_cast<QWidget*>(panel->Text2()), static_cast<QWidget*>(panel->Text3())}) {
        box->setEnabled(false);
        SetBoxColour(box, false);
      }
  } else if (option1_[0]->isChecked() || option1_[1]->isChecked()) {
    // Neither chosen (a stored way no button shows): both stay.
    const int16_t way = option1_[0]->isChecked() ? 0 : 1;
    s.g_CoverSheetSetting = way;
    s.g_nCoverSheetSetting_S = way;
  }
  const std::string name = label1_->text().trimmed().toStdString();
  s.g_strOptionCoverSheetName = name;
  s.g_strCoverSheetName = name;
}

// ---- The editor and the folder buttons ----------------------------------------

void OptionPanel::Command1_Click() {
  // The sheet's name is one argument, whatever characters it holds.
  const std::string folder = form::GetDirectoryPath();
  ShellProgram(paths::join(folder, "Vessik"), {label1_->text().toStdString()}, folder);
}

// Notes expanded and selected nodes by position, because LoadCoverFolderTree destroys the nodes
// themselves before restore_tree_state runs.
void OptionPanel::remember_tree_state(int& selected) {
  const std::vector<QTreeWidgetItem*> nodes = form::tree_nodes(tree_);
  // Slot 0 is a filler and the positions start at slot 1, where restore_tree_state begins reading.
  // With only the root expanded the vector is {0, 1}.
  m_ExpandedFolderNodes.assign(1, 0);
  // Adding 1 to i, rather than subtracting 1 from the unsigned size, keeps an empty tree from
  // wrapping round to a huge bound.
  for (std::size_t i = 0; i + 1 < nodes.size(); ++i)
    if (nodes[i]->isExpanded()) m_ExpandedFolderNodes.push_back(static_cast<int>(i) + 1);
  // 0 means that nothing was selected; otherwise the first selected node counts.
  selected = 0;
  for (std::size_t i = 0; i < nodes.size() && selected == 0; ++i)
    if (nodes[i]->isSelected()) selected = static_cast<int>(i) + 1;
}

void OptionPanel::restore_tree_state(int selected) {
  {
    const QSignalBlocker quiet(tree_);
    for (std::size_t i = 1; i < m_ExpandedFolderNodes.size(); ++i)
      if (QTreeWidgetItem* node = form::tree_node(tree_, m_ExpandedFolderNodes[i])) node->setExpanded(true);
  }
  const int count = static_cast<int>(form::tree_nodes(tree_).size());
  // A position past the end falls back to the root. With 5 nodes and the fifth deleted, 5 exceeds
  // the 4 left and node 1 is chosen; had the fourth been deleted, the folder after it would now be
  // node 4 and be chosen.
  QTreeWidgetItem* node = form::tree_node(tree_, selected != 0 && selected <= count ? selected : kRootNode);
  if (node == nullptr) return;
  {
    const QSignalBlocker quiet(tree_);
    // Signals are blocked so that the handler runs just once, by the direct call below, whether or
    // not the current node changes.
    tree_->setCurrentItem(node);
  }
  TreeView1_NodeClick(node);
}

void OptionPanel::Command3_Click(int index) {
  ProgramState& s = program_state();
  m_bSkipActivateRefresh = true;
  int selected = 0;
  // Must come before the work, since the tree is rebuilt after it.
  remember_tree_state(selected);
  try {
    OpenFaxDatabase();
  } catch (const db::Error&) {
    ShowAddressDatabaseWarning();
    return;
  }
  switch (index) {
    case 0: {
      // A new folder has no id yet, so -1 and an empty name are passed where the edit branch
      // passes the current folder.
      s.g_FolderEditId = -1;
      s.g_FolderEditName.clear();
      ChFolda dialog(this);
      dialog.exec();
      break;
    }
    case 1:
      // DeleteCoverFolder takes its folder from these two state fields, not from the members.
      s.g_FolderEditId = static_cast<int16_t>(m_iCurrentFolderId);
      s.g_FolderEditName = m_strCurrentFolderName;
      DeleteCoverFolder();
      break;
    case 2: {
      s.g_FolderEditId = static_cast<int16_t>(m_iCurrentFolderId);
      s.g_FolderEditName = m_strCurrentFolderName;
      ChFolda dialog(this);
      dialog.exec();
      break;
    }
    default: {
      KqtDBSet dialog(this);
      dialog.exec();
      // The shared connection is closed before the list is read again, as SetListview opens the
      // database by its path. This branch returns early because the folder tree is not rebuilt,
      // only the sheet lists.
      CloseFaxDatabase();
      SetListview(m_iCurrentFolderId);
      if (SendPanel* panel = current_send_panel())
        SetCoverSheetList(panel->Combo1(), panel->Label9(), s.g_strCoverSheetName, 0);
      return;
    }
  }
  // Reached by the three folder branches, also after a cancel or a refused delete, so the tree is
  // reloaded from the database each time.
  CloseFaxDatabase();
  LoadCoverFolderTree();
  restore_tree_state(selected);
}

namespace {

// kGone means that no row matches id, country and name together, so a folder renamed in the
// meantime counts as gone too.
enum class FolderDelete { kDeleted, kHoldsSheets, kGone };

// Any sheet registered with the id, of whichever country's library.
bool holds_sheets(db::Database& database, int folder) {
  db::Recordset sheets = database.open_recordset("SELECT 1 FROM datVessik WHERE foldaid = ?", {folder});
  return !sheets.eof();
}

// One try of the delete, in one write transaction: the folder asked about is
// still there under its name and still holds no sheet (one registered into
// it while the user was asked refuses the delete).
FolderDelete delete_folder(db::Database& database, int folder, const std::string& name, int country) {
  db::Transaction transaction(database);
  {
    // The inner block ends this recordset before the DELETE on the same table runs.
    db::Recordset same = database.open_recordset(
        "SELECT 1 FROM datFolda WHERE foldaid = ? AND countrycode = ? AND foldaname = ?", {folder, country, name});
    if (same.eof()) return FolderDelete::kGone;
  }
  // Both refusals return before commit(), with nothing deleted.
  if (holds_sheets(database, folder)) return FolderDelete::kHoldsSheets;
  database.execute("DELETE FROM datFolda WHERE foldaid = ? AND countrycode = ?", {folder, country});
  transaction.commit();
  return FolderDelete::kDeleted;
}

}  // namespace

// Needs the connection already opened and the folder put into g_FolderEditId and g_FolderEditName,
// as Command3_Click does; the optional database is dereferenced without a test.
void OptionPanel::DeleteCoverFolder() {
  const ProgramState& s = program_state();
  std::optional<db::Database>& database = fax_database();
  const int folder = s.g_FolderEditId;
  try {
    // Asked first to spare the user a confirmation that could only end in refusal. delete_folder
    // asks again, because things may change while the message is open.
    if (holds_sheets(*database, folder)) {
      ShowLabelMessage("Message68", "CoverSheet12", form::MessageIcon::None);
      return;
    }
  } catch (const db::Error&) {
    ShowAddressDatabaseWarning();
    return;
  }
  if (ShowLabelMessage("Message70", "CoverSheet12", form::MessageIcon::Information,
                       form::MessageButtons::OkCancel) != form::MessageAnswer::Ok)
    return;
  // Stays empty unless a try runs to its end. A refusal is also a finished try and fills it, which
  // keeps it apart from a database error.
  std::optional<FolderDelete> outcome;
  form::RetryStep({}, "[frmOptionPanel] Deleting a folder", [&] {
    outcome = delete_folder(*database, folder, s.g_FolderEditName, s.g_CountryCode);
  });
  if (!outcome) {
    // The folder stays as it was.
    ShowAddressDatabaseWarning();
  } else if (*outcome == FolderDelete::kHoldsSheets) {
    ShowLabelMessage("Message68", "CoverSheet12", form::MessageIcon::None);
  } else if (*outcome == FolderDelete::kGone) {
    // Command3_Click reloads the tree after this returns, so a folder that has vanished also
    // leaves the display.
    ShowLabelMessage("CoverSheet19", "CoverSheet12", form::MessageIcon::Warning);
  }
}

}  // namespace zep::tollan
