// zep-render-tollan <folder>: renders the send program's windows to PNG files
// for review (scripts/screens runs it offscreen): the send panel with a sorted
// send list and the re-entry box, its address-book tab in countries 1 and 81,
// the panel with direct input off, a low panel with its icon pane scrolled and
// a raised button, the print-message window, the send confirmation (first
// and last page), the send options, the add question (one and several
// destinations), the address-book card, the destination edit dialog and the
// version window. It runs in a throw-away suite root with the shipped label
// file and an address database with one person.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "zep/db.h"
#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/form/geometry.h"
#include "zep/form/icon_pane.h"
#include "zep/form/screen_render.h"
#include "zep/paths.h"
#include "zep/pool_threads_end.h"
#include "zep/process.h"
#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/tollan/destination.h"
#include "zep/tollan/frm_about.h"
#include "zep/tollan/frm_add_message.h"
#include "zep/tollan/frm_personal.h"
#include "zep/tollan/frm_personal_update.h"
#include "zep/tollan/frm_print_message.h"
#include "zep/tollan/frm_send_check_message.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/frm_sending_fax.h"
#include "zep/tollan/program_state.h"

namespace {

namespace fs = std::filesystem;
using namespace zep::tollan;

constexpr const char* kFaxKey = "Software\\Zep\\Fax";
constexpr const char* kDestinations[][3] = {{"Ann Baker", "03-1234-5678", "Harbour Trading"},
                                            {"Sales office", "0312345679", "Northwind"},
                                            {"Carl Dunn", "0455566677", ""}};

bool fill_root(const zep::form::ScreenRoot& screen_root) {
  const fs::path& root = screen_root.path();
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  fs::create_directories(root / "settings" / "common");
  fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist/bin/Language.ini", bin / "Language.ini");
  screen_root.write("bin/BravCtrl.cfg", std::string("[initialization]\nfax_subkey=") + kFaxKey + "\n");
  for (const auto& [value, folder] : {std::pair{"Setting Path", root / "settings"}, {"Directory Path", bin},
                                      {"Fax Data Path", root / "faxdata"}, {"Debug Log Path", root / "log"}})
    zep::registry::set_text(zep::registry::Root::LocalMachine, kFaxKey, value, folder.string());
  screen_root.write("settings/Norbel.cfg", "[Configuration]\nCountryCode=1\n");
  screen_root.write("faxdata/dev.ini", "[Configuration]\nRegisteredDevices=1\nDevice=1\n"
                                       "[Device01]\nType=1\nPriority=1\nResolution=7\nPaperSize=8\n");
  zep::form::set_program_folder(bin);
  const fs::path database = root / "settings" / "NorbelNet.mdb";
  const fs::path maker = zep::paths::program_path().parent_path() / "zep-make-norbelnet-db";
  if (zep::process::run(maker.string(), {database.string()}, std::chrono::seconds(30)) != 0) return false;
  zep::db::Database db = zep::db::Database::open(database);
  db.execute(
      "INSERT INTO datBrennow (tourokuid, foldaid, Name, gaisenfax, CompanyName, Address, gaisentel, mailaddress) "
      "VALUES (1, 102, 'Ann Baker', '03-1234-5678', 'Harbour Trading', '4 Quay Road', '03-1234-0000', "
      "'ann@harbour.example')");
  // Persons of both countries, a folder and a group of one name.
  const char* persons[][6] = {
      {"2", "104", "Gina Holt", "0455566677", "Northwind", ""},
      {"3", "107", "Sales office", "0312345679", "Northwind", ""},
      {"4", "109", "Wendy Young", "0622233344", "", ""},
      {"5", "109", "山田 太郎", "0311112222", "山田商事", "ﾔﾏﾀﾞ ﾀﾛｳ"},
      {"6", "102", "伊藤 花子", "0322223333", "", "ｲﾄｳ ﾊﾅｺ"},
      {"7", "103", "加藤 一郎", "0633334444", "大阪支店", "ｶﾄｳ ｲﾁﾛｳ"},
  };
  for (const auto& p : persons)
    db.execute("INSERT INTO datBrennow (tourokuid, foldaid, Name, gaisenfax, CompanyName, kananame, DeviceId) "
               "VALUES (?, ?, ?, ?, ?, ?, 'Default')",
               {std::stoi(p[0]), std::stoi(p[1]), p[2], p[3], p[4], p[5]});
  for (const int country : {1, 81}) {
    db.execute("INSERT INTO datFolda (foldaid, foldaname, countrycode) VALUES (150, ?, ?)",
               {country == 81 ? "取引先" : "Customers", country});
    db.execute("INSERT INTO datFolda (foldaid, foldaname, countrycode) VALUES (202, ?, ?)",
               {country == 81 ? "営業部" : "Sales team", country});
  }
  for (const int id : {3, 2, 5}) db.execute("INSERT INTO datGroup (foldaid, tourokuid) VALUES (202, ?)", {id});
  return true;
}

// Each raised button of the icon pane comes from the mouse over its picture.
void raise_icon(zep::form::IconPane& pane, int cell) {
  QWidget* image = pane.findChild<QWidget*>(QString("Image1(%1)").arg(cell));
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), image->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(image, &move);
}

void add(SendPanel& panel, const char* name, const char* number, const char* company) {
  Destination d;
  d.name = name;
  d.number = number;
  d.company = company;
  panel.AddSendListItem(d);
}

}  // namespace

int main(int argc, char** argv) {
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zep-render-tollan <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  zep::form::set_form_program(zep::form::FormProgram::send_program());
  const zep::form::ScreenRoot root;
  if (!fill_root(root)) return 2;
  bool ok = true;
  ProgramState& s = program_state();
  {
    // The direct-input tab with the re-entry box, a sorted send list.
    zep::profile::write_string(root.path() / "settings" / "Norbel.cfg", "Option", "SendReInput", "1");
    program_state().g_CountryCode = 1;
    SendPanel panel;
    panel.load();
    for (const auto& n : kDestinations) add(panel, n[0], n[1], n[2]);
    panel.SortSendList(1);
    panel.Text1(0)->setText("0611-22");
    panel.Text1(3)->setText("0611-22");
    ok = zep::form::save_window_png(panel, folder, "tollan-send-panel") && ok;

    // The address-book tab: the tree and every entry.
    panel.SelectTab(2);
    panel.node_at(1)->setExpanded(true);
    ok = zep::form::save_window_png(panel, folder, "tollan-send-panel-address") && ok;
  }
  {
    // Direct input off: the address-book tab in front.
    zep::profile::write_string(root.path() / "settings" / "Norbel.cfg", "Option", "SendDirectInput", "1");
    SendPanel panel;
    panel.load();
    ok = zep::form::save_window_png(panel, folder, "tollan-send-panel-no-direct-input") && ok;
  }
  {
    // Country 81: the kana folders, the entries by reading.
    zep::profile::write_string(root.path() / "settings" / "Norbel.cfg", "Option", "SendDirectInput", "0");
    zep::profile::write_string(root.path() / "settings" / "Norbel.cfg", "Configuration", "CountryCode", "81");
    program_state().g_CountryCode = 81;
    SendPanel panel;
    panel.load();
    panel.SelectTab(2);
    panel.node_at(1)->setExpanded(true);
    ok = zep::form::save_window_png(panel, folder, "tollan-send-panel-81") && ok;
    program_state().g_CountryCode = 1;
  }
  {
    // A low window: the icon pane scrolled by one, a raised button.
    SendPanel panel;
    panel.load();
    panel.resize(panel.width(), zep::form::twips_to_pixels(5200, panel.logicalDpiY()));
    panel.show();
    QApplication::processEvents();
    if (auto* down = panel.Picture1()->findChild<QPushButton*>("Command3(1)")) down->click();
    raise_icon(*panel.Picture1(), 2);
    ok = zep::form::save_window_png(panel, folder, "tollan-send-panel-low") && ok;
    panel.hide();
  }
  {
    SendPanel panel;
    panel.load();
    for (const auto& n : kDestinations) add(panel, n[0], n[1], n[2]);
    FrmPrintMessage print_message;
    ok = zep::form::save_window_png(print_message, folder, "tollan-print-message") && ok;

    for (int i = 4; i <= 12; ++i) add(panel, "Destination", ("031111" + std::to_string(i)).c_str(), "Company");
    FrmSendCheckMessage confirm(panel.send_list(), {160, 130, 130});
    ok = zep::form::save_window_png(confirm, folder, "tollan-send-confirm") && ok;
    confirm.UpDownDown()->click();
    confirm.UpDownDown()->click();
    ok = zep::form::save_window_png(confirm, folder, "tollan-send-confirm-last") && ok;

    s.g_nResolution = 1;
    FrmSendingFax options;
    ok = zep::form::save_window_png(options, folder, "tollan-send-options") && ok;

    s.g_strAddMessageText = "0312345679";
    s.g_bAddMultiple = false;
    FrmAddMessage one;
    ok = zep::form::save_window_png(one, folder, "tollan-add-one") && ok;
    s.g_bAddMultiple = true;
    FrmAddMessage several;
    ok = zep::form::save_window_png(several, folder, "tollan-add-several") && ok;

    s.g_lPersonalId = 1;
    s.g_sngPersonalLeft = 1000;
    s.g_sngPersonalTop = 1000;
    FrmPersonal card;
    ok = zep::form::save_window_png(card, folder, "tollan-card") && ok;

    s.g_strEditNumber = "03-1234-5678";
    s.g_strEditName = "Ann Baker";
    s.g_strEditCompany = "Harbour Trading";
    s.g_nEditPrefixKind = 1;
    FrmPersonalUpdate edit({"03-1234-5678"});
    ok = zep::form::save_window_png(edit, folder, "tollan-edit-destination") && ok;

    FrmAbout about;
    ok = zep::form::save_window_png(about, folder, "tollan-about") && ok;
  }
  return ok ? 0 : 1;
}
