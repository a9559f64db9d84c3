// Tests of the journal databases' schema: column order and kinds as the files
// hold them, the limits the kinds enforce (Text sizes, Byte and Integer
// ranges), RecId as a key that is unique and never Null, case-insensitive
// text, the empty text allowed, and the lookup by table name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_root.h"
#include "zep/journal_schema.h"

namespace {

namespace db = zep::db;
namespace schema = zep::journal_schema;

// Checks the definitions on two levels: column lists and keys are compared as plain data, while
// limits, key rules and text comparison are tried on databases built from the same definitions.
// The JournalColumns fixture creates a send and a receive database for its tests, and database_for
// picks the one that holds a given table. Inserts then either succeed, leaving the result at 0, or
// throw a db::Error whose number the test compares.
std::vector<std::string> names(const db::TableDef& table) {
  std::vector<std::string> out;
  for (const auto& column : table.columns) out.push_back(column.name);
  return out;
}

TEST(JournalSchema, TablesKeepTheirColumnOrder) {
  const std::vector<std::string> send = {
      "RecId",    "JobId",    "Status",   "ErrCode",  "DRVName", "DRVType",    "PortId",
      "JobFile",  "Pages",    "EntryTime", "EndTime", "BcId",    "APName",     "OFName",
      "ComName",  "CSName",   "CSNumber", "CSSubAdr", "CSPass",  "CSRemote",   "CSPages",
      "CSBps",    "CSRetry",  "CSDuration", "DelFlag", "RestRecCnt", "DeviceId", "DeviceType"};
  EXPECT_EQ(names(schema::out_log_table()), send);
  // The queue table is checked as the send table plus two columns at its end, so a column added to
  // one of them must be added to the other at the same place.
  std::vector<std::string> queued = send;
  queued.push_back("PaperSize");
  queued.push_back("Resolution");
  EXPECT_EQ(names(schema::tmp_log_table()), queued);
  EXPECT_EQ(names(schema::in_log_table()),
            (std::vector<std::string>{"RecId", "JobId", "Status", "ErrCode", "DRVType", "PortId",
                                      "JobFile", "ScanPages", "EntryTime", "EndTime", "CSRemote",
                                      "CSSubAdr", "CSPass", "CSPages", "CSBps", "CSDuration",
                                      "DelFlag", "DeviceId", "DeviceType"}));
  for (const db::TableDef* table :
       {&schema::out_log_table(), &schema::tmp_log_table(), &schema::in_log_table()})
    EXPECT_EQ(table->primary_key, std::vector<std::string>{"RecId"}) << table->name;
}

TEST(JournalSchema, TablesAreFoundByNameWithoutRegardToCase) {
  // The comparison is of addresses: find_table has to hand out the very object the accessor
  // returns, not an equal copy.
  EXPECT_EQ(schema::find_table("t_outlog"), &schema::out_log_table());
  EXPECT_EQ(schema::find_table("T_TMPLOG"), &schema::tmp_log_table());
  EXPECT_EQ(schema::find_table("T_InLog"), &schema::in_log_table());
  // Only case is ignored; a trailing blank makes the name unknown, which gives a null pointer.
  EXPECT_EQ(schema::find_table("T_InLog "), nullptr);
}

// A value written into one column of a fresh row of the table: accepted, or
// refused with the engine's Jet number.
struct ColumnCase {
  const char* table;
  const char* column;
  db::Value value;
  int32_t refused;  // 0: accepted
};

// GoogleTest builds a new fixture for each test, so RecId values used in one test cannot collide
// with those of another.
class JournalColumns : public ::testing::Test {
 protected:
  void SetUp() override {
    send_ = db::Database::create(root_ / "SndRavelle.mdb", schema::send_database_tables());
    receive_ = db::Database::create(root_ / "RcvRavelle.mdb", schema::receive_database_tables());
  }
  // The match is exact, and every name other than T_InLog goes to the send database, so another
  // receive table would need its own branch here.
  db::Database& database_for(const std::string& table) {
    return table == "T_InLog" ? *receive_ : *send_;
  }

  // Declared first so that it is destroyed last, after both databases whose files lie below it.
  zep::testing::TempRoot root_;
  std::optional<db::Database> send_;
  std::optional<db::Database> receive_;
};

TEST_F(JournalColumns, KindsEnforceTheirLimits) {
  // Most limits are tried from both sides: JobFile takes 24 characters and refuses 25, JobId takes
  // 255 and refuses 256, Status takes 32767 and refuses 32768. CSPages refuses -1 because a Byte
  // has no sign.
  const ColumnCase cases[] = {
      {"T_OutLog", "JobFile", std::string(24, 'x'), 0},
      {"T_OutLog", "JobFile", std::string(25, 'x'), db::jet::kFieldTooSmall},
      {"T_TmpLog", "JobFile", std::string(24, 'x'), 0},
      {"T_InLog", "JobFile", std::string(24, 'x'), 0},
      {"T_InLog", "JobFile", std::string(25, 'x'), db::jet::kFieldTooSmall},
      {"T_OutLog", "DRVName", std::string(17, 'x'), db::jet::kFieldTooSmall},
      {"T_OutLog", "CSNumber", std::string(80, '1'), 0},
      {"T_OutLog", "CSName", "", 0},  // the empty text is a value
      {"T_OutLog", "JobId", 255, 0},
      {"T_OutLog", "JobId", 256, db::jet::kNumericOverflow},
      {"T_OutLog", "CSPages", -1, db::jet::kNumericOverflow},
      {"T_OutLog", "Status", 32767, 0},
      {"T_OutLog", "Status", 32768, db::jet::kNumericOverflow},
      {"T_OutLog", "Pages", 2147483648LL, db::jet::kNumericOverflow},
      {"T_TmpLog", "Resolution", 4096, 0},
      {"T_InLog", "ScanPages", 256, db::jet::kNumericOverflow},
      {"T_OutLog", "Pages", "twelve", db::jet::kTypeMismatch},
  };
  int32_t rec_id = 0;
  for (const ColumnCase& c : cases) {
    db::Database& database = database_for(c.table);
    // Table and column names are joined into the text because SQL parameters can stand only for
    // values.
    const std::string sql =
        std::string("INSERT INTO ") + c.table + " (RecId, " + c.column + ") VALUES (?, ?)";
    int32_t got = 0;
    try {
      // The key advances even when the row is refused, so a duplicate RecId can never be the
      // reason for a refusal.
      database.execute(sql, {++rec_id, db::Param(c.value)});
    } catch (const db::Error& error) {
      got = error.number();
    }
    EXPECT_EQ(got, c.refused) << c.table << "." << c.column;
  }
}

TEST_F(JournalColumns, RecIdIsAUniqueKeyThatIsNeverNull) {
  send_->execute("INSERT INTO T_OutLog (RecId) VALUES (?)", {1});
  // The first key repeats the row just inserted, the second is Null. Just a refusal is required,
  // whatever its number.
  for (const db::Value& key : {db::Value(1), db::Value()}) {
    int32_t got = 0;
    try {
      send_->execute("INSERT INTO T_OutLog (RecId) VALUES (?)", {db::Param(key)});
    } catch (const db::Error& error) {
      got = error.number();
    }
    EXPECT_NE(got, 0);
  }
  // A column left out is Null, neither the empty text nor 0.
  db::Recordset row = send_->open_recordset("SELECT CSName, CSPages FROM T_OutLog WHERE RecId = 1");
  EXPECT_TRUE(row.is_null(0));
  EXPECT_TRUE(row.is_null(1));
}

TEST_F(JournalColumns, TextComparesWithoutRegardToCase) {
  send_->execute("INSERT INTO T_OutLog (RecId, DeviceId) VALUES (?, ?)", {1, "Device01"});
  // COUNT(*) returns a row even when nothing matches, so a case-sensitive comparison would show up
  // as 0 instead of a read from an empty recordset.
  EXPECT_EQ(send_->open_recordset("SELECT COUNT(*) FROM T_OutLog WHERE DeviceId = ?", {"DEVICE01"})
                .get_int(0),
            1);
}

}  // namespace
