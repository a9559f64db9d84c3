// Tests of the one-column update (UpdateFieldsValue, ZepTempUpdateFieldsValue):
// the forms the journal writes are accepted and their values bound; every
// other text (an unknown column, an undoubled quote, a second statement, an
// expression, another table) is refused with -105 and changes nothing; a
// missing database gives -103.
#include <gtest/gtest.h>

#include <string>

#include "column_update.h"
#include "store_fixture.h"
#include "zep/journal_schema.h"

namespace {

namespace db = zep::db;
namespace sm = zep::smarel;
using zep::testing::send_record;
using zep::testing::SendStoreTest;

// Parses against the table definition alone, with no database open, so a refusal here happens
// before any statement could reach a file.
TEST(ColumnUpdateText, AcceptsOnlyColumnsLiteralsAndComparisonsJoinedByAnd) {
  struct Case {
    const char* column;
    const char* value;
    const char* condition;
    bool accepted;
  };
  // The form is one known column, one literal, and at least one comparison with = or <>, joined by
  // AND. Blanks around the parts and the case of names do not matter, but "1ANDStatus" is refused
  // because AND must stand apart from the number.
  const Case cases[] = {
      {"DeviceId", "'Device00'", "DeviceId='Device01'", true},
      {" deviceid ", " 'Device00' ", " T_OutLog.DeviceId = 'Device01' ", true},
      {"Status", "-5", "Status <> 16 and DelFlag = 0", true},
      {"CSName", "'O''Brien'", "RecId = 3", true},
      {"DeviceId", "'Device00'", "DeviceId='it''s'", true},
      {"Nowhere", "'x'", "RecId = 1", false},              // no such column
      {"DeviceId", "'Dev'ice'", "RecId = 1", false},       // undoubled quote
      {"DeviceId", "'x'", "DeviceId='a' OR 1=1", false},   // OR is no part of the form
      {"DeviceId", "'x'", "RecId = 1; DROP TABLE T_OutLog", false},
      {"DeviceId", "'x'", "", false},                      // every row: refused
      {"DeviceId", "DeviceId", "RecId = 1", false},        // an expression, not a literal
      {"DeviceId", "'x'", "T_InLog.RecId = 1", false},     // another table
      {"DeviceId", "'x'", "RecId = 1 AND", false},
      {"DeviceId", "'x'", "RecId = 1ANDStatus = 1", false},
      {"DeviceId", "'x'", "RecId > 1", false},
      {"DeviceId", "'unterminated", "RecId = 1", false},
      {"DeviceId;", "'x'", "RecId = 1", false},
  };
  const db::TableDef& table = zep::journal_schema::out_log_table();
  for (const Case& c : cases)
    EXPECT_EQ(sm::parse_column_update(table, c.column, c.value, c.condition).has_value(), c.accepted)
        << c.column << " | " << c.value << " | " << c.condition;

  // Checks what the parser hands on: names come back in the schema's spelling, the table prefix is
  // dropped, and O''Brien becomes O'Brien because the value is bound and not pasted into a
  // statement.
  const auto update = sm::parse_column_update(table, "csname", "'O''Brien'", "t_outlog.RecId = 3 AND Status<>16");
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(update->column, "CSName");
  EXPECT_EQ(update->value.as_text(), "O'Brien");
  // ASSERT, because the lines below index the second condition.
  ASSERT_EQ(update->conditions.size(), 2u);
  EXPECT_EQ(update->conditions[1].column, "Status");
  EXPECT_FALSE(update->conditions[1].equal);
  EXPECT_EQ(update->conditions[1].value.as_int(), 16);
}

class ColumnUpdate : public SendStoreTest {
 protected:
  // Hides the base method of the same name, so the call has to name SendStoreTest; otherwise it
  // would find this overload.
  int32_t enter(const char* device) { return SendStoreTest::enter(send_record({{"DeviceId", device}})); }
  // Reads the file directly and not through the library under test. The temporary database closes
  // at the end of the statement, so it is not open during the next update.
  std::string device_of(int32_t rec_id) {
    return db::Database::open(store_.send_database())
        .open_recordset("SELECT DeviceId FROM T_OutLog WHERE RecId = ?", {rec_id})
        .get_text(0);
  }
};

TEST_F(ColumnUpdate, RemovedDeviceIsForgottenInTheSelectedRowsOnly) {
  const auto update = smarel_.update;
  // The record ids 1 and 2 are relied on by the conditions below, so a different numbering stops
  // the test.
  ASSERT_EQ(enter("Device01"), 1);
  ASSERT_EQ(enter("Device02"), 2);
  const std::string folder = store_.data_folder();
  EXPECT_EQ(update(folder.c_str(), "DeviceId", "'Device00'", "DeviceId='Device01'"), 1);
  EXPECT_EQ(device_of(1), "Device00");
  EXPECT_EQ(device_of(2), "Device02");

  EXPECT_EQ(update(folder.c_str(), "DeviceId", "'x'", "DeviceId='a' OR 1=1"), sm::kUpdateRefused);
  // A known column and a plain literal, so the parser lets it pass and the refusal comes from the
  // statement itself. Both kinds of refusal give the same code.
  EXPECT_EQ(update(folder.c_str(), "Pages", "'many'", "RecId = 2"), sm::kUpdateRefused);  // engine refuses
  EXPECT_EQ(device_of(2), "Device02");
  // The answer 1 means that the statement ran, not that one row changed: no row has the id 99.
  EXPECT_EQ(update(folder.c_str(), "DeviceId", "'x'", "RecId = 99"), 1);

  const auto temp_update = smarel_.temp_update;
  EXPECT_EQ(temp_update(folder.c_str(), "PaperSize", "8", "RecId = 1"), 1);
  EXPECT_EQ(temp_update(folder.c_str(), "PaperSize", "8", "Nowhere = 1"), sm::kUpdateRefused);

  const std::string elsewhere = (store_.root() / "nowhere").string() + "/";
  // The arguments are well formed here, so the code is about the database, which cannot exist in a
  // missing folder. A null folder has a code of its own.
  EXPECT_EQ(update(elsewhere.c_str(), "DeviceId", "'x'", "RecId = 1"), sm::kUpdateNotOpened);
  EXPECT_EQ(update(nullptr, "DeviceId", "'x'", "RecId = 1"), sm::kArgumentMissing);
}

}  // namespace
