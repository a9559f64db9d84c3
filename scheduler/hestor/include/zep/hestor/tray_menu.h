// The tray popup menu as data: the table of 200 menu entries read once from
// BravCtrl.cfg, the keyword of an entry's procedure text, the menu that a
// right click shows (built from the table by the rules below), and when the
// fax and scanner entries are available. Pure functions over files, called
// by the main window's tray commands (tray_commands.cpp) and by the screen
// renderer; WindowScreens turns a TrayMenu into a QMenu.
//
// The table: [MenuInfo] "Info<MenuInfoNumber>" names the section; entry n
// has the text "SchedulerMenu%03d" and the procedure "SchedulerMenu%03dProc"
// of that section, and the command id 1536 + n. Entries 10k head a group of
// ten; entries 10k+1 .. 10k+9 are only shown as the submenu items of a head
// whose procedure is RecvNoticeProc or ScannerRecvNoticeProc.
//
// The menu: every item is inserted at the top of its menu, so a TrayMenu
// lists the groups from the highest entry down to entry 0, and a submenu its
// highest entry first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zep/system_table.h"

namespace zep::hestor {

inline constexpr int32_t kMenuEntries = 200;
inline constexpr int32_t kMenuGroupSize = 10;

struct MenuEntry {
  std::string text;       // up to 63 bytes
  std::string procedure;  // up to 259 bytes
};
using MenuTable = std::vector<MenuEntry>;  // kMenuEntries entries

MenuTable LoadMenuTable(const std::filesystem::path& bravctrl, int32_t menu_info_number);

// The procedure keywords, in the order an entry's text is matched against
// them (an entry matches a keyword when its text begins with it).
enum class MenuKeyword {
  Separator,
  EndProc,
  ConnectProc,
  AboutProc,
  RecvNoticeProc,
  FaxRecvNoticeNone,
  FaxMessageDispProc,
  FaxIconDispProc,
  ScannerRecvNoticeProc,
  ScnAutoExecuteProc,
  ScnMessageDispProc,
  ScnIconDispProc,
  Program,  // any other text: a command line
};
MenuKeyword KeywordOf(const std::string& procedure);

struct TrayMenuItem {
  enum class Kind { Separator, Item, Submenu };
  Kind kind = Kind::Item;
  int32_t id = 0;  // the command, 1536 + entry
  std::string text{};
  bool checked = false;
  bool enabled = true;
  std::vector<TrayMenuItem> items{};  // a submenu's, top first
};
using TrayMenu = std::vector<TrayMenuItem>;  // top first; empty: nothing is shown

// What the right click knows when it builds the menu.
struct TrayMenuState {
  int32_t receive_notice_mode = 0;  // ReceiveNoticeMode, read again from Hestor.cfg
  int32_t scan_receive_notice = 0;  // ScanReceiveNotice of the table
  bool fax_available = false;
  bool scanner_available = false;
  bool device_and_network_up = false;  // DeviceConnected and NetworkFaxUp
};
TrayMenu BuildTrayMenu(const MenuTable& table, const TrayMenuState& state);

// Hestor.cfg [ZEP Control] "Cfp Push Scanner" or "Lpd Push Scanner" non-zero.
bool ScannerEntryAvailable(const std::filesystem::path& hestor_cfg);
// "Cfp Norbel", "Network Norbel" or "Client Norbel" non-zero; when Norbel.cfg
// says installation type 2 with POP receive, only with a device of Type 0 or
// 2 among dev.ini's registered devices.
bool FaxEntryAvailable(const std::filesystem::path& hestor_cfg, const std::filesystem::path& norbel_cfg,
                       const std::filesystem::path& dev_ini);

}  // namespace zep::hestor
