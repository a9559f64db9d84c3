// The device list view (see dovrik_view.h).
// The fax core's records come before any Qt header: one of their members is
// named like a Qt keyword macro.
#include "zep/devmgr/fax_core_binding.h"
#include "zep/dovrik/dovrik_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <vector>

#include "zep/devmgr/device_list_sync.h"
#include "zep/devmgr/device_registration.h"
#include "zep/devmgr/server_device_refresh.h"
#include "zep/dovrik/dialog_launch.h"
#include "zep/dovrik/dovrik_messages.h"
#include "zep/form/dialogs.h"
#include "zep/form/geometry.h"
#include "zep/form/form_windows.h"
#include "zep/profile.h"
#include "zep/server_mode/server_mode.h"
#include "zep/text.h"

namespace zep::dovrik {

namespace {

using devmgr::DeviceRecord;
using devmgr::DeviceRegistry;

// Shows the registered devices as sortable rows and runs the commands on them. ListRedraw brings
// dev.ini in step with the fax core and the serving PCs, then rebuilds and sorts the rows from it.
// Commands arrive as numbered events through event and OnNumbered, and the state of the selection
// goes to the frame the same way. A row does not carry its slot, so SelectedSlot looks the device
// up. The refresh timer is shared by all this: a refresh deletes the rows, so the rename, the
// context menu and the device sheets stop it first and start it again afterwards.
constexpr int kImageRole = Qt::UserRole;

// The three 16 by 16 images of column 0: the directly connected device, a
// network-direct device, a device of a fax-server PC.
QIcon device_image(int image) {
  // `image` indexes this table unchecked, so it must be 0 to 2.
  static const QColor colours[] = {QColor(40, 110, 200), QColor(40, 160, 80), QColor(200, 120, 30)};
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::white);
  QPainter painter(&pixmap);
  painter.setPen(Qt::black);
  painter.setBrush(colours[image]);
  painter.drawRect(2, 4, 11, 8);
  painter.fillRect(4, 2, 7, 2, Qt::black);
  // A short line out of the right side, so that these devices differ in shape as well as in
  // colour.
  if (image == devmgr::kImageServer) painter.drawLine(13, 8, 15, 8);
  return QIcon(pixmap);
}

// Removes tabs and line ends as well as spaces, so "Desk \t" becomes "Desk" and a name of blanks
// alone becomes empty, which FinishRename relies on.
std::string trimmed_right(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.pop_back();
  return text;
}

// The in-place rename's end goes to the view's rules rather than straight
// into the row.
class RenameDelegate : public QStyledItemDelegate {
 public:
  explicit RenameDelegate(DovrikView* view) : QStyledItemDelegate(view), view_(view) {
    connect(this, &QAbstractItemDelegate::closeEditor, view,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
              // Escape closes the editor with this hint and without a commit. A committed edit has
              // already reached FinishRename through setModelData and closes with another hint, so
              // the test keeps it from being finished twice.
              if (hint == QAbstractItemDelegate::RevertModelCache) view_->FinishRename(std::nullopt);
            });
  }
  // The model is not written here. FinishRename sets the row's text itself once the name is
  // accepted, so a refused name does not show in the row.
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const override {
    const auto* line = qobject_cast<QLineEdit*>(editor);
    if (line != nullptr) view_->FinishRename(line->text().toStdString());
  }

 private:
  DovrikView* view_;
};

// Server mode's boxes and questions through the form dialogs.
class ViewServerModeUi : public server_mode::ServerModeUi {
 public:
  ViewServerModeUi(const devmgr::SettingsFiles& files, QWidget* owner) : files_(files), owner_(owner) {}
  void show_message(const std::string& text) override {
    form::show_message({.text = text, .caption = caption(), .icon = form::MessageIcon::Information, .owner = owner_});
  }
  bool ask_yes_no(const std::string& text, bool default_yes) override {
    // default_button is an index, 0 for Yes and 1 for No. Any answer other than Yes counts as no.
    return form::show_message({.text = text,
                               .caption = caption(),
                               .icon = form::MessageIcon::Question,
                               .buttons = form::MessageButtons::YesNo,
                               .default_button = default_yes ? 0 : 1,
                               .owner = owner_}) == form::MessageAnswer::Yes;
  }
  // The journal program's main window, by the caption its label file gives.
  bool journal_window_open() override {
    // The caption is known only from the label file; without that file the window cannot be looked
    // for and counts as not open.
    const std::string labels = files_.LanguageLogIniPath();
    if (labels.empty()) return false;
    const std::string caption = profile::get_string(labels, "RavelleLabelName", "Form", "", 260);
    return windows::find_window(form::kFormWindowClass, caption).has_value();
  }

 private:
  std::string caption() const { return QApplication::applicationDisplayName().toStdString(); }
  const devmgr::SettingsFiles& files_;
  QWidget* owner_;
};

// Server mode over this device manager's files, asking and telling through the view.
server_mode::ServerMode view_server_mode(server_mode::ServerBackend& backend, ViewServerModeUi& ui,
                                         const devmgr::SettingsFiles& files) {
  // `ui` is passed by reference and keeps references itself, so callers hold it in a local that
  // lives until server mode has done its work.
  return server_mode::ServerMode(backend, ui, server_mode::language_file_texts(files.LanguageFilePath()),
                                 server_mode::ServerSettingsFiles{files.DevIniPath(), files.NorbelCfgPath()});
}

// The mailbox settings of the server settings record, as every fax-core
// device gets them: no mailbox switches receiving off.
void put_mailbox(QUORREL_DEVPARAM& param, const server_mode::ServerSettingsRecord& record) {
  // The field is cleared before the copy, so that no rest of a longer old value stays behind the
  // new text.
  auto put = [&](int index, const std::string& text) {
    std::memset(param.param[index], 0, sizeof param.param[index]);
    text::copy_to_field(param.param[index], text);
  };
  // 0 means the mailbox is used. All four entries are written in both branches, so a former
  // server, account and password do not stay in the core's record.
  if (record.ifax_receive != 0) {
    param.recv_enable = 0;
    put(1, "");
    put(2, "");
    put(3, "");
    put(7, "0");
  } else {
    // recv_enable is not touched in this branch: it stays as the core had it.
    put(1, record.ifax_receive_pop_server);
    put(2, record.ifax_receive_pop_account);
    put(3, record.ifax_receive_pop_pass);
    // An interval of 5 becomes the text "300000". The product is made in 64 bits because from
    // 35792 on it no longer fits into 32.
    put(7, std::to_string(static_cast<int64_t>(record.pop_check_interval) * 60000));
  }
}

}  // namespace

ViewDialogs ViewDialogs::Real() {
  // Filled by position, so the order must match the struct's members. The local and the server
  // sheet take the same arguments, so the compiler would not notice if they were swapped.
  return ViewDialogs{ShowLocalDeviceSheet,    ShowNetworkDeviceSheet, ShowServerDeviceSheet,
                     ShowServerSettingsSheet, dovrik::ShowSearchSettings, RunDeviceSearch};
}

DovrikView::DovrikView(devmgr::SettingsFiles& files, devmgr::FaxCoreBinding& core,
                       server_mode::ServerBackend& backend, QObject* frame, QWidget* parent)
    : QTreeWidget(parent), files_(files), core_(core), backend_(backend), frame_(frame) {
  setObjectName("DovrikView");
  refresh_timer_ = new QTimer(this);  // owned by the view (Qt parent)
  refresh_timer_->setObjectName("refresh timer");
  // The timer is only set up here. It first runs when Start makes the first ListRedraw.
  refresh_timer_->setInterval(kRefreshPeriodMs);
  connect(refresh_timer_, &QTimer::timeout, this, [this] { ListRedraw(); });
  connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { SortByColumn(column); });
}

DovrikView::~DovrikView() { StopRefreshTimer(); }

// Runs before the frame is shown; false means the fax core could not be bound, and RunDovrik then
// ends the program with 1. The order matters: the core comes before the first ListRedraw, which
// asks it for its devices, and the first rows come before FitColumns, which measures them.
bool DovrikView::Start() {
  // 2. Report view, full-row select, six columns, the images.
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setItemDelegateForColumn(devmgr::kColumnName, new RenameDelegate(this));  // owned by the view
  QStringList headers;
  for (int text : devmgr::kColumnHeaderTexts) headers << QString::fromStdString(files_.GetText(text));
  setHeaderLabels(headers);
  header()->setSectionsClickable(true);
  header()->setSortIndicatorShown(false);
  // 3. The fax core, unless the caller bound it.
  if (!core_.usable() && core_.Bind(files_.current_folder()) != devmgr::kBindOk) {
    ShowBox(devmgr::kTextCoreNotBound);
    return false;
  }
  // A server setup that a killed apply left half made is put right before
  // the first list shows what this PC serves, not only at the next apply.
  {
    ViewServerModeUi ui(files_, this);
    view_server_mode(backend_, ui, files_).recover_at_start(files_.FaxDataFolder());
  }
  // 4. The first refresh cycle.
  started_ = true;
  ListRedraw();
  FitColumns();
  // 6. Nothing to send through yet: the search settings open at once.
  const DeviceRegistry registry(files_.DevIniPath());
  const int32_t installation = files_.InstallationType();
  // The message is posted because the frame is not shown yet and the event loop is not running;
  // the dialog opens once the loop takes the event.
  if (registry.CountNetworkAndServerDevices() == 0 && installation >= 1 && installation <= 3)
    PostNumbered(this, kMsgSearchSettings);
  return true;
}

// A sixth of the list each to start with. A column whose caption, widest
// status or receive text or device text does not fit is widened, and the
// columns with room to spare give it up, so that the list needs no sideways
// scroll where its width allows. Later refreshes keep what the user has made
// of the widths; a text not shown before widens its column.
void DovrikView::FitColumns() {
  // The rows and the scroll bars they call for are laid out first, so that
  // the room is what the rows are drawn in.
  doItemsLayout();
  updateGeometries();
  const int room = viewport()->width();
  const devmgr::DeviceRowTexts texts = devmgr::DeviceRowTexts::Load(files_);
  std::vector<int> start;
  std::vector<int> need;
  for (int column = 0; column < devmgr::kDeviceColumns; ++column) {
    // Starts from the caption and the cells now in the column. The status and receive columns also
    // measure every text they could show later, so that a change of state still fits.
    int width = std::max(form::header_width_needed(*header(), column), sizeHintForColumn(column));
    const auto widest = [&](const std::string& text) {
      width = std::max(width, form::cell_width_needed(*this, QString::fromStdString(text)));
    };
    if (column == devmgr::kColumnStatus)
      for (const auto& status : texts.status) widest(status.second);
    if (column == devmgr::kColumnReceive)
      for (const std::string& receive : texts.receive) widest(receive);
    // Whole pixels: a room of 620 over six columns starts each at 103 and leaves 2 over.
    start.push_back(room / devmgr::kDeviceColumns);
    need.push_back(width);
  }
  const std::vector<int> widths = form::fit_column_widths(start, need, room);
  for (int column = 0; column < devmgr::kDeviceColumns; ++column)
    setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
  // The texts measured here count as seen, so WidenForNewTexts leaves the widths alone when the
  // same rows come back at the next refresh.
  for (auto& seen : fitted_texts_) seen.clear();
  for (int row = 0; row < topLevelItemCount(); ++row)
    for (int column = 0; column < devmgr::kDeviceColumns; ++column)
      fitted_texts_[static_cast<std::size_t>(column)].insert(topLevelItem(row)->text(column));
  columns_fitted_ = true;
}

void DovrikView::WidenForNewTexts(const QTreeWidgetItem& item) {
  // The rows of the first fill come before FitColumns and must not widen anything, as there are no
  // fitted widths yet.
  if (!columns_fitted_) return;
  for (int column = 0; column < devmgr::kDeviceColumns; ++column) {
    auto& seen = fitted_texts_[static_cast<std::size_t>(column)];
    // Each text is measured once per column. A user who narrows a column keeps that width while
    // the same texts return; only a new text can widen it again.
    if (seen.contains(item.text(column))) continue;
    seen.insert(item.text(column));
    const int width = sizeHintForIndex(indexFromItem(&item, column)).width();
    if (columnWidth(column) < width) setColumnWidth(column, width);
  }
}

bool DovrikView::refresh_timer_running() const { return refresh_timer_->isActive(); }

void DovrikView::StartRefreshTimer() {
  // Begins a full period anew, so the next refresh counts from the end of the work that called
  // this, not from the last tick.
  refresh_timer_->stop();
  refresh_timer_->start();
}

void DovrikView::StopRefreshTimer() {
  if (refresh_timer_->isActive()) refresh_timer_->stop();
}

void DovrikView::ShowBox(int text) {
  form::show_message({.text = files_.GetText(text),
                      .caption = QApplication::applicationDisplayName().toStdString(),
                      .icon = form::MessageIcon::Warning,
                      .owner = this});
}

// A view without a frame is allowed: PostNumbered drops a message whose receiver is null.
void DovrikView::PostToFrame(uint32_t message, uintptr_t wparam) { PostNumbered(frame_, message, wparam); }

void DovrikView::PostDeviceCount() {
  // Widgets may be used only on the view's own thread, so a call from another thread is repeated
  // there.
  if (QThread::currentThread() != thread()) {
    // The calling thread waits until the view's thread has run this. From the view's own thread
    // such a call would deadlock, hence the test before it. The lock is taken only after the
    // change of thread, so the waiting caller does not hold it.
    QMetaObject::invokeMethod(this, [this] { PostDeviceCount(); }, Qt::BlockingQueuedConnection);
    return;
  }
  const std::lock_guard<std::mutex> hold(row_lock_);
  PostToFrame(kMsgDeviceCount, static_cast<uintptr_t>(topLevelItemCount()));
}

void DovrikView::AppendRow(const devmgr::DeviceRow& row) {
  auto item = std::make_unique<QTreeWidgetItem>();
  for (int column = 0; column < devmgr::kDeviceColumns; ++column)
    item->setText(column, QString::fromStdString(row.texts[static_cast<std::size_t>(column)]));
  item->setIcon(devmgr::kColumnName, device_image(row.image));
  item->setData(devmgr::kColumnName, kImageRole, row.image);
  // editItem needs this flag. Clicks still open no editor, because Start switched the edit
  // triggers off.
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  // Kept because release empties the pointer. WidenForNewTexts comes after the row is added, since
  // it asks the list for the item's index.
  const QTreeWidgetItem& added = *item;
  addTopLevelItem(item.release());  // the list owns its rows
  WidenForNewTexts(added);
}

void DovrikView::AddDeviceRow(const DeviceRecord& record) {
  if (QThread::currentThread() != thread()) {
    // `record` can be captured by reference because the caller is blocked until the row has been
    // made.
    QMetaObject::invokeMethod(this, [this, &record] { AddDeviceRow(record); }, Qt::BlockingQueuedConnection);
    return;
  }
  const std::lock_guard<std::mutex> hold(row_lock_);
  AppendRow(devmgr::MakeDeviceRow(record, devmgr::DeviceRowTexts::Load(files_)));
}

std::vector<std::string> DovrikView::RowTexts(int row) const {
  std::vector<std::string> texts;
  const QTreeWidgetItem* item = topLevelItem(row);
  // A row number outside the list gives an empty vector, not a row of empty texts.
  if (item == nullptr) return texts;
  for (int column = 0; column < devmgr::kDeviceColumns; ++column) texts.push_back(item->text(column).toStdString());
  return texts;
}

// Rebuilds every row from dev.ini and returns how many there are. Pointers to the old rows are
// invalid afterwards.
int DovrikView::FillDeviceList() {
  StopRefreshTimer();
  // clear drops the selection, so the frame is told to match its menu state to that.
  PostToFrame(kMsgNothingSelected, 0);
  clear();
  const DeviceRegistry registry(files_.DevIniPath());
  const auto rows = devmgr::ReadDeviceRows(registry, devmgr::DeviceRowTexts::Load(files_));
  for (const devmgr::DeviceRow& row : rows) AppendRow(row);
  StartRefreshTimer();
  return static_cast<int>(rows.size());
}

// Takes the rows out and puts the same items back in the new order. Their icons and data stay with
// them, and `selected` remains a valid pointer for restoring the selection.
void DovrikView::ResortRows() {
  QTreeWidgetItem* selected = currentItem();
  const bool was_selected = selected != nullptr && selected->isSelected();
  std::vector<std::pair<devmgr::DeviceRow, QTreeWidgetItem*>> rows;
  while (topLevelItemCount() > 0) {
    // This hands the item over to the caller. It belongs to nobody until addTopLevelItem below
    // gives it back, so a return in between would lose the rows.
    QTreeWidgetItem* item = takeTopLevelItem(0);
    devmgr::DeviceRow row;
    for (int column = 0; column < devmgr::kDeviceColumns; ++column)
      row.texts[static_cast<std::size_t>(column)] = item->text(column).toStdString();
    rows.emplace_back(std::move(row), item);
  }
  // Rows that compare equal keep their order from before. The test must be below 0, not up to 0,
  // because the sort needs a strict order.
  std::stable_sort(rows.begin(), rows.end(), [this](const auto& a, const auto& b) {
    return devmgr::CompareDeviceRows(a.first, b.first, sort_.column, sort_.flag()) < 0;
  });
  for (auto& [row, item] : rows) addTopLevelItem(item);
  if (selected != nullptr) {
    // The current row need not be a selected one, and making it current can select it, so the
    // earlier state is set again afterwards.
    setCurrentItem(selected);
    selected->setSelected(was_selected);
  }
}

void DovrikView::SortByColumn(int column) {
  if (column < 0 || column >= devmgr::kDeviceColumns) return;
  StopRefreshTimer();
  // The clicked column stays in sort_, so later refreshes, which also end in ResortRows, keep the
  // user's order.
  sort_.Click(column);
  ResortRows();
  StartRefreshTimer();
}

// One refresh cycle, run by the timer and after changes. Both kinds of device are brought up to
// date in dev.ini before FillDeviceList reads it; rows built earlier would show the state of the
// last cycle.
void DovrikView::ListRedraw() {
  constexpr const char* kTag = "ListRedraw";
  // 1. dev.ini in step with the fax core.
  core_.DebugLog(kTag, 0, "DBアクセス IFAX装置情報取得開始");
  const int synced = devmgr::SyncDevicesWithCore(files_, core_, {[this] { StopRefreshTimer(); },
                                                                 [this] { StartRefreshTimer(); }});
  if (synced < 0) {
    // The box runs an event loop of its own, in which a timer tick would start another refresh and
    // could open a second box. The rows of the last good refresh stay on show.
    StopRefreshTimer();
    ShowBox(kTextCoreListFailed);
    StartRefreshTimer();
    core_.DebugLog(kTag, synced, "★DBアクセスエラー");
    return;
  }
  core_.DebugLog(kTag, synced, "DBアクセス成功");
  // 2. The devices borrowed from serving PCs.
  GetNewInfoFromServer();
  // 3. The rows, in the current order.
  FillDeviceList();
  ResortRows();
  // 4. The count for the status pane.
  PostDeviceCount();
}

void DovrikView::GetNewInfoFromServer() {
  constexpr const char* kTag = "CDovrikView::GetNewInfoFromServer";
  StopRefreshTimer();
  const DeviceRegistry registry(files_.DevIniPath());
  for (int slot = devmgr::kFirstSlot; slot <= devmgr::kLastSlot; ++slot) {
    const int32_t type = registry.GetDeviceType(slot);
    // Only devices of fax-server PCs are asked for here; the others were dealt with by the sync
    // with the core.
    if (type != devmgr::kTypeServerLocal && type != devmgr::kTypeServerNetwork) continue;
    DeviceRecord record;
    const int read = registry.ReadDeviceSection(record, slot);
    if (read != devmgr::kRegistryOk) {
      // One section that cannot be read is logged and passed over, and the remaining slots are
      // still refreshed.
      core_.DebugLog(kTag, read, "ローカルでの装置情報取得エラー");
      continue;
    }
    const std::string tag = std::string(kTag) + "(" + *devmgr::DeviceSectionName(slot) + ")";
    core_.DebugLog(tag.c_str(), 0, "サーバ上の装置の最新情報取得開始");
    const int result = devmgr::RefreshServerDevice(record, files_, core_);
    // Written whatever the result was, so that any change RefreshServerDevice made to the record
    // reaches the rows, which are built from dev.ini next.
    registry.WriteDeviceSection(record, core_.access());
    const char* text = result == devmgr::kServerRefreshed            ? "サーバ上の装置の最新情報取得成功"
                       : result == devmgr::kServerDeviceGone         ? "★サーバ上に装置が見つからなかった"
                       : result == devmgr::kServerVersionOrPassword  ? "サーバとローカルでVersionまたはパスワードが違う"
                       : result == devmgr::kServerCopyFailed         ? "サーバアクセスエラー"
                       : result == devmgr::kServerAddressUnknown     ? "IPアドレスが取得エラー"
                                                                     : "その他のエラー";
    core_.DebugLog(tag.c_str(), result, text);
  }
  StartRefreshTimer();
}

// A row's place says nothing about its slot, since the list can be sorted. The device is found by
// the name and priority shown in the row, so these texts must still match dev.ini. Without a
// selection an empty value goes in.
int DovrikView::SelectedSlot() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  std::optional<devmgr::DeviceListRow> row;
  if (!selected.isEmpty())
    row = devmgr::DeviceListRow{selected.front()->text(devmgr::kColumnName).toStdString(),
                                selected.front()->text(devmgr::kColumnPriority).toStdString()};
  return DeviceRegistry(files_.DevIniPath()).FindListRowDevice(row);
}

void DovrikView::UpdateDeviceMenuState() {
  const int slot = SelectedSlot();
  if (slot == devmgr::kRowNotSelected) {
    PostToFrame(kMsgNothingSelected, 0);
    return;
  }
  // The selected row matched no device. Nothing is posted, so the frame keeps the state it was
  // last given.
  if (slot < devmgr::kFirstSlot) return;
  const int32_t type = DeviceRegistry(files_.DevIniPath()).GetDeviceType(slot);
  PostToFrame(type == devmgr::kTypeLocal ? kMsgLocalSelected : kMsgOtherSelected, 0);
}

std::unique_ptr<QMenu> DovrikView::MakeContextMenu() {
  const int slot = SelectedSlot();
  // Null means no menu at all; contextMenuEvent checks for it.
  if (slot < devmgr::kFirstSlot) return nullptr;
  auto menu = std::make_unique<QMenu>();
  menu->setObjectName("148");
  const std::pair<int, int> entries[] = {
      {kCmdContextDelete, 55}, {kCmdContextRename, 56}, {kCmdContextProperties, 57}};
  for (const auto& [command, text] : entries) {
    QAction* action = menu->addAction(QString::fromStdString(files_.GetText(text)));
    action->setObjectName(QString::number(command));
    connect(action, &QAction::triggered, this, [this, command] {
      // Posted, so that the action returns at once and the command, which may open a dialog, runs
      // from a later event.
      PostNumbered(this, command == kCmdContextDelete   ? kMsgDelete
                         : command == kCmdContextRename ? kMsgRename
                                                        : kMsgProperties);
    });
  }
  // front() is the delete entry because it stands first in `entries`; another order there would
  // disable the wrong command. The directly connected device cannot be deleted from this menu.
  if (DeviceRegistry(files_.DevIniPath()).GetDeviceType(slot) == devmgr::kTypeLocal)
    menu->actions().front()->setEnabled(false);
  return menu;
}

void DovrikView::contextMenuEvent(QContextMenuEvent*) {
  // exec blocks while the menu is open. A refresh in that time would clear the selection that the
  // chosen command goes by.
  StopRefreshTimer();
  if (auto menu = MakeContextMenu()) menu->exec(QCursor::pos());
  StartRefreshTimer();
}

void DovrikView::StartRename() {
  QTreeWidgetItem* item = currentItem();
  if (item == nullptr || !item->isSelected()) return;
  // A refresh during the edit would delete the row under its editor. FinishRename starts the timer
  // again.
  StopRefreshTimer();
  // Noted before the edit opens, so that the new name goes to this device even if the selection
  // has moved by the time the edit ends.
  rename_slot_ = SelectedSlot();
  editItem(item, devmgr::kColumnName);
}

// Called by RenameDelegate at the end of an edit, with no value for a cancel. Returns true only
// when the name has been stored; on each other path the row keeps its old text.
bool DovrikView::FinishRename(const std::optional<std::string>& new_text) {
  // Starts the timer that StartRename stopped on every way out, early returns included.
  struct TimerAgain {
    DovrikView* view;
    ~TimerAgain() { view->StartRefreshTimer(); }
  } timer_again{this};
  // 1. Cancelled.
  if (!new_text) return false;
  // 2. An empty name (blanks alone count as empty: they would be trimmed
  //    away to a device without a name) starts the edit again.
  const std::string name = trimmed_right(*new_text);
  if (name.empty()) {
    ShowBox(kTextNameEmpty);
    // Posted, because the old editor is still being closed while this runs; the new edit can begin
    // only after that.
    PostNumbered(this, kMsgRename);
    return false;
  }
  // 3.
  const int slot = rename_slot_;
  // StartRename stores SelectedSlot's answer unchecked, so a row that matched no device is caught
  // here and the rename ends without a message.
  if (slot < devmgr::kFirstSlot) return false;
  // 4. Names stay unique.
  const DeviceRegistry registry(files_.DevIniPath());
  if (registry.IsDisplayNameUsed(name, slot) != 0) {
    ShowBox(kTextNameUsed);
    PostNumbered(this, kMsgRename);
    return false;
  }
  const std::string section = *devmgr::DeviceSectionName(slot);
  const int32_t type = registry.GetDeviceType(slot);
  if (type == devmgr::kTypeNetworkDirect) {
    // 6. The fax core takes the name first; its refusal keeps the old one.
    const devmgr::QuorrelExports& q = core_.exports();
    if (q.get_info == nullptr || q.set_param == nullptr) return false;
    QUORREL_DEVINFO info{};
    info.id = registry.GetDeviceAutoId(slot);
    // The core's own record is read first, so that set_param changes the name and hands back the
    // other settings as they were.
    if (q.get_info(&info) != 0) return false;
    std::memset(info.param.name, 0, sizeof info.param.name);
    text::copy_to_field(info.param.name, name);
    // Returning here comes before the write to dev.ini, so core and file both keep the old name.
    if (q.set_param(info.id, &info.param) != 0) return false;
  } else if (type != devmgr::kTypeLocal && type != devmgr::kTypeServerLocal && type != devmgr::kTypeServerNetwork) {
    return false;
  }
  // 5. The name is the slot's.
  registry.WriteText(section, "DisplayName", name);
  // The row is changed in place instead of by a redraw, which keeps the selection. A list sorted
  // by name puts the row in its new place at the next refresh.
  for (int row = 0; row < topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (item == currentItem()) item->setText(devmgr::kColumnName, QString::fromStdString(name));
  }
  return true;
}

void DovrikView::OpenDeviceProperties() {
  const int slot = SelectedSlot();
  // The sheets run an event loop of their own, in which a tick would rebuild the list behind them.
  StopRefreshTimer();
  DeviceRecord record;
  const DeviceRegistry registry(files_.DevIniPath());
  if (slot >= devmgr::kFirstSlot && registry.ReadDeviceSection(record, slot) == devmgr::kRegistryOk) {
    const devmgr::FaxCoreAccess access = core_.access();
    if (record.type == devmgr::kTypeLocal) {
      if (dialogs_.local_sheet(*this, record) == kSheetOk) {
        // With receiving off the timer gets 0, while the record keeps its interval: an interval of
        // 5 is written here as 5 when receiving is on and as 0 when it is off.
        files_.WriteReceiveTimer(record.receive == 0 ? record.local_dev_check_interval : 0);
        registry.WriteDeviceSection(record, access);
        ListRedraw();
      }
    } else if (record.type == devmgr::kTypeNetworkDirect) {
      const int result = dialogs_.network_sheet(*this, record);
      if (result == kSheetOk) {
        // The core takes the settings first. If it refuses, dev.ini is not written and the list is
        // not redrawn, so the old settings stay.
        if (devmgr::DeviceRegistration(files_).PushDeviceParamToCore(record, access) == 0) {
          registry.WriteDeviceSection(record, access);
          ListRedraw();
        }
      } else if (result == kSheetRefresh) {
        ListRedraw();
      }
    } else if (record.type == devmgr::kTypeServerLocal || record.type == devmgr::kTypeServerNetwork) {
      const int result = dialogs_.server_sheet(*this, record);
      // Written on OK only. After kSheetRefresh the server sheet has deleted the device, and
      // writing its record would bring it back.
      if (result == kSheetOk) registry.WriteDeviceSection(record, access);
      if (result == kSheetOk || result == kSheetRefresh) ListRedraw();
    }
  }
  StartRefreshTimer();
}

void DovrikView::DeleteSelectedDevice() {
  const int slot = SelectedSlot();
  if (slot < devmgr::kFirstSlot) return;
  const DeviceRegistry registry(files_.DevIniPath());
  if (registry.GetDeviceType(slot) == devmgr::kTypeDeleted) return;
  // On a failed deletion the rows and the frame's state stay as they are.
  if (devmgr::DeviceRegistration(files_).DeleteDevice(slot, core_.access()) != devmgr::kDeleted) return;
  ListRedraw();
  PostToFrame(kMsgNothingSelected, 0);
}

// Returns 0 when there is nothing to delete as well as after a successful deletion, so
// SearchDevices can take 0 as leave to search. The directly connected device does not count here.
int DovrikView::DeleteAllDevices() {
  if (DeviceRegistry(files_.DevIniPath()).CountNetworkAndServerDevices() == 0) return 0;
  const int result = devmgr::DeleteAllDevices(files_, core_);
  if (result == 0) ListRedraw();
  return result;
}

void DovrikView::SearchDevices() {
  StopRefreshTimer();
  auto search = [this] { dialogs_.search(*this); };
  // Method 0 asks about clearing if there are devices, 1 clears without asking, and 2 searches
  // with the list left as it is. A missing entry reads as -1 and, like any other value, starts no
  // search.
  switch (files_.NorbelInt(devmgr::kDovrikSection, "DeviceReSearchMethod", -1)) {
    case 0:
      if (DeviceRegistry(files_.DevIniPath()).CountNetworkAndServerDevices() > 0) {
        const form::MessageAnswer answer =
            form::show_message({.text = files_.GetText(kTextAskClearBeforeSearch),
                                .caption = QApplication::applicationDisplayName().toStdString(),
                                .icon = form::MessageIcon::Question,
                                .buttons = form::MessageButtons::YesNoCancel,
                                .owner = this});
        // Yes searches only if the clearing worked, No searches at once, and Cancel matches
        // neither branch, so nothing happens.
        if (answer == form::MessageAnswer::Yes) {
          if (DeleteAllDevices() == 0) search();
        } else if (answer == form::MessageAnswer::No) {
          search();
        }
      } else {
        search();
      }
      break;
    case 1:
      if (DeleteAllDevices() == 0) search();
      break;
    case 2:
      search();
      break;
    default:
      break;
  }
  StartRefreshTimer();
}

void DovrikView::ShowSearchSettings() { dialogs_.search_settings(*this); }

void DovrikView::EditServerSettings() {
  // 1. The sheet, on the settings as dev.ini holds them.
  StopRefreshTimer();
  server_mode::ServerSettingsRecord record = files_.ReadServerSettings();
  const bool ok = dialogs_.server_settings_sheet(*this, record) == kSheetOk;
  if (ok) {
    // 2. Every fax-core device takes the mailbox settings; then server mode
    //    follows the record. A failed list request applies nothing.
    bool apply = true;
    const devmgr::QuorrelExports& q = core_.exports();
    // A null list asks for the number of devices alone. With 0 devices the block below is skipped
    // and server mode is still applied.
    const int32_t count = q.get_list != nullptr ? q.get_list(nullptr) : 0;
    if (count > 0) {
      QUORREL_CFGINFO config{};
      if (q.get_cfg != nullptr) q.get_cfg(&config);
      // config starts zeroed, so without get_cfg DeviceMax is 0 and the list is sized by the
      // count: 3 devices then get room for 3.
      devmgr::CoreDeviceList devices(config.DeviceMax > 0 ? config.DeviceMax : count);
      if (q.get_list(devices.list()) == 0) {
        for (int32_t i = 0; i < devices.list()->num; ++i) {
          QUORREL_DEVINFO& info = devices.list()->info[i];
          // Works on the record just read from the core, so the settings that put_mailbox does not
          // touch go back unchanged.
          put_mailbox(info.param, record);
          if (q.set_param != nullptr) q.set_param(info.id, &info.param);
        }
      } else {
        apply = false;
      }
    }
    if (apply) {
      ViewServerModeUi ui(files_, this);
      view_server_mode(backend_, ui, files_).apply(record);
    }
    // 3.
    ListRedraw();
  }
  StartRefreshTimer();
}

void DovrikView::OnNumbered(uint32_t number) {
  switch (number) {
    case kMsgDelete: DeleteSelectedDevice(); break;
    case kMsgProperties: OpenDeviceProperties(); break;
    case kMsgServerSettings: EditServerSettings(); break;
    case kMsgSearch: SearchDevices(); break;
    case kMsgSearchSettings: ShowSearchSettings(); break;
    case kMsgRename: StartRename(); break;
    case kMsgRefresh: ListRedraw(); break;
    // A number not known here is ignored; event still reports it as handled.
    default: break;
  }
}

bool DovrikView::event(QEvent* event) {
  if (event->type() == NumberedMessage::type()) {
    // The cast holds because this event type is registered for NumberedMessage.
    OnNumbered(static_cast<NumberedMessage*>(event)->number());
    return true;
  }
  return QTreeWidget::event(event);
}

void DovrikView::keyPressEvent(QKeyEvent* event) {
  // F2 renames before any other handling.
  if (event->key() == Qt::Key_F2 && state() != QAbstractItemView::EditingState) {
    StartRename();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

void DovrikView::keyReleaseEvent(QKeyEvent* event) {
  // The selection has moved when the key was pressed, so on release it can be read as it now
  // stands.
  UpdateDeviceMenuState();
  QTreeWidget::keyReleaseEvent(event);
}

void DovrikView::mouseReleaseEvent(QMouseEvent* event) {
  // The base class goes first, as it may still change the selection that the next line reports.
  QTreeWidget::mouseReleaseEvent(event);
  UpdateDeviceMenuState();
}

void DovrikView::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click beside the rows does nothing. The properties open for the selected row, which
  // the first of the two clicks has selected.
  if (itemAt(event->pos()) != nullptr) OpenDeviceProperties();
}

}  // namespace zep::dovrik
