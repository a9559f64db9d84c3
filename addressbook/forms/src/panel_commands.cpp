// The main window's commands and their dispatch: new entry, edit entry,
// delete, groups, device phone book, import and export (through their
// chains), close, the status bar and the sort menu.
//
// Dispatch: a button or File menu item runs its command with the window
// disabled and the wait pointer; so do the sort items and the list's Delete
// key. A command that opens a modal dialog sets g_intCancelFlag to 0 first,
// tests it afterwards and clears it; a cancelled dialog changes nothing in
// the window. Every command that changed address data ends with
// NotifySendPanel.
//
// Delete: in a folder (ids 100-199) a person and all its group memberships
// go together, one transaction per person, so that no membership outlives
// its person (a later person given the freed id would inherit it); in a
// group (202-301) only the membership of that group.
#include <QAction>
#include <QHeaderView>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeView>
#include <QTreeWidget>

#include "zep/addressbook/services.h"
#include "zep/form/list_controls.h"
#include "zep/brennow/frm_phone_panel.h"
#include "zep/brennow/program_state.h"
#include "zep/form/dialogs.h"

namespace zep::brennow {

namespace {

constexpr int kLabelDeleteEntries = 115;
constexpr int kLabelLeaveGroup = 116;
constexpr int kLabelDeleteTitle = 117;

bool ask_delete(int text) {
  return form::show_message({.text = addressbook::GetLabelName(text),
                             .caption = addressbook::GetLabelName(kLabelDeleteTitle),
                             .icon = form::MessageIcon::Warning,
                             .buttons = form::MessageButtons::OkCancel}) ==
         form::MessageAnswer::Ok;
}

}  // namespace

void FrmPhonePanel::connect_commands() {
  void (FrmPhonePanel::*button_commands[])() = {
      &FrmPhonePanel::NewEntry,     &FrmPhonePanel::EditEntry, &FrmPhonePanel::DeleteEntries,
      &FrmPhonePanel::ManageGroups, nullptr,                   &FrmPhonePanel::GetDevicePhoneBook};
  for (int i = 0; i < 6; ++i) {
    auto command = button_commands[i];
    connect(buttons_[i], &QPushButton::clicked, this, [this, command] {
      if (command == nullptr) {
        close();
        return;
      }
      run_framed([this, command] { (this->*command)(); });
    });
  }
  const std::pair<const char*, void (FrmPhonePanel::*)()> items[] = {
      {"menu11(0)", &FrmPhonePanel::NewEntry},          {"menu11(1)", &FrmPhonePanel::ManageGroups},
      {"menu11(3)", &FrmPhonePanel::EditEntry},         {"menu11(5)", &FrmPhonePanel::SelectAllEntries},
      {"menu11(6)", &FrmPhonePanel::DeleteEntries},     {"menu11(8)", &FrmPhonePanel::ImportEntries},
      {"menu11(9)", &FrmPhonePanel::ExportEntries},     {"menu11(11)", &FrmPhonePanel::GetDevicePhoneBook}};
  for (const auto& [name, command] : items) {
    auto run = command;
    connect(menu_item(name), &QAction::triggered, this,
            [this, run] { run_framed([this, run] { (this->*run)(); }); });
  }
  connect(menu_item("menu11(13)"), &QAction::triggered, this, &QWidget::close);
  connect(menu_item("menu22(0)"), &QAction::triggered, this, [this] { toggle_status_bar(); });
  for (int i = 0; i <= 9; ++i)
    connect(menu_item("menu222(" + std::to_string(i) + ")"), &QAction::triggered, this,
            [this, i] { run_framed([this, i] { sort_lists(i + 1); }); });

  connect(list_->header(), &QHeaderView::sectionClicked, this,
          [this](int section) { run_framed([this, section] { sort_lists(section + 1); }); });
  // A double click on a row edits the selected entry.
  connect(list_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) run_framed([this] { EditEntry(); });
  });
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node, int) {
    NodeClick(node);
    ClearEntrySelection();
  });
  // A node chosen by the keyboard; the program's own choices and a mouse
  // press (whose click follows) are not node clicks.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) {
    if (node != nullptr && !tree_filling_ && !tree_mouse_down_) NodeClick(node);
  });
}

void FrmPhonePanel::reload_current_node() {
  clear_lists();
  if (m_lFoldaId >= kFirstFolderId && m_lFoldaId <= kHiddenGroupId)
    LoadFolderEntries(m_lFoldaId);
  else if (m_lFoldaId == kFolderRootId)
    LoadFolderEntries(0);
  else
    ReloadGroupList();
}

void FrmPhonePanel::NewEntry() {
  if (addressbook::InsertDataMaxOverCheck()) {
    form::show_message({.text = addressbook::GetLabelName(addressbook::kLabelBookFull),
                        .caption = addressbook::GetLabelName(addressbook::kLabelBookFullTitle),
                        .icon = form::MessageIcon::Warning,
                        .buttons = form::MessageButtons::Ok});
    return;
  }
  SaveTreeState();
  g_lngTourokuId = 0;
  g_intCancelFlag = 0;
  launch_.personal_data(this);
  after_entry_dialog();
}

void FrmPhonePanel::EditEntry() {
  EditSelectedEntry();
  after_entry_dialog();
}

// A cancelled entry dialog changes nothing in the window; a saved entry is
// listed again and selected where the window stands.
void FrmPhonePanel::after_entry_dialog() {
  if (g_intCancelFlag != 0) {
    g_intCancelFlag = 0;
    return;
  }
  LoadFolderTree();
  reload_current_node();
  SelectEntryById(g_lngTourokuId);
  NotifySendPanel();
}

void FrmPhonePanel::ManageGroups() {
  SaveTreeState();
  EditGroups();
  if (g_intCancelFlag != 0)
    g_intCancelFlag = 0;
  else
    reload_current_node();
  NotifySendPanel();
}

// The window returns to the folder root with every entry listed; the
// selected node's index and text follow, so that the status bar names it and
// a later rebuild keeps it.
void FrmPhonePanel::show_top_folder() {
  clear_lists();
  form::SetTreeOpenImage(tree_, 1, "");
  if (QTreeWidgetItem* first = form::tree_node(tree_, 1)) {
    select_node(first);
    m_nNodeIndex = 1;
    m_strNodeText = first->text(0).toStdString();
    set_node_panel(m_strNodeText);
  }
  set_list_usable(true);
  m_lFoldaId = kFolderRootId;
  LoadFolderEntries(0);
}

void FrmPhonePanel::GetDevicePhoneBook() {
  launch_.device_phone_book(this);
  show_top_folder();
  NotifySendPanel();
}

// The chain chooses the file and its type and runs the import; unless it was
// cancelled the window then shows every entry, imported ones included.
void FrmPhonePanel::ImportEntries() {
  launch_.import_entries(this);
  if (g_intCancelFlag != 0) return;
  show_top_folder();
  UpdateCommandStates(form::GetSelectedCount(list_));
  NotifySendPanel();
}

void FrmPhonePanel::ExportEntries() { launch_.export_entries(this); }

void FrmPhonePanel::DeleteEntries() {
  g_intCancelFlag = -1;
  std::vector<int> selected;
  if (form::GetSelectedItems(list_, selected) == 0) return;
  std::vector<int32_t> ids;
  for (int position : selected) ids.push_back(rows_->entry_id(position - 1));
  if (m_lFoldaId >= kHiddenFolderId && m_lFoldaId <= kLastFolderId) {
    if (!ask_delete(kLabelDeleteEntries)) return;
    // A failed person shows its message and the others go on.
    for (int32_t id : ids)
      addressbook::UpdateDatabase(
          [id](db::Database& database) {
            database.execute("DELETE FROM datBrennow WHERE tourokuid = ?", {id});
            database.execute("DELETE FROM datGroup WHERE tourokuid = ?", {id});
          },
          false);
    clear_lists();
    LoadFolderEntries(m_lFoldaId == kFolderRootId ? 0 : m_lFoldaId);
  } else if (m_lFoldaId >= kFirstGroupId && m_lFoldaId <= kLastGroupId) {
    if (!ask_delete(kLabelLeaveGroup)) return;
    for (int32_t id : ids)
      addressbook::GetDataBaseUpdate("DELETE FROM datGroup WHERE tourokuid = ? AND foldaid = ?",
                                     {id, m_lFoldaId}, false);
    clear_lists();
    LoadGroupMembers();
  }
  if (rows_->size() > 0) {
    select_first_row();
    // The list takes the focus, which needs the window enabled for a moment.
    set_window_enabled(true);
    list_->setFocus();
    set_window_enabled(false);
  }
  UpdateCommandStates(form::GetSelectedCount(list_));
  set_count_panel();
  g_intCancelFlag = 0;
  NotifySendPanel();
}

void FrmPhonePanel::toggle_status_bar() {
  status_->setVisible(menu_item("menu22(0)")->isChecked());
  int x = splitter_x_;
  SizeControls(x);
}

}  // namespace zep::brennow
