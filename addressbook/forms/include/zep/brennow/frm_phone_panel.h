// frmPhonePanel, the address book's main window: the folder and group tree
// (TreeView1), the entry list (ListView1) and its hidden twin (ListView2) as
// one row-pair model, the splitter between them, the button bar (Frame1 with
// Command1(0)-(5)), the status bar (StatusBar1, two panels), the menus
// (menu1/menu11, menu2/menu22/menu222, menu3/menu33) and the hand-over timer
// (Timer1). It lives as long as the program; closing it ends the program.
//
// Where things are: frm_phone_panel.cpp builds the window and owns its
// texts, placement, layout, splitter, help, unload and the hand-over with
// the send panel; folder_tree.cpp the tree; entry_list.cpp the list;
// panel_commands.cpp the command dispatch and the commands.
//
// Window state: m_lFoldaId is the folder or group the list shows (101 all
// entries, 102-199 a folder, 201 the group root, 202-301 a group);
// m_nNodeIndex and m_strNodeText the selected node, by which a rebuilt tree
// finds it again; m_lExpandedNodes the nodes expanded when the state was
// last saved. Every tree node carries the foldaid of its row, so a click
// names exactly that row, whatever other rows share its name.
//
// Commands run with the window disabled (its panes, button bar and menus;
// the modal dialogs the commands open stay usable) and the wait pointer, and
// enable the window when they end. The hand-over: after a change of the
// address data the send panel (the form window captioned Language.ini
// [NorbelLabelName] FormCaption) is posted F8; the window is disabled and
// Timer1 (5 s) runs until the panel posts F8 back, F8 is pressed, or the
// timer ticks.
//
// Control names are the design's with their index ("Command1(5)",
// "menu222(3)"). UI thread only.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zep/addressbook/folder_rows.h"
#include "zep/brennow/entry_rows.h"
#include "zep/form/send_panel_notice.h"

class QAction;
class QFrame;
class QLabel;
class QPushButton;
class QStatusBar;
class QTimer;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace zep::db {
class Recordset;
}
namespace zep::form {
class FormWindow;
}

namespace zep::brennow {

inline constexpr uint32_t kVirtualKeyF8 = form::kVirtualKeyF8;

// datFolda ids as the window treats them (within the configured country).
inline constexpr int32_t kHiddenFolderId = addressbook::kAllEntriesFolderId;  // never a node
inline constexpr int32_t kFolderRootId = addressbook::kFolderRootId;
inline constexpr int32_t kFirstFolderId = addressbook::kFirstFolderId;
inline constexpr int32_t kLastFolderId = addressbook::kLastFolderId;
inline constexpr int32_t kHiddenGroupId = addressbook::kHiddenGroupFolderId;  // never a node
inline constexpr int32_t kGroupRootId = addressbook::kGroupRootId;
inline constexpr int32_t kFirstGroupId = addressbook::kFirstGroupId;
inline constexpr int32_t kLastGroupId = addressbook::kLastGroupId;
inline constexpr int kHandOverMilliseconds = 5000;

// The modal dialogs and chains the commands open (form_launch.h's by
// default); a test stands in for one by replacing it.
struct DialogLaunch {
  std::function<void(QWidget*)> personal_data;
  std::function<void(QWidget*)> group_dialog;
  std::function<void(QWidget*)> device_phone_book;
  std::function<void(QWidget*)> import_entries;
  std::function<void(QWidget*)> export_entries;
  static DialogLaunch standard();
};

class FrmPhonePanel : public QMainWindow {
  Q_OBJECT
 public:
  explicit FrmPhonePanel(QWidget* parent = nullptr);
  ~FrmPhonePanel() override;

  // The load event: the start trace line, the size limits, the first fill.
  void load();

  // Lays the window out for a splitter at x twips; x comes back clamped.
  void SizeControls(int& x);
  // The merge of one device phone-book entry (the name with its quotes
  // doubled), called by the phone-book dialog.
  void UpdatePersonalData(const std::string& name, const std::string& number,
                          const std::string& reading);
  // Tells the send panel that the address data changed.
  void NotifySendPanel();

  void set_dialog_launch(DialogLaunch launch) { launch_ = std::move(launch); }

  // Controls and state, for the screen renderer and tests.
  QTreeWidget* tree() const { return tree_; }
  QTreeView* list() const { return list_; }
  QTreeView* twin() const { return twin_; }
  EntryRowModel& rows() { return *rows_; }
  QAction* menu_item(const std::string& name) const;
  QPushButton* button(int index) const { return buttons_[index]; }
  QFrame* button_bar() const { return frame_; }
  QLabel* splitter_handle() const { return handle_; }
  QFrame* splitter_bar() const { return bar_; }
  QStatusBar* status_bar() const { return status_; }
  QTimer* hand_over_timer() const { return timer_; }
  std::string panel_text(int panel) const;
  int32_t folder_id() const { return m_lFoldaId; }
  int splitter_position() const { return splitter_x_; }
  bool window_enabled() const { return window_enabled_; }
  const std::string& help_file() const { return help_file_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Window (frm_phone_panel.cpp).
  void build();
  void build_menus();
  void InitMainWindow();
  void InitListColumns();
  void SetCaptions();
  void apply_placement();
  // The smallest window that shows every control: the button bar's width,
  // and its height with the menus, the status bar and a little of each list.
  QSize layout_minimum() const;
  // The tree pane's width that shows every shown node's name whole.
  int tree_width_needed() const;
  void store_placement();
  void ShowHelpContents();
  void end_hand_over();
  void set_window_enabled(bool enabled);
  void run_framed(const std::function<void()>& command);
  void splitter_event(QEvent* event);
  int to_twips_x(int pixels) const;
  int to_twips_y(int pixels) const;
  int to_pixels_x(int twips) const;
  int to_pixels_y(int twips) const;

  // Tree (folder_tree.cpp).
  void LoadFolderTree();
  void NodeClick(QTreeWidgetItem* node);
  void ClearEntrySelection();
  void SaveTreeState();
  void EditGroups();
  void ReloadGroupList();
  void select_node(QTreeWidgetItem* node);
  void set_node_panel(const std::string& node_text);
  void set_list_usable(bool usable);
  void tree_event(QEvent* event);

  // List (entry_list.cpp).
  void LoadFolderEntries(int32_t folder);
  void LoadEntryById(int32_t id);
  void LoadGroupMembers();
  void FillEntryList(db::Recordset& set);
  void SelectEntryById(int32_t id);
  void select_first_row();
  void UpdateCommandStates(int selected);
  void SelectAllEntries();
  void EditSelectedEntry();
  void clear_lists();
  void set_count_panel();
  void sort_lists(int column);
  bool list_event(QObject* watched, QEvent* event);

  // Commands (panel_commands.cpp).
  void NewEntry();
  void EditEntry();
  void after_entry_dialog();
  void ManageGroups();
  void GetDevicePhoneBook();
  void DeleteEntries();
  void ImportEntries();
  void ExportEntries();
  void reload_current_node();
  void show_top_folder();
  void toggle_status_bar();
  void connect_commands();

  DialogLaunch launch_;
  std::unique_ptr<EntryRowModel> rows_;
  ListSortState sort_;
  QTreeWidget* tree_ = nullptr;
  QTreeView* list_ = nullptr;
  QTreeView* twin_ = nullptr;
  QLabel* handle_ = nullptr;
  QFrame* bar_ = nullptr;
  QFrame* frame_ = nullptr;
  std::vector<QPushButton*> buttons_;
  QStatusBar* status_ = nullptr;
  QLabel* panels_[2] = {nullptr, nullptr};
  QTimer* timer_ = nullptr;
  std::vector<QAction*> items_;
  std::unique_ptr<form::FormWindow> form_window_;
  std::string help_file_;

  int32_t m_lFoldaId = 0;
  int m_nNodeIndex = 0;
  std::string m_strNodeText;
  std::vector<int> m_lExpandedNodes;
  bool m_bLoading = false;
  bool m_bSplitterMoving = false;
  int splitter_x_ = 0;        // the handle's left, twips
  bool window_enabled_ = true;
  QPointer<QWidget> focus_before_;  // the focus when the window was disabled
  bool tree_filling_ = false;  // selection changes made by the program, not the user
  bool tree_mouse_down_ = false;
  bool laying_out_ = false;
};

}  // namespace zep::brennow
