// Jet's ALTER COLUMN and CREATE INDEX over SQLite: the table rebuild keeps
// rows, ids, the AutoNumber sequence, indexes, triggers, views and foreign
// keys; a refused value or a busy file leaves the table exactly as it was; an
// unchanged column costs no rewrite. Real files throughout.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db_test_support.h"
#include "temp_root.h"
#include "zep/db.h"

namespace {

namespace db = zep::db;

using zep::db::testing::jet_number_of;

// An entry table in the shape of the fax core's: an AutoNumber key, a narrow
// text column to widen, a Yes/No column whose triggers must survive, and
// two indexes.
db::TableDef entry_table() {
  db::TableDef table;
  table.name = "Entry";
  table.columns = {
      {.name = "id", .kind = db::Kind::AutoNumber},
      {.name = "faxlog", .kind = db::Kind::Long, .default_value = db::Value(0)},
      {.name = "dpt_id", .kind = db::Kind::Text, .size = 8},
      {.name = "urgent", .kind = db::Kind::YesNo},
      {.name = "code", .kind = db::Kind::Text, .size = 10},
  };
  table.indexes = {{"faxlog", {{"faxlog"}}}, {"dpt", {{"dpt_id", true}}, false}};
  return table;
}

class DbRebuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = root_ / "settings" / "Rebuild.mdb";
    std::vector<std::string> schema = db::table_ddl(entry_table());
    // A parent the entries refer to, and a view over the entries.
    schema.insert(schema.begin(), "CREATE TABLE Log (id INTEGER PRIMARY KEY)");
    schema.push_back("CREATE TABLE Child (id INTEGER PRIMARY KEY, entry INTEGER REFERENCES Entry(id))");
    schema.push_back("CREATE VIEW Waiting AS SELECT id, dpt_id FROM Entry WHERE faxlog = 1");
    database_ = db::Database::create(file_, std::span<const std::string>(schema));
    for (const char* dpt : {"A1", "B22", "C333"})
      database_->execute("INSERT INTO Entry (faxlog, dpt_id, urgent, code) VALUES (1, ?, 0, '42')", {dpt});
    database_->execute("INSERT INTO Child (entry) VALUES (2)");
  }

  std::vector<std::string> texts(const std::string& sql) {
    std::vector<std::string> out;
    for (db::Recordset rs = database_->open_recordset(sql); !rs.eof(); rs.move_next())
      out.push_back(rs.get_text(0));
    return out;
  }
  std::string declared_type(const std::string& column) {
    for (const db::ColumnInfo& info : database_->open_table_def("Entry").columns)
      if (info.name == column) return info.declared_type;
    return {};
  }

  zep::testing::TempRoot root_;
  std::filesystem::path file_;
  std::optional<db::Database> database_;
};

TEST_F(DbRebuildTest, WideningKeepsRowsIdsIndexesTriggersAndViews) {
  const std::string twenty = "DEPT-0123456789-ABCD";
  EXPECT_EQ(jet_number_of([&] { database_->execute("UPDATE Entry SET dpt_id = ? WHERE id = 1", {twenty}); }),
            db::jet::kFieldTooSmall);

  database_->alter_column("Entry", {.name = "dpt_id", .kind = db::Kind::Text, .size = 32});

  EXPECT_EQ(texts("SELECT id || ':' || dpt_id || ':' || code FROM Entry ORDER BY id"),
            (std::vector<std::string>{"1:A1:42", "2:B22:42", "3:C333:42"}));
  database_->execute("UPDATE Entry SET dpt_id = ? WHERE id = 1", {twenty});
  EXPECT_EQ(texts("SELECT dpt_id FROM Entry WHERE id = 1"), std::vector<std::string>{twenty});
  // Still 32 at most, and still compared without regard to case.
  EXPECT_EQ(jet_number_of([&] {
              database_->execute("UPDATE Entry SET dpt_id = ? WHERE id = 1", {twenty + twenty});
            }),
            db::jet::kFieldTooSmall);
  EXPECT_EQ(texts("SELECT id FROM Entry WHERE dpt_id = 'b22'"), std::vector<std::string>{"2"});

  // The indexes are back under their names, the Yes/No trigger still works,
  // and the view reads the new table.
  EXPECT_EQ(texts("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Entry' ORDER BY name"),
            (std::vector<std::string>{"Entry_dpt", "Entry_faxlog"}));
  database_->execute("UPDATE Entry SET urgent = 7 WHERE id = 3");
  EXPECT_EQ(texts("SELECT urgent FROM Entry WHERE id = 3"), std::vector<std::string>{"-1"});
  EXPECT_EQ(texts("SELECT count(*) FROM Waiting"), std::vector<std::string>{"3"});
  // The other columns kept their own definitions.
  EXPECT_EQ(jet_number_of([&] {
              database_->execute("UPDATE Entry SET code = ? WHERE id = 1", {"01234567890"});
            }),
            db::jet::kFieldTooSmall);
}

TEST_F(DbRebuildTest, AutoNumberSequenceIsNotReused) {
  database_->execute("DELETE FROM Entry WHERE id = 3");
  database_->alter_column("Entry", {.name = "dpt_id", .kind = db::Kind::Text, .size = 32});
  database_->execute("INSERT INTO Entry (faxlog, dpt_id) VALUES (1, 'new')");
  EXPECT_EQ(database_->last_autonumber(), 4);
}

TEST_F(DbRebuildTest, RowIdsOfATableKeyedOnSeveralColumnsStayAsTheyWere) {
  db::TableDef pairs;
  pairs.name = "Pair";
  pairs.columns = {{.name = "device", .kind = db::Kind::Long, .required = true},
                   {.name = "port", .kind = db::Kind::Long, .required = true},
                   {.name = "label", .kind = db::Kind::Text, .size = 4}};
  pairs.primary_key = {"device", "port"};
  database_->create_table(pairs);
  for (int port : {1, 2, 3}) database_->execute("INSERT INTO Pair (device, port, label) VALUES (7, ?, 'p')", {port});
  database_->execute("DELETE FROM Pair WHERE port = 2");

  database_->alter_column("Pair", {.name = "label", .kind = db::Kind::Text, .size = 16});

  // The hidden row ids a recordset edits by are the rows' own, not numbered anew.
  EXPECT_EQ(texts("SELECT rowid || ':' || port FROM Pair ORDER BY port"), (std::vector<std::string>{"1:1", "3:3"}));
}

TEST_F(DbRebuildTest, ARefusedValueLeavesTheTableAsItWas) {
  // Narrowing below "C333" would cut a value: refused, nothing changes.
  EXPECT_EQ(jet_number_of([&] {
              database_->alter_column("Entry", {.name = "dpt_id", .kind = db::Kind::Text, .size = 3});
            }),
            db::jet::kFieldTooSmall);
  EXPECT_EQ(texts("SELECT dpt_id FROM Entry ORDER BY id"),
            (std::vector<std::string>{"A1", "B22", "C333"}));
  EXPECT_EQ(jet_number_of([&] { database_->execute("UPDATE Entry SET dpt_id = '12345678' WHERE id = 1"); }), 0);
  EXPECT_EQ(jet_number_of([&] { database_->execute("UPDATE Entry SET dpt_id = '123456789' WHERE id = 1"); }),
            db::jet::kFieldTooSmall);
  EXPECT_EQ(texts("SELECT name FROM sqlite_master WHERE name LIKE 'zep_rebuild%'"),
            std::vector<std::string>{});
  // Foreign keys are enforced again after the failed change.
  EXPECT_EQ(jet_number_of([&] { database_->execute("INSERT INTO Child (entry) VALUES (99)"); }),
            db::jet::kRelatedRecord);
}

TEST_F(DbRebuildTest, KindChangesConvertValuesAndMoveYesNoTriggers) {
  // Text holding numbers becomes a Long column with those numbers.
  database_->alter_column("Entry", {.name = "code", .kind = db::Kind::Long});
  EXPECT_EQ(declared_type("code"), "INTEGER");
  EXPECT_EQ(texts("SELECT typeof(code) FROM Entry WHERE id = 1"), std::vector<std::string>{"integer"});
  // Long to Yes/No gains the triggers; Yes/No to Long loses them.
  database_->alter_column("Entry", {.name = "faxlog", .kind = db::Kind::YesNo});
  database_->execute("UPDATE Entry SET faxlog = 5 WHERE id = 1");
  EXPECT_EQ(texts("SELECT faxlog FROM Entry WHERE id = 1"), std::vector<std::string>{"-1"});
  database_->alter_column("Entry", {.name = "urgent", .kind = db::Kind::Long});
  database_->execute("UPDATE Entry SET urgent = 5 WHERE id = 1");
  EXPECT_EQ(texts("SELECT urgent FROM Entry WHERE id = 1"), std::vector<std::string>{"5"});
  // A text that is no number cannot become one.
  database_->execute("UPDATE Entry SET dpt_id = 'x' WHERE id = 1");
  EXPECT_EQ(jet_number_of([&] { database_->alter_column("Entry", {.name = "dpt_id", .kind = db::Kind::Long}); }),
            db::jet::kTypeMismatch);
  // Foreign keys still hold after a successful rebuild.
  EXPECT_EQ(jet_number_of([&] { database_->execute("INSERT INTO Child (entry) VALUES (99)"); }),
            db::jet::kRelatedRecord);
}

TEST_F(DbRebuildTest, AnUnchangedColumnIsNotRewrittenWhileAnotherConnectionReads) {
  db::Database reader = db::Database::open(file_);
  db::Recordset open_read = reader.open_recordset("SELECT id FROM Entry ORDER BY id");
  ASSERT_FALSE(open_read.eof());

  // The same definition: nothing to do, so the reader is no obstacle.
  EXPECT_EQ(jet_number_of([&] {
              database_->alter_column("Entry", {.name = "DPT_ID", .kind = db::Kind::Text, .size = 8});
            }),
            0);
  // A real change needs the file to itself: reported as locked, table intact.
  db::Error error(0, 0, "");
  try {
    database_->alter_column("Entry", {.name = "dpt_id", .kind = db::Kind::Text, .size = 32});
  } catch (const db::Error& e) {
    error = e;
  }
  EXPECT_TRUE(error.is_locked()) << error.number() << " " << error.description();
  open_read.close();
  EXPECT_EQ(jet_number_of([&] { database_->execute("UPDATE Entry SET dpt_id = '123456789' WHERE id = 1"); }),
            db::jet::kFieldTooSmall);
}

TEST_F(DbRebuildTest, RefusedAlterations) {
  struct Case {
    const char* what;
    const char* table;
    db::ColumnDef column;
    int32_t number;
  };
  const Case cases[] = {
      {"no such table", "Missing", {.name = "dpt_id", .kind = db::Kind::Text}, db::jet::kTableNotFound},
      {"no such column", "Entry", {.name = "nothing", .kind = db::Kind::Text}, db::jet::kItemNotFound},
      {"the AutoNumber key", "Entry", {.name = "id", .kind = db::Kind::Long}, db::jet::kSyntax},
      {"into an AutoNumber", "Entry", {.name = "faxlog", .kind = db::Kind::AutoNumber}, db::jet::kSyntax},
      {"a name that is no identifier", "Entry", {.name = "dpt_id; DROP TABLE Entry", .kind = db::Kind::Text},
       db::jet::kSyntax},
      {"a table name that is no identifier", "Entry\"--", {.name = "dpt_id", .kind = db::Kind::Text},
       db::jet::kSyntax},
  };
  for (const Case& c : cases)
    EXPECT_EQ(jet_number_of([&] { database_->alter_column(c.table, c.column); }), c.number) << c.what;
  EXPECT_EQ(texts("SELECT count(*) FROM Entry"), std::vector<std::string>{"3"});
}

TEST_F(DbRebuildTest, CreateIndexNamesItPerTable) {
  database_->create_index("Entry", {.name = "code", .columns = {{"code"}}});
  EXPECT_EQ(jet_number_of([&] { database_->create_index("entry", {.name = "CODE", .columns = {{"faxlog"}}}); }),
            db::jet::kIndexExists);
  // The same index name on another table is its own index, as under Jet.
  database_->create_index("Log", {.name = "code", .columns = {{"id"}}});
  EXPECT_EQ(texts("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE '%code' ORDER BY name"),
            (std::vector<std::string>{"Entry_code", "Log_code"}));
  EXPECT_EQ(jet_number_of([&] { database_->create_index("Missing", {.name = "x", .columns = {{"id"}}}); }),
            db::jet::kTableNotFound);
  EXPECT_EQ(jet_number_of([&] { database_->create_index("Entry", {.name = "x", .columns = {{"nothing"}}}); }),
            db::jet::kItemNotFound);
  EXPECT_EQ(jet_number_of([&] { database_->create_index("Entry", {.name = "x", .columns = {}}); }),
            db::jet::kSyntax);
  // A unique index over rows that repeat a value is refused.
  EXPECT_EQ(jet_number_of([&] {
              database_->create_index("Entry", {.name = "u", .columns = {{"faxlog"}}, .unique = true});
            }),
            db::jet::kDuplicateKey);
}

}  // namespace
