// The address book's import against Python, side by side in one run: files
// in the export's layout (country 81, AddressMax 30,000) are imported into a
// NorbelNet.mdb in a RAM-backed folder through the real dialogs (the command,
// the field selection with every row ticked and OK, the run to its end); the
// peer, Python's csv and sqlite3 (addressbook_import_python.py), does per
// line the same database steps on new connections (free id, count,
// existence, honorifics, autocommitted insert) on a file of the same schema
// and appends as many trace lines as the run writes.
//
// A turn imports the next 500 persons on each side, into the book the
// earlier turns have filled, so that the book grows turn by turn up to
// 20,000 persons when the time bound allows: a cost that grows with the book
// shows in the turns' times printed. The sides take turns going first. Prints
// each turn, the medians and
//   BENCH addressbook_import ratio=<import/python> target=2
// An optional argument gives another number of persons a turn.
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "file_chooser_answer.h"
#include "temp_root.h"
#include "zep/brennow/form_launch.h"
#include "zep/brennow/import_export.h"
#include "zep/db.h"
#include "zep/form/bound_libraries.h"
#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/norbelnet_schema.h"
#include "zep/process.h"
#include "zep/registry.h"

namespace {

namespace fs = std::filesystem;
using zep::bench::Clock;
using zep::bench::seconds_since;
using zep::bench::write_file;

constexpr int kDefaultPersonsPerTurn = 500;
constexpr int kMostTurns = 40;
// Trace lines the run writes for a person it inserts.
constexpr int kTraceLinesPerPerson = 67;

void make_world(const zep::testing::TempRoot& root) {
  const fs::path bin = root / "bin";
  fs::copy_file(zep::bench::library_path("Delvor.so"), bin / "Delvor.so");
  write_file(bin / "BravCtrl.cfg", "[initialization]\nfax_subkey=Software\\Zep\\Fax\n");
  for (const auto& [value, folder] :
       {std::pair{"Setting Path", root / "settings"}, std::pair{"Directory Path", bin},
        std::pair{"Debug Log Path", root / "log"}})
    zep::registry::set_text(zep::registry::Root::LocalMachine, "Software\\Zep\\Fax", value,
                            folder.string());
  write_file(bin / "VessikLabel.ini", "[PhoneLabelName]\nname1000=Address Book\n");
  write_file(root / "settings/Norbel.cfg",
        "[Configuration]\nFax Data Path=" + (root / "faxdata").string() +
            "\nCountryCode=81\n[AddressBook]\nAddressMax=30000\n");
  zep::form::set_program_folder(bin);
}

// The export's 14-item layout: fax, name, -, -, reading, company,
// department, title, address, telephone, extension, fax check, device,
// honorific; persons `first` to `last`.
void make_file(const fs::path& file, int first, int last) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  for (int i = first; i <= last; ++i)
    out << "03p" << 10000000 + i << ",山田 " << i << ",,,\"ﾔﾏﾀﾞ\",\"Yamada Trading " << i % 97
        << "\",\"Sales\",\"Chief\",\"1-2-3 Chiyoda " << i << "\",\"03-5555-" << i % 10000
        << "\",\"\"," << i % 4 << ",\"\",\"様\"\r\n";
}

void fresh_database(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  zep::norbelnet_schema::create_database(file);
}

int64_t persons_in(const fs::path& file) {
  auto database = zep::db::Database::open(file);
  return database.open_recordset("SELECT count(*) FROM datBrennow WHERE tourokuid > 0").get_int(0);
}

// Ticks every row of the field selection and presses OK once it is up.
void answer_field_selection() {
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [poll] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || dialog->objectName() != "frmSelImportItem") return;
    poll->stop();
    poll->deleteLater();
    auto* list = dialog->findChild<QTreeWidget*>("ListView1");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      list->topLevelItem(i)->setCheckState(0, Qt::Checked);
    QTimer::singleShot(0, dialog,
                       [dialog] { dialog->findChild<QPushButton*>("Command1(0)")->click(); });
  });
  poll->start();
}

// Imports the file the chooser answers; `persons` are in the book after it.
double import_turn(const zep::testing::TempRoot& root, int64_t persons) {
  answer_field_selection();
  const auto start = Clock::now();
  zep::brennow::ImportEntries(nullptr);
  const double seconds = seconds_since(start);
  if (persons_in(root / "settings/NorbelNet.mdb") != persons) zep::bench::fail("the import lacks persons");
  return seconds;
}

double python_turn(const zep::testing::TempRoot& root, const fs::path& source, int added, int64_t persons) {
  const fs::path database = root / "python/NorbelNet.mdb";
  const fs::path answer = root / "python/answer.txt";
  // The run's trace log is a ring of fixed size; Python's appends, so it
  // starts again each turn rather than fill the RAM-backed folder.
  std::error_code ignored;
  fs::remove(root / "python/trace.log", ignored);
  const fs::path script = fs::path(ZEP_SOURCE_DIR) / "bench/addressbook_import_python.py";
  // The script writes its own time; its start-up is not counted.
  if (zep::process::run("/usr/bin/python3",
                        {script.string(), database.string(), source.string(),
                         (root / "python/trace.log").string(), std::to_string(kTraceLinesPerPerson),
                         answer.string(), zep::brennow::kFreeIdQuery},
                        std::chrono::hours(2)) != 0)
    zep::bench::fail("the python side failed");
  std::ifstream in(answer);
  double seconds = 0;
  int stored = 0;
  in >> seconds >> stored;
  if (stored != added || persons_in(database) != persons) zep::bench::fail("the python side lacks persons");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  zep::bench::program_name = "addressbook_import_bench";
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The suite root, its databases and the trace logs lie in RAM.
  ::setenv("TMPDIR", "/dev/shm", 1);
  const int per_turn = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultPersonsPerTurn;
  QApplication app(argc, argv);
  zep::testing::TempRoot root;
  zep::form::set_form_program(zep::form::FormProgram::address_book());
  make_world(root);
  fresh_database(root / "settings/NorbelNet.mdb");
  fs::create_directories(root / "python");
  fresh_database(root / "python/NorbelNet.mdb");
  zep::testing::FileChooserAnswer dialogs;
  zep::form::set_dialogs(&dialogs);

  zep::bench::Turns turns({"import", "python"}, kMostTurns);
  while (turns.next()) {
    const int turn = turns.taken();
    const fs::path source = root / ("files/persons" + std::to_string(turn) + ".csv");
    make_file(source, (turn - 1) * per_turn + 1, turn * per_turn);
    dialogs.file = source.string();
    const int64_t persons = int64_t{turn} * per_turn;
    for (int side : turn % 2 == 1 ? std::array{0, 1} : std::array{1, 0})
      turns.record(side, side == 0 ? import_turn(root, persons) : python_turn(root, source, per_turn, persons));
    std::printf("turn %2d: book %6lld persons, import %.3f s (%.0f persons/s), python %.3f s\n", turn,
                static_cast<long long>(persons), turns.times(0).back(), per_turn / turns.times(0).back(),
                turns.times(1).back());
    std::fflush(stdout);
    fs::remove(source);
  }
  zep::form::set_dialogs(nullptr);
  zep::form::delvor_library().reset();
  turns.print();
  zep::bench::result("addressbook_import", turns.median(0) / turns.median(1), 2);
  return 0;
}
