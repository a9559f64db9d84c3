// zep-render-dovrik-sheets <folder>: renders the device manager's property
// sheets to PNG files for review (scripts/screens runs it offscreen): both
// pages of the local, server and network-direct device sheets and of the
// fax-server settings sheet, and the search settings dialog in each of its
// layouts. It runs in a throw-away suite root holding the shipped language
// file (or, while there is none, one that names each text by its number), a
// dev.ini with one device of each way and a few search ranges.
#include "render_host.h"
#include "zep/devmgr/fax_core_binding.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "zep/devmgr/device_registry.h"
#include "zep/devmgr/settings_files.h"
#include "zep/dovrik/device_property_sheets.h"
#include "zep/dovrik/list_host.h"
#include "zep/dovrik/network_device_sheet.h"
#include "zep/dovrik/search_settings_dialog.h"
#include "zep/dovrik/server_settings_sheet.h"
#include "zep/form/screen_render.h"
#include "zep/pool_threads_end.h"

namespace {

namespace fs = std::filesystem;

// The suite root's settings chain, language file and devices.
void fill_root(const zep::form::ScreenRoot& screen_root) {
  const fs::path& root = screen_root.path();
  const std::string r = root.string();
  screen_root.write("bin/BravCtrl.cfg", "[initialization]\nfax_subkey=SOFTWARE\\Screens\\Fax\nzep_subkey=SOFTWARE\\Screens\\Zep\n");
  screen_root.write("machine.reg", "[SOFTWARE\\Screens\\Fax]\n\"Directory Path\"=\"" + r + "/bin\"\n\"Setting Path\"=\"" + r +
                                  "/settings\"\n\"Fax Data Path\"=\"" + r + "/faxdata\"\n\n[SOFTWARE\\Screens\\Zep]\n"
                                  "\"Directory Path\"=\"" + r + "/bin\"\n\"Setting Path\"=\"" + r + "/settings\"\n");
  const fs::path shipped = fs::path(ZEP_SOURCE_DIR) / "dist/bin/Dovrik.ini";
  if (fs::exists(shipped)) {
    fs::copy_file(shipped, root / "bin/Dovrik.ini");
  } else {
    std::string texts = "[NORBEL]\n";
    for (int n = 0; n <= 808; ++n) texts += "name" + std::to_string(1000 + n).substr(1) + "=Text " + std::to_string(n) + "\n";
    screen_root.write("bin/Dovrik.ini", texts);
  }
  screen_root.write("faxdata/dev.ini",
        "[Device01]\nType=0\nDisplayName=Front desk fax\nPort=COM1\nModelName=FX-100\nPaperSize=56\nResolution=7\n"
        "Priority=1\nReceive=0\nLocalDevCheckInterval=5\n"
        "[Device02]\nType=1\nDisplayName=Floor 3 network fax\nPort=192.168.1.40\nModelName=NF-7\nPaperSize=8\n"
        "Resolution=3\nPriority=2\nReceive=1\nIFaxMailAddress=nf7@office.test\nIFaxPassword=secret\n"
        "SectionCodeAvailable=1\nSectionCode=1234\nIFaxRemotePassAvailable=1\nIFaxRemotePass=8261\n"
        "[Device03]\nType=2\nDisplayName=Server PC fax\nPort=COM2\nModelName=FX-200\nPaperSize=24\nResolution=1\n"
        "Priority=3\nReceive=0\nLocalDevCheckInterval=10\nRemoteSharedDirectory=\\\\SERVERPC\\FAXSHARE$\n"
        "RemoteSharedDirectoryPass=SHAREPW\n"
        // A network device without an SNMP agent: no capability reported.
        "[Device04]\nType=1\nDisplayName=Lobby network fax\nPort=192.168.1.41\nModelName=\nPaperSize=0\n"
        "Resolution=0\nPriority=4\nReceive=0\nIFaxPassword=secret\n[Configuration]\nIFaxReceive=0\n");
}

// The settings and search ranges, for the given installation type and
// SupportServerAbility.
void norbel(const zep::form::ScreenRoot& root, int installation, int ability) {
  root.write("settings/Norbel.cfg",
        "[Configuration]\nFax Data Path=" + (root.path() / "faxdata").string() + "\nQUORREL Installation Type=" +
            std::to_string(installation) + "\n[Dovrik]\nReceiveInterval_MAX=3600\nSupportPopReceiveAbility=0\n"
            "SupportServerAbility=" + std::to_string(ability) + "\n[RangeKind]\nMAX=32\nSelectedKind=1\n"
            "[NetworkDirectlyConnected]\nrange0=192.168.1.1:192.168.1.254\nrange1=10.0.0.1:10.0.0.99\n"
            "[ServerDirectlyConnected]\nrange0=OFFICE:FaxShare:PW:0\n[ServerLocalConnected]\nrange0=SERVERPC:FaxShare:PW:1\n");
}

zep::devmgr::DeviceRecord device(const RenderHost& host, int slot) {
  zep::devmgr::DeviceRecord record;
  zep::devmgr::DeviceRegistry(const_cast<RenderHost&>(host).settings().DevIniPath()).ReadDeviceSection(record, slot);
  return record;
}

// Both pages of a sheet.
bool render_pages(zep::dovrik::SheetFrame& sheet, const QString& folder, const QString& name) {
  bool ok = true;
  for (int page = 0; page < 2; ++page) {
    sheet.SelectPage(page);
    ok = zep::form::save_window_png(sheet, folder, QString("%1-%2").arg(name, sheet.page(page)->objectName())) && ok;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zep-render-dovrik-sheets <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[argc - 1]);
  QDir().mkpath(folder);
  const zep::form::ScreenRoot root;
  fill_root(root);
  norbel(root, 1, 0);
  RenderHost host(root.path() / "bin");
  bool ok = true;

  zep::devmgr::DeviceRecord local = device(host, 1);
  zep::devmgr::DeviceRecord network = device(host, 2);
  zep::devmgr::DeviceRecord server = device(host, 3);
  {
    zep::dovrik::LocalDevicePropDlg sheet(host, local);
    ok = render_pages(sheet, folder, "dovrik-sheet-136") && ok;
  }
  {
    zep::dovrik::ServerDevicePropDlg sheet(host, server);
    ok = render_pages(sheet, folder, "dovrik-sheet-139") && ok;
  }
  {
    zep::dovrik::NetworkDevicePropDlg sheet(host, network);
    ok = render_pages(sheet, folder, "dovrik-sheet-133") && ok;
  }
  {
    zep::devmgr::DeviceRecord unreported = device(host, 4);
    zep::dovrik::NetworkDevicePropDlg sheet(host, unreported);
    ok = render_pages(sheet, folder, "dovrik-sheet-133-unreported") && ok;
  }
  {
    zep::server_mode::ServerSettingsRecord settings = host.settings().ReadServerSettings();
    settings.ifax_receive = 0;
    settings.ifax_receive_pop_server = "pop.office.test";
    settings.ifax_receive_pop_account = "faxuser";
    settings.shared_account = "FaxShare";
    zep::dovrik::ServerSettingsDlg sheet(host, settings);
    ok = render_pages(sheet, folder, "dovrik-sheet-176") && ok;
  }

  // The search settings dialog in each layout: installation type and
  // SupportServerAbility.
  const struct {
    int installation;
    int ability;
    const char* name;
  } layouts[] = {{2, 0, "all-kinds"},    {2, 1, "compact"},       {2, 2, "without-server-direct"},
                 {1, 3, "server-local-only"}, {2, 3, "server-local-off"}, {0, 0, "no-kind"}};
  for (const auto& layout : layouts) {
    norbel(root, layout.installation, layout.ability);
    zep::dovrik::SearchSettingsDlg dialog(host);
    ok = zep::form::save_window_png(dialog, folder, QString("dovrik-search-settings-%1").arg(layout.name)) && ok;
  }
  return ok ? 0 : 1;
}
