// What the resident scheduler shows and what its scan side offers, as two
// interfaces: the notice windows, boxes, the About and exit windows, the tray
// icon and its menu (SchedulerScreens), and the network scanner's receive,
// address registration and viewer hand-off (ScanSide).
//
// The windows are WindowScreens (window_screens.h); the scan side is
// NetworkScanSide (network_scan_side.h) over the scan libraries of the
// scheduler's library code. The stand-ins below (NoWindowScreens,
// NoScanSide) serve the tests that drive the window procedure without
// windows or scanners: they answer as the system does for a window that
// cannot be made ("no window") and for a scan side that is not installed
// (every switch off, nothing available), so every command keeps its logs,
// table fields and DisconnectState transitions.
//
// The tray menu's rules and actions are the main window's (tray_menu.h,
// tray_commands.cpp); the screens only show the menu they are given and post
// the chosen item's command to the owner.
//
// Callers: the window thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zep/hestor/tray_menu.h"
#include "zep/messages.h"
#include "zep/scheduler/program_launch.h"
#include "zep/system_table.h"

namespace zep::hestor {

// Kinds of the notice windows.
inline constexpr int32_t kNoticeReceivedFax = 0;
inline constexpr int32_t kNoticeReceivedScan = 1;
inline constexpr int32_t kNoticeSendOk = 2;
inline constexpr int32_t kNoticeSendFailed = 3;
// Actions of the notice windows.
inline constexpr int32_t kNoticeShow = 1;
inline constexpr int32_t kNoticeClose = 2;
inline constexpr int32_t kNoticeBringUp = 6;

// Tray icon resources.
inline constexpr const char* kIconNormal = "ZEPIcon";
inline constexpr const char* kIconReceived = "ZEPRecv";
inline constexpr const char* kIconNotice = "ZEPNotice";

class SchedulerScreens {
 public:
  virtual ~SchedulerScreens() = default;
  using WindowId = messages::WindowId;

  // The main window that the windows post their commands to (0: none, at the
  // end of the program).
  virtual void set_owner(WindowId) {}
  // What button 1 of a journal notice starts its program with.
  virtual void set_launcher(scheduler::ApplicationLauncher) {}

  // The disconnection notice of id 1329, 1330 or 1334: show (kNoticeShow)
  // answers the window, or none when it cannot be made; close answers none.
  virtual std::optional<WindowId> disconnection_notice(const ZEP_SYSTEM_TABLE& table, const std::string& names,
                                                       int32_t notice_id, int32_t connect_flag, int32_t action) = 0;
  // A notice window of kind 0..3 with a notice mode: show or bring up.
  virtual std::optional<WindowId> notice(const ZEP_SYSTEM_TABLE& table, int32_t kind, int32_t mode,
                                         int32_t action) = 0;
  // A topmost error box with the [DisplayItem] text of `text_key`.
  virtual void box(const std::string& text_key) = 0;
  virtual void show_about(bool show) = 0;
  virtual void show_exit_message(bool show) = 0;
  // The tray icon: added, its resource swapped, deleted. Its clicks reach
  // the owner as window message 1328 with lParam 513, 515 or 516.
  virtual void tray_add(const std::string& tip) = 0;
  virtual void tray_icon(const char* resource) = 0;
  virtual void tray_delete() = 0;
  // The popup menu at the cursor, replacing the previous one; a chosen item
  // posts WM_COMMAND with its id to the owner. An empty menu is not shown.
  virtual void tray_menu_show(const TrayMenu& menu) = 0;
};

class ScanSide {
 public:
  virtual ~ScanSide() = default;
  struct Switches {
    bool lpd_receive = false;
    bool address_registration = false;
  };
  virtual Switches load_library() = 0;
  virtual void free_library() = 0;
  // 0 started, -2 the port cannot be opened, else another failure.
  virtual int32_t lpd_receive_start() = 0;
  virtual void lpd_receive_end() = 0;
  virtual int32_t scanner_data_reload(ZEP_SYSTEM_TABLE& table, bool start) = 0;
  virtual void address_registration_stop() = 0;
  virtual void viewer(ZEP_SYSTEM_TABLE& table, const std::string& file) = 0;
  // ZepBrindonRegEx with no file: 0 when the document manager can be used.
  virtual int32_t document_manager_check() = 0;
  virtual bool viewer_available() = 0;
  virtual std::string viewer_path() = 0;
  virtual bool application_is_viewer(const std::string& path) = 0;
  // Hands off or releases the pending scans of the table.
  virtual void hand_off_pending(ZEP_SYSTEM_TABLE& table, bool every_entry) = 0;
  virtual void release_pending(ZEP_SYSTEM_TABLE& table) = 0;
  // The poll's time-out: releases the first overdue scan group with its files.
  virtual void release_expired_group() {}
  // The open scan groups within their deadline (the exit question asks
  // before it ends a scan being received).
  virtual int32_t executing_scan_jobs() = 0;
};

// The stand-ins: every window answers none, every scan switch is off.
class NoWindowScreens : public SchedulerScreens {
 public:
  std::optional<WindowId> disconnection_notice(const ZEP_SYSTEM_TABLE&, const std::string&, int32_t, int32_t,
                                               int32_t) override {
    return std::nullopt;
  }
  std::optional<WindowId> notice(const ZEP_SYSTEM_TABLE&, int32_t, int32_t, int32_t) override {
    return std::nullopt;
  }
  void box(const std::string&) override {}
  void show_about(bool) override {}
  void show_exit_message(bool) override {}
  void tray_add(const std::string&) override {}
  void tray_icon(const char*) override {}
  void tray_delete() override {}
  void tray_menu_show(const TrayMenu&) override {}
};

class NoScanSide : public ScanSide {
 public:
  // What an entry of a scan side that is not installed answers.
  static constexpr int32_t kNotAvailable = -1;
  Switches load_library() override { return {}; }
  void free_library() override {}
  int32_t lpd_receive_start() override { return kNotAvailable; }
  void lpd_receive_end() override {}
  int32_t scanner_data_reload(ZEP_SYSTEM_TABLE&, bool) override { return kNotAvailable; }
  void address_registration_stop() override {}
  void viewer(ZEP_SYSTEM_TABLE&, const std::string&) override {}
  int32_t document_manager_check() override { return kNotAvailable; }
  bool viewer_available() override { return false; }
  std::string viewer_path() override { return {}; }
  bool application_is_viewer(const std::string&) override { return false; }
  void hand_off_pending(ZEP_SYSTEM_TABLE&, bool) override {}
  void release_pending(ZEP_SYSTEM_TABLE&) override {}
  int32_t executing_scan_jobs() override { return 0; }
};

}  // namespace zep::hestor
