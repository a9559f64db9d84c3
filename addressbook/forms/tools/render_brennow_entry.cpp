// zep-render-brennow-entry <folder>: renders the address book's entry and
// group dialogs to PNG files for review (scripts/screens runs it offscreen):
// both pages of the person entry dialog for a new and an existing person in
// countries 1, 81 and 86 (which differ in the reading box and the honorific
// list), the group dialog with groups and members, and the group name
// dialog for a new group and for a rename. It runs in a throw-away suite
// root holding the shipped label file, a device registry and a NorbelNet.mdb
// made with its seed rows and a few persons and groups.
#include <QApplication>
#include <QDir>
#include <QTabBar>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "zep/brennow/frm_group.h"
#include "zep/brennow/frm_group_add.h"
#include "zep/brennow/frm_personal_data.h"
#include "zep/brennow/program_state.h"
#include "zep/form/form_program.h"
#include "zep/form/screen_render.h"
#include "zep/norbelnet_schema.h"
#include "zep/pool_threads_end.h"
#include "zep/registry.h"

namespace {

namespace fs = std::filesystem;
namespace brennow = zep::brennow;

constexpr const char* kFaxSubkey = "Software\\Zep\\Fax";

void set_country(const zep::form::ScreenRoot& root, int country) {
  root.write("settings/Norbel.cfg", "[Configuration]\nFax Data Path=" +
                                        (root.path() / "faxdata").string() +
                                        "\nCountryCode=" + std::to_string(country) + "\n");
}

// The suite root's settings chain, the label file, two devices and an
// address database with persons and groups.
void fill_root(const zep::form::ScreenRoot& screen_root) {
  const fs::path& root = screen_root.path();
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  const fs::path labels = fs::path(ZEP_SOURCE_DIR) / "dist/bin/VessikLabel.ini";
  std::error_code ec;
  if (!fs::copy_file(labels, bin / "VessikLabel.ini", ec))
    std::fprintf(stderr, "zep-render-brennow-entry: no %s, captions stay empty\n",
                 labels.c_str());
  screen_root.write("bin/BravCtrl.cfg", std::string("[initialization]\nfax_subkey=") + kFaxSubkey + "\n");
  zep::registry::set_text(zep::registry::Root::LocalMachine, kFaxSubkey, "Setting Path",
                          (root / "settings").string());
  zep::registry::set_text(zep::registry::Root::LocalMachine, kFaxSubkey, "Directory Path",
                          bin.string());
  zep::form::set_program_folder(bin);
  fs::create_directories(root / "settings");
  screen_root.write("faxdata/dev.ini", "[Configuration]\nRegisteredDevices=2\nDevice=2\n"
                                       "[Device01]\nType=0\nDisplayName=Office fax\nPort=COM1\n"
                                       "[Device02]\nType=1\nDisplayName=Network fax\nPort=NET1\n");
  zep::db::Database file =
      zep::norbelnet_schema::create_database(root / "settings" / "NorbelNet.mdb");
  struct Person {
    int id;
    const char* name;
    const char* reading;
    const char* fax;
    const char* company;
    const char* honorific;
  };
  const Person persons[] = {
      {1, "山田 太郎", "ﾔﾏﾀﾞ ﾀﾛｳ", "03-1234-5678", "北浜商事", "様"},
      {2, "Harbour Office", "", "0311112222", "Harbour Ltd", ""},
      {3, "Li Ming", "Li Ming", "010-8888-1234", "Beijing Trading", ""},
      {4, "Alice Brown", "", "0207-946-0000", "Brown & Co", ""},
  };
  for (const Person& p : persons)
    file.execute("INSERT INTO datBrennow VALUES (102, ?, ?, 'Sales', ?, ?, ?, 'Manager', "
                 "'1 Quay Street', '0311110000', '12', ?, '', '1', '', 1, 'Device01')",
                 {p.id, p.company, p.name, p.reading, p.honorific, p.fax});
  for (const auto& [id, name] : {std::pair{202, "Customers"}, std::pair{203, "Suppliers"}})
    file.execute("INSERT INTO datFolda VALUES (?, ?, 1)", {id, name});
  for (const auto& [person, group] : {std::pair{1, 202}, std::pair{2, 202}, std::pair{3, 203}})
    file.execute("INSERT INTO datGroup VALUES (?, ?)", {person, group});
}

bool render_entry(const QString& folder, const QString& name) {
  brennow::FrmPersonalData dialog;
  bool ok = zep::form::save_window_png(dialog, folder, name + "-page1");
  dialog.findChild<QTabBar*>("TabStrip1")->setCurrentIndex(1);
  return zep::form::save_window_png(dialog, folder, name + "-page2") && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zep-render-brennow-entry <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[argc - 1]);
  QDir().mkpath(folder);
  zep::form::set_form_program(zep::form::FormProgram::address_book());
  const zep::form::ScreenRoot root;
  fill_root(root);
  bool ok = true;
  for (int country : {1, 81, 86}) {
    set_country(root, country);
    const QString suffix = QString::number(country);
    brennow::g_lngTourokuId = 0;
    ok = render_entry(folder, "brennow-entry-new-" + suffix) && ok;
    brennow::g_lngTourokuId = country == 86 ? 3 : 1;
    ok = render_entry(folder, "brennow-entry-existing-" + suffix) && ok;
  }
  set_country(root, 1);
  {
    brennow::g_intCurrentGroupId = 202;
    brennow::FrmGroup groups;
    ok = zep::form::save_window_png(groups, folder, "brennow-group") && ok;
  }
  brennow::g_strGroupName.clear();
  {
    brennow::FrmGroupAdd fresh;
    ok = zep::form::save_window_png(fresh, folder, "brennow-group-name-new") && ok;
  }
  brennow::g_strGroupName = "Customers";
  {
    brennow::FrmGroupAdd rename;
    ok = zep::form::save_window_png(rename, folder, "brennow-group-name-rename") && ok;
  }
  return ok ? 0 : 1;
}
