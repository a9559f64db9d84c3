// zep-render-brennow-main <folder>: renders the address book's main window
// to PNG files for review (scripts/screens runs it offscreen), at the size a
// first start without a stored placement gives it: every entry
// under the folder root, one folder, one group, the greyed group root, the
// status bar switched off, an empty book, and the Japanese tree of country
// 81. It runs in a throw-away suite root with the shipped label file, a
// NorbelNet.mdb made by the install step's tool and a few persons, folders
// and groups.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "zep/form/list_controls.h"
#include "zep/brennow/frm_phone_panel.h"
#include "zep/db.h"
#include "zep/form/form_program.h"
#include "zep/form/screen_render.h"
#include "zep/paths.h"
#include "zep/pool_threads_end.h"
#include "zep/process.h"
#include "zep/registry.h"

namespace {

namespace fs = std::filesystem;

// Written into BravCtrl.cfg as fax_subkey and also used as the key of the registry values below;
// the two uses have to name the same key.
constexpr const char* kFaxSubkey = "Software\\Zep\\Fax";

// The text in `more` lands inside [Configuration], directly after the data path, so it must be
// whole key lines such as "CountryCode=81\n", or "" for none.
void settings(const zep::form::ScreenRoot& root, const std::string& more) {
  root.write("settings/Norbel.cfg",
             "[Configuration]\nFax Data Path=" + (root.path() / "faxdata").string() + "\n" + more);
}

// The suite root's settings chain, the shipped labels, a device and a filled
// address database.
void fill_root(const zep::form::ScreenRoot& screen_root) {
  const fs::path& root = screen_root.path();
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  fs::create_directories(root / "settings");
  // This overload of copy_file throws when the source is missing, so no picture is made without
  // the label file. It does not create folders either, hence bin is made first.
  fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist/bin/VessikLabel.ini", bin / "VessikLabel.ini");
  screen_root.write("bin/BravCtrl.cfg", std::string("[initialization]\nfax_subkey=") + kFaxSubkey + "\n");
  for (const auto& [name, folder] : {std::pair{"Setting Path", "settings"},
                                     std::pair{"Directory Path", "bin"},
                                     std::pair{"Debug Log Path", "log"}})
    zep::registry::set_text(zep::registry::Root::LocalMachine, kFaxSubkey, name,
                            (root / folder).string());
  // No CountryCode line is written here, so the first six pictures use the country the program
  // assumes without one.
  settings(screen_root, "");
  screen_root.write("faxdata/dev.ini",
                    "[Configuration]\nRegisteredDevices=1\n[Device01]\nType=0\nDisplayName=Office fax\n"
                    "Port=COM1\n");
  zep::form::set_program_folder(bin);
  const fs::path database = root / "settings/NorbelNet.mdb";
  // The tool is looked up beside the running binary, not in the throw-away bin folder, which holds
  // only the label and configuration files.
  const fs::path maker = zep::paths::program_path().parent_path() / "zep-make-norbelnet-db";
  // The database has to exist before the open below; any result but 0 ends the run with status 2.
  if (zep::process::run(maker.string(), {database.string()}, std::chrono::milliseconds(30000)) != 0)
    std::exit(2);
  zep::db::Database db = zep::db::Database::open(database);
  zep::db::Transaction transaction(db);
  struct Person {
    int id;
    int folder;
    const char* name;
    const char* kana;
    const char* fax;
    const char* company;
    const char* device;
  };
  // The folder numbers follow the keypad letter groups for the Latin names: Alice and Ben are in
  // 102 (ABC), Grace in 104 (GHI), Max in 106 (MNO) and Tina in 108 (TUV).
  const Person persons[] = {
      {1, 102, "Alice Carter", "", "0311112222", "Harbour Trading", "Default"},
      {2, 102, "Ben Adler", "", "0322223333", "Adler & Sons", "Device01"},
      {3, 104, "Grace Hill", "", "0333334444", "Hill Partners", "Default"},
      {4, 106, "Max Oswald", "", "0344445555", "", "Device01"},
      {5, 108, "Tina Voss", "", "0355556666", "Voss Legal", "Default"},
      {6, 111, "山田 太郎", "ﾔﾏﾀﾞ", "0366667777", "山田商事", "Default"},
  };
  for (const Person& p : persons)
    db.execute("INSERT INTO datBrennow (foldaid, tourokuid, name, kananame, gaisenfax, "
               "companyname, DeviceId) VALUES (?, ?, ?, ?, ?, ?, ?)",
               {p.folder, p.id, p.name, p.kana, p.fax, p.company, p.device});
  db.execute("INSERT INTO datFolda (foldaid, foldaname, countrycode) VALUES (202, 'Sales', 1)");
  db.execute("INSERT INTO datFolda (foldaid, foldaname, countrycode) VALUES (203, 'Suppliers', 1)");
  // Group 202, Sales, gets Grace (3) and Alice (1); Suppliers stays without members.
  for (int member : {3, 1}) db.execute("INSERT INTO datGroup VALUES (?, 202)", {member});
  transaction.commit();
}

// Acts on the first node whose first column equals `text` exactly. With no match nothing happens,
// and the next picture would show the previous selection again.
void click(zep::brennow::FrmPhonePanel& window, const std::string& text) {
  for (QTreeWidgetItem* node : zep::form::tree_nodes(window.tree()))
    if (node->text(0).toStdString() == text) {
      window.tree()->setCurrentItem(node);
      // setCurrentItem does not emit itemClicked, so the signal a real mouse click gives is sent
      // by hand.
      emit window.tree()->itemClicked(node, 0);
      return;
    }
}

}  // namespace

int main(int argc, char** argv) {
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  // QApplication has already taken its own options out of argc and argv, so what is left at
  // argv[1] is the folder.
  if (argc < 2) {
    std::fprintf(stderr, "usage: zep-render-brennow-main <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  zep::form::set_form_program(zep::form::FormProgram::address_book());
  const zep::form::ScreenRoot root;
  fill_root(root);
  bool ok = true;
  {
    auto window = std::make_unique<zep::brennow::FrmPhonePanel>();
    window->load();
    // The save stands left of &&, so a failed picture is remembered in `ok` but the later ones are
    // still made.
    ok = zep::form::save_window_png(*window, folder, "brennow-main") && ok;
    click(*window, "ABC");
    ok = zep::form::save_window_png(*window, folder, "brennow-main-folder") && ok;
    click(*window, "Sales");
    ok = zep::form::save_window_png(*window, folder, "brennow-main-group") && ok;
    click(*window, "Groups");
    ok = zep::form::save_window_png(*window, folder, "brennow-main-group-root") && ok;
    click(*window, "Address Book");
    window->menu_item("menu22(0)")->trigger();
    ok = zep::form::save_window_png(*window, folder, "brennow-main-no-status-bar") && ok;
  }
  {
    // Only the persons go; the folder and group rows stay. The first window is already destroyed,
    // and the next one loads from the emptied table.
    zep::db::Database::open(root.path() / "settings/NorbelNet.mdb").execute("DELETE FROM datBrennow");
    zep::brennow::FrmPhonePanel empty;
    empty.load();
    ok = zep::form::save_window_png(empty, folder, "brennow-main-empty") && ok;
  }
  {
    // The country is changed before the window is built and loaded. Person 7 is then the only one
    // in the book, since the table was emptied above.
    settings(root, "CountryCode=81\n");
    zep::db::Database::open(root.path() / "settings/NorbelNet.mdb")
        .execute("INSERT INTO datBrennow (foldaid, tourokuid, name, kananame, gaisenfax, DeviceId) "
                 "VALUES (107, 7, '山田 花子', 'ﾔﾏﾀﾞ ﾊﾅｺ', '0312345678', 'Default')");
    zep::brennow::FrmPhonePanel japanese;
    japanese.load();
    ok = zep::form::save_window_png(japanese, folder, "brennow-main-81") && ok;
  }
  // Status 1 means at least one picture could not be saved; 2 is kept for a missing argument or a
  // database that could not be made.
  return ok ? 0 : 1;
}
