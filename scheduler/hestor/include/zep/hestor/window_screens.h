// The scheduler's screens on Qt: the About window, the disconnection notice,
// the exit message, the four notice windows, the error boxes, and the tray
// icon (a QSystemTrayIcon with the icons "ZEPIcon" and "ZEPRecv" of the
// program's resources) with its popup menu (a QMenu made from a TrayMenu).
//
// Owns the notice table (one slot per kind: the window, its listed platform
// window and its display mode) and the other three windows; every window
// exists at most once. The disconnection notice and the notices are listed as
// platform windows of their class, since their ids travel to the main window
// (the current notice, command 1312's and 1313's lParam). A window whose
// platform window cannot be listed is treated as a class that cannot be
// registered: it is not shown and the show answers none.
//
// What goes back to the main window (set_owner), as posted commands:
//   the disconnection notice closed           -> 1315, lParam 0
//   notice 0 closed                           -> 1312, lParam the scan notice's window or 0
//   notice 1 closed                           -> 1313, lParam the fax notice's window or 0
//   notice 2 or 3 closed                      -> 1314, lParam 0
//   op 6 on a mode-2 notice                   -> 1331, lParam the kind
//   button 1 of the scan notice               -> 1285, lParam 0
//   a click on the tray icon                  -> window message 1328, lParam
//                                                513 left, 515 double, 516 right
//   a chosen item of the tray menu            -> its command, lParam 0
// Closes are posted by the windows to themselves (a queued call), so a window
// is never destroyed inside its own click.
//
// Window thread only; the table given to the constructor outlives the owner
// (set_owner(0) at the end stops every post and log).
#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <array>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "zep/hestor/scheduler_screens.h"
#include "zep/hestor/scheduler_windows.h"
#include "zep/windows.h"

namespace zep::hestor {

class WindowScreens : public NoWindowScreens {
 public:
  // `program_folder` is the current folder that holds BravCtrl.cfg and the
  // icon file; `caption` titles the boxes.
  WindowScreens(const ZEP_SYSTEM_TABLE& table, std::filesystem::path program_folder, std::string caption);
  ~WindowScreens() override;
  WindowScreens(const WindowScreens&) = delete;
  WindowScreens& operator=(const WindowScreens&) = delete;

  void set_owner(WindowId owner) override { owner_ = owner; }
  void set_launcher(scheduler::ApplicationLauncher launcher) override { launcher_ = std::move(launcher); }
  std::optional<WindowId> disconnection_notice(const ZEP_SYSTEM_TABLE& table, const std::string& names,
                                               int32_t notice_id, int32_t connect_flag, int32_t action) override;
  std::optional<WindowId> notice(const ZEP_SYSTEM_TABLE& table, int32_t kind, int32_t mode,
                                 int32_t action) override;
  void box(const std::string& text_key) override;
  void show_about(bool show) override;
  void show_exit_message(bool show) override;
  void tray_add(const std::string& tip) override;
  void tray_icon(const char* resource) override;
  void tray_delete() override;
  void tray_menu_show(const TrayMenu& menu) override;

  // Read by tests and the screen renderer.
  NoticeWindow* notice_window(int32_t kind) const;
  std::optional<WindowId> notice_id(int32_t kind) const;
  DisconnectWindow* disconnect_window() const { return disconnect_.widget.get(); }
  AboutWindow* about_window() const { return about_.get(); }
  ExitMessageWindow* exit_window() const { return exit_.get(); }
  QSystemTrayIcon* tray() const { return tray_.get(); }
  QMenu* tray_menu() const { return menu_.get(); }
  // The picture of an icon resource ("ZEPIcon", "ZEPRecv", "ZEPNotice").
  static QIcon resource_icon(const char* resource);
  // A QMenu of `menu` whose items call `chosen` with their id.
  static std::unique_ptr<QMenu> make_menu(const TrayMenu& menu, const std::function<void(int32_t)>& chosen);

 private:
  struct Slot {
    std::unique_ptr<NoticeWindow> widget;
    std::unique_ptr<windows::Window> listed;
    int32_t mode = 0;
  };
  struct DisconnectSlot {
    std::unique_ptr<DisconnectWindow> widget;
    std::unique_ptr<windows::Window> listed;
  };

  std::optional<WindowId> open_notice(int32_t kind, int32_t mode);
  std::optional<WindowId> show_again(Slot& slot);
  std::optional<WindowId> close_notice(int32_t kind);
  void close_disconnection();
  void notice_button(int32_t kind, int32_t button);
  void start_journal_side(int32_t kind, const std::string& process);
  // Posts a close of the window to itself (the platform window's WM_CLOSE).
  std::unique_ptr<windows::Window> list_window(const std::string& window_class, const std::string& caption,
                                               std::function<void()> on_close);
  void post_owner(uint16_t command, int64_t lparam);
  void log(int32_t code, const std::string& text);
  int32_t open_notices() const;

  const ZEP_SYSTEM_TABLE& table_;
  std::filesystem::path program_folder_;
  std::filesystem::path bravctrl_;
  std::string caption_;
  WindowId owner_ = 0;
  std::array<Slot, 4> slots_;
  DisconnectSlot disconnect_;
  std::unique_ptr<AboutWindow> about_;
  std::unique_ptr<ExitMessageWindow> exit_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QMenu> menu_;
  scheduler::ApplicationLauncher launcher_ = scheduler::StartCommandLine;
  // The context of queued closes: they die with the screens.
  QObject context_;
};

}  // namespace zep::hestor
