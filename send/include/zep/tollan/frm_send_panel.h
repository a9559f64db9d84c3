// frmSendPanel, the send program's main window: the icon pane at its left
// edge, the tab strip with the direct input (Frame4(0)) and the address book
// (Frame4(1): tree, divider, list), the send list (Frame3), the cover-sheet
// frame (Frame5), the three splitters and their drag bars, the status bar,
// the menus and the two hidden pop-up menus. It is listed as a "ZepForm"
// window captioned "FormCaption", by which the cover-sheet editor, the
// address book and a second start of the send program find it and post it
// keys.
//
// Lists: the send list ListView1 and its hidden twin ListView4 are one
// row-pair model (destination.h, 3 shown and 13 twin cells); the address
// list ListView2 and its twin ListView5 likewise (3 and 12). The twins are
// cells, not widgets. ListView3 is the send command's work list.
//
// Where things are (one file per subject):
//   frm_send_panel.cpp    the controls, their names and the panel's events
//   panel_start.cpp       load, InitSendPanel, first activation, close
//   panel_resize.cpp      resize, splitters, first paint, hover rule
//   panel_layout.cpp      the layout arithmetic (pure)
//   panel_menus.cpp       menus, pop-ups, icons: one dispatch table
//   hand_over.cpp         F7-F10, the answer to the address book, Timer1
//   direct_input.cpp      the direct-input page and its tab strip
//   send_list.cpp         the send list
//   address_views.cpp     the address tree and list, the phone-book menu
//   phone_book_import.cpp the device phone-book import
// and the commands: SendFaxCommand (send_command.cpp), CheckSendListEntries
// (send_checks.cpp), DocumentFileOpen (document_intake.cpp).
//
// States: loading (m_bLoading, from the load to the first activation: the
// change handlers do nothing, no place is stored) -> running -> closing.
// A panel command (a modal dialog, a box, an import) runs with
// command_depth_ above 0; a key posted meanwhile waits in pending_keys_ and
// is handled after it, in arrival order, so a reload never runs under a
// dialog that reads the lists.
//
// UI thread only. Control names are the design's, with their index.
#pragma once

#include <QMainWindow>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zep/db.h"
#include "zep/form/pair_list.h"
#include "zep/tollan/destination.h"
#include "zep/tollan/panel_layout.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QTimer;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace zep::form {
class FormWindow;
class IconPane;
}  // namespace zep::form

namespace zep::tollan {

class FrmPrintMessage;
class FrmPersonal;

inline constexpr int kSendListMax = 999;
inline constexpr int kAddressShownColumns = 3;
inline constexpr int kAddressTwinColumns = 12;
inline constexpr int kDirectInputTab = 1;
// GetDevicePhoneStart's modes: ask the devices first, or read the files only.
inline constexpr int kPhoneBookAskDevices = 0;
inline constexpr int kPhoneBookFilesOnly = 1;
inline constexpr const char* kPhoneBookWorkFile = "temp_DevPhoneNet.csv";
inline constexpr int kAddressBookTab = 2;

// The commands of the menus, the pop-ups and the icon pane.
enum class PanelCommand {
  OpenDocument, Send, Preview, Close,
  Undo, Cut, Copy, Paste, SelectAll,
  StartAddressBook, RefreshAddressBook, DirectInputTab, AddressBookTab,
  Options, CoverSheetFonts, StartCoverSheetEditor, StartJournal, StartDeviceManager,
  Help, About,
  DeleteDestinations, AddGroupMembers,
};

class SendPanel : public QMainWindow {
  Q_OBJECT
 public:
  explicit SendPanel(QWidget* parent = nullptr);
  ~SendPanel() override;

  // ---- Start and close (panel_start.cpp) ------------------------------------
  // The load handler: runs once, before the panel is shown.
  void load();
  void InitSendPanel();
  void SizeIconArea();
  void InitCoverSheetFonts();
  void SetPanelCaptions();
  void SetInputLimits();
  // The activation; the first one after the load ends the loading state.
  void Form_Activate();
  bool loading() const { return m_bLoading; }

  // ---- Controls ----------------------------------------------------------------
  QTreeView* ListView1() const { return list_view1_; }
  form::PairListModel& send_list() { return *send_list_; }
  const form::PairListModel& send_list() const { return *send_list_; }
  std::vector<Destination>& ListView3() { return work_list_; }
  QTreeView* ListView2() const { return list_view2_; }
  form::PairListModel& address_list() { return *address_list_; }
  QTreeWidget* TreeView1() const { return tree_; }
  QLineEdit* Text1(int index) const { return text1_[static_cast<std::size_t>(index)]; }
  QLabel* Label3(int index) const { return label3_[static_cast<std::size_t>(index)]; }
  QRadioButton* Option1(int index) const { return option1_[static_cast<std::size_t>(index)]; }
  QLineEdit* Text2() const { return text2_; }
  QPlainTextEdit* Text3() const { return text3_; }
  QComboBox* Combo1() const { return combo1_; }
  QLabel* Label9() const { return label9_; }
  QLabel* Label2() const { return label2_; }
  QPushButton* Command2(int index) const { return command2_[static_cast<std::size_t>(index)]; }
  QFrame* Frame4(int index) const { return frame4_[static_cast<std::size_t>(index)]; }
  QTabWidget* TabStrip1() const { return tab_strip_; }
  form::IconPane* Picture1() const { return icon_pane_; }
  QLabel* StatusBarPanel(int panel) const { return panels_[static_cast<std::size_t>(panel - 1)]; }
  // The paper of the fax document beside its caption Label4(0); both are
  // hidden while there is none ("").
  void ShowDocumentPaper(const std::string& paper);
  QTimer* Timer1() const { return timer1_; }
  QAction* menu_item(const std::string& name) const;
  QMenu* popup_menu(int number) const { return number == 5 ? menu5_ : menu6_; }
  form::FormWindow* form_window() const { return form_window_.get(); }
  const PanelGeometry& geometry_twips() const { return geometry_; }
  // Width, Height (outer) and ScaleHeight (client below the menu bar), twips.
  PanelMetrics metrics() const;

  // ---- Layout (panel_resize.cpp) -----------------------------------------------
  // The resize handler's whole re-layout.
  void Form_Resize();
  void ArrangePanelAreas(int& left, int& top);
  void SizeControls2(int& x);
  // The three splitter drags: press, move (offset from the pressed
  // control's origin, twips) and release.
  enum class Splitter { Vertical, Horizontal, Divider };
  void splitter_press(Splitter splitter);
  void splitter_move(Splitter splitter, int offset);
  void splitter_release(Splitter splitter);
  // The shared hover rule of the icon pane (a frame's or box's MouseMove).
  void HideRaisedIcon();

  // ---- Direct input (direct_input.cpp) -----------------------------------------
  void TabStrip1_Init();
  void ClearText1();
  // Adds the typed number, name and company as a destination; false when
  // the number is refused or the user declines a duplicate.
  bool AddDirectInputToSendList();
  int selected_tab() const { return m_iSelectedTab; }
  // Selects tab 1 or 2 from code, with the click's handling.
  void SelectTab(int tab);

  // ---- Send list (send_list.cpp) -----------------------------------------------
  void InitListColumns();
  void AddAddressEntriesToSendList();
  void DeleteFromSendList();
  void SetAddDeleteButtons();
  // The double click on ListView1: edit the first selected row.
  void EditSendListRow();
  // ColumnClick of ListView1 (1-based column).
  void SortSendList(int column);
  // Appends a destination to the send list (ListView1 and ListView4).
  void AddSendListItem(const Destination& destination);
  // Label2: the rows of the send list, plus one while a number is typed.
  void UpdateDestinationCount();

  // ---- Address views (address_views.cpp) ---------------------------------------
  bool LoadAddressTree(int answer_f8);
  // Appends the rows of a datBrennow query to the address list.
  void FillAddressList(const std::string& sql, db::Params params, int answer_f8);
  void ShowFolderEntries();
  void RefreshPhoneBook(int answer_f8);
  // ColumnClick of ListView2 (1-based column).
  void SortAddressList(int column);
  // NodeClick and the release of a mouse button over the tree.
  void TreeView1_NodeClick(QTreeWidgetItem* node);
  void TreeView1_MouseUp(int y_pixels, bool right_button);
  // The release of a mouse button over ListView2 (the entry pop-up).
  void ListView2_MouseUp(QPoint pixels, bool right_button);
  int selected_folder_id() const { return m_SelectedFolderId; }
  // The tree's node at a 1-based position as the tree was built (the roots
  // at 1 and 2, then folders and groups by foldaid); null when none.
  QTreeWidgetItem* node_at(int position) const;
  int position_of(const QTreeWidgetItem* node) const;
  FrmPersonal* personal_card() const { return personal_; }

  // ---- Phone-book import (phone_book_import.cpp) -------------------------------
  void GetDevicePhoneStart(int mode, int retry_event);
  int32_t GetDevPhoneData(const std::string& path);

  // ---- Hand-over (hand_over.cpp) -----------------------------------------------
  void NotifyAddressBook();
  // A posted key (F7-F10), as it arrives from another program.
  void OnKeyPosted(uint32_t virtual_key, int64_t lparam);

  // ---- Menus and icons (panel_menus.cpp) ---------------------------------------
  void RunCommand(PanelCommand command);
  void IconCommand(int index);
  // The Edit menu's opening: its entries by the focused control.
  void EditMenuOpening();
  void SendHelpKeyDown();
  // The help file the panel opens: Help/Kestrum.html of the program's folder.
  std::string help_file() const;

  // ---- Cover-sheet choice, subject and comment (cover_choice.cpp) ---------------
  // Click of Combo1 (also a selection from code).
  void Combo1_Click();
  // Selects g_strCoverSheetName in Combo1, as a choice.
  void SetSelectKqtNameSendPanel();
  // Opens (enabled, window colour) or closes (disabled, button face) a box.
  static void SetBoxOpen(QWidget* box, bool open);
  // The fit check of the subject (item 0, Text2) or the comment (1, Text3).
  void CoverText_Change(int item);
  void CoverText_GotFocus(int item);

  // ---- Commands ----------------------------------------------------------------
  void SendFaxCommand();
  // Re-validates the destinations taken from the address book; false when
  // the address book could not be read ("Message11" shown).
  bool CheckSendListEntries();
  void DocumentFileOpen();

  // The print-message window while a document is being printed; null else.
  FrmPrintMessage* print_message() const { return print_message_; }
  void ShowPrintMessage();
  void UnloadPrintMessage();
  void UnloadPersonalCard();

  // The last document folder of DocumentFileOpen (with its trailing "/").
  std::string m_strDocumentFolder;

  // Runs `command` as a panel command: keys posted meanwhile wait for its end.
  void run_command(const std::function<void()>& command);
  bool command_running() const { return command_depth_ > 0; }

 signals:
  // A posted key (F7-F10 from other programs) was handled.
  void keyHandled(uint32_t virtual_key);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // frm_send_panel.cpp
  void build_controls();
  void build_direct_input();
  void build_address_frame();
  void build_send_list_frame();
  void build_cover_sheet_frame();
  void build_status_bar();
  void watch(QWidget* widget);
  int to_twips_x(int pixels) const;
  int to_twips_y(int pixels) const;
  int to_pixels_x(int twips) const;
  int to_pixels_y(int twips) const;
  void apply_geometry();
  // panel_menus.cpp
  void build_menus();
  void connect_commands();
  void start_sibling(const char* program);
  void show_help();
  // panel_start.cpp
  void QueryUnload();
  void Unload();
  void apply_stored_place();
  void store_window_place();
  void store_splitter_places();
  // panel_resize.cpp
  void read_stored_splitters();
  bool splitter_event(QObject* watched, QEvent* event);
  // hand_over.cpp
  void handle_key(uint32_t virtual_key);
  void drain_pending_keys();
  void Timer1_Timer();
  // direct_input.cpp
  void Text1_Change(int index);
  void Text1_GotFocus(int index);
  bool Text1_KeyPress(int index, QKeyEvent* event);
  void TabStrip1_Click();
  // send_list.cpp
  void ListView1_MouseDown(QPoint pixels, bool right_button);
  void ListKeyUp();
  void add_send_row(const form::PairRow& row);
  void trace_send_list(const char* tag);
  // address_views.cpp
  bool list_by_folder(int32_t id, const std::string& order_field);
  bool fill_group_members(int32_t group);
  void mark_selected_open();
  void set_address_list_usable(bool usable);
  bool group_has_members(int32_t id, bool& known);
  void show_database_warning(int answer_f8);

  std::unique_ptr<form::FormWindow> form_window_;
  PanelGeometry geometry_ = PanelGeometry::design();

  // Controls.
  form::IconPane* icon_pane_ = nullptr;
  QTabWidget* tab_strip_ = nullptr;
  std::array<QFrame*, 2> frame4_{};
  std::array<QLineEdit*, 4> text1_{};
  std::array<QLabel*, 4> label3_{};
  QFrame* frame1_ = nullptr;
  std::array<QRadioButton*, 4> option1_{};
  QTreeWidget* tree_ = nullptr;
  QLabel* label8_ = nullptr;
  QTreeView* list_view2_ = nullptr;
  form::PairListModel* address_list_ = nullptr;
  QLabel* img_splitter_ = nullptr;
  QLabel* img_splitter2_ = nullptr;
  QFrame* pic_splitter_ = nullptr;
  QFrame* pic_splitter2_ = nullptr;
  QFrame* pic_splitter3_ = nullptr;
  QFrame* frame3_ = nullptr;
  QLabel* label2_ = nullptr;
  QLabel* label1_ = nullptr;
  std::array<QPushButton*, 2> command2_{};
  QTreeView* list_view1_ = nullptr;
  form::PairListModel* send_list_ = nullptr;
  std::vector<Destination> work_list_;
  QFrame* label7_ = nullptr;
  QFrame* frame5_ = nullptr;
  QLabel* label6_ = nullptr;
  QLineEdit* text2_ = nullptr;
  QPlainTextEdit* text3_ = nullptr;
  QLabel* label11_ = nullptr;
  QComboBox* combo1_ = nullptr;
  QLabel* label9_ = nullptr;
  std::array<QLabel*, 2> label4_{};
  std::array<QLabel*, 2> label5_{};
  QStatusBar* status_bar_ = nullptr;
  std::array<QLabel*, 3> panels_{};
  QTimer* timer1_ = nullptr;
  std::vector<QAction*> actions_;
  QMenu* menu5_ = nullptr;
  QMenu* menu6_ = nullptr;
  FrmPrintMessage* print_message_ = nullptr;
  FrmPersonal* personal_ = nullptr;

  // Form state (the design's names).
  bool loaded_ = false;
  bool m_bLoading = false;
  bool m_bFirstPaint = false;
  bool m_bSplitterMoving = false;
  int m_iSelectedTab = kDirectInputTab;
  std::vector<int> m_ExpandedNodes;
  bool m_bImportDevPhone = false;
  std::string m_strSelectedNodeText;
  std::string m_strActiveAddressControl;
  int32_t m_SelectedFolderId = 101;       // the panel's copy of g_SelectedFolderId
  int32_t m_lRememberedFolderId = 101;    // the foldaid of the node chosen last
  std::vector<QTreeWidgetItem*> nodes_;   // the tree's nodes by position
  float listx = 0;
  float listy = 0;
  form::PairListSort send_sort_{kSendListShownColumns};
  form::PairListSort address_sort_{kAddressShownColumns};
  bool controls_built_ = false;
  bool tree_filling_ = false;
  bool tree_mouse_down_ = false;

  // The subject and comment last accepted by the fit check, and the carets.
  std::string m_strSubjectText;
  std::string m_strCommentText;
  int m_iSubjectSelStart = 0;
  int m_iCommentSelStart = 0;

  // Keys posted while a command runs.
  int command_depth_ = 0;
  std::deque<uint32_t> pending_keys_;
};

// The panel of the run, once it exists (the services of the cover-sheet and
// preview code reach it here); null before and after.
SendPanel* current_send_panel();

}  // namespace zep::tollan
