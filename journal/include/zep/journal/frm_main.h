// frmMain, the journal's main window: the icon pane, the caption box, the
// three lists (one shown), the device boxes, the status bar, the menus and
// the refresh timer; and the commands on the selected rows (view, save,
// delete, retry, cancel).
//
// Every reload goes through LoadRavelles, which stops the timer and disables
// the window while it fills the shown list and sorts it again. The commands
// take the keys of the selected rows before any dialog, so a reload behind a
// dialog (a posted key, the timer) never makes them act on another job.
//
// Control names are those of the window's design with their index
// ("ListView1(2)", "menu11(9)"). UI thread only.
#pragma once

#include <QMainWindow>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zep/journal/journal_session.h"
#include "zep/journal/list_sorter.h"
#include "zep/journal/row_model.h"

class QAbstractItemView;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QTimer;
class QTreeView;

namespace zep::journal {
class LoadCache;
struct LoadOutcome;
}  // namespace zep::journal

namespace zep::form {
class FormWindow;
class IconPane;
}  // namespace zep::form

namespace zep::journal {

// The key of one selected row, read before any dialog.
struct RowKey {
  int32_t record_id = 0;
  std::string section;
  bool queued = false;
  std::string status_text;
  std::string pages;
  std::string pages_sent;
  std::string pages_sent_twin;
  std::string job_file;
};

class FrmMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit FrmMain(JournalSession& session, QWidget* parent = nullptr);
  ~FrmMain() override;

  // Loads the window (captions, placement, first list); false ends the program.
  bool load();

  int GetListKind() const;
  void ShowListView(int kind);
  bool LoadRavelles(int kind, const std::string& device_code);
  void UpdateMenuState();
  void SelectAllRows();
  void RefreshTick();
  // A key posted by a second start, or pressed: F9, F17, F10, F1.
  void HandleWindowKey(uint32_t virtual_key);

  void ViewFaxImage();
  void LogSave();
  void DeleteLogEntries();
  void RetrySend();
  void CancelSend();
  std::string SortListByColumn(int column);

  JournalRowModel& model(int kind) { return *models_[kind]; }
  QTreeView* list(int kind) { return lists_[kind]; }
  QAction* menu_item(const std::string& name) const;
  QTimer* refresh_timer() const { return timer_; }
  const std::string& device_code() const;
  bool dialog_open() const { return dialog_open_; }
  bool recv_delete_barred() const { return recv_delete_barred_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  void SetMainCaptions();
  void SetupListColumns();
  static QString widest_display_time(const QAbstractItemView& list);
  void FillDeviceBoxes();
  bool InitMainWindow();
  void ApplyReceiveAvailability();
  void ApplyStatusBarSetting();
  // The room the window's controls need: the icon pane beside the caption
  // box, a list and the bar (device boxes and Close), under the menus and
  // over the status bar. The pane takes whatever height it is given.
  QSize layout_minimum() const;
  void SizeControls();
  void save_placement();
  void on_combo1(int index);
  void on_combo3(int index);
  void on_icon(int index);
  void on_view_menu_about_to_show();
  void on_tools_menu_about_to_show();
  void on_sort_item(int item);
  void show_send_list();
  void show_list_and_load(int kind);
  void toggle_status_bar();
  void open_help();
  void show_popup(int kind, const QPoint& at);
  std::vector<int> selected_rows(int kind) const;
  std::vector<RowKey> selected_keys(int kind) const;
  std::string device_folder(const std::string& section);
  void start_scheduler();
  void restore_selection(int kind, const std::vector<std::pair<int32_t, std::string>>& remembered);
  // Tells the user once of each journal database that could not be read
  // (again only after it was read in between); the status text of an empty
  // list, or "" when every database was read.
  std::string report_unreadable(const LoadOutcome& outcome, LoadCache& labels);
  QAction* add_item(QMenu* menu, const std::string& name);

  JournalSession& session_;
  std::array<std::unique_ptr<JournalRowModel>, 3> models_;
  std::array<QTreeView*, 3> lists_{};
  ListSorter sorter_;
  form::IconPane* pane_ = nullptr;
  QLineEdit* caption_box_ = nullptr;
  QFrame* bottom_bar_ = nullptr;
  QLabel* device_label_ = nullptr;
  QComboBox* combo1_ = nullptr;
  QComboBox* combo2_ = nullptr;
  QComboBox* combo3_ = nullptr;
  QPushButton* close_button_ = nullptr;
  QStatusBar* status_bar_ = nullptr;
  QLabel* status_panel_ = nullptr;
  QTimer* timer_ = nullptr;
  QMenu* popup_ = nullptr;
  QMenu* tools_menu_ = nullptr;
  QMenu* view_menu_ = nullptr;
  std::vector<QAction*> items_;
  std::unique_ptr<form::FormWindow> form_window_;
  bool form_loading_ = true;
  bool dialog_open_ = false;
  bool recv_delete_barred_ = false;
  bool receive_available_ = true;
  std::string help_file_;
  mutable std::string code_;
  // Databases the user has been told of: path -> told that it is missing
  // (true) or that it cannot be read (false).
  std::map<std::string, bool> told_unreadable_;
};

}  // namespace zep::journal
