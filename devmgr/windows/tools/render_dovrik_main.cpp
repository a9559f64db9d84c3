// zep-render-dovrik-main <folder>: renders the device manager's main frame
// for review (scripts/screens runs it offscreen): the list over a dev.ini
// with every Type, every Status and every Receive value, sorted by name and
// by Priority, and its context menu. It runs in a throw-away suite root with
// the shipped language file; the devices borrowed from a serving PC are
// refreshed from that PC's folder under the root's network root (127.0.0.2),
// and the fax core is a stand-in that holds no device.
#include "zep/devmgr/fax_core_binding.h"

#include <QApplication>
#include <QDir>
#include <QMenu>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "zep/dovrik/dovrik_view.h"
#include "zep/dovrik/main_frame.h"
#include "zep/form/screen_render.h"
#include "zep/pool_threads_end.h"
#include "zep/registry.h"
#include "zep/server_mode/recording_server_backend.h"

namespace {

namespace fs = std::filesystem;

int32_t no_config(QUORREL_CFGINFO* config) {
  config->DeviceMax = 20;
  return 0;
}
int32_t no_devices(QUORREL_DEVLIST*) { return 0; }
int32_t no_log(int32_t, const char*, int32_t, const void*, uint32_t) { return 0; }

std::string device(int slot, int type, const std::string& name, const std::string& port, const char* model,
                   int priority, int status, int receive, const std::string& server_port = "") {
  char section[16];
  std::snprintf(section, sizeof section, "[Device%02d]\n", slot);
  const bool borrowed = type == 2 || type == 3;
  return std::string(section) + "Type=" + std::to_string(type) + "\nDisplayName=" + name + "\n" +
         (borrowed ? "RemoteSharedDirectory=" + port + "\nPort=" + server_port : "Port=" + port) +
         "\nModelName=" + model +
         "\nPriority=" + std::to_string(priority) + "\nStatus=" + std::to_string(status) +
         "\nReceive=" + std::to_string(receive) + "\nRemoteSharedDirectoryPass=\n";
}

// The suite root's settings chain, language file and devices, and the
// serving PC's folder under the network root.
void fill_root(const zep::form::ScreenRoot& screen_root) {
  const fs::path& root = screen_root.path();
  ::setenv("ZEP_NETWORK_ROOT", (root / "net").c_str(), 1);
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist/bin/Dovrik.ini", bin / "Dovrik.ini");
  screen_root.write("bin/BravCtrl.cfg", "[initialization]\nfax_subkey=Software\\Zep\\Fax\n");
  zep::registry::set_text(zep::registry::Root::LocalMachine, "Software\\Zep\\Fax", "Setting Path",
                          (root / "settings").string());
  zep::registry::set_text(zep::registry::Root::LocalMachine, "Software\\Zep\\Fax", "Directory Path", bin.string());
  screen_root.write("settings/Norbel.cfg",
                    "[Configuration]\nFax Data Path=" + (root / "faxdata").string() + "\nQUORREL Installation Type=1\n");
  // Every Type, Status and Receive; the borrowed devices take their Status
  // and Receive from the serving PC below.
  const std::string dev_ini =
      "[Configuration]\nVersion=1.0\n" + device(1, 0, "Office fax", "COM1", "Desk 200", 1, 0, 0) +
      device(2, 1, "Hall printer", "192.0.2.10", "Net 500", 2, 32, 1) +
      device(3, 1, "Warehouse", "192.0.2.11", "Net 500", 3, 33, 2) +
      device(4, 1, "Annex", "192.0.2.12", "Net 300", 4, 1, 0) +
      device(5, 1, "Lab", "192.0.2.13", "Net 300", 5, 3, 1) +
      device(6, 1, "Front desk", "192.0.2.14", "Net 700", 6, 4, 0) +
      device(7, 1, "Mail room", "192.0.2.15", "Net 700", 7, 5, 1) +
      device(8, 1, "Archive", "192.0.2.16", "Net 100", 8, -1, 0) +
      device(9, 1, "Old model", "192.0.2.17", "Net 100", 9, 7, 3) +
      device(10, 2, "Branch desk", "\\\\127.0.0.2\\FAX1", "Desk 200", 10, 0, 0, "COM1") +
      device(11, 3, "Branch network", "\\\\127.0.0.2\\FAX1", "Net 900", 11, 0, 0, "192.0.2.90") +
      device(12, 3, "Branch retired", "\\\\127.0.0.2\\FAX1", "Net 100", 12, 0, 0, "192.0.2.91") +
      device(13, 2, "Other branch", "\\\\127.0.0.3\\FAX2", "Desk 100", 13, 0, 0, "COM2") +
      device(14, 1, "Busy line", "192.0.2.18", "Net 500", 14, 2, 0) +
      device(15, 1, "Offline", "192.0.2.19", "Net 500", 15, 256, 0) +
      device(16, 1, "Not answering", "192.0.2.20", "Net 500", 16, 512, 0) +
      device(17, 99, "Freed", "192.0.2.21", "Net 500", 0, 0, 0);
  screen_root.write("faxdata/dev.ini", dev_ini);
  screen_root.write("net/127.0.0.2/FAX1$/dev.ini",
                    "[Configuration]\nVersion=1.0\n[Device01]\nType=0\nModelName=Desk 200\nPort=COM1\n"
                    "Status=256\nReceive=0\n[Device02]\nType=1\nModelName=Net 900\nPort=192.0.2.90\nStatus=512\n"
                    "Receive=1\n");
}

}  // namespace

int main(int argc, char** argv) {
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zep-render-dovrik-main <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  const zep::form::ScreenRoot root;
  fill_root(root);
  bool ok = true;
  {
    zep::devmgr::SettingsFiles files(root.path() / "bin");
    QApplication::setApplicationDisplayName(QString::fromStdString(files.GetText(0)));
    zep::devmgr::QuorrelExports exports;
    exports.get_cfg = &no_config;
    exports.get_list = &no_devices;
    exports.debug_log = &no_log;
    zep::devmgr::FaxCoreBinding core;
    core.UseExports(exports);
    zep::server_mode::RecordingServerBackend backend;
    zep::dovrik::MainFrame frame(files, "Dovrik");
    zep::dovrik::DovrikView view(files, core, backend, &frame);
    zep::dovrik::ViewDialogs dialogs;
    dialogs.search_settings = [](zep::dovrik::DeviceListHost&) {};
    view.SetDialogs(dialogs);
    frame.SetView(&view);
    ok = view.Start() && ok;
    QApplication::processEvents();
    ok = zep::form::save_window_png(frame, folder, "dovrik-main") && ok;
    view.SortByColumn(zep::devmgr::kColumnPriority);
    view.setCurrentItem(view.topLevelItem(0));
    view.topLevelItem(0)->setSelected(true);
    view.UpdateDeviceMenuState();
    QApplication::processEvents();
    ok = zep::form::save_window_png(frame, folder, "dovrik-main-by-priority") && ok;
    if (auto menu = view.MakeContextMenu()) ok = zep::form::save_window_png(*menu, folder, "dovrik-context-menu") && ok;
  }
  return ok ? 0 : 1;
}
