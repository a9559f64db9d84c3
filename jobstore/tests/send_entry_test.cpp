// Tests of the entry of send jobs and queued send jobs through the exports
// ZepCreateRecord and ZepTempCreateRecord of Smarel.so: RecIds of new rows,
// the take-over of free rows (and the rows passed over), the broadcast group
// rule, values stored unchanged while the log masks secrets, blank counters,
// refused fields, a send journal with the older 16-character JobFile, a lock
// held by another process, and entries from several processes at once.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "child_process.h"
#include "store_fixture.h"
#include "zep/journal_schema.h"

namespace {

namespace db = zep::db;
namespace sm = zep::smarel;
namespace fs = std::filesystem;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::helper_path;
using zep::testing::send_record;
using zep::testing::SendStoreTest;
using zep::testing::Smarel;
using zep::testing::StoreRoot;
using zep::testing::temp_record;

// Fixture for entries made through the exports. The checks read the journal over connections of
// their own, so they see what reached the file rather than what the store answered.
class SendEntry : public SendStoreTest {
 protected:
  db::Database database() { return db::Database::open(store_.send_database()); }
  db::Recordset row(const char* table, int32_t rec_id) { return select_row(table, rec_id); }
  // Frees rows as the deletes do, with the given BcId and Status.
  void set_row(int32_t rec_id, int32_t bc_id, int32_t status, int32_t del_flag) {
    // Writes the row directly, past the store, so that a test can choose combinations of group,
    // state and DelFlag without playing the steps that lead to them. All three columns matter to
    // the take-over: a free row can be passed over because of its own Status or because of its
    // group.
    database().execute("UPDATE T_OutLog SET BcId = ?, Status = ?, DelFlag = ? WHERE RecId = ?",
                       {bc_id, status, del_flag, rec_id});
  }
};

// The first entry also makes the database, so numbering starts at 1. The second row is the one
// examined, and the log is checked at both ends: its first line belongs to entry 1, its last to
// entry 2.
TEST_F(SendEntry, NewRowsTakeTheNextRecIdAndStartEntered) {
  EXPECT_EQ(enter(send_record()), 1);
  EXPECT_EQ(enter(send_record()), 2);
  db::Recordset job = row("T_OutLog", 2);
  ASSERT_FALSE(job.eof());
  EXPECT_EQ(job.get_int("Status"), 3);
  EXPECT_EQ(job.get_int("ErrCode"), 0);
  EXPECT_EQ(job.get_int("DelFlag"), 0);
  EXPECT_EQ(job.get_text("DRVName"), "FaxDrv");
  EXPECT_EQ(job.get_text("DeviceId"), "Device01");
  EXPECT_EQ(job.get_text("EndTime"), "");
  const std::vector<std::string> texts = store_.log_texts();
  EXPECT_EQ(texts.front(), "[ZepCreateRecord] FAX Entry [BC ID]=0");
  EXPECT_EQ(texts.back(), "SUCCESS [ZepCreateRecord] FAX Entry [RECODE ID]=2");
}

// With rows 3 and 5 free and in no group, the lowest goes first: the entries get 3, then 5, then 6
// once no free row is left. Taking a row over must set DelFlag back to 0, or the next entry would
// be given row 3 again and overwrite a live job.
TEST_F(SendEntry, FreeRowOfNoGroupIsTakenOverWithItsRecId) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ(enter(send_record()), i + 1);
  set_row(3, 0, 16, 1);
  set_row(5, 0, 16, 1);
  EXPECT_EQ(enter(send_record({{"CSName", "Taker"}})), 3);
  EXPECT_EQ(row("T_OutLog", 3).get_text("CSName"), "Taker");
  EXPECT_EQ(row("T_OutLog", 3).get_int("DelFlag"), 0);
  EXPECT_EQ(enter(send_record()), 5);
  EXPECT_EQ(enter(send_record()), 6);
}

// Each case builds one group of three: row 1 stays live with member_status, row 2 is freed with
// free_row_status, and row 3 is freed in state 2. Row 3 is therefore never a candidate, and the
// answer depends on row 2 alone: 2 if it is taken, 4 if a new row is added. In memberOnlyEntered
// row 2 is taken although row 3 is in state 2, so a freed member does not hold its group back;
// only the live one counts.
TEST_F(SendEntry, FreeRowIsPassedOverWhileItsGroupIsStillAtWork) {
  struct Case {
    const char* name;
    int32_t free_row_status;
    int32_t member_status;  // the live member of the same group
    int32_t expected;       // 2: the free row is taken, 4: a new row
  };
  const Case cases[] = {
      {"memberWaiting", 16, 1, 4},
      {"memberSending", 16, 2, 4},
      {"memberOnlyEntered", 16, 3, 2},
      {"freeRowSending", 2, 3, 4},
  };
  for (const Case& c : cases) {
    // A store of its own for each case makes the RecIds start at 1 again, which the fixed numbers
    // in the updates and in `expected` rely on.
    StoreRoot store;
    Smarel smarel;
    const std::string folder = store.data_folder();
    const SendJobEntryRecord record = send_record();
    // The first job opens the group and gets RecId 1, which is also the group's BcId; the two
    // members below join by passing that 1.
    int32_t new_group = sm::kNewGroup;
    ASSERT_EQ(smarel.create(folder.c_str(), &record, &new_group), 1);
    int32_t group = 1;
    ASSERT_EQ(smarel.create(folder.c_str(), &record, &group), 2);
    ASSERT_EQ(smarel.create(folder.c_str(), &record, &group), 3);
    db::Database database = db::Database::open(store.send_database());
    database.execute("UPDATE T_OutLog SET Status = ?, DelFlag = 1 WHERE RecId = 2", {c.free_row_status});
    database.execute("UPDATE T_OutLog SET Status = ?, DelFlag = 1 WHERE RecId = 3", {2});
    database.execute("UPDATE T_OutLog SET Status = ? WHERE RecId = 1", {c.member_status});
    // Closed before the entry, so that the test's own connection is not open on the file while the
    // store writes to it.
    database.close();
    int32_t single = 0;
    EXPECT_EQ(smarel.create(folder.c_str(), &record, &single), c.expected) << c.name;
  }
}

// All records ask for SND00000.tif, so a different stored name was made by the store. For a member
// it is built from the BcId padded to five digits: 12 gives SND00012.tif, or S_TMP00012.tif in the
// queue. No row 12 exists here, so the BcId is taken as given. A queued single job is renamed too,
// from BcId 0, while the opener of a queued group keeps the name it came with.
TEST_F(SendEntry, GroupRuleSetsBcIdAndTheSharedImageName) {
  struct Case {
    const char* name;
    bool queued;
    int32_t bc_id_argument;
    int32_t expected_bc_id;  // -1: the job's own RecId
    const char* expected_job_file;
  };
  const Case cases[] = {
      {"newGroup", false, -1, -1, "SND00000.tif"},
      {"member", false, 12, 12, "SND00012.tif"},
      {"single", false, 0, 0, "SND00000.tif"},
      {"queuedNewGroup", true, -1, -1, "SND00000.tif"},
      {"queuedMember", true, 12, 12, "S_TMP00012.tif"},
      {"queuedSingle", true, 0, 0, "S_TMP00000.tif"},
  };
  for (const Case& c : cases) {
    const auto fields = std::map<std::string, std::string>{{"JobFile", "SND00000.tif"}};
    const int32_t rec_id = c.queued ? enter_temp(temp_record(fields), c.bc_id_argument)
                                    : enter(send_record(fields), c.bc_id_argument);
    ASSERT_GT(rec_id, 0) << c.name;
    db::Recordset job = row(c.queued ? "T_TmpLog" : "T_OutLog", rec_id);
    // An opener's BcId is known only after the entry, since it is the RecId just given; -1 in the
    // table stands for that.
    EXPECT_EQ(job.get_int("BcId"), c.expected_bc_id == -1 ? rec_id : c.expected_bc_id) << c.name;
    EXPECT_EQ(job.get_text("JobFile"), c.expected_job_file) << c.name;
  }
}

TEST_F(SendEntry, ValuesAreStoredUnchangedWhileTheLogMasksSecrets) {
  // The number keeps its first two and last four characters in the log: 03P4321N5678 becomes
  // 03****5678. The quotes in the name are doubled only in the logged SQL; the row holds them
  // single.
  const int32_t rec_id = enter(send_record({{"CSName", "Sales 'East'"},
                                            {"CSNumber", "03P4321N5678"},
                                            {"CSPass", "hush"},
                                            {"EntryTime", "99/99/99 99:99:99"}}));
  ASSERT_EQ(rec_id, 1);
  db::Recordset job = row("T_OutLog", 1);
  EXPECT_EQ(job.get_text("CSName"), "Sales 'East'");
  EXPECT_EQ(job.get_text("CSNumber"), "03P4321N5678");
  EXPECT_EQ(job.get_text("CSPass"), "hush");
  // The record's EntryTime is ignored: the entry writes the time of the entry.
  EXPECT_NE(job.get_text("EntryTime"), "99/99/99 99:99:99");
  // 17 characters is the length of a date and time such as 12/15/26 21:57:30.
  EXPECT_EQ(job.get_text("EntryTime").size(), 17u);

  const std::string log = zep::testing::read_file(store_.log_file());
  EXPECT_EQ(log.find("hush"), std::string::npos);
  EXPECT_EQ(log.find("4321"), std::string::npos);
  EXPECT_NE(log.find("'Sales ''East'''"), std::string::npos);
  EXPECT_NE(log.find("'03****5678'"), std::string::npos);
  EXPECT_NE(log.find("'********'"), std::string::npos);
  EXPECT_NE(log.find("[SQL]=INSERT INTO T_OutLog ( RecId, JobId, Status, ErrCode, DRVName,"),
            std::string::npos);
}

TEST_F(SendEntry, BlankCountersAreNullInNewAndTakenOverRows) {
  // Row 1 gets a value in every counter so that its later take-over has something to leave behind.
  // The last entry gives only CSRetry, so the other four must be written as null explicitly, not
  // left out of the update.
  const std::map<std::string, std::string> counters = {
      {"CSPages", "4"}, {"CSBps", "14400"}, {"CSRetry", "2"}, {"CSDuration", "61"}, {"RestRecCnt", "3"}};
  ASSERT_EQ(enter(send_record(counters)), 1);
  ASSERT_EQ(enter(send_record()), 2);
  for (const char* column : {"CSPages", "CSBps", "CSRetry", "CSDuration", "RestRecCnt"}) {
    EXPECT_FALSE(row("T_OutLog", 1).is_null(column)) << column;
    EXPECT_TRUE(row("T_OutLog", 2).is_null(column)) << column;
  }
  // The new job on the old job's row keeps none of its counters.
  set_row(1, 0, 16, 1);
  ASSERT_EQ(enter(send_record({{"CSRetry", "1"}})), 1);
  db::Recordset job = row("T_OutLog", 1);
  EXPECT_EQ(job.get_int("CSRetry"), 1);
  for (const char* column : {"CSPages", "CSBps", "CSDuration", "RestRecCnt"})
    EXPECT_TRUE(job.is_null(column)) << column;
}

// The first, valid entry gives the counts below a baseline of one row. A blank JobId or PaperSize
// is refused, unlike a blank counter, which becomes null. In the last set every value is a number,
// but 999 and 300 are beyond a Byte's 255, so being numeric is not enough.
TEST_F(SendEntry, FieldsThatAreNoNumberFailTheStatementAndWriteNothing) {
  ASSERT_EQ(enter(send_record()), 1);
  const std::map<std::string, std::string> refused[] = {
      {{"Pages", "1x"}},      {{"JobId", ""}},     {{"CSBps", "fast"}},
      {{"DRVType", "-"}},     {{"JobId", "9"}, {"Pages", "999"}, {"CSPages", "300"}},  // Byte overflow
  };
  for (const auto& fields : refused) EXPECT_EQ(enter(send_record(fields)), sm::kStatementFailed);
  EXPECT_EQ(enter_temp(temp_record({{"PaperSize", ""}})), sm::kStatementFailed);
  EXPECT_EQ(database().open_recordset("SELECT COUNT(*) FROM T_OutLog").get_int(0), 1);
  EXPECT_EQ(database().open_recordset("SELECT COUNT(*) FROM T_TmpLog").get_int(0), 0);
  EXPECT_EQ(store_.log_texts().back(), "Error [ERROR CODE]=-704");
}

TEST_F(SendEntry, QueuedJobKeepsPaperSizeAndResolution) {
  ASSERT_EQ(enter_temp(temp_record({{"PaperSize", "32"}, {"Resolution", "4096"}})), 1);
  db::Recordset job = row("T_TmpLog", 1);
  EXPECT_EQ(job.get_int("PaperSize"), 32);
  EXPECT_EQ(job.get_int("Resolution"), 4096);
  EXPECT_EQ(store_.log_texts().back(), "SUCCESS [ZepTempCreateRecord] FAX Entry [RECODE ID]=1");
}

// The journal is made before the first entry, with T_OutLog as its only table, so the store has to
// work with the file it finds. Joining group 7 makes it write a name of its own, SND00007.tif,
// whose 12 characters fit the narrower column.
TEST_F(SendEntry, SendJournalWithTheOlderJobFileWidthTakesEntries) {
  db::TableDef out_log = zep::journal_schema::out_log_table();
  for (db::ColumnDef& column : out_log.columns)
    if (column.name == "JobFile") column.size = zep::journal_schema::kConvertedJobFileSize;
  db::Database::create(store_.send_database(), std::vector{out_log});
  int32_t member = 7;
  const SendJobEntryRecord record = send_record();
  EXPECT_EQ(smarel_.create(store_.data_folder().c_str(), &record, &member), 1);
  EXPECT_EQ(row("T_OutLog", 1).get_text("JobFile"), "SND00007.tif");
}

TEST_F(SendEntry, LockHeldByAnotherProcessGives700AndMakesNoFile) {
  ChildProcess holder({helper_path("jobstore_holder"), "mutex", store_.mutex_name()},
                      ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
  // Waiting for this line is essential: an entry made before the helper holds the lock could take
  // it first and succeed.
  ASSERT_EQ(holder.read_line(), std::optional<std::string>("ready"));
  EXPECT_EQ(enter(send_record()), sm::kLockNotTaken);
  // The lock comes before the database is made, so an entry that fails to get it leaves no file.
  // The entry after the holder has ended gets RecId 1: the failed one used up no number.
  EXPECT_FALSE(fs::exists(store_.send_database()));
  holder.finish();
  EXPECT_EQ(enter(send_record()), 1);
}

// Each pointer is left out in turn while the others are valid. The absent file shows that the
// arguments are checked before the database is made.
TEST_F(SendEntry, MissingArgumentsFailWithoutTouchingTheDatabase) {
  const SendJobEntryRecord record = send_record();
  int32_t bc_id = 0;
  EXPECT_EQ(smarel_.create(nullptr, &record, &bc_id), sm::kArgumentMissing);
  EXPECT_EQ(smarel_.create(store_.data_folder().c_str(), nullptr, &bc_id), sm::kArgumentMissing);
  EXPECT_EQ(smarel_.create(store_.data_folder().c_str(), &record, nullptr), sm::kArgumentMissing);
  EXPECT_FALSE(fs::exists(store_.send_database()));
}

TEST_F(SendEntry, ProcessesEnteringAtOnceGetDistinctRecIds) {
  // A long wait, so that no entry gives up while the others hold the lock.
  store_.set_quorrel_ini(store_.mutex_name(), "60000");
  // Four processes with 15 entries each should leave 60 rows.
  const std::vector<std::string> command = {helper_path("jobstore_enter"), store_.data_folder(), "15"};
  const std::vector<int> codes = zep::testing::run_concurrently({command, command, command, command});
  for (int code : codes) EXPECT_EQ(code, 0);
  std::set<int64_t> rec_ids;
  for (db::Recordset rows = database().open_recordset("SELECT RecId FROM T_OutLog"); !rows.eof();
       rows.move_next())
    rec_ids.insert(rows.get_int(0));
  // A set drops duplicates, so a shared RecId or a lost entry would give fewer than 60. Together
  // with a highest RecId of 60 and numbering from 1, this also shows that there are no gaps.
  EXPECT_EQ(rec_ids.size(), 60u);
  EXPECT_EQ(*rec_ids.rbegin(), 60);
}

}  // namespace
