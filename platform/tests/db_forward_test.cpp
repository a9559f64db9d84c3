// Tests of reading a ForwardOnly recordset by field index, the path callers'
// read loops take: it must answer exactly what reading by name and reading a
// Snapshot answer (Null against 0 and "", defaults, conversions), and it must
// refuse to read where there is no row: at EOF, after a failed step, on a
// closed or moved-from recordset.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "temp_root.h"
#include "db_test_support.h"
#include "zep/db.h"

namespace {

namespace db = zep::db;
namespace fs = std::filesystem;

using zep::db::testing::jet_number_of;

class DbForwardTest : public ::testing::Test {
 protected:
  db::Database make(const std::vector<std::string>& schema) {
    fs::path file = root_ / "faxdata" / "Forward.mdb";
    return db::Database::create(file, std::span<const std::string>(schema));
  }
  zep::testing::TempRoot root_;
};

// What each getter answers for one field of the current row.
struct Reading {
  bool null;
  int64_t as_int;
  double as_double;
  std::string as_text;
  std::string view;
  bool operator==(const Reading&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reading& r) {
  return out << "{null=" << r.null << " int=" << r.as_int << " double=" << r.as_double
             << " text='" << r.as_text << "' view='" << r.view << "'}";
}

Reading read(const db::Recordset& rs, db::Field field) {
  return {rs.is_null(field), rs.get_int(field, -7), rs.get_double(field, -7.5),
          rs.get_text(field, "dflt"), std::string(rs.text_view(field))};
}

TEST_F(DbForwardTest, ReadingByIndexAnswersWhatNamesAndSnapshotsAnswer) {
  db::Database database = make({"CREATE TABLE v (i INTEGER, r REAL, t TEXT, x)"});
  // Values where "0" and "missing" are easy to confuse, and conversions.
  const std::vector<std::vector<db::Param>> rows = {
      {nullptr, nullptr, nullptr, nullptr},
      {0, 0.0, "", 0},
      {-1, -0.0, "0", "34abc"},
      {9007199254740993LL, 7.5, "7.5e1x", 2.0},
      {1, 1e300, "text", db::Param::blob(std::span<const uint8_t>())},
  };
  for (const auto& row : rows)
    database.execute("INSERT INTO v (i, r, t, x) VALUES (?, ?, ?, ?)",
                     db::Params(std::span<const db::Param>(row)));

  auto forward = database.open_recordset("SELECT i, r, t, x FROM v ORDER BY rowid");
  auto snapshot = database.open_recordset("SELECT i, r, t, x FROM v ORDER BY rowid", {},
                                          db::Cursor::Snapshot);
  int row = 0;
  for (; !forward.eof(); forward.move_next(), snapshot.move_next(), ++row) {
    ASSERT_FALSE(snapshot.eof());
    for (int i = 0; i < forward.field_count(); ++i) {
      SCOPED_TRACE("row " + std::to_string(row) + " field " + forward.field_name(i));
      Reading by_index = read(forward, i);
      EXPECT_EQ(by_index, read(forward, forward.field_name(i)));
      EXPECT_EQ(by_index, read(snapshot, i));
      EXPECT_EQ(by_index.null, forward.value(i).is_null());
    }
  }
  EXPECT_EQ(row, static_cast<int>(rows.size()));
  EXPECT_TRUE(snapshot.eof());
}

TEST_F(DbForwardTest, ReadingWhereThereIsNoRowFails) {
  db::Database database = make({"CREATE TABLE n (id INTEGER)"});
  for (int id : {1, 2, 3}) database.execute("INSERT INTO n (id) VALUES (?)", {id});

  auto rs = database.open_recordset("SELECT id FROM n ORDER BY id");
  EXPECT_EQ(jet_number_of([&] { rs.get_int(1); }), db::jet::kItemNotFound);
  EXPECT_EQ(jet_number_of([&] { rs.get_int(-1); }), db::jet::kItemNotFound);
  rs.move(3);
  ASSERT_TRUE(rs.eof());
  EXPECT_EQ(rs.record_count(), 3);
  struct Read {
    const char* what;
    std::function<void(const db::Recordset&)> call;
  };
  const Read reads[] = {
      {"get_int", [](const db::Recordset& r) { r.get_int(0); }},
      {"get_double", [](const db::Recordset& r) { r.get_double(0); }},
      {"get_text", [](const db::Recordset& r) { r.get_text(0); }},
      {"text_view", [](const db::Recordset& r) { r.text_view(0); }},
      {"is_null", [](const db::Recordset& r) { r.is_null(0); }},
      {"value", [](const db::Recordset& r) { r.value(0); }},
  };
  for (const Read& read : reads)
    EXPECT_EQ(jet_number_of([&] { read.call(rs); }), db::jet::kNoCurrentRecord) << read.what;

  // A step that fails in the middle (an integer overflow on the second row;
  // no ORDER BY, so that rows are computed as they are stepped to) leaves no
  // row to read: the getters must not answer the engine's zeros.
  auto failing = database.open_recordset(
      "SELECT CASE WHEN id = 2 THEN abs(-9223372036854775807 - 1) ELSE id END FROM n");
  EXPECT_EQ(failing.get_int(0), 1);
  EXPECT_NE(jet_number_of([&] { failing.move_next(); }), 0);
  for (const Read& read : reads)
    EXPECT_EQ(jet_number_of([&] { read.call(failing); }), db::jet::kNoCurrentRecord) << read.what;
}

TEST_F(DbForwardTest, AMovedRecordsetReadsOnAndTheOldOneIsClosed) {
  db::Database database = make({"CREATE TABLE n (id INTEGER)"});
  for (int id : {1, 2, 3}) database.execute("INSERT INTO n (id) VALUES (?)", {id});

  auto first = database.open_recordset("SELECT id FROM n ORDER BY id");
  first.move_next();
  db::Recordset second = std::move(first);
  EXPECT_EQ(second.get_int(0), 2);
  second.move_next();
  EXPECT_EQ(second.get_int(0), 3);

  auto closed_ones = [&](db::Recordset& rs, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(rs.is_open());
    EXPECT_TRUE(rs.eof());
    EXPECT_NE(jet_number_of([&] { rs.get_int(0); }), 0);
    EXPECT_NE(jet_number_of([&] { rs.text_view(0); }), 0);
    EXPECT_NE(jet_number_of([&] { rs.move_next(); }), 0);
  };
  closed_ones(first, "moved from");

  // Assigning over an open recordset lets its statement go and takes the row.
  auto third = database.open_recordset("SELECT id FROM n ORDER BY id DESC");
  third = std::move(second);
  EXPECT_EQ(third.get_int(0), 3);
  closed_ones(second, "assigned from");
  third.close();
  closed_ones(third, "closed");
}

}  // namespace
