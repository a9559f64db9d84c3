// Tests of zep::db on real SQLite files: open and create, values and Null,
// fields, recordset kinds and moves, changes of the current row, errors as Jet
// numbers, transactions, backup and compaction.
#include "db_test_support.h"
#include "zep/db.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "temp_root.h"

namespace {

namespace db = zep::db;
namespace fs = std::filesystem;

using zep::db::testing::jet_number_of;

// Tests lean on these details: name is NOCASE, so its unique index takes 'a' and 'A' as the same
// value; AUTOINCREMENT numbers people from 1; note has a default that a new row must show; pairs
// has no key or constraint at all, so it can hold rows that are equal in every column.
const std::vector<std::string> kPeopleSchema = {
    "CREATE TABLE people (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT COLLATE NOCASE, "
    "age INTEGER, note TEXT DEFAULT 'none')",
    "CREATE TABLE pairs (a INTEGER, b TEXT)",
    "CREATE UNIQUE INDEX people_name ON people (name)",
};

class DbTest : public ::testing::Test {
 protected:
  fs::path file() const { return root_ / "data" / "Test.mdb"; }
  // Makes a new database at file() and hands over the open connection. A second call in the same
  // test throws kDatabaseExists, because create() does not overwrite. The folder is made first,
  // since create() does not make missing folders either.
  db::Database make() {
    fs::create_directories(file().parent_path());
    return db::Database::create(file(), std::span<const std::string>(kPeopleSchema));
  }
  zep::testing::TempRoot root_;
};

TEST_F(DbTest, OpeningAMissingFileFailsAndCreatesNothing) {
  // The folder has to exist, so that the answer is about the file and the emptiness check below
  // has something to look at.
  fs::create_directories(file().parent_path());
  EXPECT_EQ(jet_number_of([&] { db::Database::open(file()); }), db::jet::kFileNotFound);
  // SQLite can create a missing file on open. Here nothing may appear in the folder, neither an
  // empty database nor a helper file.
  EXPECT_TRUE(fs::is_empty(file().parent_path()));
}

TEST_F(DbTest, OpeningAFileThatIsNoDatabaseFails) {
  root_.write("data/Test.mdb", std::string(4096, 'x'));
  // SQLite by itself looks at a file's header only on first access, not when the handle is made.
  // The lambda does nothing but open, so open() has to read the file to notice that 4096 times 'x'
  // is no database.
  EXPECT_EQ(jet_number_of([&] { db::Database::open(file()); }), db::jet::kNotADatabase);
}

TEST_F(DbTest, CreateMakesTheSchemaAndRefusesAnExistingFile) {
  {
    db::Database database = make();
    EXPECT_TRUE(database.table_exists("people"));
    EXPECT_TRUE(database.table_exists("PAIRS"));
    EXPECT_FALSE(database.table_exists("nothing"));
    // This row is the witness: it must still be there after the second create has been refused.
    // The block ends the first connection, so the refusal comes from the file itself and not from
    // a lock on it.
    database.execute("INSERT INTO people (name) VALUES ('kept')");
  }
  EXPECT_EQ(jet_number_of([&] { make(); }), db::jet::kDatabaseExists);
  db::Database again = db::Database::open(file());
  auto rs = again.open_recordset("SELECT name FROM people");
  EXPECT_EQ(rs.get_text("name"), "kept");
}

TEST_F(DbTest, VersionReadsTheFormatStampOfTheFile) {
  {
    db::Database database = make();
    EXPECT_EQ(database.version(), 0);  // never stamped
    database.execute("PRAGMA user_version = 30");
    EXPECT_EQ(database.version(), 30);
  }
  // The stamp is stored in the file, not in the connection: a second, read-only connection opened
  // after the first is gone reads the same 30.
  db::Database reader = db::Database::open(file(), {.access = db::Access::ReadOnly});
  EXPECT_EQ(reader.version(), 30);
}

TEST_F(DbTest, CreateWithAFailingStatementLeavesNoFile) {
  fs::create_directories(file().parent_path());
  // The second statement repeats the table name, so the failure comes after the first one has
  // already made something. Creation is all or nothing: table a must not survive in a half-made
  // file.
  std::vector<std::string> schema = {"CREATE TABLE a (x INTEGER)", "CREATE TABLE a (y INTEGER)"};
  EXPECT_EQ(jet_number_of([&] { db::Database::create(file(), std::span<const std::string>(schema)); }),
            db::jet::kTableExists);
  EXPECT_TRUE(fs::is_empty(file().parent_path())) << "no database and no temporary file remain";
}

TEST_F(DbTest, CreateInAMissingFolderIsAnInvalidPath) {
  EXPECT_EQ(jet_number_of([&] {
              db::Database::create(root_ / "no" / "such" / "x.mdb",
                                   std::span<const std::string>(kPeopleSchema));
            }),
            db::jet::kInvalidPath);
  EXPECT_FALSE(fs::exists(root_ / "no"));
}

TEST_F(DbTest, NullIsDistinctFromEmptyText) {
  db::Database database = make();
  // The two rows mirror each other: Null and "" in the first, 0 and Null in the second. Each
  // default below is thus tried once on a Null and once on a stored value that is merely empty or
  // zero.
  database.execute("INSERT INTO pairs (a, b) VALUES (?, ?)", {nullptr, ""});
  database.execute("INSERT INTO pairs (a, b) VALUES (?, ?)", {0, nullptr});
  for (db::Cursor cursor : {db::Cursor::ForwardOnly, db::Cursor::Snapshot, db::Cursor::Dynaset}) {
    SCOPED_TRACE(static_cast<int>(cursor));
    auto rs = database.open_recordset("SELECT a, b FROM pairs ORDER BY rowid", {}, cursor);
    EXPECT_TRUE(rs.is_null("a"));
    EXPECT_FALSE(rs.is_null("b"));
    EXPECT_EQ(rs.value("b"), db::Value(""));
    EXPECT_EQ(rs.value("a"), db::Value());
    // The caller's default stands in for Null and for nothing else: -5 here, but the stored 0 of
    // the next row comes back as 0, and the stored "" on the next line as "".
    EXPECT_EQ(rs.get_int("a", -5), -5);
    EXPECT_EQ(rs.get_text("b", "default"), "");
    rs.move_next();
    EXPECT_FALSE(rs.is_null("a"));
    EXPECT_EQ(rs.get_int("a", -5), 0);
    EXPECT_EQ(rs.get_text("b", "default"), "default");
    // text_view() has no default to give and shows Null as "", the same as an empty text. A caller
    // who must tell the two apart has to ask is_null().
    EXPECT_EQ(rs.text_view("b"), "");
  }
}

TEST_F(DbTest, ValuesConvertTheSameWayInEveryRecordsetKind) {
  db::Database database = make();
  database.execute("INSERT INTO pairs (a, b) VALUES (12, '34abc')");
  database.execute("INSERT INTO pairs (a, b) VALUES (?, ?)", {2.0, 7.5});
  for (db::Cursor cursor : {db::Cursor::ForwardOnly, db::Cursor::Snapshot, db::Cursor::Dynaset}) {
    SCOPED_TRACE(static_cast<int>(cursor));
    auto rs = database.open_recordset("SELECT a, b FROM pairs ORDER BY rowid", {}, cursor);
    EXPECT_EQ(rs.get_text("a"), "12");
    // Text read as a number gives its leading digits, so '34abc' is 34 and no error.
    EXPECT_EQ(rs.get_int("b"), 34);
    EXPECT_EQ(rs.get_double("a"), 12.0);
    rs.move_next();
    // 2.0 into an INTEGER column is stored as the integer 2; 7.5 into TEXT is text.
    EXPECT_EQ(rs.value("a"), db::Value(2));
    EXPECT_EQ(rs.get_text("b"), "7.5");
    EXPECT_EQ(rs.get_double("b"), 7.5);
  }
  // A bare expression belongs to no column, so nothing turns the real 2.0 into an integer as
  // column a did above. It stays a real and prints as "2.0", with its decimal part.
  auto rs = database.open_recordset("SELECT 2.0 AS r, 0.1 AS s");
  EXPECT_EQ(rs.get_text("r"), "2.0");
  EXPECT_EQ(rs.text_view("s"), "0.1");
}

TEST_F(DbTest, BlobsKeepEveryByte) {
  db::Database database = make();
  // The zero bytes at the start and in the middle would end a C string early, and 0xff is not
  // valid UTF-8. Column b is declared TEXT, but SQLite stores a blob there unconverted, so type
  // and bytes must both come back unchanged.
  const db::Blob bytes{0, 1, 0xff, 0, 'x'};
  database.execute("INSERT INTO pairs (a, b) VALUES (1, ?)", {db::Param::blob(bytes)});
  for (db::Cursor cursor : {db::Cursor::ForwardOnly, db::Cursor::Snapshot}) {
    auto rs = database.open_recordset("SELECT b FROM pairs", {}, cursor);
    db::Value value = rs.value("b");
    EXPECT_EQ(value.type(), db::Value::Type::Blob);
    EXPECT_EQ(value.as_blob(), bytes);
    EXPECT_EQ(value, db::Value(bytes));
  }
}

TEST_F(DbTest, FieldsAreFoundByNameInAnyCaseAndByIndex) {
  db::Database database = make();
  database.execute("INSERT INTO people (name, age) VALUES ('Ann', 40)");
  auto rs = database.open_recordset("SELECT * FROM people");
  ASSERT_EQ(rs.field_count(), 4);
  EXPECT_EQ(rs.field_name(1), "name");
  EXPECT_EQ(rs.get_text("NAME"), "Ann");
  EXPECT_EQ(rs.get_int("Age"), 40);
  // A name may carry its table in front, as in "people.age".
  EXPECT_EQ(rs.get_int("people.age"), 40);
  EXPECT_EQ(rs.get_text(1), "Ann");
  // Looking up an unknown name answers -1, while reading by that name throws. Four fields have the
  // indexes 0 to 3, so 4 below is the first one out of range.
  EXPECT_EQ(rs.field_index("nothing"), -1);
  EXPECT_EQ(jet_number_of([&] { rs.get_text("nothing"); }), db::jet::kItemNotFound);
  EXPECT_EQ(jet_number_of([&] { rs.get_text(4); }), db::jet::kItemNotFound);
}

TEST_F(DbTest, EditChangesExactlyTheCurrentRowAmongLookAlikes) {
  db::Database database = make();
  // Three rows equal in every column: no WHERE over their values could pick one. Only the rowids
  // 1, 2 and 3 tell them apart, so edits must go by rowid.
  for (int i = 0; i < 3; ++i) database.execute("INSERT INTO pairs (a, b) VALUES (1, 'same')");
  {
    auto rs = database.open_table("pairs", "a = ?", "", {1});
    ASSERT_TRUE(rs.updatable());
    rs.move_next();
    rs.edit();
    rs.set("b", "changed");
    rs.update();
    EXPECT_EQ(rs.get_text("b"), "changed");
    // Now on rowid 3. After remove() the set stays on the deleted row: reading it is refused as
    // deleted until the caller moves, while the count already drops from 3 to 2.
    rs.move_next();
    rs.remove();
    EXPECT_EQ(jet_number_of([&] { rs.get_text("b"); }), db::jet::kRecordDeleted);
    EXPECT_EQ(rs.record_count(), 2);
  }
  // Checked with a new query after the set is gone, so the rows come from the table and not from
  // what the set remembers: 1 untouched, 2 changed, 3 missing.
  auto rs = database.open_recordset("SELECT rowid, b FROM pairs ORDER BY rowid");
  std::vector<std::pair<int64_t, std::string>> rows;
  for (; !rs.eof(); rs.move_next()) rows.emplace_back(rs.get_int(0), rs.get_text(1));
  EXPECT_EQ(rows, (std::vector<std::pair<int64_t, std::string>>{{1, "same"}, {2, "changed"}}));
}

TEST_F(DbTest, AddNewGivesTheAutonumberAndShowsDefaults) {
  db::Database database = make();
  database.execute("INSERT INTO people (name) VALUES ('first')");
  auto rs = database.open_recordset("SELECT * FROM people", {}, db::Cursor::Dynaset);
  rs.add_new();
  rs.set("NAME", "second");
  EXPECT_EQ(rs.get_text("name"), "second") << "the edit buffer is what the fields show";
  // update() answers the id of the new row, the same number last_autonumber() gives afterwards.
  int64_t id = rs.update();
  EXPECT_EQ(id, 2);
  EXPECT_EQ(database.last_autonumber(), 2);
  EXPECT_EQ(rs.get_text("name"), "first") << "the current row does not move";
  // The new row joins the open set at its end, which is why move_last() reaches it without a new
  // query. Its note was never set here: "none" is the column default, so the set shows the row as
  // stored.
  EXPECT_EQ(rs.record_count(), 2);
  rs.move_last();
  EXPECT_EQ(rs.get_int("id"), 2);
  EXPECT_EQ(rs.get_text("note"), "none");
  EXPECT_TRUE(rs.is_null("age"));
  // A new row in an empty walk: at EOF the set stays at EOF.
  rs.move_next();
  // No current row is needed to add one. The third row is stored, as the count of the UPDATE below
  // confirms, but the position remains behind the last row.
  ASSERT_TRUE(rs.eof());
  rs.add_new();
  rs.set("name", "third");
  EXPECT_EQ(rs.update(), 3);
  EXPECT_TRUE(rs.eof());
  // Without a WHERE the statement touches each row of the table: the two from before and "third".
  EXPECT_EQ(database.execute("UPDATE people SET age = 1"), 3);
}

TEST_F(DbTest, AFailedUpdateKeepsTheEditForTheCaller) {
  db::Database database = make();
  database.execute("INSERT INTO people (name) VALUES ('a'), ('b')");
  // Ordered by id, so the current row is 'a'. Renaming it to "B" then runs into the other row,
  // 'b'.
  auto rs = database.open_table("people", "", "id");
  rs.edit();
  rs.set("name", "B");  // the unique index compares without case
  EXPECT_EQ(jet_number_of([&] { rs.update(); }), db::jet::kDuplicateKey);
  // After a refused update() the edit is still open with its values. The caller can correct the
  // one field and call update() again, without a new edit().
  EXPECT_EQ(rs.edit_mode(), db::EditMode::Editing);
  rs.set("name", "c");
  rs.update();
  EXPECT_EQ(rs.edit_mode(), db::EditMode::None);
  // The successful update() closed the edit, so both update() and set() now need an edit() or
  // add_new() first.
  EXPECT_EQ(jet_number_of([&] { rs.update(); }), db::jet::kUpdateWithoutEdit);
  EXPECT_EQ(jet_number_of([&] { rs.set("name", "x"); }), db::jet::kUpdateWithoutEdit);
}

TEST_F(DbTest, EditOfARowRemovedByAnotherConnectionIsRecordDeleted) {
  db::Database database = make();
  database.execute("INSERT INTO people (name) VALUES ('gone')");
  auto rs = database.open_table("people");
  db::Database other = db::Database::open(file());
  // The set was opened before this and still stands on the row. It learns of the deletion when its
  // own change finds no row to write to.
  other.execute("DELETE FROM people");
  rs.edit();
  rs.set("age", 3);
  EXPECT_EQ(jet_number_of([&] { rs.update(); }), db::jet::kRecordDeleted);
  // The failed update() left the edit open, so it is given up before the row is removed. The
  // removal then meets the same missing row and gets the same answer.
  rs.cancel_update();
  EXPECT_EQ(jet_number_of([&] { rs.remove(); }), db::jet::kRecordDeleted);
}

TEST_F(DbTest, OnlyPlainSingleTableQueriesAreUpdatable) {
  db::Database database = make();
  // One row in each table, matched by age 1 and a 1, so that every query below has a current row.
  // Without it edit() could fail for lack of a row, not because the set is read-only.
  database.execute("INSERT INTO people (name, age) VALUES ('a', 1)");
  database.execute("INSERT INTO pairs (a, b) VALUES (1, 'x')");
  struct Case {
    const char* sql;
    db::Cursor cursor;
    bool updatable;
  };
  // A change can be written back when the set is a Dynaset over one table with plain columns. An
  // expression, DISTINCT, GROUP BY or a join breaks the link from a result row to one stored row.
  // An alias is refused as well, although it still names a single table.
  const Case cases[] = {
      {"SELECT * FROM people", db::Cursor::Dynaset, true},
      {"  select name, age from people where age > 0", db::Cursor::Dynaset, true},
      {"SELECT * FROM people", db::Cursor::Snapshot, false},
      {"SELECT * FROM people", db::Cursor::ForwardOnly, false},
      {"SELECT name, age + 1 FROM people", db::Cursor::Dynaset, false},
      {"SELECT DISTINCT name FROM people", db::Cursor::Dynaset, false},
      {"SELECT name FROM people GROUP BY name", db::Cursor::Dynaset, false},
      {"SELECT p.name FROM people p", db::Cursor::Dynaset, false},
      {"SELECT people.name FROM people JOIN pairs ON pairs.a = people.age", db::Cursor::Dynaset,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto rs = database.open_recordset(c.sql, {}, c.cursor);
    EXPECT_EQ(rs.updatable(), c.updatable);
    ASSERT_FALSE(rs.eof());
    if (!c.updatable) {
      EXPECT_EQ(jet_number_of([&] { rs.edit(); }), db::jet::kReadOnly);
    }
  }
  // The connection has its say too: opened read-only, it makes even a plain table set not
  // updatable.
  db::Database reader = db::Database::open(file(), {db::Sharing::Shared, db::Access::ReadOnly});
  EXPECT_FALSE(reader.open_table("people").updatable());
}

TEST_F(DbTest, RecordCountIsExactBeforeReading) {
  db::Database database = make();
  for (int i = 0; i < 5; ++i) database.execute("INSERT INTO pairs (a, b) VALUES (?, 'x')", {i});
  for (db::Cursor cursor : {db::Cursor::ForwardOnly, db::Cursor::Snapshot, db::Cursor::Dynaset}) {
    SCOPED_TRACE(static_cast<int>(cursor));
    // Of the values 0 to 4, three pass: 2, 3 and 4. SQLite does not know how many rows a query has
    // until it has stepped through them, so the count has to be found separately, with the same
    // bound value and despite the semicolon at the end, and without moving off the first row.
    auto rs = database.open_recordset("SELECT * FROM pairs WHERE a >= ?;", {2}, cursor);
    EXPECT_EQ(rs.record_count(), 3);
    rs.move_next();
    EXPECT_EQ(rs.get_int("a"), 3);
    EXPECT_EQ(rs.record_count(), 3);
    auto empty = database.open_recordset("SELECT * FROM pairs WHERE a > 99", {}, cursor);
    EXPECT_EQ(empty.record_count(), 0);
    EXPECT_TRUE(empty.eof());
    // An empty set is at both ends at once; with rows in it, a set is at one end at most.
    EXPECT_TRUE(empty.bof());
    EXPECT_EQ(jet_number_of([&] { empty.get_int("a"); }), db::jet::kNoCurrentRecord);
  }
}

TEST_F(DbTest, MovesStopAtEitherEnd) {
  db::Database database = make();
  for (int i = 0; i < 4; ++i) database.execute("INSERT INTO pairs (a) VALUES (?)", {i});
  auto rs = database.open_recordset("SELECT a FROM pairs ORDER BY a", {}, db::Cursor::Snapshot);
  rs.move(2);
  EXPECT_EQ(rs.get_int("a"), 2);
  rs.move_previous();
  EXPECT_EQ(rs.get_int("a"), 1);
  // From the second row, five back is before the start. The move stops there without an error; it
  // is reading that fails, as no row is current. Moving to the first or last row leads back into
  // the set from either end.
  rs.move(-5);
  EXPECT_TRUE(rs.bof());
  EXPECT_EQ(jet_number_of([&] { rs.get_int("a"); }), db::jet::kNoCurrentRecord);
  rs.move_last();
  EXPECT_EQ(rs.get_int("a"), 3);
  rs.move(9);
  EXPECT_TRUE(rs.eof());
  rs.move_first();
  EXPECT_EQ(rs.get_int("a"), 0);

  // Opened without naming a cursor, a set is forward-only: it can skip ahead by any number of
  // rows, but going back or jumping to the last row is refused as not supported.
  auto forward = database.open_recordset("SELECT a FROM pairs ORDER BY a");
  forward.move(3);
  EXPECT_EQ(forward.get_int("a"), 3);
  EXPECT_EQ(jet_number_of([&] { forward.move_previous(); }), db::jet::kNotSupported);
  EXPECT_EQ(jet_number_of([&] { forward.move_last(); }), db::jet::kNotSupported);
  forward.move(9);
  EXPECT_TRUE(forward.eof());
}

TEST_F(DbTest, ExecuteAnswersRowsAffected) {
  db::Database database = make();
  // Two rows with a 1 and one with a 2, so the UPDATE below changes two. Statements that change no
  // rows, such as CREATE TABLE and SELECT, answer 0.
  EXPECT_EQ(database.execute("INSERT INTO pairs (a) VALUES (1), (1), (2)"), 3);
  EXPECT_EQ(database.execute("UPDATE pairs SET b = 'y' WHERE a = ?", {1}), 2);
  EXPECT_EQ(database.rows_affected(), 2);
  EXPECT_EQ(database.execute("UPDATE pairs SET b = 'y' WHERE a = ?", {7}), 0);
  EXPECT_EQ(database.execute("CREATE TABLE extra (x INTEGER)"), 0);
  EXPECT_EQ(database.execute("SELECT * FROM pairs"), 0);
  EXPECT_EQ(database.execute("DELETE FROM pairs"), 3);
}

TEST_F(DbTest, BoundValuesNeverBecomeSql) {
  db::Database database = make();
  // Joined into the statement, this text would close the string and start a second command. Bound,
  // it is plain data: stored character for character, and found again by the same value.
  const std::string hostile = "x'); DROP TABLE people; --\"";
  database.execute("INSERT INTO people (name) VALUES (?)", {hostile});
  auto rs = database.open_recordset("SELECT name FROM people WHERE name = ?", {hostile});
  EXPECT_EQ(rs.get_text(0), hostile);
  EXPECT_TRUE(database.table_exists("people"));
  // A table name cannot be bound, so open_table() has to check it and refuses whatever is not a
  // plain name, before it can become part of a statement.
  EXPECT_EQ(jet_number_of([&] { database.open_table("people; DROP TABLE people"); }),
            db::jet::kSyntax);
  // One placeholder and two values: a surplus value is an error and not silently dropped.
  EXPECT_EQ(jet_number_of([&] { database.execute("SELECT ?", {1, 2}); }), db::jet::kUnknownColumn);
}

TEST_F(DbTest, EngineErrorsBecomeJetNumbers) {
  db::Database database = make();
  // This row gets id 1. The cases below clash with it in two ways, by name through the unique
  // index ('DUP' equals 'dup') and by id through the primary key, and both are the same Jet error.
  database.execute("INSERT INTO people (name) VALUES ('dup')");
  database.execute("CREATE TABLE required (x TEXT NOT NULL)");
  struct Case {
    const char* sql;
    int32_t number;
  };
  const Case cases[] = {
      {"SELECT * FROM T_TmpLog", db::jet::kTableNotFound},
      {"INSERT INTO people (name) VALUES ('DUP')", db::jet::kDuplicateKey},
      {"INSERT INTO people (id, name) VALUES (1, 'other')", db::jet::kDuplicateKey},
      {"INSERT INTO required (x) VALUES (NULL)", db::jet::kNullInRequired},
      {"SELEKT 1", db::jet::kSyntax},
      {"SELECT missing_column FROM people", db::jet::kUnknownColumn},
      {"SELECT 1; SELECT 2", db::jet::kTextAfterStatement},
      {"CREATE TABLE pairs (x INTEGER)", db::jet::kTableExists},
      {"CREATE INDEX people_name ON people (age)", db::jet::kIndexExists},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(jet_number_of([&] { database.execute(c.sql); }), c.number);
  }
  EXPECT_EQ(jet_number_of([&] { database.open_recordset("SELECT * FROM T_OutLog"); }),
            db::jet::kTableNotFound);
  // Asking for the definition of a missing table is item-not-found, whereas a query on a missing
  // table is table-not-found. Callers that test for one number must know which call they made.
  EXPECT_EQ(jet_number_of([&] { database.open_table_def("T_TmpLog"); }), db::jet::kItemNotFound);
  // The first case above runs the same statement and expects it to throw, so the checks in the
  // handler do get their turn.
  try {
    database.execute("SELECT * FROM T_TmpLog");
  } catch (const db::Error& e) {
    // SQLite reports a missing table, an unknown column and bad syntax alike with code 1,
    // SQLITE_ERROR. The different Jet numbers above therefore cannot come from the code alone.
    EXPECT_EQ(e.sqlite_code(), 1);
    EXPECT_NE(e.description().find("T_TmpLog"), std::string::npos);
    EXPECT_FALSE(e.is_locked());
  }

  db::Database reader = db::Database::open(file(), {db::Sharing::Shared, db::Access::ReadOnly});
  EXPECT_EQ(jet_number_of([&] { reader.execute("DELETE FROM people"); }), db::jet::kReadOnly);
}

TEST_F(DbTest, TableDefinitionsAnswerItemNotFoundWhenMissing) {
  db::Database database = make();
  // Found without regard to case, but the answer carries the name as it was declared.
  db::TableInfo info = database.open_table_def("PEOPLE");
  EXPECT_EQ(info.name, "people");
  ASSERT_EQ(info.columns.size(), 4u);
  EXPECT_EQ(info.columns[0].name, "id");
  EXPECT_TRUE(info.columns[0].primary_key);
  // The default is the SQL text of the declaration, quotes included, not the value it yields.
  EXPECT_EQ(info.columns[3].default_sql, "'none'");
  // AUTOINCREMENT makes SQLite keep a table of its own, sqlite_sequence, which must not show up
  // here. The order is that of creation, not of the alphabet.
  EXPECT_EQ(database.table_names(), (std::vector<std::string>{"people", "pairs"}));
}

TEST_F(DbTest, TransactionRollsBackUnlessCommitted) {
  db::Database database = make();
  {
    // No commit before the end of the block, so leaving it undoes the insert. The second block
    // commits, which is why 2 is the one row left.
    db::Transaction transaction(database);
    database.execute("INSERT INTO pairs (a) VALUES (1)");
  }
  {
    db::Transaction transaction(database);
    database.execute("INSERT INTO pairs (a) VALUES (2)");
    transaction.commit();
  }
  auto rs = database.open_recordset("SELECT a FROM pairs");
  EXPECT_EQ(rs.record_count(), 1);
  EXPECT_EQ(rs.get_int("a"), 2);
}

TEST_F(DbTest, BackupIsAReadableIdenticalDatabase) {
  db::Database database = make();
  database.execute("INSERT INTO people (name, age) VALUES ('x', 1), ('y', NULL)");
  fs::path copy = root_ / "data" / "copy.mdb";
  // backup_to() replaces whatever is at the target, even a file that is no database.
  root_.write("data/copy.mdb", "an older copy that gets replaced");
  // A reader in the middle of its rows does not stop the copy.
  auto reading = database.open_recordset("SELECT * FROM people");
  database.backup_to(copy);
  reading.close();

  db::Database backup = db::Database::open(copy);
  // Lists all cells row by row as typed values, so a Null that became an empty text or a number
  // that became text would show as a difference.
  auto dump = [](db::Database& d) {
    std::vector<db::Value> cells;
    auto rs = d.open_recordset("SELECT * FROM people ORDER BY id");
    for (; !rs.eof(); rs.move_next())
      for (int i = 0; i < rs.field_count(); ++i) cells.push_back(rs.value(i));
    return cells;
  };
  EXPECT_EQ(dump(backup), dump(database));
  EXPECT_EQ(backup.table_names(), database.table_names());
  // Its unique index came along.
  EXPECT_EQ(jet_number_of([&] { backup.execute("INSERT INTO people (name) VALUES ('X')"); }),
            db::jet::kDuplicateKey);
  // Only the copy and the source (with their lock files) are in the folder.
  for (const auto& entry : fs::directory_iterator(root_ / "data"))
    EXPECT_NE(entry.path().filename().string().rfind(".~", 0), 0u) << entry.path();
}

TEST_F(DbTest, CreateGivesTheModeAskedForAndABackupTheSourcesMode) {
  fs::create_directories(root_ / "data");
  // The mode of a new file depends on the umask, which belongs to the whole process. It is fixed
  // at 022 to make the expected modes hold anywhere, and put back at the end. The loop uses EXPECT
  // rather than ASSERT, so a mismatch still reaches that last line.
  const mode_t saved_umask = ::umask(022);
  const struct {
    const char* name;
    // Without a mode the umask decides: 0666 less 022 is 0644, the third case. With one the file
    // gets just that; 0660 cut by the umask would be 0640.
    std::optional<mode_t> asked;
    fs::perms expected;
  } cases[] = {
      {"private.mdb", 0600, fs::perms::owner_read | fs::perms::owner_write},
      // Exactly: the umask would take the group's write.
      {"group.mdb", 0660,
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write},
      {"plain.mdb", std::nullopt, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read},
  };
  for (const auto& c : cases) {
    const fs::path path = root_ / "data" / c.name;
    db::Database database =
        db::Database::create(path, std::span<const std::string>(kPeopleSchema), c.asked);
    EXPECT_EQ(fs::status(path).permissions(), c.expected) << c.name;
    const fs::path copy = root_ / "data" / (std::string("copy-") + c.name);
    // No mode is passed here: the copy takes that of its source, so a private database does not
    // get a backup that others can read.
    database.backup_to(copy);
    EXPECT_EQ(fs::status(copy).permissions(), c.expected) << c.name;
  }
  ::umask(saved_umask);
}

TEST_F(DbTest, CompactKeepsTheRowsAndIsRefusedWhileReading) {
  db::Database database = make();
  {
    // One transaction for all 200 rows; otherwise each INSERT would be committed to disk on its
    // own.
    db::Transaction transaction(database);
    for (int i = 0; i < 200; ++i)
      database.execute("INSERT INTO pairs (a, b) VALUES (?, ?)", {i, std::string(500, 'z')});
    transaction.commit();
  }
  database.execute("DELETE FROM pairs WHERE a >= 10");
  // Measured after the DELETE, which by default leaves the emptied pages inside the file. A
  // smaller size later is thus the work of compact() and not of the deletion.
  auto size_before = fs::file_size(file());
  {
    // The set stands on its first row with more to come, so its read is still open. Compacting
    // rewrites the whole file and cannot run beside it; the caller gets an error that counts as
    // locked and can try again once the set is closed.
    auto reading = database.open_recordset("SELECT * FROM pairs");
    db::Error error(0, 0, "");
    try {
      database.compact();
    } catch (const db::Error& e) {
      error = e;
    }
    EXPECT_TRUE(error.is_locked()) << error.what();
  }
  database.compact();
  EXPECT_LT(fs::file_size(file()), size_before);
  EXPECT_EQ(database.open_recordset("SELECT * FROM pairs").record_count(), 10);
}

TEST_F(DbTest, ARecordsetOutlivesItsDatabaseObject) {
  // The database object is gone when the lambda returns. The set has to keep the connection alive
  // by itself, for writing as well as for reading.
  db::Recordset rs = [&] {
    db::Database database = make();
    database.execute("INSERT INTO pairs (a) VALUES (5)");
    return database.open_table("pairs");
  }();
  EXPECT_EQ(rs.get_int("a"), 5);
  rs.edit();
  rs.set("a", 6);
  rs.update();
  EXPECT_EQ(rs.get_int("a"), 6);
}

TEST(DbValue, ConvertsAsTheEngineDoes) {
  struct Case {
    db::Value value;
    int64_t as_int;
    std::string as_text;
  };
  // The fallbacks 9 and "dflt" appear for Null alone; "apples" and "" are values and give 0. Reals
  // are cut towards zero, so -2.75 becomes -2 and not -3. Text may have blanks before its number,
  // and as_text() gives it back with them. A bool true is -1, as in a Yes/No column.
  const Case cases[] = {
      {db::Value(), 9, "dflt"},
      {db::Value(int64_t{-3}), -3, "-3"},
      {db::Value(2.75), 2, "2.75"},
      {db::Value(-2.75), -2, "-2.75"},
      {db::Value("  42 apples"), 42, "  42 apples"},
      {db::Value("apples"), 0, "apples"},
      {db::Value(true), -1, "-1"},
      {db::Value(""), 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.as_int(9), c.as_int) << c.as_text;
    EXPECT_EQ(c.value.as_text("dflt"), c.as_text);
  }
  // Null equals neither the empty text nor zero, although as_int() gives 0 for both of those.
  EXPECT_NE(db::Value(""), db::Value());
  EXPECT_NE(db::Value(0), db::Value());
}

}  // namespace
