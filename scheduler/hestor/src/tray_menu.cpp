// The tray menu's table, keywords, menu and entry availability; see tray_menu.h.
#include "zep/hestor/tray_menu.h"

#include <algorithm>

#include "zep/profile.h"
#include "zep/scheduler/scheduler_settings.h"

namespace zep::hestor {

namespace {

// Turns the tray menu's settings into a menu and decides whether the fax and scanner entries are
// offered. The table is loaded from the settings file, and a procedure text is classified by the
// keyword it starts with. The table is read in groups of kMenuGroupSize: the head of a group makes
// a top-level entry, and the other slots matter only below a notice head, as its choices. An
// item's command is 1536 plus its table index, which leads a chosen command back to its entry.
// Items are inserted at the front, so the menu shows the table in reverse.
constexpr int32_t kSectionSize = 64;
constexpr int32_t kTextSize = 64;
constexpr int32_t kProcedureSize = 260;
constexpr int32_t kMenuFirstCommand = 1536;
constexpr int32_t kInstallationWithPop = 2;
// Default for a missing "Type"; it cannot be 0, because type 0 counts as a device that can
// receive.
constexpr int32_t kNoType = -1;

// The first match in table order wins, so a new text that begins with an existing one has to stand
// before it.
struct Keyword {
  const char* text;
  MenuKeyword keyword;
};
// RecvNoticeProc and ScannerRecvNoticeProc cannot match each other's texts,
// since a match is at the start.
constexpr Keyword kKeywords[] = {
    {"Separator", MenuKeyword::Separator},
    {"EndProc", MenuKeyword::EndProc},
    {"ConnectProc", MenuKeyword::ConnectProc},
    {"AboutProc", MenuKeyword::AboutProc},
    {"RecvNoticeProc", MenuKeyword::RecvNoticeProc},
    {"FaxRecvNoticeNone", MenuKeyword::FaxRecvNoticeNone},
    {"FaxMessageDispProc", MenuKeyword::FaxMessageDispProc},
    {"FaxIconDispProc", MenuKeyword::FaxIconDispProc},
    {"ScannerRecvNoticeProc", MenuKeyword::ScannerRecvNoticeProc},
    {"ScnAutoExecuteProc", MenuKeyword::ScnAutoExecuteProc},
    {"ScnMessageDispProc", MenuKeyword::ScnMessageDispProc},
    {"ScnIconDispProc", MenuKeyword::ScnIconDispProc},
};

// A notice submenu: its head's keyword, the three choices in mode order.
struct NoticeGroup {
  MenuKeyword head;
  // The index equals the mode number that set_notice_mode stores: FaxIconDispProc is at index 2
  // and sets mode 2.
  MenuKeyword choices[3];
};
constexpr NoticeGroup kFaxGroup{MenuKeyword::RecvNoticeProc,
                                {MenuKeyword::FaxRecvNoticeNone, MenuKeyword::FaxMessageDispProc,
                                 MenuKeyword::FaxIconDispProc}};
constexpr NoticeGroup kScanGroup{MenuKeyword::ScannerRecvNoticeProc,
                                 {MenuKeyword::ScnAutoExecuteProc, MenuKeyword::ScnMessageDispProc,
                                  MenuKeyword::ScnIconDispProc}};

// Reads the slots after the head up to the end of the group, so the caller must make sure that the
// whole group lies within the table. Slots whose keyword is not one of the three choices are left
// out.
TrayMenuItem notice_submenu(const MenuTable& table, int32_t head, const NoticeGroup& group, int32_t mode) {
  TrayMenuItem submenu{TrayMenuItem::Kind::Submenu, kMenuFirstCommand + head, table[head].text};
  for (int32_t n = head + 1; n < head + kMenuGroupSize; ++n) {
    const MenuKeyword keyword = KeywordOf(table[n].procedure);
    for (int32_t choice = 0; choice < 3; ++choice)
      if (keyword == group.choices[choice]) {
        TrayMenuItem item{TrayMenuItem::Kind::Item, kMenuFirstCommand + n, table[n].text};
        // A mode outside 0 to 2 leaves every choice unchecked.
        item.checked = mode == choice;
        // Choices stored in the order 0, 1, 2 therefore appear as 2, 1, 0.
        submenu.items.insert(submenu.items.begin(), std::move(item));
      }
  }
  return submenu;
}

}  // namespace

MenuTable LoadMenuTable(const std::filesystem::path& bravctrl, int32_t menu_info_number) {
  // The lookup takes two steps: number 3 reads key "Info3" in "MenuInfo", and its value names the
  // section that holds the entries.
  const std::string section = zep::profile::get_string(bravctrl, "MenuInfo",
                                                       scheduler::format_text("Info%d", menu_info_number), "",
                                                       kSectionSize);
  MenuTable table(kMenuEntries);
  // The table still has its full size but blank entries, from which BuildTrayMenu makes an empty
  // menu.
  if (section.empty()) return table;
  for (int32_t n = 0; n < kMenuEntries; ++n) {
    // Entry 7 has its text under "SchedulerMenu007" and its procedure under
    // "SchedulerMenu007Proc".
    const std::string key = scheduler::format_text("SchedulerMenu%03d", n);
    table[n].text = zep::profile::get_string(bravctrl, section, key, "", kTextSize);
    table[n].procedure = zep::profile::get_string(bravctrl, section, key + "Proc", "", kProcedureSize);
  }
  return table;
}

// The match is case-sensitive and only at the start, so text after a keyword is ignored. Anything
// else, an empty text included, counts as a program.
MenuKeyword KeywordOf(const std::string& procedure) {
  for (const Keyword& k : kKeywords)
    if (procedure.rfind(k.text, 0) == 0) return k.keyword;
  return MenuKeyword::Program;
}

TrayMenu BuildTrayMenu(const MenuTable& table, const TrayMenuState& state) {
  TrayMenu menu;
  const int32_t entries = std::min<int32_t>(static_cast<int32_t>(table.size()), kMenuEntries);
  // An incomplete last group is skipped, which keeps notice_submenu inside the table: if groups
  // held 10 entries, a table of 25 would give heads 0 and 10 only.
  for (int32_t head = 0; head + kMenuGroupSize <= entries; head += kMenuGroupSize) {
    const std::string& procedure = table[head].procedure;
    // An empty head drops its whole group, even if later slots are filled.
    if (procedure.empty()) continue;
    const MenuKeyword keyword = KeywordOf(procedure);
    TrayMenuItem item{TrayMenuItem::Kind::Item, kMenuFirstCommand + head, table[head].text};
    if (keyword == MenuKeyword::Separator) {
      item = TrayMenuItem{TrayMenuItem::Kind::Separator, kMenuFirstCommand + head};
    } else if (keyword == MenuKeyword::RecvNoticeProc) {
      if (!state.fax_available) continue;
      item = notice_submenu(table, head, kFaxGroup, state.receive_notice_mode);
    } else if (keyword == MenuKeyword::ScannerRecvNoticeProc) {
      if (!state.scanner_available) continue;
      item = notice_submenu(table, head, kScanGroup, state.scan_receive_notice);
    } else if (keyword == MenuKeyword::ConnectProc) {
      // Reconnecting is greyed out only while both the device and the network are up.
      item.enabled = !state.device_and_network_up;
    }
    menu.insert(menu.begin(), std::move(item));
  }
  return menu;
}

// One nonzero key is enough; a missing key reads as 0.
bool ScannerEntryAvailable(const std::filesystem::path& hestor_cfg) {
  for (const char* key : {"Cfp Push Scanner", "Lpd Push Scanner"})
    if (zep::profile::get_int(hestor_cfg, scheduler::kControlSection, key, 0) != 0) return true;
  return false;
}

// First one of the three fax keys must be set. That suffices unless the installation is of the
// mail-fetching kind, where a registered device of a suitable type is needed as well.
bool FaxEntryAvailable(const std::filesystem::path& hestor_cfg, const std::filesystem::path& norbel_cfg,
                       const std::filesystem::path& dev_ini) {
  bool configured = false;
  for (const char* key : {"Cfp Norbel", "Network Norbel", "Client Norbel"})
    configured = configured || zep::profile::get_int(hestor_cfg, scheduler::kControlSection, key, 0) != 0;
  if (!configured) return false;
  // A PC that only fetches faxes from a mail server offers the fax entry
  // only with a device that can receive.
  const bool pop_only =
      zep::profile::get_int(norbel_cfg, scheduler::kConfigurationSection, "QUORREL Installation Type", 0) ==
          kInstallationWithPop &&
      zep::profile::get_int(norbel_cfg, "Dovrik", "SupportPopReceiveAbility", 0) != 0;
  if (!pop_only) return true;
  const int32_t devices = zep::profile::get_int(dev_ini, scheduler::kConfigurationSection, "RegisteredDevices", 0);
  // Device sections are numbered from 1. With two devices of types 1 and 2, the first is passed
  // over and the second makes the entry available; with a count of 0 the loop does not run and the
  // answer is false.
  for (int32_t n = 1; n <= devices; ++n) {
    const int32_t type = zep::profile::get_int(dev_ini, scheduler::device_section(n), "Type", kNoType);
    if (type == 0 || type == 2) return true;
  }
  return false;
}

}  // namespace zep::hestor
