// The send panel's address views against Python, side by side in one run: a
// NorbelNet.mdb of 20,000 persons of country 81 in 40 groups, in a RAM-backed
// folder. The real send panel (offscreen) takes an F8 from the address book
// (the folder tree and every entry by name, reloaded) and two clicks on the
// company column's header (ascending, then descending); the peer, Python's
// sqlite3 with PyICU (send_panel_fill_python.py), runs the same queries on
// new connections, builds the same twelve-cell rows and sorts them stably by
// ICU sort keys both ways. The sides take turns going first. Prints the
// medians and
//   BENCH send_panel_fill ratio=<panel/python> target=2
#include <QApplication>
#include <QLocale>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "box_recorder.h"
#include "temp_root.h"
#include "zep/db.h"
#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/form/send_panel_notice.h"
#include "zep/norbelnet_schema.h"
#include "zep/process.h"
#include "zep/registry.h"
#include "zep/tollan/fax_document.h"
#include "zep/tollan/frm_send_panel.h"

namespace {

namespace fs = std::filesystem;
using zep::bench::Clock;
using zep::bench::seconds_since;
using zep::bench::write_file;

constexpr int kPersons = 20000;
constexpr int kGroups = 40;
constexpr int kMostTurns = 15;
constexpr int kCountry = 81;
constexpr int kCompanyColumn = 3;

void make_world(const zep::testing::TempRoot& root) {
  const fs::path bin = root / "bin";
  fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist/bin/Language.ini", bin / "Language.ini");
  zep::bench::set_form_paths(root.path(), "Software\\Zep\\Fax");
  write_file(root / "settings/Norbel.cfg",
        "[Configuration]\nCountryCode=81\nHestor Of Starting=1\nFreeSpace0=1\n"
        "[Pellmark]\nDeviceConnectionRetry=2\nDeviceConnectionInterval=10\n"
        "[Option]\nGetDevPhone=0\nCoverSheetFileName=\n");
  write_file(root / "faxdata/dev.ini", "[Configuration]\nRegisteredDevices=0\nDevice=1\n");
  // A scheduler is installed (the settings say it starts by itself).
  write_file(bin / "Hestor", "");
  zep::form::set_program_folder(bin);
}

// 20,000 persons filed by their readings' kana rows, with companies that
// repeat, each a member of one of 40 groups.
void fill_database(const fs::path& file) {
  zep::db::Database db = zep::norbelnet_schema::create_database(file);
  const char* readings[] = {"ｱｵｷ", "ｶﾄｳ", "ｻﾄｳ", "ﾀﾅｶ", "ﾅｶﾑﾗ", "ﾊﾔｼ", "ﾏﾂﾓﾄ", "ﾔﾏﾀﾞ", "ﾘｭｳ", "ﾜﾀﾞ"};
  const char* names[] = {"青木", "加藤", "佐藤", "田中", "中村", "林", "松本", "山田", "劉", "和田"};
  db.execute("BEGIN");
  for (int g = 0; g < kGroups; ++g)
    db.execute("INSERT INTO datFolda (foldaid, foldaname, countrycode) VALUES (?, ?, ?)",
               {202 + g, "グループ " + std::to_string(g + 1), kCountry});
  for (int i = 1; i <= kPersons; ++i) {
    const int k = i % 10;
    db.execute(
        "INSERT INTO datBrennow (foldaid, tourokuid, companyname, syozoku, name, kananame, keisyou, yakusyoku, "
        "address, gaisentel, naisentel, gaisenfax, faxcheck, countryno, DeviceId) "
        "VALUES (?, ?, ?, '営業部', ?, ?, '様', '課長', ?, ?, '', ?, '0', 81, 'Default')",
        {102 + k, i, "株式会社 " + std::to_string(i % 397), std::string(names[k]) + " " + std::to_string(i),
         readings[k], "東京都千代田区 " + std::to_string(i), "03-5555-" + std::to_string(i % 10000),
         "03" + std::to_string(10000000 + i)});
    db.execute("INSERT INTO datGroup (foldaid, tourokuid) VALUES (?, ?)", {202 + i % kGroups, i});
  }
  db.execute("COMMIT");
}

double python_turn(const zep::testing::TempRoot& root) {
  const fs::path answer = root / "python/answer.txt";
  const fs::path script = fs::path(ZEP_SOURCE_DIR) / "bench/send_panel_fill_python.py";
  // The script writes its own time; its start-up is not counted.
  if (zep::process::run("/usr/bin/python3",
                        {script.string(), (root / "settings/NorbelNet.mdb").string(), std::to_string(kCountry),
                         QLocale().name().toStdString(), answer.string()},
                        std::chrono::minutes(5)) != 0)
    zep::bench::fail("the python side failed");
  std::ifstream in(answer);
  double seconds = 0;
  int rows = 0;
  in >> seconds >> rows;
  if (rows != kPersons) zep::bench::fail("the python side lacks rows");
  return seconds;
}

double panel_turn(zep::tollan::SendPanel& panel) {
  const auto start = Clock::now();
  panel.OnKeyPosted(zep::form::kVirtualKeyF8, 1);
  panel.SortAddressList(kCompanyColumn);
  panel.SortAddressList(kCompanyColumn);
  QApplication::processEvents();
  const double seconds = seconds_since(start);
  if (panel.address_list().size() != kPersons) zep::bench::fail("the panel lacks rows");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  zep::bench::program_name = "send_panel_fill_bench";
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The suite root, its database and the trace log lie in RAM.
  ::setenv("TMPDIR", "/dev/shm", 1);
  QApplication app(argc, argv);
  zep::testing::TempRoot root;
  zep::form::set_form_program(zep::form::FormProgram::send_program());
  make_world(root);
  fill_database(root / "settings/NorbelNet.mdb");
  fs::create_directories(root / "python");
  zep::testing::BoxRecorder boxes;
  zep::form::set_dialogs(&boxes);
  zep::tollan::CheckStartSettings();
  double load = 0;
  {
    zep::tollan::SendPanel panel;
    const auto start = Clock::now();
    panel.load();
    load = seconds_since(start);
    zep::bench::Turns turns({"panel", "python"}, kMostTurns);
    while (turns.next()) {
      for (int side : turns.taken() % 2 == 1 ? std::array{0, 1} : std::array{1, 0})
        turns.record(side, side == 0 ? panel_turn(panel) : python_turn(root));
    }
    std::printf("panel load with every entry: %.3f s\n", load);
    turns.print(1000, "ms");
    if (!boxes.boxes.empty()) zep::bench::fail("a box was shown: " + boxes.boxes.front());
    zep::bench::result("send_panel_fill", turns.median(0) / turns.median(1), 2);
  }
  zep::form::set_dialogs(nullptr);
  return 0;
}
