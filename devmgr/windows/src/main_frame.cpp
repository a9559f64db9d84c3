// The device manager's main frame (see main_frame.h).
// The fax core's records come before any Qt header: one of their members is
// named like a Qt keyword macro.
#include "zep/devmgr/fax_core_binding.h"
#include "zep/dovrik/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFontDatabase>
#include <QKeySequence>
#include <QLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

#include <algorithm>

#include "zep/devmgr/device_record.h"
#include "zep/dovrik/dovrik_messages.h"
#include "zep/dovrik/dovrik_view.h"
#include "zep/form/geometry.h"
#include "zep/form/window_place.h"
#include "zep/paths.h"
#include "zep/process.h"
#include "zep/profile.h"
#include "zep/registry.h"

namespace zep::dovrik {

namespace {

constexpr const char* kFrameClass = "DovrikFrame";
constexpr const char* kStatusPaneId = "61204";
constexpr const char* kStatusPaneStartText = "Registered devices";
// An upper limit, not the width itself: the pane is added with stretch 1 and takes what the bar
// has to give.
constexpr int kStatusPaneWidth = 6000;
constexpr int kTextDeviceCount = 32;

// Reading and writing the placement both build the key here, so the two cannot drift apart.
std::string placement_key(const devmgr::SettingsFiles& files) { return files.ReadFaxSubkey() + "\\Dovrik"; }

// The commands each menu entry posts to the view.
uint32_t view_message(int command) {
  // Exit, status bar and help are missing because OnCommand deals with them itself. Zero stands
  // for no message, and OnCommand then posts nothing.
  switch (command) {
    case kCmdDelete: return kMsgDelete;
    case kCmdProperties: return kMsgProperties;
    case kCmdServerSettings: return kMsgServerSettings;
    case kCmdSearch: return kMsgSearch;
    case kCmdSearchSettings: return kMsgSearchSettings;
    case kCmdRename: return kMsgRename;
    case kCmdRefresh: return kMsgRefresh;
    default: return 0;
  }
}

}  // namespace

// The record holds four edges, not a position and a size. The last arguments describe a frame of
// 640 by 400 at the origin.
FramePlacement ReadFramePlacement(const devmgr::SettingsFiles& files) {
  FramePlacement placement;
  const std::string key = placement_key(files);
  devmgr::ReadRegDword(registry::Root::CurrentUser, key, "MainTop", placement.top, 0);
  devmgr::ReadRegDword(registry::Root::CurrentUser, key, "MainLeft", placement.left, 0);
  devmgr::ReadRegDword(registry::Root::CurrentUser, key, "MainRight", placement.right, 640);
  devmgr::ReadRegDword(registry::Root::CurrentUser, key, "MainBottom", placement.bottom, 400);
  return placement;
}

void WriteFramePlacement(const devmgr::SettingsFiles& files, const FramePlacement& placement) {
  const std::string key = placement_key(files);
  // Neither this nor the return values are looked at: closing goes on whatever the writes give.
  uint32_t ignored = 0;
  devmgr::WriteRegDword(registry::Root::CurrentUser, key, "MainTop", placement.top, 0, ignored);
  devmgr::WriteRegDword(registry::Root::CurrentUser, key, "MainLeft", placement.left, 0, ignored);
  devmgr::WriteRegDword(registry::Root::CurrentUser, key, "MainRight", placement.right, 0, ignored);
  devmgr::WriteRegDword(registry::Root::CurrentUser, key, "MainBottom", placement.bottom, 0, ignored);
}

MainFrame::MainFrame(const devmgr::SettingsFiles& files, std::string instance_name, QWidget* parent)
    : QMainWindow(parent), files_(files), instance_name_(std::move(instance_name)) {
  setObjectName("MainFrame");
  // 2. The smallest and largest size.
  const int min_width = files_.NorbelInt(devmgr::kDovrikSection, "WindowMinWidth", 0);
  const int min_height = files_.NorbelInt(devmgr::kDovrikSection, "WindowMinHeight", 0);
  // A negative setting counts as 0, that is, no lower limit; SetView may raise the minimum later.
  setMinimumSize(std::max(min_width, 0), std::max(min_height, 0));
  setMaximumSize(kMaxTrackSize, kMaxTrackSize);
  // 3. Where the user left it: the frame's rectangle of the normal state.
  const FramePlacement placement = ReadFramePlacement(files_);
  // The registry holds unsigned values, but a frame left of or above the main screen has negative
  // edges. A stored 4294967196 becomes -100 here, and with a right edge of 540 the width is 540 -
  // (-100) = 640.
  const int left = static_cast<int32_t>(placement.left);
  const int top = static_cast<int32_t>(placement.top);
  form::place_frame(*this, {left, top, static_cast<int32_t>(placement.right) - left,
                            static_cast<int32_t>(placement.bottom) - top});
  // 4. One status pane.
  statusBar()->setObjectName(QString::number(kCmdStatusBar));
  status_pane_ = new QLabel(QString::fromUtf8(kStatusPaneStartText), statusBar());  // owned by the bar
  status_pane_->setObjectName(kStatusPaneId);
  status_pane_->setMaximumWidth(kStatusPaneWidth);
  statusBar()->addWidget(status_pane_, 1);
  // 5, 6. The font and the caption: text 0 alone.
  setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  setWindowTitle(QString::fromStdString(files_.GetText(0)));
  // 7. The menus.
  BuildMenus();
}

// Covers a frame destroyed without having been closed; after closeEvent the save does nothing
// more.
MainFrame::~MainFrame() { SavePlacement(); }

// Fills commands_, which SetDeviceCommands and OnCommand index without checking for a missing
// entry, so it has to run before either of them.
void MainFrame::BuildMenus() {
  menuBar()->setObjectName("128");
  auto text = [&](int number) { return QString::fromStdString(files_.GetText(number)); };
  auto add = [&](QMenu* menu, int command, int number, const QKeySequence& key = {}) {
    QAction* action = menu->addAction(text(number));
    action->setObjectName(QString::number(command));
    if (!key.isEmpty()) action->setShortcut(key);
    // The command number is captured by value because the handler outlives this call.
    connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
    commands_[command] = action;
    return action;
  };
  QMenu* device = menuBar()->addMenu(text(40));
  add(device, kCmdDelete, 41, QKeySequence(Qt::Key_Delete));
  add(device, kCmdRename, 42);
  add(device, kCmdProperties, 43);
  device->addSeparator();
  search_menu_ = device->addMenu(text(44));
  add(search_menu_, kCmdSearch, 45);
  add(search_menu_, kCmdSearchSettings, 46);
  device->addSeparator();
  add(device, kCmdServerSettings, 47);
  device->addSeparator();
  add(device, kCmdExit, 48, QKeySequence(Qt::CTRL | Qt::Key_Q));
  QMenu* view = menuBar()->addMenu(text(49));
  QAction* bar = add(view, kCmdStatusBar, 50);
  // Qt flips the check mark before it emits triggered, so OnCommand reads the new state and only
  // has to apply it.
  bar->setCheckable(true);
  bar->setChecked(true);
  add(view, kCmdRefresh, 51, QKeySequence(Qt::Key_F5));
  QMenu* help = menuBar()->addMenu(text(52));
  add(help, kCmdHelp, 58);
  // Nothing is selected yet; the view's selection messages turn these commands on through
  // OnNumbered.
  SetDeviceCommands(false, false, false);
  // An installation without searches cannot reach them.
  if (files_.InstallationType() == 0) search_menu_->menuAction()->setEnabled(false);
}

QAction* MainFrame::command(int id) const {
  // Looked up with find, so that an unknown id gives null and leaves no empty entry in the map.
  const auto found = commands_.find(id);
  return found == commands_.end() ? nullptr : found->second;
}

// Needs the finished constructor, since the measuring uses the status pane and the menus. The main
// window takes ownership of the view, and commands for the view can be posted only from here on.
void MainFrame::SetView(DovrikView* view) {
  view_ = view;
  setCentralWidget(view);
  // Norbel's smallest size or the stored one, when below what the menus,
  // the list and the status pane need, is raised to that; this also lays
  // the list out at the frame's size before its start.
  form::raise_to_layout_minimum(*this, LayoutMinimum());
}

// Not a pure query: it sets the pane's minimum width first, because the bar's layout measured
// further down has to include it.
QSize MainFrame::LayoutMinimum() {
  // The status pane holds its start text and the count of a full list.
  const QFontMetrics metrics(status_pane_->font());
  // Built the same way as the text OnNumbered shows for a device count, with the highest slot
  // number as the longest case.
  const QString full = QString::number(devmgr::kLastSlot) + QString::fromStdString(files_.GetText(kTextDeviceCount));
  const int text = std::max(metrics.horizontalAdvance(QString::fromUtf8(kStatusPaneStartText)),
                            metrics.horizontalAdvance(full));
  const QMargins margins = status_pane_->contentsMargins();
  // The label's own margin lies on both sides, hence twice. A text of 120 with no contents margins
  // and a margin of 2 needs 124.
  status_pane_->setMinimumWidth(text + margins.left() + margins.right() + 2 * status_pane_->margin());
  // The main window's layout leaves the status bar's items out of its
  // minimum: the bar's own layout counts them.
  QSize size = form::layout_minimum(*this);
  if (QLayout* bar = statusBar()->layout()) size.setWidth(std::max(size.width(), bar->totalMinimumSize().width()));
  return size;
}

void MainFrame::SetDeviceCommands(bool delete_on, bool rename_on, bool properties_on) {
  commands_[kCmdDelete]->setEnabled(delete_on);
  commands_[kCmdRename]->setEnabled(rename_on);
  commands_[kCmdProperties]->setEnabled(properties_on);
}

// Exit, status bar and help are finished in the frame; the other known commands are posted to the
// view as messages.
void MainFrame::OnCommand(int id) {
  if (id == kCmdExit) {
    close();
    return;
  }
  if (id == kCmdStatusBar) {
    statusBar()->setVisible(commands_[kCmdStatusBar]->isChecked());
    return;
  }
  if (id == kCmdHelp) {
    const std::string directory = files_.FaxDirectoryPath();
    // Without a fax directory the help command does nothing.
    if (!directory.empty()) process::open_document(paths::join(directory, "Help/Kestrum.html"));
    return;
  }
  // A disabled command is never carried out, whatever asks for it.
  QAction* action = command(id);
  if (action != nullptr && !action->isEnabled()) return;
  const uint32_t message = view_message(id);
  // Posted rather than called, so the menu handler returns without waiting for the view's work.
  if (message != 0) PostNumbered(view_, message);
}

void MainFrame::OnNumbered(uint32_t number, uintptr_t wparam) {
  switch (number) {
    // The local entry can be renamed and opened but not deleted.
    case kMsgLocalSelected: SetDeviceCommands(false, true, true); break;
    case kMsgOtherSelected: SetDeviceCommands(true, true, true); break;
    case kMsgNothingSelected: SetDeviceCommands(false, false, false); break;
    case kMsgSearch: PostNumbered(view_, kMsgSearch); break;
    case kMsgDeviceCount:
      // Number and text are joined without a space, so any gap has to come from the text itself.
      status_pane_->setText(QString::number(static_cast<qulonglong>(wparam)) +
                            QString::fromStdString(files_.GetText(kTextDeviceCount)));
      break;
    // Only ever switched on here; no message in this switch turns it off again.
    case kMsgEnableServerSettings: commands_[kCmdServerSettings]->setEnabled(true); break;
    default: break;
  }
}

bool MainFrame::event(QEvent* event) {
  if (event->type() == NumberedMessage::type()) {
    // The cast relies on the type check just above.
    const auto* message = static_cast<NumberedMessage*>(event);
    OnNumbered(message->number(), message->wparam());
    return true;
  }
  return QMainWindow::event(event);
}

int64_t MainFrame::OnPlatformMessage(uint32_t message) {
  if (message == kWmActivate) {
    // A second start: the running frame comes to the front.
    if (isMinimized()) showNormal();
    // An open modal dialog blocks input to the frame, so the dialog is the window to bring
    // forward.
    QWidget* front = QApplication::activeModalWidget() != nullptr ? QApplication::activeModalWidget() : this;
    front->raise();
    front->activateWindow();
  } else if (message == messages::kWmClose) {
    close();
  }
  return 0;
}

// Makes the window that receives the platform messages and marks it with a property named after
// the instance. False means that the window or its property could not be made.
bool MainFrame::Advertise() {
  platform_window_ = windows::Window::create(
      kFrameClass, windowTitle().toStdString(),
      [this](const windows::Message& message) { return OnPlatformMessage(message.id); });
  if (!platform_window_) return false;
  return platform_window_->set_property(instance_name_, 1);
}

void MainFrame::SavePlacement() {
  if (placement_saved_) return;
  // closeEvent and the destructor both come here; the first call wins and later ones write
  // nothing.
  placement_saved_ = true;
  // The restored rectangle also while minimized or maximized.
  const form::Rect normal = form::normal_frame_of(*this);
  // Turns position and size back into edges, the reverse of the constructor: left 100 and width
  // 640 are stored as right 740. Negative edges wrap to unsigned and are restored by the casts
  // there.
  WriteFramePlacement(files_, FramePlacement{static_cast<uint32_t>(normal.top), static_cast<uint32_t>(normal.left),
                                             static_cast<uint32_t>(normal.left + normal.width),
                                             static_cast<uint32_t>(normal.top + normal.height)});
  // The property goes with the frame.
  if (platform_window_) platform_window_->remove_property(instance_name_);
}

void MainFrame::closeEvent(QCloseEvent* event) {
  // Must come before the reset, because it still removes the property from the platform window.
  SavePlacement();
  platform_window_.reset();
  QMainWindow::closeEvent(event);
}

}  // namespace zep::dovrik
