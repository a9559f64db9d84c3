// Tests of the address database's schema on a real file: the positional
// INSERT the address book relies on, the limits of the column kinds, the keys
// of datFolda and datBrennow (and the duplicates the other tables accept),
// Null for columns left out, the look-up of persons by fax number in a new
// file (through its index) and in an older one without it, and the lookup by
// table name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "temp_root.h"
#include "zep/norbelnet_schema.h"

namespace {

namespace db = zep::db;
namespace schema = zep::norbelnet_schema;

// Runs statements against a database file created from the schema's own table definitions and
// judges them by what is stored, found or refused. This helper turns a thrown db::Error into its
// number and success into 0, so that tests can compare refusals as values; statements that must
// succeed are mostly executed directly, where an exception fails the test. The index test builds a
// second database from altered definitions and puts the same questions to both.
int32_t refusal_of(db::Database& database, const std::string& sql, db::Params params) {
  try {
    database.execute(sql, params);
  } catch (const db::Error& error) {
    return error.number();
  }
  return 0;
}

class NorbelNetSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = db::Database::create(root_ / schema::kDatabaseFile, schema::database_tables());
  }
  // Must stay ahead of database_, so that the database is destroyed before the root its file lies
  // in.
  zep::testing::TempRoot root_;
  std::optional<db::Database> database_;
};

TEST_F(NorbelNetSchema, APositionalInsertFillsTheColumnsOfThoseNames) {
  // With no column list the 17 values go in by position, so a column moved or added in the
  // definition breaks this statement. The fax number "0322", for example, is the twelfth value and
  // must come back as gaisenfax.
  database_->execute(
      "INSERT INTO datBrennow VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {102, 7, "Company", "Dept", "Name", "Kana", "Mr", "Chief", "Street 1", "0311",
       "12", "0322", "13", "2", "a@b.example", 81, "Device03"});
  // Reads nine of the seventeen columns by name. The values differ from each other, so a shifted
  // column shows up as a wrong value.
  db::Recordset row = database_->open_recordset(
      "SELECT foldaid, tourokuid, companyname, kananame, gaisenfax, faxcheck, mailaddress, "
      "countryno, DeviceId FROM datBrennow");
  EXPECT_EQ(row.get_int("foldaid"), 102);
  EXPECT_EQ(row.get_int("tourokuid"), 7);
  EXPECT_EQ(row.get_text("companyname"), "Company");
  EXPECT_EQ(row.get_text("kananame"), "Kana");
  EXPECT_EQ(row.get_text("gaisenfax"), "0322");
  EXPECT_EQ(row.get_text("faxcheck"), "2");
  EXPECT_EQ(row.get_text("mailaddress"), "a@b.example");
  EXPECT_EQ(row.get_int("countryno"), 81);
  EXPECT_EQ(row.get_text("DeviceId"), "Device03");

  database_->execute("INSERT INTO datFolda VALUES (?, ?, ?)", {101, "People", 81});
  database_->execute("INSERT INTO datGroup VALUES (?, ?)", {7, 202});
  database_->execute("INSERT INTO datGroupTmp VALUES (?, ?)", {7, 202});
  EXPECT_EQ(database_->open_recordset("SELECT foldaname FROM datFolda").get_text(0), "People");
  EXPECT_EQ(database_->open_recordset("SELECT foldaid FROM datGroupTmp").get_int(0), 202);
}

TEST_F(NorbelNetSchema, KindsEnforceTheirLimits) {
  struct Case {
    const char* table;
    const char* column;
    db::Value value;
    int32_t refused;  // 0: accepted
  };
  // The same column name can have different ranges: tourokuid takes 32768 in datGroup, but in
  // datGroupTmp it stops at 32767. The value 45000.5 shows that a date may carry a fraction of a
  // day.
  const Case cases[] = {
      {"datBrennow", "faxcheck", "3", 0},
      {"datBrennow", "faxcheck", "12", db::jet::kFieldTooSmall},
      {"datBrennow", "companyname", std::string(64, 'c'), 0},
      {"datBrennow", "companyname", std::string(65, 'c'), db::jet::kFieldTooSmall},
      {"datBrennow", "DeviceId", std::string(17, 'd'), db::jet::kFieldTooSmall},
      {"datBrennow", "name", "", 0},  // the empty text is a value
      {"datGroup", "tourokuid", 32768, 0},
      {"datGroupTmp", "tourokuid", 32767, 0},
      {"datGroupTmp", "tourokuid", 32768, db::jet::kNumericOverflow},
      {"datVessik", "Kqtname", std::string(51, 'k'), db::jet::kFieldTooSmall},
      {"datVessik", "syurui", std::string(40, 's'), 0},
      {"mstDate", "sdate", 45000.5, 0},
      {"mstDate", "edate", "tomorrow", db::jet::kTypeMismatch},
      {"mstDate", "st1", std::string(37, 'e'), db::jet::kFieldTooSmall},
      {"mstKeisyou", "keisyou", std::string(33, 'h'), db::jet::kFieldTooSmall},
      {"datFolda", "foldaname", std::string(33, 'f'), db::jet::kFieldTooSmall},
  };
  // Shared by both keyed tables and raised for every keyed insert, refused or not, so no case
  // meets a key used before.
  int key = 0;
  for (const Case& c : cases) {
    // Key columns get a fresh value so that only the column under test decides.
    int32_t got = 0;
    const std::string table = c.table;
    // datBrennow needs tourokuid and datFolda needs both foldaid and countrycode, so those are
    // supplied beside the tested column. A case that tests one of these key columns itself would
    // name it twice in the statement and needs another form.
    if (table == "datBrennow")
      got = refusal_of(*database_,
                       "INSERT INTO datBrennow (tourokuid, " + std::string(c.column) +
                           ") VALUES (?, ?)",
                       {++key, db::Param(c.value)});
    else if (table == "datFolda")
      got = refusal_of(*database_,
                       "INSERT INTO datFolda (foldaid, countrycode, " + std::string(c.column) +
                           ") VALUES (?, 81, ?)",
                       {++key, db::Param(c.value)});
    else
      got = refusal_of(*database_,
                       "INSERT INTO " + table + " (" + c.column + ") VALUES (?)",
                       {db::Param(c.value)});
    EXPECT_EQ(got, c.refused) << c.table << "." << c.column;
  }
}

TEST_F(NorbelNetSchema, OnlyFoldersAndPersonsAreKeyed) {
  // datFolda: one row per (foldaid, countrycode).
  database_->execute("INSERT INTO datFolda VALUES (?, ?, ?)", {101, "People", 1});
  // The same foldaid is accepted because the country differs: (101, 49) is not (101, 1).
  EXPECT_EQ(refusal_of(*database_, "INSERT INTO datFolda VALUES (?, ?, ?)", {101, "Leute", 49}),
            0);
  // The pair (101, 1) is taken, and a different folder name does not make the row distinct.
  EXPECT_NE(refusal_of(*database_, "INSERT INTO datFolda VALUES (?, ?, ?)", {101, "Again", 1}),
            0);
  // No row uses foldaid 5, so the refusal comes from the missing countrycode: each part of the key
  // must have a value.
  EXPECT_NE(refusal_of(*database_, "INSERT INTO datFolda (foldaid) VALUES (?)", {5}), 0);
  // datBrennow: tourokuid unique and never Null.
  database_->execute("INSERT INTO datBrennow (tourokuid) VALUES (?)", {0});
  // Zero counts as an ordinary key value: it is accepted once and refused the second time.
  EXPECT_NE(refusal_of(*database_, "INSERT INTO datBrennow (tourokuid) VALUES (?)", {0}), 0);
  // Leaving tourokuid out is refused, so the database does not number persons itself; the caller
  // must supply the number.
  EXPECT_NE(refusal_of(*database_, "INSERT INTO datBrennow (foldaid) VALUES (?)", {101}), 0);
  // The other tables take the same row twice.
  for (const char* table : {"datGroup", "datGroupTmp", "datVessik", "mstDate", "mstKeisyou"}) {
    // DEFAULT VALUES names no columns, so one statement fits all five tables and yields identical
    // rows.
    const std::string sql = std::string("INSERT INTO ") + table + " DEFAULT VALUES";
    database_->execute(sql);
    EXPECT_EQ(refusal_of(*database_, sql, {}), 0) << table;
  }
}

TEST_F(NorbelNetSchema, AColumnLeftOutIsNull) {
  // The name is given as empty text while three other columns are left out, so one row shows both
  // states side by side.
  database_->execute("INSERT INTO datBrennow (tourokuid, name) VALUES (?, ?)", {0, ""});
  db::Recordset row =
      database_->open_recordset("SELECT name, keisyou, mailaddress, countryno FROM datBrennow");
  EXPECT_FALSE(row.is_null("name"));
  EXPECT_TRUE(row.is_null("keisyou"));
  EXPECT_TRUE(row.is_null("mailaddress"));
  EXPECT_TRUE(row.is_null("countryno"));
}

// A file made before datBrennow had its fax-number index answers the same
// look-ups as a new one; the new file's look-ups go through the index.
TEST_F(NorbelNetSchema, PersonsAreFoundByFaxNumberWithOrWithoutTheIndex) {
  // A copy of the definitions, so clearing the indexes affects only the older file; database_ was
  // already built with them in SetUp.
  std::vector<db::TableDef> older_tables = schema::database_tables();
  for (db::TableDef& table : older_tables) table.indexes.clear();
  db::Database older = db::Database::create(root_ / "older.mdb", older_tables);

  const char* const kPersons[][2] = {{"0312345678", "Tanaka"}, {"0312345678", "Suzuki"},
                                     {"06p1234", "Sato"},      {"", "Blank"}};
  for (db::Database* database : {&*database_, &older}) {
    // Restarts for each database, so both files give Tanaka 1, Suzuki 2, Sato 3 and Blank 4, and
    // one list of expected ids serves both.
    int32_t id = 0;
    for (const auto& [fax, name] : kPersons)
      database->execute("INSERT INTO datBrennow (tourokuid, gaisenfax, name) VALUES (?, ?, ?)",
                        {++id, fax, name});
  }
  struct Case {
    const char* fax;
    const char* name;  // null: by the number alone
    std::vector<int64_t> ids;
  };
  // The number alone finds both 1 and 2, and adding the name Suzuki narrows that to 2. "06P1234"
  // finds the stored "06p1234", "031234567" finds nothing because a prefix is no match, and the
  // empty number finds just the person stored with an empty one.
  const Case cases[] = {
      {"0312345678", "Suzuki", {2}},  {"0312345678", nullptr, {1, 2}}, {"06P1234", nullptr, {3}},
      {"06p1234", "sato", {3}},       {"0312345678", "Sato", {}},      {"", nullptr, {4}},
      {"031234567", nullptr, {}},
  };
  auto found = [](db::Database& database, const Case& c) {
    // A null name selects the statement without the name condition. Both statements sort by
    // tourokuid, because the row order could otherwise depend on whether the index is used.
    db::Recordset rows =
        c.name == nullptr
            ? database.open_recordset(
                  "SELECT tourokuid FROM datBrennow WHERE gaisenfax = ? ORDER BY tourokuid", {c.fax})
            : database.open_recordset(
                  "SELECT tourokuid FROM datBrennow WHERE gaisenfax = ? AND name = ? ORDER BY tourokuid",
                  {c.fax, c.name});
    std::vector<int64_t> ids;
    for (; !rows.eof(); rows.move_next()) ids.push_back(rows.get_int(0));
    return ids;
  };
  for (const Case& c : cases) {
    // The name is replaced by empty text when null, since a null character pointer must not be
    // streamed.
    EXPECT_EQ(found(*database_, c), c.ids) << c.fax << " " << (c.name ? c.name : "");
    EXPECT_EQ(found(older, c), c.ids) << "older file: " << c.fax << " " << (c.name ? c.name : "");
  }

  std::string plan;
  // Equal answers cannot show that the index is used, so the engine is asked for its plan. The
  // steps are joined, and the index name may stand in any of them; renaming the index in the
  // schema breaks this check.
  db::Recordset steps = database_->open_recordset(
      "EXPLAIN QUERY PLAN SELECT tourokuid FROM datBrennow WHERE gaisenfax = ? AND name = ?",
      {"0312345678", "Tanaka"});
  for (; !steps.eof(); steps.move_next()) plan += steps.get_text("detail") + "\n";
  EXPECT_NE(plan.find("datBrennow_gaisenfax"), std::string::npos) << plan;
}

// Needs no fixture because the lookup works on the definitions alone, without a database file.
TEST(NorbelNetSchemaNames, TablesAreFoundByNameWithoutRegardToCase) {
  EXPECT_EQ(schema::find_table("DATFOLDA"), &schema::folda_table());
  // datGroup is a prefix of datGroupTmp, so these two lookups also show that the whole name is
  // compared.
  EXPECT_EQ(schema::find_table("datgrouptmp"), &schema::group_tmp_table());
  EXPECT_EQ(schema::find_table("datGroup"), &schema::group_table());
  EXPECT_EQ(schema::find_table("MstKeisyou"), &schema::keisyou_table());
  EXPECT_EQ(schema::find_table("datFolda "), nullptr);
  // A journal table's name is unknown to this schema and gives null, as does a name with a
  // trailing blank.
  EXPECT_EQ(schema::find_table("T_OutLog"), nullptr);
}

}  // namespace
