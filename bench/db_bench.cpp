// zep::db against the raw SQLite C API, side by side in one run on the same
// file layout and the same settings (rollback journal, foreign keys on):
// 10,000 inserts in one transaction, 10,000 autocommit updates, and a
// 10,000-row select read field by field.
//
// Synchronous mode, the same on both sides: NORMAL for the insert and the
// select; OFF for the autocommit updates. Each autocommit still creates,
// writes and deletes its rollback journal, but does not wait for the disk:
// with a real fsync per commit (about 15 ms on the build machines) the 10,000
// commits take minutes per side and measure only the disk, not the layer.
//
// The sides take turns, the first side alternating, each case in its third
// of the time bound; the median turn of each side counts. Prints the medians
// and one line per case:
//   BENCH db_insert ratio=<layer/raw> target=1.15
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "bench_support.h"
#include "temp_root.h"
#include "zep/db.h"

namespace {

namespace db = zep::db;
namespace fs = std::filesystem;

constexpr int kRows = 10000;
constexpr const char* kSchema =
    "CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, b TEXT COLLATE NOCASE, c REAL)";
constexpr const char* kInsert = "INSERT INTO t (id, a, b, c) VALUES (?, ?, ?, ?)";
constexpr const char* kUpdate = "UPDATE t SET a = ? WHERE id = ?";
constexpr const char* kSelect = "SELECT id, a, b, c FROM t";

// The text of row i: a few dozen bytes, like a journal row's name fields.
std::string text_of(int i) { return "recipient name " + std::to_string(i) + " of the bench table"; }

using zep::bench::check;

// --- raw side

constexpr const char* kSyncNormal = "PRAGMA synchronous = NORMAL";
constexpr const char* kSyncOff = "PRAGMA synchronous = OFF";

struct Raw {
  sqlite3* h = nullptr;
  explicit Raw(const fs::path& file, const char* sync = kSyncNormal) {
    check(sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), h,
          "open");
    check(sqlite3_exec(h, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = DELETE", nullptr,
                       nullptr, nullptr),
          h, "pragma");
    check(sqlite3_exec(h, sync, nullptr, nullptr, nullptr), h, "pragma");
  }
  ~Raw() { sqlite3_close_v2(h); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(h, sql, -1, &s, nullptr), h, sql);
    return s;
  }
};

void raw_insert(const fs::path& file) {
  Raw raw(file);
  sqlite3_stmt* s = raw.prepare(kInsert);
  check(sqlite3_exec(raw.h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), raw.h, "begin");
  for (int i = 1; i <= kRows; ++i) {
    std::string text = text_of(i);
    sqlite3_bind_int64(s, 1, i);
    sqlite3_bind_int64(s, 2, i * 7);
    sqlite3_bind_text(s, 3, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    sqlite3_bind_double(s, 4, i * 0.5);
    check(sqlite3_step(s), raw.h, "insert");
    sqlite3_reset(s);
  }
  check(sqlite3_exec(raw.h, "COMMIT", nullptr, nullptr, nullptr), raw.h, "commit");
  sqlite3_finalize(s);
}

void raw_update(const fs::path& file) {
  Raw raw(file, kSyncOff);
  sqlite3_stmt* s = raw.prepare(kUpdate);
  for (int i = 1; i <= kRows; ++i) {
    sqlite3_bind_int64(s, 1, i * 3);
    sqlite3_bind_int64(s, 2, i);
    check(sqlite3_step(s), raw.h, "update");
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
}

// The select cases time the query and the reading only: each side opens its
// connection once, outside the clock.
int64_t raw_select(Raw& raw) {
  sqlite3_stmt* s = raw.prepare(kSelect);
  int64_t sum = 0;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    sum += sqlite3_column_int64(s, 0);
    sum += sqlite3_column_int64(s, 1);
    sum += sqlite3_column_bytes(s, 2) + (sqlite3_column_text(s, 2)[0] == 'r');
    sum += static_cast<int64_t>(sqlite3_column_double(s, 3));
  }
  check(rc, raw.h, "select");
  sqlite3_finalize(s);
  return sum;
}

// --- layer side

db::Database layer_open(const fs::path& file, const char* sync = kSyncNormal) {
  db::Database database = db::Database::open(file);
  database.execute(sync);
  return database;
}

void layer_insert(const fs::path& file) {
  db::Database database = layer_open(file);
  db::Transaction transaction(database);
  for (int i = 1; i <= kRows; ++i) {
    std::string text = text_of(i);
    database.execute(kInsert, {i, i * 7, text, i * 0.5});
  }
  transaction.commit();
}

void layer_update(const fs::path& file) {
  db::Database database = layer_open(file, kSyncOff);
  for (int i = 1; i <= kRows; ++i) database.execute(kUpdate, {i * 3, i});
}

int64_t layer_select(db::Database& database) {
  int64_t sum = 0;
  for (auto rs = database.open_recordset(kSelect); !rs.eof(); rs.move_next()) {
    sum += rs.get_int(0);
    sum += rs.get_int(1);
    std::string_view text = rs.text_view(2);
    sum += static_cast<int64_t>(text.size()) + (text[0] == 'r');
    sum += static_cast<int64_t>(rs.get_double(3));
  }
  return sum;
}

// --- frame

// A fresh file with the table, empty or filled with kRows rows.
void fresh_file(const fs::path& file, bool filled) {
  std::error_code ec;
  fs::remove(file, ec);
  fs::remove(fs::path(file).replace_extension(".ldb"), ec);
  std::vector<std::string> schema{kSchema};
  db::Database::create(file, std::span<const std::string>(schema));
  if (filled) raw_insert(file);
}

// Takes turns of both sides, alternating which goes first; `prepare` makes
// the file each side's run starts from. Prints the case's medians and its
// line.
void measure(const char* name, int most, const std::function<void()>& prepare, const std::function<void()>& raw,
             const std::function<void()>& layer) {
  zep::bench::Turns turns({"raw", "layer"}, most, 1.0 / 3);
  while (turns.next()) {
    for (int side : turns.taken() % 2 == 1 ? std::array{0, 1} : std::array{1, 0}) {
      prepare();
      turns.time(side, side == 0 ? raw : layer);
    }
  }
  std::printf("%s:\n", name);
  turns.print(1000.0, "ms");
  zep::bench::result(name, turns.median(1) / turns.median(0), 1.15);
}

}  // namespace

int main() {
  zep::bench::program_name = "db_bench";
  zep::testing::TempRoot root;
  fs::path file = root / "faxdata" / "Bench.mdb";

  measure("db_insert", 7, [&] { fresh_file(file, false); }, [&] { raw_insert(file); }, [&] { layer_insert(file); });
  measure("db_update", 7, [&] { fresh_file(file, true); }, [&] { raw_update(file); }, [&] { layer_update(file); });
  fresh_file(file, true);
  Raw raw(file);
  db::Database database = layer_open(file);
  if (raw_select(raw) != layer_select(database)) zep::bench::fail("the two sides read different rows");
  measure("db_select", 41, [] {}, [&] { raw_select(raw); }, [&] { layer_select(database); });
  return 0;
}
