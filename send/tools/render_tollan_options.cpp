// zep-render-tollan-options <folder>: renders the send program's options
// dialog and the dialogs it opens to PNG files for review (scripts/screens
// runs it offscreen): each of the six tabs with the PIN tab, the five tabs
// without it (the device tab and the last one), the cover-sheet tab with a
// sheet chosen and with none, the last tab with its notice rows hidden, the
// folder dialog (new and rename), the registration dialog and the font
// dialog. It runs in a throw-away suite root with the shipped label file,
// two devices, a cover-sheet library of three folders and two sheets, and the
// user's sender data.
#include <QApplication>
#include <QDir>
#include <QTabBar>
#include <QTreeWidget>

#include <cstdio>
#include <filesystem>

#include "zep/db.h"
#include "zep/form/form_program.h"
#include "zep/form/list_controls.h"
#include "zep/form/screen_render.h"
#include "zep/paths.h"
#include "zep/pool_threads_end.h"
#include "zep/process.h"
#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/tollan/address_database.h"
#include "zep/tollan/ch_folda.h"
#include "zep/tollan/font_select.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/kqt_db_set.h"
#include "zep/tollan/option_panel.h"
#include "zep/tollan/program_state.h"

namespace {

namespace fs = std::filesystem;
using namespace zep::tollan;

constexpr const char* kOptionsKey = "Software\\Zep\\FaxOptions";

// The suite root of the screens: its folders in the registry, the labels,
// devices, sheets and an address database with a library and a sender.
bool make_root(const zep::form::ScreenRoot& screen_root) {
  const fs::path& root = screen_root.path();
  const fs::path program_folder = root / "bin";
  fs::create_directories(program_folder);
  fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist/bin/Language.ini", program_folder / "Language.ini");
  screen_root.write("bin/BravCtrl.cfg",
                    std::string("[initialization]\nfax_subkey=") + kOptionsKey + "\nzep_subkey=" + kOptionsKey + "\n");
  const std::pair<const char*, fs::path> folders[] = {{"Setting Path", root / "settings"},
                                                      {"Directory Path", program_folder},
                                                      {"Fax Data Path", root / "faxdata"},
                                                      {"Debug Log Path", root / "log"}};
  for (const auto& [value, folder] : folders)
    zep::registry::set_text(zep::registry::Root::LocalMachine, kOptionsKey, value, folder.string());
  screen_root.write("settings/Norbel.cfg",
                    "[Configuration]\nCountryCode=1\nPinCode=1\n[Dovrik]\nSupportServerAbility=0\n"
                    "[Option]\nCoverSheetFileName=Letter.kqt\nCoverSheetSetting=0\n"
                    "[Environment]\nlocalghassinno=0\nlongghassinno=0\nnhassinno=9\nPinCodeflg=1\n");
  screen_root.write("faxdata/dev.ini",
                    "[Configuration]\nRegisteredDevices=2\nDevice=2\n"
                    "[Device01]\nType=1\nStatus=0\nDisplayName=Second floor\nPort=192.0.2.10\nPriority=1\n"
                    "Resolution=7\nPaperSize=24\n"
                    "[Device02]\nType=2\nStatus=1\nDisplayName=Reception\nResolution=4167\nPaperSize=8\n"
                    "[Default]\nDeviceId=Device01\n");
  for (const char* sheet : {"Letter.kqt", "Quick.kqt", "Invoice.kqt"})
    screen_root.write(fs::path("settings/common") / sheet, "[SUBJECT]\nTOP0=100\n[COMMENT]\nTOP0=200\n");
  zep::form::set_program_folder(program_folder);
  const fs::path database = root / "settings" / "NorbelNet.mdb";
  const fs::path maker = zep::paths::program_path().parent_path() / "zep-make-norbelnet-db";
  if (zep::process::run(maker.string(), {database.string()}, std::chrono::seconds(30)) != 0) return false;
  zep::db::Database db = zep::db::Database::open(database);
  db.execute("INSERT INTO datFolda (foldaid, foldaname, countrycode) VALUES (1, 'Letters', 1), (2, 'Forms', 1),"
             " (3, 'Customer mailings', 1)");
  db.execute("INSERT INTO datVessik (vessikno, foldaid, Kqtname, syurui) VALUES (0, 1, 'Letter.kqt', 'Letter'),"
             " (1, 2, 'Quick.kqt', 'Short note')");
  db.execute("INSERT INTO datBrennow (foldaid, tourokuid, companyname, syozoku, name, yakusyoku, address, gaisentel,"
             " naisentel, gaisenfax, naisenfax, faxcheck, countryno) VALUES (0, 0, 'Harbour Trading', 'Sales',"
             " 'Ann Baker', 'Manager', '4 Quay Road, Portsmouth', '03-1234-0000', '210', '03-1234-5678', '211', '0', -1)");
  return true;
}

// The options dialog over the panel, on tab `tab` (1-based).
bool render_options(SendPanel& panel, const QString& folder, const QString& name, int tab,
                    const std::function<void(OptionPanel&)>& arrange = {}) {
  OptionPanel options(&panel);
  options.setWindowFlag(Qt::Window, true);
  options.load();
  options.Form_Activate();
  options.TabStrip1()->setCurrentIndex(tab - 1);
  if (arrange) arrange(options);
  const bool ok = zep::form::save_window_png(options, folder, name);
  program_state().g_WindowView.bOptionWindow = false;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zep-render-tollan-options <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  zep::form::set_form_program(zep::form::FormProgram::send_program());
  const zep::form::ScreenRoot root;
  if (!make_root(root)) return 2;
  const fs::path norbel = root.path() / "settings" / "Norbel.cfg";
  bool ok = true;
  ProgramState& s = program_state();
  s.g_CountryCode = 1;
  {
    SendPanel panel;
    panel.load();
    const char* tabs[] = {"device", "dialling", "cover", "sender", "pin", "other"};
    for (int tab = 1; tab <= 6; ++tab)
      ok = render_options(panel, folder, QString("tollan-options-%1").arg(tabs[tab - 1]), tab) && ok;
    // The cover-sheet tab with a folder open.
    ok = render_options(panel, folder, "tollan-options-cover-folder", 3, [](OptionPanel& o) {
      o.TreeView1()->setCurrentItem(zep::form::tree_node(o.TreeView1(), 3));
    }) && ok;
    // No cover sheet.
    // No cover sheet, as the tab saved it.
    s.g_CoverSheetSetting = 2;
    const std::string chosen = s.g_strCoverSheetName;
    s.g_strCoverSheetName = GetLanguageText("CrossSelect2");
    ok = render_options(panel, folder, "tollan-options-no-cover", 3) && ok;
    s.g_CoverSheetSetting = 0;
    s.g_strCoverSheetName = chosen;

    // Five tabs: no PIN.
    zep::profile::write_string(norbel, "Configuration", "PinCode", "0");
    ok = render_options(panel, folder, "tollan-options-5tabs-device", 1) && ok;
    ok = render_options(panel, folder, "tollan-options-5tabs-other", 5) && ok;
    // Notice rows that do not apply: no server ability, network devices only.
    zep::profile::write_string(norbel, "Dovrik", "SupportServerAbility", "1");
    zep::profile::write_string(norbel, "Configuration", "QUORREL Installation Type", "2");
    zep::profile::write_string(root.path() / "faxdata" / "dev.ini", "Device02", "Type", "1");
    ok = render_options(panel, folder, "tollan-options-notices-hidden", 5) && ok;

    // The dialogs of the cover-sheet tab and the font dialog.
    OpenFaxDatabase();
    s.g_FolderEditId = -1;
    s.g_FolderEditName.clear();
    {
      ChFolda create;
      ok = zep::form::save_window_png(create, folder, "tollan-folder-new") && ok;
    }
    s.g_FolderEditId = 3;
    s.g_FolderEditName = "Customer mailings";
    {
      ChFolda rename;
      ok = zep::form::save_window_png(rename, folder, "tollan-folder-rename") && ok;
    }
    {
      KqtDBSet registration;
      ok = zep::form::save_window_png(registration, folder, "tollan-register-sheet") && ok;
    }
    CloseFaxDatabase();
    FontSelect fonts;
    ok = zep::form::save_window_png(fonts, folder, "tollan-cover-fonts") && ok;
  }
  return ok ? 0 : 1;
}
