// DovrikView: the list of registered devices that fills the main frame. One
// row per registered slot of dev.ini, sortable by any column; it tells the
// frame which device commands apply to the selection, carries out the device
// commands (delete, rename in place, properties, device search, search
// settings, fax-server settings, refresh), owns the binding to the fax core
// and the refresh timer, and runs the refresh cycle ListRedraw.
//
// The refresh timer (15 s) is stopped around every command that shows a
// dialog or changes dev.ini and started again at its end, except the search
// settings dialog and a deletion's confirmation; an in-place rename keeps it
// stopped from the edit's start to its end.
//
// Threads: everything runs on the window thread except AddDeviceRow and
// PostDeviceCount, which search workers call; they reach the list through a
// blocking queued call, with the row lock held around the append.
#pragma once

#include "zep/dovrik/dovrik_messages.h"

#include <QSet>
#include <QString>
#include <QTreeWidget>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "zep/devmgr/device_list_rows.h"
#include "zep/devmgr/settings_files.h"
#include "zep/dovrik/list_host.h"
#include "zep/server_mode/server_backend.h"

class QMenu;
class QTimer;

namespace zep::devmgr {
class FaxCoreBinding;
}

namespace zep::dovrik {

inline constexpr int kRefreshTimerId = 1;
inline constexpr int kRefreshPeriodMs = 15000;

// Texts of the view.
inline constexpr int kTextCoreListFailed = 3;
inline constexpr int kTextNameEmpty = 7;
inline constexpr int kTextAskClearBeforeSearch = 145;

// The dialogs the view's commands open: the real ones by default; tests put
// stand-ins in.
struct ViewDialogs {
  std::function<int(DeviceListHost&, zep::devmgr::DeviceRecord&)> local_sheet;
  std::function<int(DeviceListHost&, zep::devmgr::DeviceRecord&)> network_sheet;
  std::function<int(DeviceListHost&, zep::devmgr::DeviceRecord&)> server_sheet;
  std::function<int(DeviceListHost&, zep::server_mode::ServerSettingsRecord&)> server_settings_sheet;
  std::function<void(DeviceListHost&)> search_settings;
  std::function<void(DeviceListHost&)> search;
  static ViewDialogs Real();
};

class DovrikView : public QTreeWidget, public DeviceListHost {
  Q_OBJECT
 public:
  // `frame` receives the posted messages; `core` is bound at Start unless
  // the caller bound it already; `backend` applies the server settings.
  DovrikView(zep::devmgr::SettingsFiles& files, zep::devmgr::FaxCoreBinding& core,
             zep::server_mode::ServerBackend& backend, QObject* frame, QWidget* parent = nullptr);
  ~DovrikView() override;

  void SetDialogs(ViewDialogs dialogs) { dialogs_ = std::move(dialogs); }

  // The view's start: columns and images, the core bound (false: text 5 was
  // shown and the program ends with exit code 1), the first ListRedraw, and
  // the search settings opened when nothing but the local device is
  // registered on an installation that searches.
  bool Start();

  // DeviceListHost.
  QWidget* window() override { return this; }
  zep::devmgr::SettingsFiles& settings() override { return files_; }
  zep::devmgr::FaxCoreBinding& core() override { return core_; }
  void AddDeviceRow(const zep::devmgr::DeviceRecord& record) override;
  void PostDeviceCount() override;
  void PostToFrame(uint32_t message, uintptr_t wparam) override;
  void ListRedraw() override;
  void StopRefreshTimer() override;
  void StartRefreshTimer() override;
  int DeleteAllDevices() override;
  void SearchDevices() override;

  // The commands (also reached through the numbered messages).
  void DeleteSelectedDevice();
  void OpenDeviceProperties();
  void EditServerSettings();
  void ShowSearchSettings();
  void GetNewInfoFromServer();
  // Rename: starts the in-place edit of the selected row; FinishRename is
  // the edit's end (nullopt: cancelled). True when the name was taken.
  void StartRename();
  bool FinishRename(const std::optional<std::string>& new_text);
  // A column click.
  void SortByColumn(int column);
  // The selection's menu state to the frame (1025, 1026, 1027 or nothing).
  void UpdateDeviceMenuState();
  // Context menu 148 for the selected row; null when no row belongs to a slot.
  std::unique_ptr<QMenu> MakeContextMenu();

  bool refresh_timer_running() const;
  int rename_slot() const { return rename_slot_; }
  const zep::devmgr::DeviceSortState& sort_state() const { return sort_; }
  // The texts of row `row` (tests and the renderer).
  std::vector<std::string> RowTexts(int row) const;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  int FillDeviceList();
  void AppendRow(const zep::devmgr::DeviceRow& row);
  // The columns' widths at the start, and a column widened for a text it
  // has not shown before (a device found, renamed or changed later).
  void FitColumns();
  void WidenForNewTexts(const QTreeWidgetItem& item);
  void ResortRows();
  int SelectedSlot() const;
  void ShowBox(int text);
  void OnNumbered(uint32_t number);

  zep::devmgr::SettingsFiles& files_;
  zep::devmgr::FaxCoreBinding& core_;
  zep::server_mode::ServerBackend& backend_;
  QObject* frame_;
  ViewDialogs dialogs_ = ViewDialogs::Real();
  QTimer* refresh_timer_ = nullptr;
  std::mutex row_lock_;
  zep::devmgr::DeviceSortState sort_;
  int rename_slot_ = 0;
  bool started_ = false;
  bool columns_fitted_ = false;
  std::array<QSet<QString>, zep::devmgr::kDeviceColumns> fitted_texts_;
};

}  // namespace zep::dovrik
