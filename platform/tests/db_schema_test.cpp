// Tests of the Jet column kinds as table_ddl() makes them: lengths, ranges,
// Yes/No, required and zero-length, defaults, keys and index names, checked
// by writing real rows into a real file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "temp_root.h"
#include "db_test_support.h"
#include "zep/db.h"

namespace {

namespace db = zep::db;
namespace fs = std::filesystem;

using zep::db::testing::jet_number_of;

// One table with a column of every kind, in the shape of the journal tables.
db::TableDef kinds_table() {
  db::TableDef table;
  table.name = "T_Kinds";
  table.columns = {
      {.name = "RecId", .kind = db::Kind::Long},
      {.name = "JobId", .kind = db::Kind::Byte},
      {.name = "Status", .kind = db::Kind::Integer},
      {.name = "DRVName", .kind = db::Kind::Text, .size = 16, .required = true},
      {.name = "Flag", .kind = db::Kind::YesNo},
      {.name = "Stamp", .kind = db::Kind::DateTime},
      {.name = "Note", .kind = db::Kind::Memo, .allow_zero_length = false},
      {.name = "Rate", .kind = db::Kind::Double},
  };
  // Columns are reached by position here: 4 is Flag and 7 is Rate. The DDL test below also spoils
  // columns 0 and 1 and index 1 by position, so a column or index put in between shifts what these
  // lines touch.
  table.columns[4].default_value = db::Value(false);
  table.columns[7].default_value = db::Value(1.5);
  // RecId is a plain Long, not an AutoNumber, so the key must refuse Null and duplicates by
  // itself. The unique index named PrimaryKey is listed as well, and it appears in the file as
  // T_Kinds_PrimaryKey.
  table.primary_key = {"RecId"};
  table.indexes = {{"PrimaryKey", {{"RecId", false}}, true},
                   {"status", {{"Status", false}, {"Stamp", true}}, false}};
  return table;
}

class DbSchemaTest : public ::testing::Test {
 protected:
  // SQLite keeps index names in one namespace for the whole file. Two tables that both ask for
  // "PrimaryKey" and "status" can therefore be created only if the DDL puts the table name in
  // front; otherwise create would already fail here and take each test of this fixture with it.
  void SetUp() override {
    fs::create_directories(root_ / "data");
    std::vector<db::TableDef> tables{kinds_table()};
    // The same index names in a second table of the same file, as Jet allows.
    db::TableDef other = kinds_table();
    other.name = "T_Other";
    tables.push_back(other);
    database_ = db::Database::create(root_ / "data" / "Kinds.mdb", std::span<const db::TableDef>(tables));
  }

  // Inserts one row with the given column set to `value` (RecId counting up,
  // DRVName filled) and answers the Jet number (0 = stored).
  int32_t store(const std::string& column, db::Param value) {
    // Static, so the count runs on over all tests of the process. The first generated key is 1001,
    // clear of the 7 and the 2147483647 that tests store in RecId themselves.
    static int64_t next_id = 1000;
    // A column name cannot be bound, so it is joined into the text, while the value goes in
    // through a placeholder. RecId and DRVName are in the statement already and must not be listed
    // a second time; for "Status" the result is (RecId, DRVName, Status) VALUES (?, ?, ?).
    std::string sql = "INSERT INTO T_Kinds (RecId, DRVName";
    if (column != "RecId" && column != "DRVName") sql += ", " + column;
    sql += ") VALUES (?, ?";
    std::vector<db::Param> params;
    // The conditional evaluates one side, so the counter does not move while RecId itself is under
    // test.
    params.emplace_back(column == "RecId" ? value : db::Param(++next_id));
    params.emplace_back(column == "DRVName" ? value : db::Param("drv"));
    if (column != "RecId" && column != "DRVName") {
      sql += ", ?";
      params.push_back(value);
    }
    sql += ")";
    return jet_number_of([&] { database_->execute(sql, std::span<const db::Param>(params)); });
  }

  zep::testing::TempRoot root_;
  std::optional<db::Database> database_;
};

// Each case writes one row through store(), and the stored ones pile up in the same table. That
// does no harm, since DRVName, JobId and the rest carry no unique index and RecId gets a new
// number each time.
TEST_F(DbSchemaTest, ColumnsRefuseWhatTheirJetKindRefuses) {
  // Params only view their text: every text lives here, beside the table.
  const std::string sixteen = "0123456789abcdef";
  const std::string seventeen = sixteen + "g";
  // Size 16 counts characters. A limit on bytes would refuse this text at 48, while the seventeen
  // ASCII characters above are one too many either way.
  const std::string kana16 = "あいうえおかきくけこさしすせそた";  // 16 characters, 48 bytes
  // Note is a Memo without a size, so a text of 70000 characters, more than 16 bits can count, has
  // to be stored whole.
  const std::string memo(70000, 'm');
  struct Case {
    const char* column;
    db::Param value;
    int32_t number;
  };
  // The numbers sit on the edges of each kind: Byte holds 0 to 255, Integer starts at -32768 and
  // ends below 32768, Long ends at 2147483647. Text that reads as a number ("12") is accepted in a
  // number column, "abc" is a type mismatch. Required and zero-length are separate rules: DRVName
  // takes "" but not Null, Note refuses "".
  const Case cases[] = {
      {"DRVName", sixteen, 0},
      {"DRVName", kana16, 0},
      {"DRVName", seventeen, db::jet::kFieldTooSmall},
      {"DRVName", "", 0},
      {"DRVName", nullptr, db::jet::kNullInRequired},
      {"JobId", 0, 0},
      {"JobId", 255, 0},
      {"JobId", 256, db::jet::kNumericOverflow},
      {"JobId", -1, db::jet::kNumericOverflow},
      {"JobId", "12", 0},
      {"JobId", "abc", db::jet::kTypeMismatch},
      {"JobId", nullptr, 0},
      {"Status", -32768, 0},
      {"Status", 32768, db::jet::kNumericOverflow},
      {"RecId", int64_t{2147483647}, 0},
      {"RecId", int64_t{2147483648}, db::jet::kNumericOverflow},
      {"RecId", nullptr, db::jet::kNullInRequired},
      {"Stamp", 45000.25, 0},
      {"Stamp", "yesterday", db::jet::kTypeMismatch},
      {"Note", memo, 0},
      {"Note", "", db::jet::kZeroLength},
  };
  for (const Case& c : cases) {
    // The text is cut to 20 bytes so that a failing memo case does not print all 70000 characters.
    SCOPED_TRACE(std::string(c.column) + " = " + std::string(c.value.bytes().substr(0, 20)) +
                 std::to_string(c.value.integer()));
    EXPECT_EQ(store(c.column, c.value), c.number);
  }
}

TEST_F(DbSchemaTest, PrimaryKeyRefusesDuplicatesAndNullIsNotNumbered) {
  EXPECT_EQ(store("RecId", 7), 0);
  EXPECT_EQ(store("RecId", 7), db::jet::kDuplicateKey);
  // The key column is no rowid alias: a Null key is refused, not given 8.
  EXPECT_EQ(store("RecId", nullptr), db::jet::kNullInRequired);
  auto rs = database_->open_recordset("SELECT count(*) FROM T_Kinds");
  // One row: the first 7. Neither the duplicate nor the Null key left anything behind.
  EXPECT_EQ(rs.get_int(0), 1);
}

TEST_F(DbSchemaTest, YesNoKeepsTrueAsMinusOne) {
  struct Case {
    db::Param written;
    int64_t read;
  };
  // Any number other than 0 counts as true and is read back as -1, so 5 and 1 give the same stored
  // value as true.
  const Case cases[] = {{true, -1}, {false, 0}, {1, -1}, {5, -1}, {-1, -1}, {0, 0}};
  int64_t id = 0;
  for (const Case& c : cases) {
    // Counted up before use, so the rows get the keys 1 to 6; the edit after the loop picks its
    // row by key 1.
    ++id;
    database_->execute("INSERT INTO T_Kinds (RecId, DRVName, Flag) VALUES (?, 'y', ?)", {id, c.written});
    auto rs = database_->open_recordset("SELECT Flag FROM T_Kinds WHERE RecId = ?", {id});
    EXPECT_EQ(rs.get_int("Flag"), c.read) << c.written.integer();
  }
  // Also through an edit of the current row.
  auto rs = database_->open_table("T_Kinds", "RecId = ?", "", {1});
  rs.edit();
  rs.set("Flag", 3);
  rs.update();
  // The edit buffer held 3. Reading -1 means the set shows the row as stored after update(), not
  // what was put into the buffer.
  EXPECT_EQ(rs.get_int("Flag"), -1);
}

TEST_F(DbSchemaTest, DefaultsAndNullsOfANewRow) {
  database_->execute("INSERT INTO T_Kinds (RecId, DRVName) VALUES (1, 'x')");
  auto rs = database_->open_recordset("SELECT * FROM T_Kinds");
  // The default was given as a bool false and arrives as the integer 0. Status and Note have no
  // default and stay Null, which Note accepts although it refuses an empty text.
  EXPECT_EQ(rs.value("Flag"), db::Value(0));
  EXPECT_EQ(rs.value("Rate"), db::Value(1.5));
  EXPECT_TRUE(rs.is_null("Status"));
  EXPECT_TRUE(rs.is_null("Note"));
}

TEST_F(DbSchemaTest, TextComparesWithoutCase) {
  database_->execute("INSERT INTO T_Kinds (RecId, DRVName) VALUES (1, 'Auto')");
  // The query names no collation, and SQLite compares text by bytes unless told otherwise, so the
  // rule has to come from the column's own declaration.
  auto rs = database_->open_recordset("SELECT RecId FROM T_Kinds WHERE DRVName = 'AUTO'");
  EXPECT_FALSE(rs.eof());
}

TEST_F(DbSchemaTest, IndexesExistPerTableUnderOneFile) {
  auto rs = database_->open_recordset(
      "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite%' ORDER BY name");
  std::vector<std::string> names;
  for (; !rs.eof(); rs.move_next()) names.push_back(rs.get_text(0));
  EXPECT_EQ(names, (std::vector<std::string>{"T_Kinds_PrimaryKey", "T_Kinds_status",
                                             "T_Other_PrimaryKey", "T_Other_status"}));
}

TEST_F(DbSchemaTest, AutoNumberTableNumbersItsRows) {
  db::TableDef table;
  table.name = "Account";
  table.columns = {{.name = "id", .kind = db::Kind::AutoNumber},
                   {.name = "name", .kind = db::Kind::Text, .size = 32, .required = true},
                   {.name = "country", .kind = db::Kind::Integer}};
  // The key lies on name and country, not on the AutoNumber column. The id must still number the
  // rows, and the pair must still be unique.
  table.primary_key = {"name", "country"};
  database_->create_table(table);
  EXPECT_EQ(jet_number_of([&] { database_->create_table(table); }), db::jet::kTableExists);
  database_->execute("INSERT INTO Account (name, country) VALUES ('a', 81)");
  // Same name, other country: the pairs ('a', 81) and ('a', 1) differ, so this is a second row
  // with id 2. ('A', 1) below then clashes with it because text compares without case.
  database_->execute("INSERT INTO Account (name, country) VALUES ('a', 1)");
  EXPECT_EQ(database_->last_autonumber(), 2);
  // The key on other columns still holds as a unique pair without Nulls.
  EXPECT_EQ(jet_number_of([&] { database_->execute("INSERT INTO Account (name, country) VALUES ('A', 1)"); }),
            db::jet::kDuplicateKey);
  // Country is not declared required; it refuses the Null because it belongs to the key.
  EXPECT_EQ(jet_number_of([&] { database_->execute("INSERT INTO Account (name) VALUES ('b')"); }),
            db::jet::kNullInRequired);
}

TEST(DbSchemaDdl, RefusesNamesThatAreNotPlainAndUnknownColumns) {
  struct Case {
    const char* what;
    // Changes one thing in a fresh copy of kinds_table(), so every case differs from a valid
    // definition in just that point.
    std::function<void(db::TableDef&)> spoil;
    int32_t number;
  };
  // Names are compared without case, so "recid" clashes with RecId. The last case clears the key
  // and the indexes too; left in place they would refer to unknown columns, and the answer could
  // be item-not-found instead of the syntax error for an empty table.
  const Case cases[] = {
      {"table name with a quote", [](db::TableDef& t) { t.name = "T\"; DROP"; }, db::jet::kSyntax},
      {"column name with a blank", [](db::TableDef& t) { t.columns[0].name = "Rec Id"; }, db::jet::kSyntax},
      {"column name with a digit first", [](db::TableDef& t) { t.columns[1].name = "1st"; }, db::jet::kSyntax},
      {"column named twice", [](db::TableDef& t) { t.columns[1].name = "recid"; }, db::jet::kSyntax},
      {"key on an unknown column", [](db::TableDef& t) { t.primary_key = {"Nope"}; }, db::jet::kItemNotFound},
      {"index on an unknown column", [](db::TableDef& t) { t.indexes[1].columns[0].name = "Nope"; },
       db::jet::kItemNotFound},
      {"no columns", [](db::TableDef& t) { t.columns.clear(); t.primary_key.clear(); t.indexes.clear(); },
       db::jet::kSyntax},
  };
  for (const Case& c : cases) {
    db::TableDef table = kinds_table();
    c.spoil(table);
    // The statements are thrown away: the refusal has to come while the DDL is being made, before
    // any database is involved.
    EXPECT_EQ(jet_number_of([&] { db::table_ddl(table); }), c.number) << c.what;
  }
  EXPECT_TRUE(db::is_plain_identifier("T_OutLog"));
  EXPECT_FALSE(db::is_plain_identifier(""));
  EXPECT_FALSE(db::is_plain_identifier("a.b"));
}

}  // namespace
