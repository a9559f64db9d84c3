// MainFrame: the device manager's one top-level window. It holds the device
// list view, restores and saves its placement per user, keeps a minimum and a
// maximum size, shows the number of devices in its one status pane, takes its
// menu captions from the language texts, greys the device commands as the
// selection says, and turns every device command into a numbered message to
// the view, which does the work. It also opens the help page.
//
// The three device commands start greyed and follow 1025-1027; the menu's
// enabled states are only ever set through those messages (and 1036), never
// recomputed when a menu opens. While the frame is shown it is listed as a
// platform window carrying the instance property, so that a second start
// finds it and posts WM_ACTIVATE (restore, raise) or WM_CLOSE.
//
// Callers: the program's start; tests drive it offscreen.
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "zep/devmgr/settings_files.h"
#include "zep/windows.h"

class QAction;
class QLabel;
class QMenu;

namespace zep::dovrik {

class DovrikView;

// Window placement under HKEY_CURRENT_USER\<fax_subkey>\Dovrik.
struct FramePlacement {
  uint32_t top = 0;
  uint32_t left = 0;
  uint32_t right = 640;
  uint32_t bottom = 400;
};
FramePlacement ReadFramePlacement(const zep::devmgr::SettingsFiles& files);
void WriteFramePlacement(const zep::devmgr::SettingsFiles& files, const FramePlacement& placement);

inline constexpr int kMaxTrackSize = 2048;
inline constexpr uint32_t kWmActivate = 0x0006;

class MainFrame : public QMainWindow {
  Q_OBJECT
 public:
  // `instance_name` names the window property set once the frame is shown.
  MainFrame(const zep::devmgr::SettingsFiles& files, std::string instance_name, QWidget* parent = nullptr);
  ~MainFrame() override;

  // The view inside the frame; it must be set before the frame is shown.
  void SetView(DovrikView* view);
  DovrikView* view() const { return view_; }

  QAction* command(int id) const;
  QMenu* search_menu() const { return search_menu_; }
  QLabel* status_pane() const { return status_pane_; }

  // Lists the frame as the platform window that carries the instance
  // property (after it is shown). False when the thread has no message hub.
  bool Advertise();

  // The placement written at the end, as the frame's destruction writes it.
  void SavePlacement();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  // The room the menus, the list and the status pane need.
  QSize LayoutMinimum();
  void OnCommand(int id);
  void OnNumbered(uint32_t number, uintptr_t wparam);
  void SetDeviceCommands(bool delete_on, bool rename_on, bool properties_on);
  int64_t OnPlatformMessage(uint32_t message);

  const zep::devmgr::SettingsFiles& files_;
  std::string instance_name_;
  DovrikView* view_ = nullptr;
  std::map<int, QAction*> commands_;
  QMenu* search_menu_ = nullptr;
  QLabel* status_pane_ = nullptr;
  std::unique_ptr<zep::windows::Window> platform_window_;
  bool placement_saved_ = false;
};

}  // namespace zep::dovrik
