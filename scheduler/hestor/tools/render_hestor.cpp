// zep-render-hestor <folder>: renders the scheduler's own windows to PNG
// files for review (scripts/screens runs it offscreen): About, the exit
// message, the disconnection notice for each of its ids, and every notice
// kind in message mode (one with button 1 disabled) and in icon mode, and the
// tray's popup menu (the shipped menu and a program entry: every kind of
// entry, a notice submenu with its tick, a greyed ConnectProc). It runs
// in a throw-away suite root holding the shipped BravCtrl.cfg and notice
// icon, with the fax Setting Path in it.
#include <QApplication>
#include <QDir>

#include <cstdio>
#include <filesystem>
#include <string>

#include "zep/form/screen_render.h"
#include "zep/hestor/tray_menu.h"
#include "zep/hestor/window_screens.h"
#include "zep/messages.h"
#include "zep/pool_threads_end.h"
#include "zep/profile.h"
#include "zep/settings_chain.h"

namespace {

namespace fs = std::filesystem;
namespace hestor = zep::hestor;

void fill_root(const zep::form::ScreenRoot& root) {
  fs::create_directories(root.path() / "bin");
  fs::create_directories(root.path() / "settings");
  const fs::path bravctrl = root.path() / "bin/BravCtrl.cfg";
  fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist/bin/BravCtrl.cfg", bravctrl, fs::copy_options::overwrite_existing);
  const std::string subkey = zep::profile::get_string(bravctrl, zep::settings::kInitializationSection,
                                                      zep::settings::kFaxSubkey, "");
  root.write("machine.reg", "[" + subkey + "]\n\"Setting Path\"=\"" + (root.path() / "settings").string() + "\"\n");
  // The icon of the icon notices, as the shipped BravCtrl.cfg names it.
  const std::string icon = zep::profile::get_string(bravctrl, "DisplayIcon", "IconFile", "");
  fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist/bin" / icon, root.path() / "bin" / icon);
  // A program entry beside the shipped menu's keywords.
  const std::string menu = zep::profile::get_string(bravctrl, "MenuInfo", "Info0", "");
  zep::profile::write_string(bravctrl, menu, "SchedulerMenu070", "Fax &journal");
  zep::profile::write_string(bravctrl, menu, "SchedulerMenu070Proc", "Ravelle");
}

// The popup and its first submenu, laid out as they open.
bool save_tray_menu(const QString& folder) {
  const auto table = hestor::LoadMenuTable(fs::current_path() / "BravCtrl.cfg", 0);
  hestor::TrayMenuState state;
  state.receive_notice_mode = 2;
  state.scan_receive_notice = 1;
  state.fax_available = true;
  state.scanner_available = true;
  state.device_and_network_up = true;  // ConnectProc greyed
  const auto menu = hestor::WindowScreens::make_menu(hestor::BuildTrayMenu(table, state), [](int32_t) {});
  menu->adjustSize();
  bool ok = zep::form::save_window_png(*menu, folder, "hestor-tray-menu");
  if (QMenu* submenu = menu->findChild<QMenu*>()) {
    submenu->adjustSize();
    ok = zep::form::save_window_png(*submenu, folder, "hestor-tray-menu-notice") && ok;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zep-render-hestor <folder>\n");
    return 2;
  }
  const QString folder = QDir().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(folder);
  const zep::form::ScreenRoot root;
  fill_root(root);
  const fs::path bin = root.path() / "bin";
  fs::current_path(bin);
  zep::messages::ThreadQueue queue;  // the notices are listed platform windows
  ZEP_SYSTEM_TABLE table{};
  bool ok = true;
  {
    hestor::WindowScreens screens(table, bin, "Hestor");
    screens.show_about(true);
    ok = zep::form::save_window_png(*screens.about_window(), folder, "hestor-about") && ok;
    screens.show_about(false);
    screens.show_exit_message(true);
    ok = zep::form::save_window_png(*screens.exit_window(), folder, "hestor-exit-message") && ok;
    screens.show_exit_message(false);

    const struct {
      int32_t id, network;
      const char* subject;
      const char* name;
    } notices[] = {
        {1329, 0, "FAX-L100 (USB)", "hestor-disconnect-device"},
        {1329, 1, "FAX-N200 (192.0.2.10)\nFAX-N300 (192.0.2.11)", "hestor-disconnect-network-device"},
        {1330, 0, "PC-SERVER", "hestor-disconnect-server"},
        {1334, 0, "pop.example.net", "hestor-disconnect-pop-server"},
    };
    for (const auto& n : notices) {
      if (!screens.disconnection_notice(table, n.subject, n.id, n.network, hestor::kNoticeShow)) return 1;
      ok = zep::form::save_window_png(*screens.disconnect_window(), folder, n.name) && ok;
      screens.disconnection_notice(table, "", n.id, 0, hestor::kNoticeClose);
    }

    const struct {
      int32_t kind, mode;
      const char* name;
    } kinds[] = {
        {0, 1, "hestor-notice-fax"},          {1, 1, "hestor-notice-scan"},
        {2, 1, "hestor-notice-send-ok"},      {3, 1, "hestor-notice-send-ng"},
        {0, 2, "hestor-notice-fax-icon"},     {1, 0, "hestor-notice-scan-icon"},
    };
    for (const auto& k : kinds) {
      if (!screens.notice(table, k.kind, k.mode, hestor::kNoticeShow)) return 1;
      ok = zep::form::save_window_png(*screens.notice_window(k.kind), folder, k.name) && ok;
      screens.notice(table, k.kind, k.mode, hestor::kNoticeClose);
    }
    // A send result whose journal keeps no rows and is not saved: button 2 is the default.
    root.write("settings/Norbel.Cfg", "[LogDataSaveOption]\nSendLogValue=0\nSendLogAutoSave=0\n");
    if (!screens.notice(table, 3, 1, hestor::kNoticeShow)) return 1;
    ok = zep::form::save_window_png(*screens.notice_window(3), folder, "hestor-notice-send-ng-no-journal") && ok;
  }
  ok = save_tray_menu(folder) && ok;
  return ok ? 0 : 1;
}
