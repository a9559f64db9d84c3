// zep-render-journal <folder>: renders the journal's windows to PNG files for
// review (scripts/screens runs it offscreen): the main window with each of
// its three lists, the access and password-change dialogs, both tabs of the
// options dialog and the retry start-page dialog, each at the size a first
// start gives it. It runs in a throw-away suite root holding the shipped
// label file, the journals of a new root and a few journal rows entered
// through the job store, so that the windows show real texts.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTabBar>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "zep/form/screen_render.h"
#include "zep/form/bound_libraries.h"
#include "zep/form/form_program.h"
#include "zep/job_entry_records.h"
#include "zep/journal/frm_main.h"
#include "zep/journal/frm_option.h"
#include "zep/journal/frm_password.h"
#include "zep/journal/frm_retry_page.h"
#include "zep/journal/journal_session.h"
#include "zep/paths.h"
#include "zep/pool_threads_end.h"
#include "zep/process.h"
#include "zep/registry.h"
#include "zep/smarel.h"

namespace {

namespace fs = std::filesystem;

void put(char* field, std::size_t size, const std::string& text) {
  std::memset(field, ' ', size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

// The suite root's settings chain, a device and a few jobs.
void fill_root(const zep::form::ScreenRoot& screen_root) {
  const fs::path& root = screen_root.path();
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  const fs::path built = zep::paths::program_path().parent_path();
  for (const char* lib : {"Smarel.so", "Trebon.so", "Fennick.so"})
    fs::copy_file(built / lib, bin / lib, fs::copy_options::skip_existing);
  const fs::path source = fs::path(ZEP_SOURCE_DIR) / "dist/bin/Language_Log.ini";
  fs::copy_file(source, bin / "Language_Log.ini");
  screen_root.write("bin/BravCtrl.cfg", "[initialization]\nfax_subkey=Software\\Zep\\Fax\n");
  zep::registry::set_text(zep::registry::Root::LocalMachine, "Software\\Zep\\Fax", "Setting Path",
                          (root / "settings").string());
  zep::registry::set_text(zep::registry::Root::LocalMachine, "Software\\Zep\\Fax",
                          "Directory Path", bin.string());
  screen_root.write("settings/Norbel.cfg", "[Configuration]\nFax Data Path=" + (root / "faxdata").string() +
                                              "\n[Ravelle]\nLog Update Timer=0\n");
  screen_root.write("faxdata/dev.ini", "[Configuration]\nRegisteredDevices=1\nVersion=1.0\n"
                                       "[Device01]\nType=0\nDisplayName=Office fax\nPort=COM1\n");
  zep::form::set_program_folder(bin);
  // The journals of a new suite root, made by the install step's tool.
  const fs::path maker = built / "zep-make-journal-db";
  for (const char* journal : {"SndRavelle.mdb", "RcvRavelle.mdb"})
    if (zep::process::run(maker.string(), {(root / "faxdata" / journal).string()}, std::chrono::seconds(30)) != 0)
      std::exit(2);
  const std::string folder = (root / "faxdata").string() + "/";
  const char* names[] = {"Sales", "Accounts", "Harbour office"};
  for (int i = 0; i < 3; ++i) {
    SendJobEntryRecord e;
    std::memset(&e, ' ', sizeof e);
    put(e.JobId, 1, "1");
    put(e.DRVType, 1, "2");
    put(e.PortId, 1, "0");
    put(e.JobFile, sizeof e.JobFile, "tif");
    put(e.Pages, sizeof e.Pages, std::to_string(i + 1));
    put(e.CSPages, sizeof e.CSPages, std::to_string(i));
    put(e.ComName, sizeof e.ComName, "PC1");
    put(e.CSName, sizeof e.CSName, names[i]);
    put(e.CSNumber, sizeof e.CSNumber, "03111122" + std::to_string(i));
    put(e.DelFlag, 1, "0");
    put(e.DeviceId, sizeof e.DeviceId, "Device01");
    put(e.DeviceType, 1, "1");
    const int32_t bc = 0;
    zep::form::call_store<int32_t (*)(const char*, const SendJobEntryRecord*, const int32_t*)>(
        "ZepCreateRecord", folder.c_str(), &e, &bc);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("ZEP_COMPUTER_NAME", "PC1", 1);
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zep-render-journal <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  zep::form::set_form_program(zep::form::FormProgram::journal());
  const zep::form::ScreenRoot root;
  fill_root(root);
  bool ok = true;
  {
    zep::journal::JournalSession session{.argument = "", .access_mode = zep::journal::kAccessAdministrator};
    zep::journal::FrmMain window(session);
    ok = window.load() && ok;
    const char* names[] = {"journal-send-all", "journal-receive", "journal-send"};
    for (int kind : {2, 1, 0}) {
      window.menu_item("menu22(4)")->setChecked(kind == 0);
      window.ShowListView(kind);
      window.LoadRavelles(kind, "");
      ok = zep::form::save_window_png(window, folder, names[kind]) && ok;
    }
    zep::journal::FrmPassWord access(session);
    ok = zep::form::save_window_png(access, folder, "journal-access") && ok;
    zep::journal::FrmChangePass change(&window);
    ok = zep::form::save_window_png(change, folder, "journal-password") && ok;
    zep::journal::FrmRetryPage retry(&window);
    ok = zep::form::save_window_png(retry, folder, "journal-retry-page") && ok;
    zep::journal::FrmOption options(&window);
    ok = zep::form::save_window_png(options, folder, "journal-options-send") && ok;
    options.findChild<QTabBar*>("TabStrip1")->setCurrentIndex(1);
    ok = zep::form::save_window_png(options, folder, "journal-options-receive") && ok;
  }
  // The store library is let go before the root it reads is removed.
  zep::form::smarel_library().reset();
  return ok ? 0 : 1;
}
