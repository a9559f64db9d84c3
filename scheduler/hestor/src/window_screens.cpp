// The scheduler's screens on Qt; see window_screens.h.
#include "zep/hestor/window_screens.h"

#include <QApplication>
#include <QCursor>

#include "zep/form/dialogs.h"
#include "zep/hestor/scheduler_program.h"
#include "zep/messages.h"
#include "zep/profile.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/settings_chain.h"

// Registers the icon resources of the library (outside any namespace, as
// Q_INIT_RESOURCE must be).
static void RegisterHestorIcons() { Q_INIT_RESOURCE(hestor_icons); }

namespace zep::hestor {
namespace {

constexpr int32_t kBoxTextSize = 1024;
constexpr const char* kBrindonSubkey = "brindon_subkey";
constexpr const char* kNoDirectoryPath = "Directrory Pathが定義されていません";

// Fits the layouts that need no more than the units and the screen size, such as AboutWindowBox;
// those with further arguments are called directly.
Box ScreenBox(Box (*layout)(const Units&, int32_t, int32_t), const Units& units) {
  const QSize screen = ScreenSize();
  return layout(units, screen.width(), screen.height());
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Every menu's items, top first.
// A submenu's choices carry their tick; plain items have none.
void AddMenuItems(QMenu& target, const TrayMenu& items, const std::function<void(int32_t)>& chosen,
                  bool choices) {
  for (const TrayMenuItem& item : items) {
    if (item.kind == TrayMenuItem::Kind::Separator) {
      target.addSeparator();
      continue;
    }
    if (item.kind == TrayMenuItem::Kind::Submenu) {
      QMenu* submenu = target.addMenu(Q(item.text));  // owned by `target`
      submenu->setObjectName(QStringLiteral("submenu%1").arg(item.id));
      // Entries below the top level are choices, so the recursion passes true whatever this level
      // was given.
      AddMenuItems(*submenu, item.items, chosen, true);
      continue;
    }
    QAction* action = target.addAction(Q(item.text));
    action->setData(item.id);
    // Only a checkable action can show a tick, so the checked flag of a plain top-level item has
    // no visible effect.
    action->setCheckable(choices);
    action->setChecked(item.checked);
    action->setEnabled(item.enabled);
    // The lambda keeps copies of the id and the callback, because a click may come after the item
    // list is gone. With the menu as context, the connection ends when the menu is destroyed.
    const int32_t id = item.id;
    QObject::connect(action, &QAction::triggered, &target, [chosen, id] { chosen(id); });
  }
}

}  // namespace

// The settings path is built from the member, as the parameter has already been moved from.
// Members are initialised in the order of their declaration, so program_folder_ has to be declared
// before bravctrl_.
WindowScreens::WindowScreens(const ZEP_SYSTEM_TABLE& table, std::filesystem::path program_folder,
                             std::string caption)
    : table_(table), program_folder_(std::move(program_folder)),
      bravctrl_(program_folder_ / settings::kSettingsFileName), caption_(std::move(caption)) {
  RegisterHestorIcons();
}

WindowScreens::~WindowScreens() = default;

// ---- notice windows ----

std::optional<messages::WindowId> WindowScreens::notice(const ZEP_SYSTEM_TABLE&, int32_t kind, int32_t mode, int32_t action) {
  // Guards the index into the slots. An unknown kind is answered like a notice that isn't open.
  if (kind < 0 || kind >= static_cast<int32_t>(slots_.size())) return std::nullopt;
  Slot& slot = slots_[static_cast<std::size_t>(kind)];
  // Closing is allowed on an empty slot too, since it also brings another open notice forward.
  // Showing builds a window only for an empty slot; on a filled one it ends in show_again, and the
  // mode passed in is ignored.
  if (action == kNoticeClose) return close_notice(kind);
  if (action == kNoticeShow && !slot.widget) return open_notice(kind, mode);
  if (!slot.widget) return std::nullopt;
  if (action == kNoticeBringUp && slot.mode == kModeIconTimed) {
    // An icon notice becomes a message window: the main window shows it again.
    slot = Slot{};
    // The slot is emptied before the post, so a show that follows finds no widget and open_notice
    // can build the window in another mode.
    post_owner(kCommandShowNotice, kind);
    return std::nullopt;
  }
  return show_again(slot);
}

std::optional<messages::WindowId> WindowScreens::open_notice(int32_t kind, int32_t mode) {
  Slot& slot = slots_[static_cast<std::size_t>(kind)];
  const NoticeTexts texts = ReadNoticeTexts(bravctrl_, program_folder_, kind, mode);
  // The platform window is listed before the slot is touched, so a failure leaves the slot empty.
  // Its close handler looks the widget up by kind when it runs, because the widget may be gone or
  // replaced by then.
  auto listed = list_window(NoticeWindowClass(kind), mode == kModeMessage ? texts.caption : std::string(),
                            [this, kind] {
                              if (NoticeWindow* widget = notice_window(kind)) widget->close();
                            });
  if (!listed) return std::nullopt;
  // The journal settings are read for message windows only; an icon notice always counts as
  // usable.
  const bool usable =
      mode != kModeMessage || NoticeButton1Usable(scheduler::norbel_cfg(program_folder_), kind);
  const Units units = ScreenUnits();
  NoticeWindow::Actions actions;
  actions.on_button = [this, kind](int32_t button) { notice_button(kind, button); };
  actions.on_close = [this, kind](const NoticeWindow* closing) {
    // Queued, and only for the window still in the slot.
    QMetaObject::invokeMethod(
        &context_,
        [this, kind, closing] {
          // The pointer is compared and never followed, as its window may already be destroyed.
          // Destruction waits for the queued call so that the widget isn't deleted inside its own
          // callback.
          if (notice_window(kind) == closing) close_notice(kind);
        },
        Qt::QueuedConnection);
  };
  slot.widget = std::make_unique<NoticeWindow>(kind, mode, texts, usable, units, std::move(actions));
  NoticeWindow* made = slot.widget.get();
  // Widget and listed window are filled and cleared together. The other methods test the widget
  // alone and then use the listed window's id.
  slot.listed = std::move(listed);
  slot.mode = mode;
  const QSize screen = ScreenSize();
  // The new widget is in its slot by now and counts itself, so the first message notice already
  // sits one step off the centre: 12 right and 24 down with a = 12 and b = 6.
  made->place(mode == kModeMessage ? NoticeWindowBox(units, screen.width(), screen.height(), open_notices())
                                   : IconNoticeBox(screen.width(), screen.height()));
  made->show();
  if (mode == kModeIconTimed) made->start_hide_timer();
  made->bring_to_front();
  return slot.listed->id();
}

// Needs a filled slot, which notice() checks beforehand. A timed icon has its hide timer started
// again, so that it can hide once more after this showing.
std::optional<messages::WindowId> WindowScreens::show_again(Slot& slot) {
  slot.widget->show();
  slot.widget->bring_to_front();
  if (slot.mode == kModeIconTimed) slot.widget->start_hide_timer();
  return slot.listed->id();
}

std::optional<messages::WindowId> WindowScreens::close_notice(int32_t kind) {
  Slot& slot = slots_[static_cast<std::size_t>(kind)];
  if (slot.widget) {
    // Clears the slot before anything is posted or searched, so that the loop below can't pick the
    // closed window. A close call still queued for it then fails the pointer test in open_notice.
    slot = Slot{};
    if (kind == kNoticeReceivedFax)
      post_owner(kCommandFaxNoticeClosed, notice_id(kNoticeReceivedScan).value_or(0));
    else if (kind == kNoticeReceivedScan)
      post_owner(kCommandScanNoticeClosed, notice_id(kNoticeReceivedFax).value_or(0));
    else
      post_owner(kCommandSendNoticeClosed, 0);
  }
  // The first open slot in order of kind wins, not the latest window: with kinds 1 and 3 open,
  // kind 1 comes forward and its id is returned.
  for (Slot& open : slots_)
    if (open.widget) {
      open.widget->bring_to_front();
      return open.listed->id();
    }
  return std::nullopt;
}

// OnNoticeButton: button 1 starts the journal side or opens the received
// scans; button 2 does nothing more than close.
void WindowScreens::notice_button(int32_t kind, int32_t button) {
  // Without an owner there is no window to take commands, so button 1 does nothing either.
  if (button != kButton1 || owner_ == 0) return;
  // Hidden, not closed: the widget has to stay in its slot, because the process name is read from
  // its texts below.
  if (NoticeWindow* widget = notice_window(kind)) widget->hide();
  if (kind == kNoticeReceivedScan) return post_owner(kCommandScanReceivedNotice, 0);
  start_journal_side(kind, notice_window(kind) != nullptr ? notice_window(kind)->texts().process : "");
}

void WindowScreens::start_journal_side(int32_t kind, const std::string& process) {
  // A directory that isn't defined is passed on as an empty string. For the fax and Brindon
  // directories this leads to an empty command line where they are needed.
  const auto fax_directory = scheduler::fax_subkey_value(program_folder_, settings::kDirectoryPath);
  const auto setting_path = scheduler::fax_subkey_value(program_folder_, settings::kSettingPath);
  const auto brindon_directory = ::CurrentFolderSubkeyValue(kBrindonSubkey, settings::kDirectoryPath);
  const JournalLaunch launch =
      NoticeJournalLaunch(scheduler::norbel_cfg(program_folder_), kind, process, setting_path.value_or(""),
                          fax_directory.value_or(""), brindon_directory.value_or(""));
  struct Lines {
    const char* start;
    const char* failed;
    const char* started;
  };
  // Each case below either fills all three lines or returns, so no null text reaches the log.
  Lines lines{};
  switch (launch.what) {
    case JournalLaunch::What::Journal:
      lines = {"ログ管理起動(%s)", "[ログ管理起動失敗]", "[ログ管理起動成功]"};
      break;
    case JournalLaunch::What::Explorer:
      lines = {"エクスプローラ起動(%s)", "[エクスプローラ起動失敗]", "[エクスプローラ起動成功]"};
      break;
    case JournalLaunch::What::Docuvane:
      lines = {"Docuvane起動(%s)", "[Docuvane起動失敗]", "[Docuvane起動成功]"};
      break;
    case JournalLaunch::What::Nothing:
      return;
  }
  // The target is known but its directory isn't: this is logged with code 0 and nothing is
  // started.
  if (launch.command_line.empty()) return log(0, kNoDirectoryPath);
  // Logged before the launch, so the command is on record whatever the launcher answers.
  log(0, scheduler::format_text(lines.start, launch.command_line.c_str()));
  const int32_t result = launcher_(launch.command_line);
  // A result of 0 counts as success; any other value is logged as the code of the failure line.
  log(result, result == 0 ? lines.started : lines.failed);
}

// Null stands for an empty slot as well as for a kind out of range, so callers such as notice_id
// and the queued lambdas need only one test.
NoticeWindow* WindowScreens::notice_window(int32_t kind) const {
  if (kind < 0 || kind >= static_cast<int32_t>(slots_.size())) return nullptr;
  return slots_[static_cast<std::size_t>(kind)].widget.get();
}

std::optional<messages::WindowId> WindowScreens::notice_id(int32_t kind) const {
  if (notice_window(kind) == nullptr) return std::nullopt;
  return slots_[static_cast<std::size_t>(kind)].listed->id();
}

int32_t WindowScreens::open_notices() const {
  int32_t open = 0;
  for (const Slot& slot : slots_) open += slot.widget ? 1 : 0;
  return open;
}

// ---- disconnection notice ----

std::optional<messages::WindowId> WindowScreens::disconnection_notice(const ZEP_SYSTEM_TABLE&, const std::string& names,
                                                            int32_t notice_id, int32_t connect_flag,
                                                            int32_t action) {
  // Only close and show are handled. Bringing up, or any other action, changes nothing and returns
  // no id.
  if (action == kNoticeClose) {
    close_disconnection();
    return std::nullopt;
  }
  if (action != kNoticeShow) return std::nullopt;
  DisconnectWindow::Texts texts;
  texts.title = DisplayText(bravctrl_, "SchedulerCaption");
  texts.subject = names;
  const char* message_key = DisconnectMessageKey(notice_id, connect_flag);
  // Ids without a message key leave the message empty. The expansion is needed because the
  // settings file writes a line break as a backslash and an n.
  if (*message_key != '\0') texts.message = ExpandLineBreaks(DisplayText(bravctrl_, message_key));
  // DisconnectText orders its lines by whether a title is given, so the title is filled for this
  // id alone.
  if (notice_id == scheduler::kCommandPopServerState)
    texts.pop_title = DisplayText(bravctrl_, "SchedulerErrPopServerTitle");
  texts.button = DisplayText(bravctrl_, "SchedulerErrButton", "&OK");
  if (!disconnect_.widget) {
    // Listed first, as with the notices: if that fails there is no beep and no widget, and the
    // slot stays empty.
    auto listed = list_window("cZEPDisconnect", texts.title, [this] {
      if (disconnect_.widget) disconnect_.widget->close();
    });
    if (!listed) return std::nullopt;
    QApplication::beep();
    disconnect_.widget = std::make_unique<DisconnectWindow>(ScreenUnits(), [this](const DisconnectWindow* closing) {
      QMetaObject::invokeMethod(
          &context_,
          [this, closing] {
            // The same test as for the notices: a late call from an earlier window must not close
            // its successor.
            if (disconnect_.widget.get() == closing) close_disconnection();
          },
          Qt::QueuedConnection);
    });
    disconnect_.listed = std::move(listed);
  }
  // Runs for a new window and for one already open, so a second show replaces the texts in place,
  // without another beep.
  disconnect_.widget->set_texts(texts, ScreenUnits());
  disconnect_.listed->set_caption(texts.title);
  disconnect_.widget->show();
  disconnect_.widget->bring_to_front();
  return disconnect_.listed->id();
}

void WindowScreens::close_disconnection() {
  // Makes a repeated close harmless: the owner gets one closed command for each window, even if a
  // close from the caller and a queued one both arrive.
  if (!disconnect_.widget) return;
  disconnect_ = DisconnectSlot{};
  post_owner(kCommandDisconnectClosed, 0);
}

// ---- boxes, About, exit message ----

void WindowScreens::box(const std::string& text_key) {
  form::MessageRequest request;
  // Read directly rather than through DisplayText, because a box has its own size limit,
  // kBoxTextSize.
  request.text = profile::get_string(bravctrl_, "DisplayItem", text_key, "", kBoxTextSize);
  request.caption = caption_;
  request.icon = form::MessageIcon::Error;
  request.buttons = form::MessageButtons::Ok;
  form::dialogs().message_box(request);
}

void WindowScreens::show_about(bool show) {
  if (!show) {
    about_.reset();
    return;
  }
  if (!about_) {
    AboutWindow::Texts texts;
    texts.title = DisplayText(bravctrl_, "SchedulerVerCaption");
    texts.name = DisplayText(bravctrl_, "SchedulerName");
    texts.version = DisplayText(bravctrl_, "SchedulerVersion");
    texts.copyright = DisplayText(bravctrl_, "SchedulerCopyRight");
    texts.button = DisplayText(bravctrl_, "SchedulerVerOkButton");
    const Units units = ScreenUnits();
    about_ = std::make_unique<AboutWindow>(texts, units, [this] {
      // The callback comes from the About window itself, so the reset is queued to avoid deleting
      // the window while its own code is running.
      QMetaObject::invokeMethod(&context_, [this] { about_.reset(); }, Qt::QueuedConnection);
    });
    about_->place(ScreenBox(AboutWindowBox, units));
    about_->show();
  }
  // Also reached when the window was already open; it then keeps its texts and place and only
  // comes forward.
  about_->bring_to_front();
}

void WindowScreens::show_exit_message(bool show) {
  if (!show) {
    exit_.reset();
    return;
  }
  if (!exit_) {
    const Units units = ScreenUnits();
    // Unlike the About window it gets no closing callback, so it is released by a call with false
    // or with this object.
    exit_ = std::make_unique<ExitMessageWindow>(DisplayText(bravctrl_, "SchedulerCaption"),
                                                DisplayText(bravctrl_, "SchedulerExitMessage"), units);
    exit_->place(ScreenBox(ExitMessageBox, units));
  }
  // Outside the creation branch, so a window that exists but is hidden is shown again.
  exit_->show();
  exit_->bring_to_front();
}

// ---- the tray icon and its menu ----

QIcon WindowScreens::resource_icon(const char* resource) {
  // The windows draw these pictures too, with or without the screens object.
  static const bool registered = (RegisterHestorIcons(), true);
  (void)registered;
  return QIcon(QStringLiteral(":/hestor/%1.png").arg(QString::fromLatin1(resource)));
}

void WindowScreens::tray_add(const std::string& tip) {
  // A second call replaces the earlier icon and destroys it.
  tray_ = std::make_unique<QSystemTrayIcon>(resource_icon(kIconNormal));
  tray_->setToolTip(Q(tip));
  // The clicks reach the main window as the notification message.
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated, &context_, [this](QSystemTrayIcon::ActivationReason why) {
    const int64_t click = why == QSystemTrayIcon::DoubleClick ? kTrayLeftDoubleClick
                          : why == QSystemTrayIcon::Context   ? kTrayRightDown
                          : why == QSystemTrayIcon::Trigger   ? kTrayLeftDown
                                                              : 0;
    // Reasons other than the three above map to 0 and are not sent on.
    if (click != 0 && owner_ != 0) windows::post(owner_, kUmTrayNotify, 0, click);
  });
  // On a desktop Qt shows the icon, or waits for a tray to appear; without a
  // display there is none to wait for, and the icon stays an object only.
  if (OnDesktop()) tray_->show();
}

void WindowScreens::tray_icon(const char* resource) {
  if (tray_) tray_->setIcon(resource_icon(resource));
}

void WindowScreens::tray_delete() {
  // The popup belongs to this object, not to the icon, and has to be released separately.
  menu_.reset();
  tray_.reset();
}

std::unique_ptr<QMenu> WindowScreens::make_menu(const TrayMenu& menu, const std::function<void(int32_t)>& chosen) {
  auto made = std::make_unique<QMenu>();
  made->setObjectName("cHestorTrayMenu");
  // The top level gets false, so that its plain items aren't checkable. The caller owns the
  // returned menu and, through it, the submenus.
  AddMenuItems(*made, menu, chosen, false);
  return made;
}

void WindowScreens::tray_menu_show(const TrayMenu& menu) {
  // popup() returns at once, so the menu has to live on in the member until the next call or
  // tray_delete. An empty menu therefore still removes the old one.
  menu_.reset();
  if (menu.empty()) return;
  // The item id is posted as the command itself, so ids must fit into 16 bits; a larger one would
  // be cut.
  menu_ = make_menu(menu, [this](int32_t id) { post_owner(static_cast<uint16_t>(id), 0); });
  // Its bottom edge at the cursor, as the tray's menus open.
  const QPoint cursor = QCursor::pos();
  // The size hint is used because the menu hasn't been laid out yet. With the cursor at y = 1060
  // and a hint of 200, the top edge goes to 860.
  menu_->popup(QPoint(cursor.x(), cursor.y() - menu_->sizeHint().height()));
}

// ---- helpers ----

std::unique_ptr<windows::Window> WindowScreens::list_window(const std::string& window_class,
                                                            const std::string& caption,
                                                            std::function<void()> on_close) {
  return windows::Window::create(window_class, caption, [this, on_close](const windows::Message& msg) -> int64_t {
    // Only the close message has an effect. The work is queued on context_, so the widget isn't
    // closed, nor this listed window released, while its handler is still running.
    if (msg.id == messages::kWmClose)
      QMetaObject::invokeMethod(&context_, on_close, Qt::QueuedConnection);
    return 0;
  });
}

void WindowScreens::post_owner(uint16_t command, int64_t lparam) {
  // Without an owner the command is dropped silently, so callers needn't test for one.
  if (owner_ != 0) windows::post_command(owner_, command, lparam);
}

void WindowScreens::log(int32_t code, const std::string& text) {
  if (owner_ != 0) scheduler::log_line(table_, code, text);
}

}  // namespace zep::hestor
