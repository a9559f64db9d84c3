// The journal's list load against raw SQLite, side by side in one run on one
// file: 50,000 T_OutLog rows written by the journal schema module in one
// transaction; the layer side is LoadRavelles of this computer's send list
// into the real window (offscreen) and a sort by destination name; the raw
// side runs the same query with the same bound values through the SQLite C
// API, reads the fields the list shows, and sorts them with the same
// collator comparison (std::stable_sort). The sides take turns, and the
// median turn of each counts. Prints the raw figures and
//   BENCH journal_load ratio=<layer/raw> target=3
#include <sqlite3.h>

#include <QApplication>
#include <QCollator>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "bench_support.h"
#include "temp_root.h"
#include "zep/db.h"
#include "zep/form/form_program.h"
#include "zep/journal/frm_main.h"
#include "zep/journal/journal_session.h"
#include "zep/journal_schema.h"
#include "zep/registry.h"

namespace {

namespace fs = std::filesystem;
namespace db = zep::db;
using zep::bench::Clock;
using zep::bench::seconds_since;
using zep::bench::write_file;

constexpr int kRows = 50000;
constexpr int kMostTurns = 5;
// The same text is stored in ComName of every row, set as ZEP_COMPUTER_NAME and bound to the raw
// query. The row checks of both sides count on all 50,000 rows matching it.
constexpr const char* kComputer = "PC1";
constexpr const char* kQuery =
    "SELECT * FROM T_OutLog WHERE T_OutLog.DelFlag= 0 AND T_OutLog.ComName=? "
    "ORDER BY EntryTime DESC";

// Fax Data Path in Norbel.cfg has to name the folder that receives dev.ini and SndRavelle.mdb, and
// the registry values go under the key that BravCtrl.cfg gives as fax_subkey.
void make_world(const zep::testing::TempRoot& root) {
  const fs::path bin = root / "bin";
  fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist/bin/Language_Log.ini", bin / "Language_Log.ini");
  write_file(bin / "BravCtrl.cfg", "[initialization]\nfax_subkey=Software\\Zep\\Fax\n");
  zep::registry::set_text(zep::registry::Root::LocalMachine, "Software\\Zep\\Fax", "Setting Path",
                          (root / "settings").string());
  zep::registry::set_text(zep::registry::Root::LocalMachine, "Software\\Zep\\Fax",
                          "Directory Path", bin.string());
  write_file(root / "settings/Norbel.cfg", "[Configuration]\nFax Data Path=" +
                                          (root / "faxdata").string() +
                                          "\n[Ravelle]\nLog Update Timer=0\n");
  write_file(root / "faxdata/dev.ini", "[Configuration]\nRegisteredDevices=1\nVersion=1.0\n"
                                  "[Device01]\nType=0\nDisplayName=Office fax\nPort=COM1\n");
  zep::form::set_program_folder(bin);
  auto database = db::Database::create(root / "faxdata" / "SndRavelle.mdb",
                                       zep::journal_schema::send_database_tables());
  // One commit covers all the inserts; without the transaction SQLite would commit each row by
  // itself, which makes the set-up far slower.
  db::Transaction transaction(database);
  for (int i = 1; i <= kRows; ++i) {
    // Names in a scrambled order, so the sort has work to do.
    const int scrambled = static_cast<int>((static_cast<int64_t>(i) * 7919) % kRows);
    char time[32];
    // Every field is zero-padded and the day stays within 1 to 28, so the dates are valid and
    // their text order is their time order, which ORDER BY EntryTime relies on. Row 50,000 gets
    // 24/09/21 13:53:20.
    std::snprintf(time, sizeof time, "24/%02d/%02d %02d:%02d:%02d", 1 + i % 12, 1 + i % 28,
                  i / 3600 % 24, i / 60 % 60, i % 60);
    database.execute(
        "INSERT INTO T_OutLog (RecId, JobId, Status, ErrCode, JobFile, Pages, EntryTime, BcId, "
        "ComName, CSName, CSNumber, CSPages, DelFlag, DeviceId, DeviceType) VALUES "
        "(?, 1, 16, 0, ?, 3, ?, 0, ?, ?, ?, 3, 0, 'Device01', 1)",
        {i, "SND" + std::to_string(i) + ".tif", std::string(time), kComputer,
         "Recipient " + std::to_string(scrambled), "03" + std::to_string(10000000 + i)});
  }
  transaction.commit();
}

double layer_round(zep::journal::FrmMain& window) {
  const auto start = Clock::now();
  if (!window.LoadRavelles(zep::journal::kSendThisComputer, "")) zep::bench::fail("load failed");
  window.SortListByColumn(7);
  // The clock is read before the row count is checked, so the check adds nothing to the figure.
  const double seconds = seconds_since(start);
  if (window.model(zep::journal::kSendThisComputer).size() != kRows)
    zep::bench::fail("the list lacks rows");
  return seconds;
}

// Opening, preparing, reading, sorting and closing all fall inside the measured time, on a fresh
// connection each turn.
double raw_round(const fs::path& file) {
  const auto start = Clock::now();
  sqlite3* h = nullptr;
  zep::bench::check(sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), h, "open");
  sqlite3_stmt* statement = nullptr;
  zep::bench::check(sqlite3_prepare_v2(h, kQuery, -1, &statement, nullptr), h, "prepare");
  // Parameters count from 1. SQLITE_STATIC lets SQLite keep the pointer without a copy, which
  // holds because the literal outlives the statement.
  sqlite3_bind_text(statement, 1, kComputer, -1, SQLITE_STATIC);
  // The order matters: CSName at position 6 is the sort key read as row[6] below.
  const char* shown[] = {"Status", "ErrCode", "EntryTime", "Pages",   "CSPages", "ComName",
                         "CSName", "CSNumber", "DeviceId", "RecId",   "JobFile", "BcId"};
  // SELECT * leaves the column order to the table, so the names are resolved to indexes once,
  // before the first row is read.
  std::vector<int> columns;
  for (const char* name : shown)
    for (int c = 0; c < sqlite3_column_count(statement); ++c)
      if (std::string(sqlite3_column_name(statement, c)) == name) columns.push_back(c);
  std::vector<std::vector<std::string>> rows;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::vector<std::string> row;
    row.reserve(columns.size());
    for (int c : columns) {
      // The pointer lasts only until the next step, so the text is copied at once; NULL becomes an
      // empty string.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
      row.emplace_back(text != nullptr ? text : "");
    }
    rows.push_back(std::move(row));
  }
  // The statement goes first, since sqlite3_close refuses a connection that still has one open.
  sqlite3_finalize(statement);
  sqlite3_close(h);
  QCollator collator;
  std::vector<QString> names;
  names.reserve(rows.size());
  for (const auto& row : rows) names.push_back(QString::fromStdString(row[6]));
  // Only indexes are sorted, the rows stay put: names b, a, c give the order 1, 0, 2.
  std::vector<int> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return collator.compare(names[a], names[b]) < 0; });
  const double seconds = seconds_since(start);
  // The read loop ends on an error just as on the last row, so this count is what catches a short
  // read.
  if (static_cast<int>(rows.size()) != kRows) zep::bench::fail("the raw side lacks rows");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  zep::bench::program_name = "journal_bench";
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("ZEP_COMPUTER_NAME", kComputer, 1);
  // Qt picks its platform while this object is built, so QT_QPA_PLATFORM has to be set by now.
  QApplication app(argc, argv);
  zep::testing::TempRoot root;
  zep::form::set_form_program(zep::form::FormProgram::journal());
  make_world(root);
  // Declared before the window and after the temporary root, so the window is destroyed first and
  // the root last.
  zep::journal::JournalSession session;
  zep::journal::FrmMain window(session);
  if (!window.load()) zep::bench::fail("the window did not load");
  zep::bench::Turns turns({"layer", "raw"}, kMostTurns);
  while (turns.next()) {
    turns.record(0, layer_round(window));
    turns.record(1, raw_round(root / "faxdata" / "SndRavelle.mdb"));
  }
  std::printf("journal_load rows=%d\n", kRows);
  turns.print();
  // The layer's median is divided by the raw one, so lower is better: 0.24 s against 0.08 s gives
  // 3.
  zep::bench::result("journal_load", turns.median(0) / turns.median(1), 3);
  return 0;
}
