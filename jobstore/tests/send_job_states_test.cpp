// Tests of the send-job moves after the entry, through the exports of
// Smarel.so on both tables: the status machine of single jobs as a table of
// (operation, state before, state after, result), make-waiting of a group and
// its recovery form, send again refused inside a group, cancel of groups
// (all or nothing), naming the image, freeing a group, and device idle; and
// the "[SQL]=" lines that each move writes to Smarel.log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "store_fixture.h"

namespace {

namespace db = zep::db;
namespace sm = zep::smarel;
using zep::testing::send_record;
using zep::testing::SendStoreTest;
using zep::testing::Smarel;
using zep::testing::temp_record;

// Retry and RetryFromPage go through the same export; they differ only in the page that run()
// hands over.
enum class Op { WaitReady, Retry, RetryFromPage, Cancel };

struct Move {
  const char* name;
  // The number is also the index into the export arrays of smarel_, such as retry[0] and retry[1],
  // so it has to stay 0 or 1.
  int table;  // 0 T_OutLog, 1 T_TmpLog
  Op op;
  int32_t status_before;
  int32_t err_before;
  int32_t result;
  int32_t status_after;
  int32_t err_after;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of a dump of its bytes.
void PrintTo(const Move& move, std::ostream* out) { *out << move.name; }

// Puts the table number in front of the base fixture's helpers, so that one test body can drive
// either table. The enter() here hides the base one: enter(1) means a single job in T_TmpLog, not
// a job with some property of 1.
class SendJobStates : public SendStoreTest {
 protected:
  const char* table_name(int table) const { return table == 0 ? "T_OutLog" : "T_TmpLog"; }
  // Returns the new row's RecId, which the tests compare with 1, 2, 3 and so on because each table
  // numbers its rows from 1. A bc_id of 0 enters a single job, sm::kNewGroup opens a group, and
  // another number joins the group whose first member has that RecId.
  int32_t enter(int table, int32_t bc_id = 0, std::map<std::string, std::string> fields = {}) {
    return table == 0 ? SendStoreTest::enter(send_record(fields), bc_id)
                      : enter_temp(temp_record(fields), bc_id);
  }
  // Writes the row directly, past the exports, to put it into a state that the moves under test
  // then start from. The params fill the question marks from left to right.
  void set(int table, int32_t rec_id, const std::string& assignments, db::Params params) {
    store_.update_send_row(table_name(table), rec_id, assignments, params);
  }
  db::Recordset row(int table, int32_t rec_id) { return select_row(table_name(table), rec_id); }
  // Works on a local copy of the id, because wait_ready can write an id back through its pointer;
  // a test that needs that value calls the export itself.
  int32_t run(int table, Op op, int32_t rec_id) {
    const std::string folder = store_.data_folder();
    int32_t id = rec_id;
    // Page 0 asks for the whole job again and a page above 0 for a restart part way. The 3 differs
    // from the 5 stored in CSPages, so a retry that wrote the page into the row would show.
    int32_t page = op == Op::RetryFromPage ? 3 : 0;
    switch (op) {
      case Op::WaitReady:
        return smarel_.wait_ready[table](folder.c_str(), &id);
      case Op::Retry:
      case Op::RetryFromPage:
        return smarel_.retry[table](folder.c_str(), &id, &page);
      case Op::Cancel:
        return smarel_.cancel[table](folder.c_str(), &id);
    }
    // Reached only by a value outside the enum; it gives the function a return on every path.
    return 0;
  }
};

// SendStoreTest already brings in the GoogleTest base class, so the parameter comes through
// WithParamInterface; TestWithParam would add that base a second time.
class SingleJobMoves : public SendJobStates, public ::testing::WithParamInterface<Move> {};

TEST_P(SingleJobMoves, MoveTheRowAsTheStateMachineSays) {
  const Move& move = GetParam();
  // The 5 is there for the retry checks below: it must turn into 0 when the job starts over and
  // survive when it starts from a page.
  const int32_t rec_id = enter(move.table, 0, {{"CSPages", "5"}});
  ASSERT_EQ(rec_id, 1);
  set(move.table, rec_id, "Status = ?, ErrCode = ?", {move.status_before, move.err_before});
  EXPECT_EQ(run(move.table, move.op, rec_id), move.result);
  db::Recordset job = row(move.table, rec_id);
  EXPECT_EQ(job.get_int("Status"), move.status_after);
  EXPECT_EQ(job.get_int("ErrCode"), move.err_after);
  // The CSPages checks sit outside the table because only the two retry operations have an
  // expectation for that column.
  if (move.op == Op::Retry) {
    EXPECT_EQ(job.get_int("CSPages"), 0);
  }
  if (move.op == Op::RetryFromPage) {
    EXPECT_EQ(job.get_int("CSPages"), 5);
  }
}

// Status 3 is entered, 1 waiting, 2 sending, 16 done and 11 cancelled. Making a job waiting
// changes only a 3 and still returns 1 otherwise, so waitDone keeps 16 and 7. Cancel depends on
// the table: T_OutLog ends an unsent job as 16 with 1040, turns a sending one into 11 and returns
// 0 for 16 or 11, while T_TmpLog sets 11 from 16 as well as from 1.
INSTANTIATE_TEST_SUITE_P(
    Both, SingleJobMoves,
    ::testing::Values(
        Move{"waitEntered", 0, Op::WaitReady, 3, 0, 1, 1, 0},
        Move{"waitSending", 0, Op::WaitReady, 2, 0, 1, 2, 0},
        Move{"waitDone", 0, Op::WaitReady, 16, 7, 1, 16, 7},
        Move{"tmpWaitEntered", 1, Op::WaitReady, 3, 0, 1, 1, 0},
        Move{"retryDone", 0, Op::Retry, 16, 99, 1, 1, 0},
        Move{"retryFromPage", 0, Op::RetryFromPage, 16, 99, 1, 1, 0},
        Move{"tmpRetryCancelled", 1, Op::Retry, 11, 5, 1, 1, 0},
        Move{"cancelEntered", 0, Op::Cancel, 3, 0, 1, 16, 1040},
        Move{"cancelWaiting", 0, Op::Cancel, 1, 0, 1, 16, 1040},
        Move{"cancelSending", 0, Op::Cancel, 2, 0, 1, 11, 0},
        Move{"cancelDone", 0, Op::Cancel, 16, 0, 0, 16, 0},
        Move{"cancelCancelled", 0, Op::Cancel, 11, 0, 0, 11, 0},
        Move{"tmpCancelDone", 1, Op::Cancel, 16, 0, 1, 11, 0},
        Move{"tmpCancelWaiting", 1, Op::Cancel, 1, 0, 1, 11, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendJobStates, MakeWaitingMovesTheEnteredJobsOfTheGroupTogether) {
  // This job gets RecId 1, which is also the group's number, so the next three calls join it by
  // passing 1.
  ASSERT_EQ(enter(0, sm::kNewGroup), 1);
  ASSERT_EQ(enter(0, 1), 2);
  ASSERT_EQ(enter(0, 1), 3);
  ASSERT_EQ(enter(0, 1), 4);
  set(0, 1, "EntryTime = ?", {"00/01/01 00:00:00"});
  set(0, 3, "Status = ?", {2});
  set(0, 4, "DelFlag = ?", {1});
  // The call names the second member, not the first: the group is found from whichever member is
  // given.
  EXPECT_EQ(run(0, Op::WaitReady, 2), 1);
  EXPECT_EQ(row(0, 1).get_int("Status"), 1);
  EXPECT_EQ(row(0, 2).get_int("Status"), 1);
  EXPECT_EQ(row(0, 3).get_int("Status"), 2);  // already sending: untouched
  EXPECT_EQ(row(0, 4).get_int("Status"), 3);  // free: untouched
  // A shared EntryTime keeps the members side by side when the next job is picked, since that sort
  // starts with EntryTime and only later looks at BcId and RestRecCnt.
  EXPECT_EQ(row(0, 1).get_text("EntryTime"), row(0, 2).get_text("EntryTime"));
  // Equality alone would also hold if row 2 had taken over the old stamp of row 1, so this shows
  // that a new time was written.
  EXPECT_NE(row(0, 1).get_text("EntryTime"), "00/01/01 00:00:00");
}

// Differs from a live row that is merely past the entered state, where the same call returns 1 and
// changes nothing.
TEST_F(SendJobStates, MakeWaitingOfAFreeOrMissingRowGives708) {
  ASSERT_EQ(enter(0), 1);
  set(0, 1, "DelFlag = ?", {1});
  EXPECT_EQ(run(0, Op::WaitReady, 1), sm::kRecordsetNotOpened);
  // No row 9 was ever entered; a freed row and an absent one get the same answer.
  EXPECT_EQ(run(0, Op::WaitReady, 9), sm::kRecordsetNotOpened);
  EXPECT_EQ(row(0, 1).get_int("Status"), 3);
}

// A send's jobs become waiting in one call: all of them, or none when one of
// them is no longer entered.
TEST_F(SendJobStates, ASendsJobsBecomeWaitingAllTogetherOrNone) {
  ASSERT_EQ(enter(1), 1);
  // Opens group 2, named after this RecId; row 3 joins it on the next line and is never listed in
  // a call, so it shows whether group mates follow.
  ASSERT_EQ(enter(1, sm::kNewGroup), 2);
  ASSERT_EQ(enter(1, 2), 3);
  ASSERT_EQ(enter(1), 4);  // freed
  ASSERT_EQ(enter(1), 5);  // already waiting
  ASSERT_EQ(enter(1), 6);  // another send's
  set(1, 4, "DelFlag = ?", {1});
  set(1, 5, "Status = ?", {1});
  const std::string folder = store_.data_folder();
  // Reads the six rows afresh at each call, so the same lambda serves before and after a
  // successful move.
  const auto statuses = [&] {
    std::vector<int64_t> out;
    for (int32_t id = 1; id <= 6; ++id) out.push_back(row(1, id).get_int("Status"));
    return out;
  };
  struct Case {
    const char* what;
    std::vector<int32_t> ids;
  };
  // In the first two cases the bad id comes last, after ids that could have been moved already; in
  // the third it comes first. Both orders have to leave the table as it was.
  for (const Case& c : std::vector<Case>{{"a missing job", {1, 2, 9}}, {"a freed job", {1, 2, 4}},
                                         {"a waiting job", {5, 1}}}) {
    EXPECT_EQ(smarel_.temp_wait_ready_jobs(folder.c_str(), c.ids.data(), static_cast<int32_t>(c.ids.size())),
              sm::kRecordsetNotOpened)
        << c.what;
    // The only 1 is row 5, set that way above. Row 3 is checked too, as it would have moved along
    // with row 2.
    EXPECT_EQ(statuses(), (std::vector<int64_t>{3, 3, 3, 3, 1, 3})) << c.what;
  }
  // An empty list is refused as a missing argument and does not count as a send with nothing to
  // do.
  EXPECT_EQ(smarel_.temp_wait_ready_jobs(folder.c_str(), nullptr, 0), sm::kArgumentMissing);
  const std::vector<int32_t> send = {1, 2};
  EXPECT_EQ(smarel_.temp_wait_ready_jobs(folder.c_str(), send.data(), 2), 1);
  // Ids 1 and 2 were passed, and row 3 follows as the group mate of 2. Row 4 is freed and row 6
  // was not named, so both stay at 3; row 5 was at 1 before.
  EXPECT_EQ(statuses(), (std::vector<int64_t>{1, 1, 1, 3, 1, 3}));
  EXPECT_EQ(row(1, 2).get_text("EntryTime"), row(1, 3).get_text("EntryTime"));
}

// The id parameter works both ways here: sm::kRecoverAll goes in to ask for recovery, and the
// first recovered RecId may come out. Rows qualify by DeviceType 0 together with Status 2 or
// ErrCode -10.
TEST_F(SendJobStates, RecoveryPutsInterruptedJobsBackAndNamesTheFirst) {
  for (int table : {0, 1}) {
    // Only the fourth job gets DeviceType 1, which puts it outside the recovery condition whatever
    // its status.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(enter(table, 0, {{"DeviceType", i == 3 ? "1" : "0"}}), i + 1);
    const std::string folder = store_.data_folder();
    int32_t none = sm::kRecoverAll;
    // Success is reported even when no row qualifies, so a caller can tell that case only by the
    // id, which keeps the value it went in with.
    EXPECT_EQ(smarel_.wait_ready[table](folder.c_str(), &none), 1);
    EXPECT_EQ(none, sm::kRecoverAll) << "nothing to recover";

    set(table, 2, "Status = ?", {2});
    set(table, 3, "Status = ?, ErrCode = ?, DelFlag = ?", {16, -10, 1});
    set(table, 4, "Status = ?", {2});  // DeviceType 1: not ours to recover
    int32_t first = sm::kRecoverAll;
    EXPECT_EQ(smarel_.wait_ready[table](folder.c_str(), &first), 1);
    // T_OutLog reports row 2, the lowest of the recovered ids 2 and 3. T_TmpLog recovers the same
    // rows but leaves the parameter alone.
    EXPECT_EQ(first, table == 0 ? 2 : sm::kRecoverAll) << table;
    EXPECT_EQ(row(table, 1).get_int("Status"), 3);
    EXPECT_EQ(row(table, 2).get_int("Status"), 1);
    // This row was done and freed, yet its ErrCode of -10 is enough: the recovery condition does
    // not look at DelFlag.
    EXPECT_EQ(row(table, 3).get_int("Status"), 1);
    EXPECT_EQ(row(table, 4).get_int("Status"), 2);
  }
}

TEST_F(SendJobStates, SendAgainIsRefusedWhileAnEarlierMemberOfTheGroupIsOpen) {
  // The member with the higher RestRecCnt goes first, as the sort for the next job takes that
  // column in descending order. Row 1 is therefore the earlier one and stays open at status 3.
  ASSERT_EQ(enter(0, sm::kNewGroup, {{"RestRecCnt", "1"}}), 1);
  ASSERT_EQ(enter(0, 1, {{"RestRecCnt", "0"}}), 2);
  set(0, 2, "Status = ?, ErrCode = ?", {16, 5});
  EXPECT_EQ(run(0, Op::Retry, 2), sm::kRetryRefused);
  // A refusal must leave the row as it was, still done.
  EXPECT_EQ(row(0, 2).get_int("Status"), 16);
  EXPECT_EQ(store_.log_texts().back(), "Error [ERROR CODE]=-1");
  // Once the first member is done, the second may go again.
  set(0, 1, "Status = ?", {16});
  EXPECT_EQ(run(0, Op::Retry, 2), 1);
  EXPECT_EQ(row(0, 2).get_int("Status"), 1);
  EXPECT_EQ(store_.log_texts().back(), "[ZepRetryRecord] FAX Retry [RECORD ID]=2");
}

TEST_F(SendJobStates, CancelOfAGroupChangesEveryMemberByItsState) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ(enter(0, i == 0 ? sm::kNewGroup : 1), i + 1);
  // Covers waiting, sending, entered, done and, in the fifth place, a waiting row that is freed
  // before the cancel.
  const int32_t before[] = {1, 2, 3, 16, 1};
  for (int i = 0; i < 5; ++i) set(0, i + 1, "Status = ?", {before[i]});
  set(0, 5, "DelFlag = ?", {1});
  // The id given is that of the entered member, which itself does not change; the result is 1 all
  // the same.
  EXPECT_EQ(run(0, Op::Cancel, 3), 1);
  // An entered job inside a group stays at 3, whereas a single one is cancelled to 16 with 1040.
  // The freed fifth row is changed like a live waiting one.
  const int32_t after[] = {16, 11, 3, 16, 16};
  // The 1040 marks the rows that the cancel itself ended. Row 4 was done before and keeps its 0,
  // which is how the two kinds of 16 are told apart.
  const int32_t err_after[] = {1040, 0, 0, 0, 1040};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(row(0, i + 1).get_int("Status"), after[i]) << i + 1;
    EXPECT_EQ(row(0, i + 1).get_int("ErrCode"), err_after[i]) << i + 1;
  }
  EXPECT_EQ(store_.log_texts().back(), "SUCCESS [ZepCancelRecord] FAX Retry [RECORD ID]=3");
}

TEST_F(SendJobStates, QueuedGroupCancelReachesDoneAndFreeRows) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(enter(1, i == 0 ? sm::kNewGroup : 1), i + 1);
  set(1, 2, "Status = ?", {16});
  set(1, 3, "DelFlag = ?", {1});
  EXPECT_EQ(run(1, Op::Cancel, 1), 1);
  // T_TmpLog sets 11 for the waiting-to-enter, the done and the freed row alike, without a look at
  // the state before.
  for (int32_t rec_id : {1, 2, 3}) EXPECT_EQ(row(1, rec_id).get_int("Status"), 11) << rec_id;
  // An unknown id counts as success in T_TmpLog but gives 0 in T_OutLog; callers must not treat
  // the two tables the same here.
  EXPECT_EQ(run(1, Op::Cancel, 99), 1);
  EXPECT_EQ(run(0, Op::Cancel, 99), 0);
}

TEST_F(SendJobStates, GroupCancelThatFailsPartWayChangesNoRow) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(enter(0, i == 0 ? sm::kNewGroup : 1), i + 1);
  for (int32_t rec_id : {1, 2, 3}) set(0, rec_id, "Status = ?", {1});
  {
    // A trigger that refuses the change of the last member stands for a
    // statement that fails after the first ones succeeded.
    db::Database database = db::Database::open(store_.send_database());
    // In SQLite, ABORT undoes just the statement that failed and leaves the transaction open, so
    // updates already made to rows 1 and 2 by separate statements disappear only through a
    // rollback of the whole cancel.
    database.execute(
        "CREATE TRIGGER refuse_three BEFORE UPDATE ON T_OutLog WHEN OLD.RecId = 3 "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  EXPECT_EQ(run(0, Op::Cancel, 1), sm::kStatementFailed);
  for (int32_t rec_id : {1, 2, 3}) EXPECT_EQ(row(0, rec_id).get_int("Status"), 1) << rec_id;
}

TEST_F(SendJobStates, RenameNamesTheImageAfterTheRecId) {
  const std::string folder = store_.data_folder();
  // Both first rows have RecId 1, so the two file names differ only by the prefix of their table,
  // with the id padded to five digits.
  ASSERT_EQ(enter(0, 0, {{"JobFile", "x.tif"}}), 1);
  ASSERT_EQ(enter(1, 0, {{"JobFile", "x.tif"}}), 1);
  int32_t rec_id = 1;
  EXPECT_EQ(smarel_.rename[0](folder.c_str(), &rec_id), 1);
  EXPECT_EQ(smarel_.rename[1](folder.c_str(), &rec_id), 1);
  EXPECT_EQ(row(0, 1).get_text("JobFile"), "SND00001.tif");
  EXPECT_EQ(row(1, 1).get_text("JobFile"), "S_TMP00001.tif");
  // An id without a row still gives 1 and a success line, so the result does not prove that an
  // image was named.
  int32_t missing = 42;
  EXPECT_EQ(smarel_.rename[0](folder.c_str(), &missing), 1);
  EXPECT_EQ(store_.log_texts().back(), "SUCCESS [ZepTiffFileRename] TIFF file rename [RECORD ID]=42");
}

TEST_F(SendJobStates, RemakeFreesEveryRowOfTheGroupOnly) {
  const std::string folder = store_.data_folder();
  ASSERT_EQ(enter(1, sm::kNewGroup), 1);
  ASSERT_EQ(enter(1, 1), 2);
  ASSERT_EQ(enter(1, 0), 3);
  set(1, 2, "Status = ?", {1});
  // Remake takes the group's number, not a RecId; here both are 1 because the first member gave
  // the group its number.
  int32_t group = 1;
  EXPECT_EQ(smarel_.remake[1](folder.c_str(), &group), 1);
  EXPECT_EQ(row(1, 1).get_int("DelFlag"), 1);
  EXPECT_EQ(row(1, 2).get_int("DelFlag"), 1);
  EXPECT_EQ(row(1, 2).get_int("Status"), 1);  // the state stays
  EXPECT_EQ(row(1, 3).get_int("DelFlag"), 0);
  int32_t nobody = 77;
  // T_OutLog has no rows at this point, and freeing a group that nobody belongs to still succeeds.
  EXPECT_EQ(smarel_.remake[0](folder.c_str(), &nobody), 1);
}

TEST_F(SendJobStates, DeviceIsIdleWhenAllItsJobsAreDoneOrFree) {
  const std::string folder = store_.data_folder();
  ASSERT_EQ(enter(0, 0, {{"DeviceId", "Device01"}}), 1);
  ASSERT_EQ(enter(0, 0, {{"DeviceId", "Device01"}}), 2);
  ASSERT_EQ(enter(0, 0, {{"DeviceId", "Device02"}}), 3);
  set(0, 1, "Status = ?", {16});
  set(0, 2, "DelFlag = ?", {1});
  // Device01 is idle because row 1 is done and row 2 is free; the open job in row 3 belongs to
  // another device and must not count.
  EXPECT_EQ(smarel_.end_check(folder.c_str(), "Device01"), 1);
  EXPECT_EQ(store_.log_texts().back(), "SUCCESS [ZepEndCheck] [RECORD ID]=1");
  // The lower-case name has to find the job stored under Device02, which is still entered: device
  // names are compared without regard to case.
  EXPECT_EQ(smarel_.end_check(folder.c_str(), "device02"), 0);
  EXPECT_EQ(store_.log_texts().back(), "Error [ERROR CODE]=0");
  set(0, 3, "Status = ?", {11});
  // A cancelled job at 11 still keeps its device busy; only 16 or DelFlag releases it.
  EXPECT_EQ(smarel_.end_check(folder.c_str(), "Device02"), 0);
}

TEST_F(SendJobStates, OperationsOnAMissingDatabaseGive703AndMakeNoFile) {
  // No job is entered in this test, because an entry would create the database whose absence is
  // needed here.
  const std::string folder = store_.data_folder();
  int32_t rec_id = 1;
  int32_t page = 0;
  EXPECT_EQ(smarel_.wait_ready[0](folder.c_str(), &rec_id), sm::kDatabaseNotOpened);
  EXPECT_EQ(smarel_.retry[1](folder.c_str(), &rec_id, &page), sm::kDatabaseNotOpened);
  EXPECT_EQ(smarel_.end_check(folder.c_str(), "Device01"), sm::kDatabaseNotOpened);
  // The arguments are checked before the database is opened, so a null pointer gives its own code
  // even though the file is missing too.
  EXPECT_EQ(smarel_.cancel[0](folder.c_str(), nullptr), sm::kArgumentMissing);
  EXPECT_EQ(smarel_.end_check(nullptr, "Device01"), sm::kArgumentMissing);
  // SQLite creates a missing file on a plain open, so this checks that the exports do not leave an
  // empty database behind.
  EXPECT_FALSE(std::filesystem::exists(store_.send_database()));
}

// The statements a move writes to Smarel.log between its entry line and its
// outcome line, with the values spelled out as the statement binds them.
// "<EntryTime>" and "<EndTime>" stand for the row's value after the move.
struct LoggedMove {
  const char* name;
  int table;  // 0 T_OutLog, 1 T_TmpLog
  int32_t status_before;
  // A plain function pointer, so the lambdas in the table cannot capture anything and get the
  // exports and the folder as arguments.
  int32_t (*call)(const Smarel& smarel, const char* folder);
  std::vector<std::string> lines;
};

void PrintTo(const LoggedMove& move, std::ostream* out) { *out << move.name; }

class LoggedMoves : public SendJobStates, public ::testing::WithParamInterface<LoggedMove> {};

TEST_P(LoggedMoves, WriteEachStatementJustBeforeItRuns) {
  const LoggedMove& move = GetParam();
  // The password and the digits between P and N are the values that must not reach the log; the
  // last two checks search for them.
  ASSERT_EQ(enter(move.table, 0, {{"CSPass", "hush"}, {"CSNumber", "03P4321N5678"}}), 1);
  set(move.table, 1, "Status = ?", {move.status_before});
  // Entering the job may have logged lines of its own, so the comparison starts from the count at
  // this point.
  const std::size_t before = store_.log_texts().size();
  const int32_t result = move.call(smarel_, store_.data_folder().c_str());
  // The operations return different values on success, so only a negative result counts as a
  // failure here.
  EXPECT_GE(result, 0);

  // Read after the move, because the times that replace the marks are known only once the
  // operation has written them.
  db::Recordset job = row(move.table, 1);
  std::vector<std::string> expected;
  // Taken by value, since the marks are replaced in the line and the parameter has to stay
  // unchanged.
  for (std::string line : move.lines) {
    for (const char* column : {"EntryTime", "EndTime"}) {
      const std::string mark = std::string("<") + column + ">";
      if (const std::size_t at = line.find(mark); at != std::string::npos)
        line.replace(at, mark.size(), job.get_text(column));
    }
    expected.push_back(line);
  }
  const std::vector<std::string> texts = store_.log_texts();
  // Guards the range below, which drops one line at each end. With 4 lines before and 7 after,
  // index 5 alone remains; with 6 after, the range is empty, as the device idle row expects.
  ASSERT_GE(texts.size(), before + 2);
  // Entry line first, outcome line last; the statements in between.
  const std::vector<std::string> between(texts.begin() + static_cast<std::ptrdiff_t>(before) + 1, texts.end() - 1);
  EXPECT_EQ(between, expected);
  // Searches the whole file, so the lines written by the entry are covered along with those of the
  // move.
  const std::string log = zep::testing::read_file(store_.log_file());
  EXPECT_EQ(log.find("hush"), std::string::npos);
  EXPECT_EQ(log.find("4321"), std::string::npos);
}

// Fits only exports that take a folder and a pointer to a constant id. Those with other arguments,
// such as wait_ready and retry, keep their own variables in the lambdas. For remake the 1 is the
// group's number.
int32_t with_rec_id(int32_t (*operation)(const char*, const int32_t*), const char* folder) {
  const int32_t rec_id = 1;
  return operation(folder, &rec_id);
}

INSTANTIATE_TEST_SUITE_P(
    Both, LoggedMoves,
    ::testing::Values(
        LoggedMove{"rename", 0, 3,
                   [](const Smarel& s, const char* f) { return with_rec_id(s.rename[0], f); },
                   {"[SQL]=UPDATE T_OutLog SET JobFile = 'SND00001.tif' WHERE RecId = 1"}},
        LoggedMove{"tmpRename", 1, 3,
                   [](const Smarel& s, const char* f) { return with_rec_id(s.rename[1], f); },
                   {"[SQL]=UPDATE T_TmpLog SET JobFile = 'S_TMP00001.tif' WHERE RecId = 1"}},
        LoggedMove{"remake", 0, 3,
                   [](const Smarel& s, const char* f) { return with_rec_id(s.remake[0], f); },
                   {"[SQL]=UPDATE T_OutLog SET DelFlag = 1 WHERE BcId = 1"}},
        LoggedMove{"waitReady", 0, 3,
                   [](const Smarel& s, const char* f) {
                     int32_t rec_id = 1;
                     return s.wait_ready[0](f, &rec_id);
                   },
                   {"[SQL]=UPDATE T_OutLog SET Status = 1 WHERE RecId = 1 AND Status = 3"}},
        LoggedMove{"recovery", 0, 2,
                   [](const Smarel& s, const char* f) {
                     // The -1 asks for recovery, so the statement selects by DeviceType and state
                     // and names no RecId.
                     int32_t rec_id = -1;
                     return s.wait_ready[0](f, &rec_id);
                   },
                   {"[SQL]=UPDATE T_OutLog SET Status = 1 WHERE DeviceType = 0 AND (Status = 2 OR ErrCode = -10)"}},
        LoggedMove{"retryFromPage", 0, 16,
                   [](const Smarel& s, const char* f) {
                     int32_t rec_id = 1;
                     // With a page above 0 the statement leaves CSPages out; the tmpRetry row
                     // passes 0 and expects CSPages = 0 in it.
                     int32_t page = 3;
                     return s.retry[0](f, &rec_id, &page);
                   },
                   {"[SQL]=UPDATE T_OutLog SET Status = 1, ErrCode = 0, RestRecCnt = 0, EntryTime = '<EntryTime>' "
                    "WHERE RecId = 1"}},
        LoggedMove{"tmpRetry", 1, 11,
                   [](const Smarel& s, const char* f) {
                     int32_t rec_id = 1;
                     int32_t page = 0;
                     return s.retry[1](f, &rec_id, &page);
                   },
                   {"[SQL]=UPDATE T_TmpLog SET Status = 1, ErrCode = 0, RestRecCnt = 0, EntryTime = '<EntryTime>', "
                    "CSPages = 0 WHERE RecId = 1"}},
        LoggedMove{"cancelWaiting", 0, 1,
                   [](const Smarel& s, const char* f) { return with_rec_id(s.cancel[0], f); },
                   {"[SQL]=UPDATE T_OutLog SET Status = 16, ErrCode = 1040 WHERE RecId = 1"}},
        LoggedMove{"cancelSending", 0, 2,
                   [](const Smarel& s, const char* f) { return with_rec_id(s.cancel[0], f); },
                   {"[SQL]=UPDATE T_OutLog SET Status = 11 WHERE RecId = 1"}},
        LoggedMove{"takeNext", 0, 1,
                   [](const Smarel& s, const char* f) {
                     // The UPDATE is expected for row 1, so that row has to pass the filter logged
                     // first: waiting, which status_before gives it, not free, and of DeviceType
                     // 1.
                     SendJobParamRecord record{};
                     return s.send(f, &record, 1);
                   },
                   {"[FILTER]=T_OutLog.Status = 1 AND T_OutLog.DelFlag = 0 AND T_OutLog.DeviceType = 1",
                    "[SORT]=T_OutLog.EntryTime, T_OutLog.ComName, T_OutLog.BcId, T_OutLog.RestRecCnt DESC",
                    "[SQL]=UPDATE T_OutLog SET Status = 2 WHERE RecId = 1"}},
        LoggedMove{"finish", 0, 2,
                   [](const Smarel& s, const char* f) {
                     // Starts zeroed because the copies below bring no terminator: EndTime gets
                     // exactly 17 characters and CSPages one digit. Both statements always run,
                     // and their opposite conditions on ComName let just one touch the row: it is
                     // either finished or emptied and freed.
                     SendJobParamRecord record{};
                     std::memcpy(record.EndTime, "12/15/26 21:57:30", 17);
                     std::memcpy(record.CSPages, "2", 1);
                     int32_t rec_id = 1;
                     return s.done(f, &record, &rec_id);
                   },
                   {"[SQL]=UPDATE T_OutLog SET Status = 16, ErrCode = 0, EndTime = '12/15/26 21:57:30', "
                    "CSPages = 2 WHERE RecId = 1 AND COALESCE(ComName, '') <> ''",
                    "[SQL]=UPDATE T_OutLog SET JobId = 0, Status = 0, ErrCode = 0, DRVType = 0, PortId = 0, "
                    "Pages = 0, BcId = 0, CSPages = 0, CSBps = 0, CSRetry = 0, CSDuration = 0, RestRecCnt = 0, "
                    "DeviceType = 0, DRVName = '', JobFile = '', EntryTime = '', EndTime = '', APName = '', "
                    "OFName = '', ComName = '', CSName = '', CSNumber = '', CSSubAdr = '', "
                    "CSPass = '********', CSRemote = '', DeviceId = '', DelFlag = 1 WHERE RecId = 1 AND "
                    "COALESCE(ComName, '') = ''"}},
        LoggedMove{"tmpFinish", 1, 2,
                   [](const Smarel& s, const char* f) {
                     // The record stays zeroed and brings no end time, so the expected line takes
                     // its EndTime from the row.
                     QueuedJobParamRecord record{};
                     const int32_t rec_id = 1;
                     return s.temp_done(f, &record, &rec_id);
                   },
                   {"[SQL]=UPDATE T_TmpLog SET Status = 16, ErrCode = 0, EndTime = '<EndTime>' WHERE RecId = 1"}},
        LoggedMove{"tmpFree", 1, 16,
                   [](const Smarel& s, const char* f) { return with_rec_id(s.temp_del, f); },
                   {"[SQL]=UPDATE T_TmpLog SET DelFlag = 1 WHERE RecId = 1"}},
        LoggedMove{"deviceIdleRunsNoStatement", 0, 16,
                   [](const Smarel& s, const char* f) { return s.end_check(f, "Device01"); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
