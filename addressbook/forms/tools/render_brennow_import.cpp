// zep-render-brennow-import <folder>: renders the import and export dialogs
// to PNG files for review (scripts/screens runs it offscreen): the file-type
// dialog for import and export, the field selection filled from a sample
// file with a header line and in its empty display, the field choice, the
// import run, the overwrite question and the export run. It works in a
// throw-away suite root with the shipped label file (or a few texts of its
// own where the build has none yet), the built Delvor.so and a NorbelNet.mdb
// made by the schema module. Message boxes go to a log file there.
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "zep/addressbook/delimited_access.h"
#include "zep/brennow/frm_assignment.h"
#include "zep/brennow/frm_delimiter_sel.h"
#include "zep/brennow/frm_export_message.h"
#include "zep/brennow/frm_import_message.h"
#include "zep/brennow/frm_overwrite_message.h"
#include "zep/brennow/frm_sel_import_item.h"
#include "zep/brennow/import_export.h"
#include "zep/form/bound_libraries.h"
#include "zep/form/form_program.h"
#include "zep/form/screen_render.h"
#include "zep/norbelnet_schema.h"
#include "zep/paths.h"
#include "zep/pool_threads_end.h"
#include "zep/registry.h"

namespace {

namespace fs = std::filesystem;
using zep::brennow::transfer_state;

// The labels these dialogs read, for a build whose label file has none yet.
constexpr const char* kOwnLabels =
    "[PhoneLabelName]\nname1000=Address Book\nname1022=Name\nname1023=Reading\n"
    "name1024=Fax number\nname1025=Fax check\nname1027=Company\nname1028=Department\n"
    "name1029=Title\nname1030=Address\nname1031=Telephone\nname1032=Extension\n"
    "name1034=Honorific\nname1043=Device\nname1325=Fields to import\nname1326=OK\n"
    "name1327=Cancel\nname1328=Change field...\nname1329=Sample\nname1330=Field\n"
    "name1331=Field assignment\nname1332=OK\nname1333=Cancel\nname1334=Import\n"
    "name1337=Importing persons...\nname1338=Export\nname1341=Exporting persons...\n"
    "name1344=(not imported)\nname1345=Person exists\n"
    "name1346=This person is already in the address book. Overwrite it?\n"
    "name1347=Overwrite\nname1348=Overwrite all\nname1349=Keep\n"
    "name1510=Import file type\nname1511=Export file type\nname1512=OK\nname1513=Cancel\n";

// The settings chain, Delvor.so, the labels, file types, one person and the
// sample files.
void fill_root(const zep::form::ScreenRoot& screen_root) {
  const fs::path& root = screen_root.path();
  const auto write = [&](const fs::path& file, const std::string& text) {
    screen_root.write(fs::relative(file, root), text);
  };
  ::setenv("ZEP_MESSAGE_LOG", (root / "messages.log").c_str(), 1);
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  fs::copy_file(zep::paths::program_path().parent_path() / "Delvor.so", bin / "Delvor.so");
  const fs::path shipped = fs::path(ZEP_SOURCE_DIR) / "dist/bin/VessikLabel.ini";
  if (fs::exists(shipped))
    fs::copy_file(shipped, bin / "VessikLabel.ini");
  else
    write(bin / "VessikLabel.ini", kOwnLabels);
  write(bin / "BravCtrl.cfg", "[initialization]\nfax_subkey=Software\\Zep\\Fax\n");
  for (const auto& [value, folder] :
       {std::pair{"Setting Path", root / "settings"}, std::pair{"Directory Path", bin},
        std::pair{"Debug Log Path", root / "log"}})
    zep::registry::set_text(zep::registry::Root::LocalMachine, "Software\\Zep\\Fax", value,
                            folder.string());
  write(root / "settings/Norbel.cfg",
        "[Configuration]\nFax Data Path=" + (root / "faxdata").string() +
            "\nCountryCode=81\n[Import]\nFileCount=3\n[ImportFile01]\nText=Comma separated\n"
            "[ImportFile02]\nText=Tab separated\nDelimiter=\t\n[ImportFile03]\nText=Semicolon\n"
            "Delimiter=;\n[Export]\nFileCount=2\n[ExportFile01]\nText=Comma separated\n"
            "[ExportFile02]\nText=Semicolon\nDelimiter=;\n");
  zep::form::set_program_folder(bin);
  auto database = zep::norbelnet_schema::create_database(root / "settings/NorbelNet.mdb");
  database.execute(
      "INSERT INTO datBrennow (foldaid, tourokuid, name, kananame, gaisenfax, DeviceId) "
      "VALUES (109, 1, '山田 太郎', 'ﾔﾏﾀﾞ', '03-1111-2222', 'Default')");
  write(root / "files/sample.csv",
        "FAX,Name,,,Reading,Company,Department\r\n"
        "03-1111-2222,山田 太郎,,,ﾔﾏﾀﾞ ﾀﾛｳ,Yamada Trading,Sales\r\n");
  write(root / "files/one.csv", "only one item\r\n");
}

zep::addressbook::DelimitedReader open_reader(const fs::path& file) {
  auto reader = zep::addressbook::DelimitedReader::create();
  reader.open(file.string(), 81);
  return reader;
}

}  // namespace

int main(int argc, char** argv) {
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zep-render-brennow-import <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[argc - 1]);
  QDir().mkpath(folder);
  zep::form::set_form_program(zep::form::FormProgram::address_book());
  const zep::form::ScreenRoot screen_root;
  fill_root(screen_root);
  const fs::path& root = screen_root.path();
  bool ok = true;
  using zep::form::save_window_png;
  for (int16_t mode : {zep::brennow::kModeImport, zep::brennow::kModeExport}) {
    transfer_state().m_nMode = mode;
    zep::brennow::FrmDelimiterSel dialog;
    dialog.findChild<QTreeWidget*>("ListView1")
        ->setCurrentItem(dialog.findChild<QTreeWidget*>("ListView1")->topLevelItem(0));
    ok = save_window_png(dialog, folder,
                         mode == zep::brennow::kModeImport ? "brennow-import-file-type"
                                                           : "brennow-export-file-type") &&
         ok;
  }
  transfer_state().m_strDelimiter = ",";
  {
    auto reader = open_reader(root / "files/sample.csv");
    zep::brennow::FrmSelImportItem selection(reader);
    selection.load();
    auto* list = selection.findChild<QTreeWidget*>("ListView1");
    for (int row : {0, 1, 10}) list->topLevelItem(row)->setCheckState(0, Qt::Checked);
    list->setCurrentItem(list->topLevelItem(0));
    ok = save_window_png(selection, folder, "brennow-import-fields") && ok;
    zep::brennow::FrmAssignment assignment("山田 太郎", zep::brennow::kFieldName, 81);
    ok = save_window_png(assignment, folder, "brennow-import-field-choice") && ok;
    zep::brennow::FrmImportMessage run(reader, selection.assignment());
    run.findChild<QTimer*>("Timer1")->stop();  // shown, not run
    ok = save_window_png(run, folder, "brennow-import-run") && ok;
  }
  {
    auto reader = open_reader(root / "files/one.csv");
    zep::brennow::FrmSelImportItem selection(reader);
    selection.load();
    ok = save_window_png(selection, folder, "brennow-import-fields-empty") && ok;
  }
  zep::brennow::FrmOverwriteMessage question("山田 太郎", "03-1111-2222");
  ok = save_window_png(question, folder, "brennow-import-overwrite") && ok;
  transfer_state().g_strCsvFilePath = (root / "files/export.csv").string();
  transfer_state().g_lngExportCount = 1;
  zep::brennow::FrmExportMessage export_run;
  ok = save_window_png(export_run, folder, "brennow-export-run") && ok;
  zep::form::delvor_library().reset();
  return ok ? 0 : 1;
}
