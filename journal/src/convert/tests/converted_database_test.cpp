// The conversion's database files: the format test of old files, the empty
// new file, and the nine tables by name with the widths, keys and Nulls the
// programs rely on.
#include "convert/converted_database.h"

#include <gtest/gtest.h>

#include <span>

#include "conversion_fixture.h"

namespace {

namespace convert = zep::journal::convert;
namespace db = zep::db;
using zep::testing::ConversionRoot;

// Checks that conversion database files can be created, recognised by version and filled with
// tables, and that those tables enforce their rules. The tests make a file through the fixture,
// call the conversion function under test on it, then read the file back to see what really
// happened, because a refused call must also leave the contents as they were. Statements expected
// to fail go through the fixture's error-to-number helper, so acceptance and refusal compare as
// plain integers. Within a test the order of statements matters, since later checks build on rows
// or tables made earlier.
class ConvertedDatabase : public ConversionRoot {
 protected:
  // A failed creation is recorded without ending the test, so the path comes back either way.
  // Names must differ within a test, because creation refuses a file that already exists.
  std::filesystem::path fresh(const std::string& name) {
    const std::filesystem::path file = fdp() / name;
    EXPECT_TRUE(convert::CreateNewDatabase(file));
    return file;
  }
  // The number of a statement's refusal, or 0 when it ran.
  static int32_t refusal(const std::filesystem::path& file, const std::string& sql,
                         db::Params params = {}) {
    // Only a database error becomes a number. Any other exception leaves the helper and fails the
    // test, so it cannot pass for an expected refusal.
    try {
      execute(file, sql, params);
      return 0;
    } catch (const db::Error& error) {
      return error.number();
    }
  }
};

// The stamp holds the version times ten, so 35 reads as "3.5". A stamp of 0, which SQLite gives a
// file that was never stamped, counts as "4.0".
TEST_F(ConvertedDatabase, VersionTextOfTheFormatStamp) {
  const std::pair<int32_t, const char*> stamps[] = {{0, "4.0"}, {30, "3.0"}, {40, "4.0"}, {35, "3.5"}};
  for (const auto& [stamp, text] : stamps) EXPECT_EQ(convert::version_text(stamp), text) << stamp;

  const auto file = fresh("stamped.mdb");
  EXPECT_EQ(convert::GetDatabaseVersion(file), "4.0");
  // Stamping the file again between two calls shows that the version comes from the file's current
  // stamp and not from its name or an earlier answer.
  execute(file, "PRAGMA user_version = 30");
  EXPECT_EQ(convert::GetDatabaseVersion(file), "3.0");
}

TEST_F(ConvertedDatabase, VersionOfAFileThatIsNoDatabaseThrows) {
  // The explicit length of 20 is needed because the literal begins with a zero byte: built from
  // the pointer alone, the string would be empty. The filler brings the file to 4020 bytes, so it
  // is refused for its content and not for being empty.
  root_.write("faxdata/Windows.mdb", std::string("\0\1\0\0Standard Jet DB\0", 20) + std::string(4000, 'x'));
  // The two numbers keep a file that exists but is no database apart from one that does not exist.
  const std::pair<const char*, int32_t> cases[] = {{"Windows.mdb", db::jet::kNotADatabase},
                                                   {"missing.mdb", db::jet::kFileNotFound}};
  for (const auto& [name, number] : cases) {
    try {
      convert::GetDatabaseVersion(fdp() / name);
      // Reached only when the call returns normally; without it, a version wrongly given would
      // pass unnoticed.
      ADD_FAILURE() << name << " gave a version";
    } catch (const db::Error& error) {
      EXPECT_EQ(error.number(), number) << name;
    }
  }
}

TEST_F(ConvertedDatabase, ANewFileIsEmptyAndNeverReplacesOne) {
  const auto file = fresh("new.mdb");
  EXPECT_TRUE(db::Database::open(file).table_names().empty());
  // The table marks the file, so that the refused second creation can be shown to have left the
  // contents alone as well as returning false.
  execute(file, "CREATE TABLE kept (v INTEGER)");
  EXPECT_FALSE(convert::CreateNewDatabase(file));
  EXPECT_TRUE(db::Database::open(file).table_exists("kept"));
  EXPECT_FALSE(convert::CreateNewDatabase(root_ / "no-such-folder" / "x.mdb"));
}

// Names match in any letter case but otherwise exactly: a blank at either end, a shortened name or
// trailing text is refused. The table keeps the caller's spelling, so "t_outlog" makes a table
// listed as "t_outlog".
TEST_F(ConvertedDatabase, TablesChosenByNameAndStoredAsPassed) {
  struct Case {
    const char* name;
    bool made;
    const char* first_column;  // of the table made
  };
  const Case cases[] = {
      {"T_OutLog", true, "RecId"},      {"t_outlog", true, "RecId"},
      {"T_INLOG", true, "RecId"},       {"datFolda", true, "foldaid"},
      {"DATGROUP", true, "tourokuid"},  {"datGroupTmp", true, "tourokuid"},
      {"datVessik", true, "vessikno"},  {"datBrennow", true, "foldaid"},
      {"mstDate", true, "dateno"},      {"mstkeisyou", true, "keisyouid"},
      {"datFolda ", false, nullptr},    {" datFolda", false, nullptr},
      {"T_TmpLog", false, nullptr},     {"datFold", false, nullptr},
      {"", false, nullptr},             {"datFolda;DROP", false, nullptr},
  };
  for (const Case& c : cases) {
    // The index comes from the element's address, giving t0.mdb, t1.mdb and so on, which works
    // only while the loop variable is a reference into the array. Each case needs its own file,
    // since two spellings of one name would collide and a refused name must leave no table at all.
    const auto file = fresh(std::string("t") + std::to_string(&c - cases) + ".mdb");
    EXPECT_EQ(convert::CreateTableSchema(file, c.name), c.made) << c.name;
    db::Database database = db::Database::open(file);
    if (!c.made) {
      EXPECT_TRUE(database.table_names().empty()) << c.name;
      continue;
    }
    // Compared with case, so this checks the stored spelling. It is an ASSERT because the next
    // line looks up the table's definition.
    ASSERT_EQ(database.table_names(), std::vector<std::string>{c.name});
    EXPECT_EQ(database.open_table_def(c.name).columns.front().name, c.first_column) << c.name;
  }
  // Two send tables made with different spellings hold the same columns.
  const auto a = fresh("a.mdb");
  const auto b = fresh("b.mdb");
  ASSERT_TRUE(convert::CreateTableSchema(a, "T_OutLog"));
  ASSERT_TRUE(convert::CreateTableSchema(b, "T_OUTLOG"));
  // Joins name and declared type in column order, so a changed type or a moved column shows up as
  // well as a missing one.
  const auto columns = [](const std::filesystem::path& f, const char* t) {
    std::vector<std::string> names;
    for (const auto& column : db::Database::open(f).open_table_def(t).columns)
      names.push_back(column.name + " " + column.declared_type);
    return names;
  };
  EXPECT_EQ(columns(a, "T_OutLog"), columns(b, "T_OUTLOG"));
  EXPECT_EQ(columns(a, "T_OutLog").size(), 28u);
}

TEST_F(ConvertedDatabase, ASecondTableOfTheNameIsRefusedAndTheFirstKept) {
  const auto file = fresh("twice.mdb");
  ASSERT_TRUE(convert::CreateTableSchema(file, "datFolda"));
  execute(file, "INSERT INTO datFolda (foldaid, foldaname, countrycode) VALUES (101, 'P', 1)");
  // Another spelling still means the same table, so the call is refused, and the row inserted
  // before it must survive.
  EXPECT_FALSE(convert::CreateTableSchema(file, "DATFOLDA"));
  EXPECT_EQ(rows(file, "SELECT foldaid, foldaname FROM datFolda").size(), 1u);
  // SQLite can create a missing file on opening, so the test checks both the refusal and that no
  // file was left behind.
  EXPECT_FALSE(convert::CreateTableSchema(fdp() / "missing.mdb", "datFolda"));
  EXPECT_FALSE(std::filesystem::exists(fdp() / "missing.mdb"));
}

// What the new tables take and refuse, statement by statement.
TEST_F(ConvertedDatabase, WidthsKeysAndNulls) {
  // All tables share one file and the cases run in array order, so a duplicate is refused only
  // because an earlier case stored the first row. Moving or removing a case can change the result
  // of a later one.
  const auto file = fresh("tables.mdb");
  for (const char* table : {"T_OutLog", "T_InLog", "datFolda", "datGroup", "datGroupTmp",
                            "datVessik", "datBrennow", "mstDate", "mstKeisyou"})
    ASSERT_TRUE(convert::CreateTableSchema(file, table)) << table;
  struct Case {
    const char* what;
    std::string sql;
    int32_t refused;  // 0: accepted
  };
  // Each pair lies on either side of a limit: 16 characters for the send table's JobFile, 24 for
  // the receive table's.
  const std::string s16(16, 'a'), s17(17, 'a'), s24(24, 'a'), s25(25, 'a');
  // Each refusal should have one cause: the 17-character JobFile uses RecId 2, so the key 1
  // already stored cannot be what refuses it. Folders are keyed by number and country together, so
  // 102 is accepted for 1 and for 81, but a second 102 for 1 is not, even under another name.
  // 32768 is one more than a signed 16-bit number holds; datGroupTmp refuses it while datGroup and
  // datBrennow take it.
  const Case cases[] = {
      {"send JobFile of 16", "INSERT INTO T_OutLog (RecId, JobFile) VALUES (1, '" + s16 + "')", 0},
      {"send JobFile of 17", "INSERT INTO T_OutLog (RecId, JobFile) VALUES (2, '" + s17 + "')",
       db::jet::kFieldTooSmall},
      {"receive JobFile of 24", "INSERT INTO T_InLog (RecId, JobFile) VALUES (1, '" + s24 + "')", 0},
      {"receive JobFile of 25", "INSERT INTO T_InLog (RecId, JobFile) VALUES (2, '" + s25 + "')",
       db::jet::kFieldTooSmall},
      {"send RecId twice", "INSERT INTO T_OutLog (RecId) VALUES (1)", db::jet::kDuplicateKey},
      {"send RecId Null", "INSERT INTO T_OutLog (DeviceId, DeviceType) VALUES ('Device00', 0)",
       db::jet::kNullInRequired},
      {"group member 32768", "INSERT INTO datGroup VALUES (32768, 202)", 0},
      {"group copy member 32768", "INSERT INTO datGroupTmp VALUES (32768, 202)",
       db::jet::kNumericOverflow},
      {"person 32768", "INSERT INTO datBrennow (tourokuid) VALUES (32768)", 0},
      {"folder 102 of 1", "INSERT INTO datFolda VALUES (102, 'A', 1)", 0},
      {"folder 102 of 81", "INSERT INTO datFolda VALUES (102, 'A', 81)", 0},
      {"folder 102 of 1 again", "INSERT INTO datFolda VALUES (102, 'B', 1)", db::jet::kDuplicateKey},
      {"person twice", "INSERT INTO datBrennow (tourokuid) VALUES (32768)", db::jet::kDuplicateKey},
      {"group row twice", "INSERT INTO datGroup VALUES (32768, 202)", 0},
      {"cover sheet twice", "INSERT INTO datVessik VALUES (0, 0, 'a', 'b'), (0, 0, 'a', 'b')", 0},
      {"date format twice", "INSERT INTO mstDate (dateno) VALUES (1), (1)", 0},
      {"honorific twice", "INSERT INTO mstKeisyou VALUES (1, 'Mr'), (1, 'Mr')", 0},
      {"faxcheck of one", "INSERT INTO datBrennow (tourokuid, faxcheck) VALUES (5, '3')", 0},
      {"faxcheck of two", "INSERT INTO datBrennow (tourokuid, faxcheck) VALUES (6, '12')",
       db::jet::kFieldTooSmall},
      {"empty texts", "INSERT INTO datBrennow (tourokuid, companyname, DeviceId) VALUES (7, '', '')", 0},
      {"by position, 17 values",
       "INSERT INTO datBrennow VALUES (102, 8, 'C', 'S', 'N', 'K', 'Ms', 'Y', 'A', '1', '2', '3', "
       "'4', '1', 'm@x', 1, 'Default')",
       0},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(file, c.sql), c.refused) << c.what;

  // Reads back the row inserted without column names to pin the column order: name is the 5th
  // value, gaisenfax the 12th, faxcheck the 14th and DeviceId the 17th. A column added or moved
  // would break such statements.
  const auto by_position = rows(file, "SELECT name, gaisenfax, faxcheck, DeviceId FROM datBrennow "
                                      "WHERE tourokuid = 8");
  ASSERT_EQ(by_position.size(), 1u);
  EXPECT_EQ(by_position[0], (std::vector<db::Value>{"N", "3", "1", "Default"}));
  // A column that an INSERT does not name is Null, neither "" nor 0.
  const auto unnamed = rows(file, "SELECT companyname, countryno, DeviceId FROM datBrennow "
                                  "WHERE tourokuid = 7");
  EXPECT_EQ(unnamed[0], (std::vector<db::Value>{"", nullptr, ""}));
  const auto nulls = rows(file, "SELECT companyname, countryno FROM datBrennow WHERE tourokuid = 5");
  EXPECT_EQ(nulls[0], (std::vector<db::Value>{nullptr, nullptr}));
}

}  // namespace
