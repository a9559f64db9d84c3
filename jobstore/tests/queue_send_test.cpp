// Tests of the job queue interface on send jobs: entering with a request
// file, taking the next job for a device (request states, device type, the
// record's filling rule, the OFName hand-over, -104 without a request file,
// a row that cannot be moved on), reading a job and the counts, the request
// file through waiting, finishing, retrying and cancelling, freeing finished
// jobs and their images, and checking or freeing one computer's rows.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>

#include "child_process.h"
#include "queue_fixture.h"
#include "queue_request_files.h"
#include "zep/files.h"

namespace {

namespace sm = zep::smarel;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::helper_path;
using zep::testing::QueueTest;
using sm::kClearCheck;
using sm::kClearFree;
using sm::kClearKeepSending;

// Builds an empty record for a take or a read. Status is an input of the take: it names the
// request state, where 0 asks for waiting jobs (Status 1) and 10 for cancelled ones (Status 11).
SendJobParamRecord cleared_record(int16_t request_state = 0) {
  SendJobParamRecord record;
  std::memset(&record, 0, sizeof record);
  record.Status = request_state;
  return record;
}

class QueueEntry : public QueueTest {};

TEST_F(QueueEntry, EntersTheJobAndMakesItsRequestFile) {
  EXPECT_EQ(enter(), 1);
  EXPECT_EQ(enter(), 2);
  // Each file is named after its job's RecId and is empty: the name is all it carries.
  EXPECT_EQ(request_files(), (std::vector<std::string>{"001.req", "002.req"}));
  EXPECT_EQ(std::filesystem::file_size(data_file("001.req")), 0u);
  // The job stays entered; the scheduler names its image and makes it wait.
  EXPECT_EQ(number("SELECT Status FROM T_OutLog WHERE RecId = 2"), 3);
  EXPECT_TRUE(logged("[FaxTransmission_Entry] FAX Entry [BC ID]=0"));
  EXPECT_TRUE(logged("[FaxTransmission_Entry] [FileName]=002.req"));
  EXPECT_TRUE(logged("[FaxTransmission_Entry] [Record ID]=2"));
  EXPECT_TRUE(logged("[FaxTransmission_Entry] [Return Code]=0"));
}

TEST_F(QueueEntry, RequestFileNamesHaveAtLeastThreeDigits) {
  const SendJobEntryRecord record = zep::testing::send_record();
  ASSERT_EQ(enter(), 1);
  // Moves the only row to a high RecId, so the next entry continues from there with 12344 + 1 =
  // 12345. The first file keeps its name 001.req, because only the row was changed.
  sql("UPDATE T_OutLog SET RecId = 12344 WHERE RecId = 1");
  int32_t rec_id = 0;
  ASSERT_EQ(api_.FaxTransmission_Entry(folder(), &record, 0, &rec_id), 0);
  EXPECT_EQ(rec_id, 12345);
  EXPECT_EQ(request_files(), (std::vector<std::string>{"001.req", "12345.req"}));
}

TEST_F(QueueEntry, RequestFileNotMadeLeavesTheJobEnteredAndTheRecIdUnwritten) {
  // A folder that already has the request file's name makes creating the file fail after the row
  // has been inserted.
  std::filesystem::create_directory(data_file("001.req"));
  const SendJobEntryRecord record = zep::testing::send_record();
  int32_t rec_id = -99;
  EXPECT_EQ(api_.FaxTransmission_Entry(folder(), &record, 0, &rec_id), sm::kRequestNotCreated);
  // The RecId stays unwritten here, unlike after a failed insert, which sets it to 0. A caller
  // that gets this code cannot learn the number of the row left behind in Status 3.
  EXPECT_EQ(rec_id, -99);
  EXPECT_EQ(number("SELECT COUNT(*) FROM T_OutLog WHERE RecId = 1 AND Status = 3"), 1);
}

TEST_F(QueueEntry, FailedEntryGivesItsCodeAndZeroOuts) {
  // "x" is no number for JobId, so the insert itself fails: no row, no request file, and the out
  // value is set to 0.
  const SendJobEntryRecord bad = zep::testing::send_record({{"JobId", "x"}});
  int32_t rec_id = -99;
  EXPECT_EQ(api_.FaxTransmission_Entry(folder(), &bad, 0, &rec_id), sm::kStatementFailed);
  EXPECT_EQ(rec_id, 0);
  EXPECT_TRUE(request_files().empty());

  // The queued entry follows the same rule for both of its out values.
  const TempSendJobEntryRecord bad_queued = zep::testing::temp_record({{"JobId", "x"}});
  int32_t queued = -99;
  rec_id = -99;
  EXPECT_EQ(api_.FaxTransmission_Entry_T(folder(), &bad_queued, 0, &rec_id, &queued), sm::kStatementFailed);
  EXPECT_EQ(rec_id, 0);
  EXPECT_EQ(queued, 0);
}

// Queued jobs live in T_TmpLog with RecIds of their own, and a device's picker is not told of
// them: no request file is made.
TEST_F(QueueEntry, QueuedEntryCountsTheLiveQueuedJobsAndMakesNoRequestFile) {
  const TempSendJobEntryRecord record = zep::testing::temp_record();
  int32_t rec_id = 0;
  int32_t queued = 0;
  ASSERT_EQ(api_.FaxTransmission_Entry_T(folder(), &record, 0, &rec_id, &queued), 0);
  EXPECT_EQ(rec_id, 1);
  EXPECT_EQ(queued, 1);
  ASSERT_EQ(api_.FaxTransmission_Entry_T(folder(), &record, sm::kNewGroup, &rec_id, &queued), 0);
  EXPECT_EQ(rec_id, 2);
  EXPECT_EQ(queued, 2);
  // An entry with kNewGroup starts a group whose BcId is the row's own RecId, here 2.
  EXPECT_EQ(number("SELECT BcId FROM T_TmpLog WHERE RecId = 2"), 2);
  // Row 1 was entered with group 0, and its image name carries 00000 and not its RecId.
  EXPECT_EQ(text("SELECT JobFile FROM T_TmpLog WHERE RecId = 1"), "S_TMP00000.tif");
  sql("UPDATE T_TmpLog SET DelFlag = 1 WHERE RecId = 1");
  ASSERT_EQ(api_.FaxTransmission_Entry_T(folder(), &record, 0, &rec_id, &queued), 0);
  EXPECT_EQ(rec_id, 1);  // the free row is taken over
  // The freed row does not count: row 2 and the new row 1 make two.
  EXPECT_EQ(queued, 2);
  EXPECT_TRUE(request_files().empty());
  EXPECT_TRUE(logged("[FaxTransmission_Entry_T] End [Return Code]=0"));
}

class TakeFirstEntry : public QueueTest {
 protected:
  // Two waiting jobs of DeviceType 1; job 2 was entered first.
  void SetUp() override {
    // An entry leaves a job in Status 3, which the take does not pick up, so the statements below
    // move both jobs to Status 1. The request files 001.req and 002.req are already there from the
    // entries.
    ASSERT_EQ(enter(0, {{"DeviceType", "1"}}), 1);
    ASSERT_EQ(enter(0, {{"DeviceType", "1"}}), 2);
    sql("UPDATE T_OutLog SET Status = 1, EntryTime = ? WHERE RecId = 1", {"26/01/02 10:00:00"});
    sql("UPDATE T_OutLog SET Status = 1, EntryTime = ? WHERE RecId = 2", {"26/01/01 10:00:00"});
  }
  // Takes for DeviceType 1 by default, the type of both jobs. The record must be prepared by the
  // caller, as its Status is read before it is written.
  int32_t take(SendJobParamRecord& record, int32_t& count, int32_t device_type = 1) {
    return api_.FaxTransmission_GetFirstEntry(folder(), device_type, &record, &count);
  }
  int64_t status(int32_t rec_id) { return number("SELECT Status FROM T_OutLog WHERE RecId = ?", {rec_id}); }
};

TEST_F(TakeFirstEntry, TakesTheOldestWaitingJobAndDeletesItsRequestFile) {
  SendJobParamRecord record = cleared_record();
  int32_t count = -1;
  ASSERT_EQ(take(record, count), 0);
  EXPECT_EQ(+record.RecId, 2);
  EXPECT_EQ(+record.Status, 1);  // as the row was when it was taken
  // The row has moved on to Status 2 while the record still shows 1. The row is what keeps a
  // second taker away from this job.
  EXPECT_EQ(status(2), 2);
  // The count covers the live rows and includes the job just taken.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(request_files(), std::vector<std::string>{"001.req"});
  EXPECT_TRUE(logged("[Log_DeleteFile] Delete OK [Return Code]=0"));

  // The record has to be cleared before it is used again: the first take left 1 in Status, which
  // would be read as the request state.
  record = cleared_record();
  ASSERT_EQ(take(record, count), 0);
  EXPECT_EQ(+record.RecId, 1);
  EXPECT_TRUE(request_files().empty());

  // A request file that outlived its row only makes the taker look.
  touch("009.req");
  record = cleared_record();
  count = -1;
  EXPECT_EQ(take(record, count), sm::kNoRecord);
  // Once a request file is found, a take without a matching row sets the count to 0. Without any
  // request file the count is left alone, as the next test shows.
  EXPECT_EQ(count, 0);
}

// The search for a request file comes before everything else. Both rows are waiting, yet without a
// file the take ends with -104 and leaves the rows, the record and the count as they were.
TEST_F(TakeFirstEntry, WithoutRequestFileNothingIsTouched) {
  std::filesystem::remove(data_file("001.req"));
  std::filesystem::remove(data_file("002.req"));
  SendJobParamRecord record = cleared_record();
  int32_t count = 77;
  EXPECT_EQ(take(record, count), sm::kNoRequestFile);
  EXPECT_EQ(count, 77);
  EXPECT_EQ(+record.RecId, 0);
  EXPECT_EQ(status(1), 1);
  EXPECT_EQ(status(2), 1);
  EXPECT_TRUE(logged("[Log_SearchFile] [FilePath]=" + store_.data_folder() + "*.req"));
  EXPECT_TRUE(logged("[FaxTransmission_GetFirstEntry] [Return Code]=-104"));
}

// Each case puts both jobs into a known state, takes once, and looks at the row and its OFName
// afterwards. A request state of 0 takes Status 1 to 2, and 10 takes 11 to 12. Only the first kind
// writes the caller's OFName into the row.
TEST_F(TakeFirstEntry, RequestStateAndDeviceTypeChooseTheRowAndOFNameGoesOnlyWithWaitingJobs) {
  struct Case {
    const char* name;
    int16_t request_state;
    int32_t device_type;
    int32_t row_status;   // of job 1 before the take (job 2 is made DeviceType 0)
    // One field serves both outcomes, because RecIds are positive and the only failure used here,
    // kNoRecord, is negative.
    int32_t taken;        // RecId taken, or the result
    int32_t status_after;
    const char* of_name_after;
  };
  // In "waiting", job 2 has the older EntryTime but DeviceType 0, so a take for type 1 must skip
  // it and get job 1. In "nothingInState", job 1 is waiting while cancelled jobs are asked for, so
  // nothing is taken and its name stays "letter.doc".
  const Case cases[] = {
      {"waiting", 0, 1, 1, 1, 2, "caller.doc"},
      {"cancelled", 10, 1, 11, 1, 12, "letter.doc"},
      {"otherDevice", 0, 0, 1, 2, 2, "caller.doc"},
      {"nothingInState", 10, 1, 1, sm::kNoRecord, 1, "letter.doc"},
  };
  for (const Case& c : cases) {
    sql("UPDATE T_OutLog SET Status = ?, OFName = 'letter.doc' WHERE RecId = 1", {c.row_status});
    // Job 2 is reset in every round, because "otherDevice" takes it and leaves it in Status 2 with
    // the caller's name.
    sql("UPDATE T_OutLog SET Status = 1, DeviceType = 0, OFName = 'letter.doc' WHERE RecId = 2");
    // Earlier rounds delete the request files of the jobs they take. Without a new one the last
    // case would end with -104 before it looked at the rows.
    touch("001.req");
    SendJobParamRecord record = cleared_record(c.request_state);
    zep::text::copy_to_padded_field(record.OFName, "caller.doc", '\0');
    int32_t count = 0;
    const int32_t result = take(record, count, c.device_type);
    EXPECT_EQ(result == 0 ? record.RecId : result, c.taken) << c.name;
    // When nothing was taken, job 1 is checked to have stayed unchanged.
    const int32_t row = c.taken > 0 ? c.taken : 1;
    EXPECT_EQ(status(row), c.status_after) << c.name;
    EXPECT_EQ(text("SELECT OFName FROM T_OutLog WHERE RecId = ?", {row}), c.of_name_after) << c.name;
  }
}

TEST_F(TakeFirstEntry, RecordGetsTheListedFieldsOnlyCutToTheirWidths) {
  sql("UPDATE T_OutLog SET JobId = 12, CSDuration = 1234, CSName = ?, RestRecCnt = 4, BcId = 9 "
      "WHERE RecId = 2",
      {std::string(32, 'N')});
  SendJobParamRecord record;
  // The 'x' bytes show what the take leaves alone. Status must then be set back to 0, since it is
  // read as the request state.
  std::memset(&record, 'x', sizeof record);
  record.Status = 0;
  int32_t count = 0;
  ASSERT_EQ(take(record, count), 0);
  // JobId 12 does not fit the one-byte field, so only its first digit arrives. CSDuration 1234 is
  // cut to "123" in the same way.
  EXPECT_EQ(std::string(record.JobId, 1), "1");
  EXPECT_EQ(std::string(record.CSDuration, 3), "123");
  // A text as long as the field fills it to the last byte and leaves no room for a terminating
  // zero, so readers must go by the width.
  EXPECT_EQ(std::string(record.CSName, 32), std::string(32, 'N'));
  // A shorter text leaves the caller's bytes behind it; reserved bytes stay.
  EXPECT_EQ(std::string(record.OFName, 12), "letter.docxx");
  EXPECT_EQ(std::string(record.CSPages, 3), "xxx");  // Null: empty text
  EXPECT_EQ(std::string(record.Reserved1, 46), std::string(46, 'x'));
  EXPECT_EQ(std::string(record.Reserved2, 9), std::string(9, 'x'));
  EXPECT_EQ(+record.BcId, 9);
  EXPECT_EQ(+record.RestRecCnt, 4);
  EXPECT_EQ(+record.DeviceType, 1);
}

TEST_F(TakeFirstEntry, RowThatCannotMoveOnIsNotReportedAsTaken) {
  // Another process keeps a write transaction open: the row can be read but
  // not moved on, so it must stay waiting with its request file.
  ChildProcess writer({helper_path("jobstore_holder"), "write", store_.send_database().string()},
                      ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
  // Waiting for "ready" makes sure the other process has its transaction open before the take
  // starts; otherwise the take could win and the test would pass or fail by chance.
  ASSERT_EQ(writer.read_line(), std::optional<std::string>("ready"));
  SendJobParamRecord record = cleared_record();
  int32_t count = 0;
  // The failure is reported although the row was found. Reporting it as taken would let a second
  // take hand out the same job, because its row is still in Status 1.
  EXPECT_EQ(take(record, count), sm::kStatementFailed);
  writer.finish();
  EXPECT_EQ(status(2), 1);
  EXPECT_TRUE(exists("002.req"));
}

// The take needs the named mutex. While another process holds it, the call gives up with its own
// code and changes neither the rows nor the request files.
TEST_F(TakeFirstEntry, LockHeldByAnotherProcessGives700AndTakesNothing) {
  ChildProcess holder({helper_path("jobstore_holder"), "mutex", store_.mutex_name()},
                      ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
  ASSERT_EQ(holder.read_line(), std::optional<std::string>("ready"));
  SendJobParamRecord record = cleared_record();
  int32_t count = 0;
  EXPECT_EQ(take(record, count), sm::kLockNotTaken);
  holder.finish();
  EXPECT_EQ(status(2), 1);
  EXPECT_EQ(request_files().size(), 2u);
}

class ReadEntryParam : public QueueTest {};

TEST_F(ReadEntryParam, RecIdZeroReadsTheOldestFinishedJob) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(enter(), i + 1);
  int32_t count = 77;
  // All three jobs are in Status 3, so there is no finished one. The count is written on success
  // only and keeps its 77.
  EXPECT_EQ(api_.FaxTransmission_GetEntryParam(folder(), 0, nullptr, &count), sm::kNoRecord);
  EXPECT_EQ(count, 77);
  EXPECT_TRUE(logged("[FaxTransmission_GetEntryParam] [Return Value]=-102"));

  sql("UPDATE T_OutLog SET Status = 16, EntryTime = ? WHERE RecId = 2", {"26/01/02 10:00:00"});
  sql("UPDATE T_OutLog SET Status = 16, EntryTime = ? WHERE RecId = 3", {"26/01/01 10:00:00"});
  // A null record is accepted: the caller then learns only that a finished job exists and how many
  // live rows there are.
  EXPECT_EQ(api_.FaxTransmission_GetEntryParam(folder(), 0, nullptr, &count), 0);
  // The count is of all live rows, not of the finished ones: job 1 is still in Status 3 and is
  // included.
  EXPECT_EQ(count, 3);
  SendJobParamRecord record = cleared_record();
  EXPECT_EQ(api_.FaxTransmission_GetEntryParam(folder(), 0, &record, &count), 0);
  // Job 3 has the earlier EntryTime and so comes before job 2 despite its higher RecId.
  EXPECT_EQ(+record.RecId, 3);
  EXPECT_EQ(+record.Status, 16);
  EXPECT_EQ(std::string(record.CSNumber, 11), std::string("0312345678\0", 11));
}

TEST_F(ReadEntryParam, ARecIdReadsOnlyItsLiveRow) {
  ASSERT_EQ(enter(), 1);
  ASSERT_EQ(enter(), 2);
  SendJobParamRecord record = cleared_record();
  int32_t count = 0;
  EXPECT_EQ(api_.FaxTransmission_GetEntryParam(folder(), 2, &record, &count), 0);
  EXPECT_EQ(+record.RecId, 2);
  // With a RecId the state does not matter; this job has only been entered.
  EXPECT_EQ(+record.Status, 3);
  EXPECT_EQ(count, 2);
  sql("UPDATE T_OutLog SET DelFlag = 1 WHERE RecId = 2");
  EXPECT_EQ(api_.FaxTransmission_GetEntryParam(folder(), 2, &record, &count), sm::kNoRecord);
  // One live row is left, but the failed read does not touch the count, which still holds the 2 of
  // the read before.
  EXPECT_EQ(count, 2);
  // Only entries make the database: a folder without one cannot be opened.
  std::filesystem::remove(database(false));
  EXPECT_EQ(api_.FaxTransmission_GetEntryParam(folder(), 1, &record, &count), sm::kDatabaseNotOpened);
}

class QueueMoves : public QueueTest {
 protected:
  int64_t status(int32_t rec_id) { return number("SELECT Status FROM T_OutLog WHERE RecId = ?", {rec_id}); }
  // Removes the request files that the entries made, so that a file found later must come from the
  // call under test.
  void clear_requests() {
    for (const std::string& name : request_files()) std::filesystem::remove(data_file(name));
  }
};

TEST_F(QueueMoves, MakingWaitingRenewsTheRequestFile) {
  ASSERT_EQ(enter(), 1);
  clear_requests();
  // Moves the job from entered (3) to waiting (1) and makes its request file anew, so a picker
  // looks for it even if the first file is gone.
  EXPECT_EQ(api_.FaxTransmission_ToWaittingStatus(folder(), 1), 0);
  EXPECT_EQ(status(1), 1);
  EXPECT_EQ(request_files(), std::vector<std::string>{"001.req"});
  // No live row: the record operation's failure passes unchanged.
  EXPECT_EQ(api_.FaxTransmission_ToWaittingStatus(folder(), 5), sm::kRecordsetNotOpened);
}

// With kRecoverAll in place of a RecId, every job in Status 2 goes back to 1. One request file is
// enough for all of them, since a picker searches for any *.req and then chooses its row from the
// table.
TEST_F(QueueMoves, RecoveryFormMakesTheFileOfTheFirstJobPutBack) {
  ASSERT_EQ(enter(0, {{"DeviceType", "0"}}), 1);
  ASSERT_EQ(enter(0, {{"DeviceType", "0"}}), 2);
  ASSERT_EQ(enter(0, {{"DeviceType", "0"}}), 3);
  clear_requests();
  EXPECT_EQ(api_.FaxTransmission_ToWaittingStatus(folder(), sm::kRecoverAll), 0);
  EXPECT_TRUE(request_files().empty());  // nothing was being sent
  sql("UPDATE T_OutLog SET Status = 2 WHERE RecId IN (2, 3)");
  EXPECT_EQ(api_.FaxTransmission_ToWaittingStatus(folder(), sm::kRecoverAll), 0);
  EXPECT_EQ(status(2), 1);
  EXPECT_EQ(status(3), 1);
  EXPECT_EQ(request_files(), std::vector<std::string>{"002.req"});
}

// ErrCode decides where a finished job goes: 0 ends it in Status 16 and removes its request file,
// while 130 sends it back to waiting with a request file, so that it is picked up again.
TEST_F(QueueMoves, FinishingKeepsTheRequestFileWithTheJob) {
  struct Case {
    const char* name;
    int16_t err_code;
    int64_t status_after;
    bool request_file_after;
  };
  const Case cases[] = {
      {"done", 0, 16, false},
      {"sendLater", 130, 1, true},
  };
  for (const Case& c : cases) {
    const int32_t rec_id = enter();
    sql("UPDATE T_OutLog SET Status = 2 WHERE RecId = ?", {rec_id});
    clear_requests();
    // Sets up the opposite of what is expected: a file where it must vanish, none where it must
    // appear. A finish that ignored the request file would fail both cases.
    if (!c.request_file_after) touch(*sm::request_file_name(rec_id));
    SendJobParamRecord record = cleared_record();
    record.ErrCode = c.err_code;
    int32_t count = -1;
    EXPECT_EQ(api_.FaxTransmission_ToDoneStatus(folder(), &record, rec_id, &count), 0) << c.name;
    EXPECT_EQ(count, rec_id) << c.name;  // every job entered so far is live
    EXPECT_EQ(status(rec_id), c.status_after) << c.name;
    EXPECT_EQ(exists(*sm::request_file_name(rec_id)), c.request_file_after) << c.name;
  }
  EXPECT_TRUE(logged("[FaxTransmission_ToDoneStatus] [Return Code]=0 [Record Count]=2"));
}

TEST_F(QueueMoves, FinishingAnUnknownDocumentChangesNothing) {
  ASSERT_EQ(enter(), 1);
  sql("UPDATE T_OutLog SET Status = 2 WHERE RecId = 1");
  SendJobParamRecord record = cleared_record();
  // RecId 0 is not refused here, unlike on the receive side. The record names a document that no
  // row has, so the call succeeds with a count of 0 and the job being sent stays in Status 2.
  zep::text::copy_to_padded_field(record.OFName, "other.doc", '\0');
  int32_t count = -1;
  EXPECT_EQ(api_.FaxTransmission_ToDoneStatus(folder(), &record, 0, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(status(1), 2);
}

TEST_F(QueueMoves, RenameRemakeAndDeviceCheckForwardTheirRecordOperations) {
  // Job 1 starts a group whose BcId is 1, and job 2 joins it by that number.
  ASSERT_EQ(enter(sm::kNewGroup), 1);
  ASSERT_EQ(enter(1), 2);
  EXPECT_EQ(api_.FaxTransmission_FileRename(folder(), 2), 0);
  EXPECT_EQ(text("SELECT JobFile FROM T_OutLog WHERE RecId = 2"), "SND00002.tif");
  // Device01 still has live, unfinished jobs, whereas Device02 has none and passes.
  EXPECT_EQ(api_.FaxTransmission_NotBeenComoleted(folder(), "Device01"), sm::kQueueNotDone);
  EXPECT_EQ(api_.FaxTransmission_NotBeenComoleted(folder(), "Device02"), 0);
  // The argument is a group's BcId and not a RecId: both members are freed by the one call. That
  // is why Device01 passes the check below, as freed rows no longer hold it up.
  EXPECT_EQ(api_.FaxTransmission_DeleteFailRecord(folder(), 1), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM T_OutLog WHERE DelFlag = 1"), 2);
  EXPECT_EQ(api_.FaxTransmission_NotBeenComoleted(folder(), "Device01"), 0);
  EXPECT_TRUE(logged("[FaxTransmission_DeleteFailRecord] [Bc Id]=1"));
}

TEST_F(QueueMoves, JournalRetryAndCancelLeaveARequestFile) {
  ASSERT_EQ(enter(), 1);
  ASSERT_EQ(enter(), 2);
  sql("UPDATE T_OutLog SET Status = 16, ErrCode = 5, CSPages = 3 WHERE RecId = 1");
  sql("UPDATE T_OutLog SET Status = 1 WHERE RecId = 2");
  clear_requests();

  // The retry puts a finished job back to waiting and resets its page count from 3 to 0.
  EXPECT_EQ(api_.SendLog_Retry(folder(), 1, 0), 0);
  EXPECT_EQ(status(1), 1);
  EXPECT_EQ(number("SELECT CSPages FROM T_OutLog WHERE RecId = 1"), 0);
  // Cancelling a waiting job finishes it at once with ErrCode 1040. A request file is made for it
  // as well, though it is no longer waiting.
  EXPECT_EQ(api_.SendLog_Cancel(folder(), 2), 0);
  EXPECT_EQ(status(2), 16);
  EXPECT_EQ(number("SELECT ErrCode FROM T_OutLog WHERE RecId = 2"), 1040);
  EXPECT_EQ(request_files(), (std::vector<std::string>{"001.req", "002.req"}));
  EXPECT_TRUE(logged("[SendLog_Retry] [Record Id]=1  [StartPage]=0"));

  // A done job has nothing to cancel: no request file either.
  clear_requests();
  EXPECT_EQ(api_.SendLog_Cancel(folder(), 2), sm::kQueueNotDone);
  EXPECT_TRUE(request_files().empty());
}

// Job 1 of the group has only been entered, so job 2 may not be sent again before it. The refusal
// must come before a request file is made, or a picker would be woken for nothing.
TEST_F(QueueMoves, RetryOfAGroupMemberWaitsForTheEarlierOnes) {
  ASSERT_EQ(enter(sm::kNewGroup, {{"RestRecCnt", "1"}}), 1);
  ASSERT_EQ(enter(1, {{"RestRecCnt", "0"}}), 2);
  sql("UPDATE T_OutLog SET Status = 16 WHERE RecId = 2");
  clear_requests();
  EXPECT_EQ(api_.SendLog_Retry(folder(), 2, 1), sm::kRetryRefused);
  EXPECT_TRUE(request_files().empty());
}

TEST_F(QueueMoves, JournalDeleteForwardsTheConfirmationAndTheGroupRule) {
  ASSERT_EQ(enter(), 1);
  sql("UPDATE T_OutLog SET Status = 1, JobFile = 'SND00001.tif' WHERE RecId = 1");
  touch("SND00001.tif");
  // Static, so that the lambda can count without a capture. It is set to 0 separately because the
  // initializer runs only once, even if the test is repeated in one process.
  static int asked = 0;
  asked = 0;
  const DeleteRequest keep{1, [] { ++asked; return int32_t{2}; }};
  EXPECT_EQ(api_.SendLog_Delete(folder(), &keep), 0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(number("SELECT DelFlag FROM T_OutLog WHERE RecId = 1"), 0);
  // Without a callback the job is deleted unasked, although it is waiting and not done.
  const DeleteRequest go{1, nullptr};
  EXPECT_EQ(api_.SendLog_Delete(folder(), &go), 0);
  EXPECT_EQ(number("SELECT DelFlag FROM T_OutLog WHERE RecId = 1"), 1);
  EXPECT_FALSE(exists("SND00001.tif"));

  // Row 1 was freed above, so this entry takes it over and starts a group under that number. The
  // second entry joins the group and gets the next RecId.
  const int32_t group = enter(sm::kNewGroup);
  const int32_t sending = enter(group);
  ASSERT_GT(sending, group);
  sql("UPDATE T_OutLog SET Status = 2 WHERE RecId = ?", {sending});
  const DeleteRequest member{group, nullptr};
  // The result 2 is an answer and not an error: one member in Status 2 is enough to hold back the
  // delete, even though the request names the other member.
  EXPECT_EQ(api_.SendLog_Delete(folder(), &member), 2);  // a member is being sent
}

TEST_F(QueueMoves, JournalColumnUpdateTakesOnlyTheKnownForms) {
  ASSERT_EQ(enter(), 1);
  EXPECT_EQ(api_.SendLog_UpdateFieldsValue(folder(), "DeviceId", "'Device00'", "DeviceId = 'Device01'"), 0);
  EXPECT_EQ(text("SELECT DeviceId FROM T_OutLog WHERE RecId = 1"), "Device00");
  // The condition carries a second statement behind a semicolon. It is refused with -105 as a
  // whole, and the query below still finds the table and the old value.
  EXPECT_EQ(api_.SendLog_UpdateFieldsValue(folder(), "DeviceId", "'x'", "1 = 1; DROP TABLE T_OutLog"),
            sm::kUpdateRefused);
  EXPECT_EQ(text("SELECT DeviceId FROM T_OutLog WHERE RecId = 1"), "Device00");
  EXPECT_TRUE(logged("[SendLog_UpdateFieldsValue] [Return Code]=-105"));
}

class FreeFinished : public QueueTest {
 protected:
  int64_t del_flag(int32_t rec_id) { return number("SELECT DelFlag FROM T_OutLog WHERE RecId = ?", {rec_id}); }
};

TEST_F(FreeFinished, OnlyADoneJobIsFreedWithoutTheAnyStatusFlag) {
  ASSERT_EQ(enter(), 1);
  sql("UPDATE T_OutLog SET Status = 1, JobFile = 'SND00001.tif' WHERE RecId = 1");
  touch("SND00001.tif");
  // With 0 as the last argument the row must be in Status 16, and with 1 any state will do. The
  // refused call leaves both row and image.
  EXPECT_EQ(api_.FaxTransmission_Delete(folder(), 1, 0), sm::kNoRecord);
  EXPECT_EQ(del_flag(1), 0);
  EXPECT_TRUE(exists("SND00001.tif"));
  // The request file is not touched.
  EXPECT_EQ(api_.FaxTransmission_Delete(folder(), 1, 1), 0);
  EXPECT_EQ(del_flag(1), 1);
  EXPECT_FALSE(exists("SND00001.tif"));
  EXPECT_TRUE(exists("001.req"));
}

// The members of a group share one image. Freeing job 1 must leave the file, because job 2 still
// needs it; only the free that leaves no live member deletes it.
TEST_F(FreeFinished, AGroupImageGoesWithItsLastLiveJob) {
  ASSERT_EQ(enter(sm::kNewGroup), 1);
  ASSERT_EQ(enter(1), 2);
  sql("UPDATE T_OutLog SET Status = 16, JobFile = 'SND00001.tif'");
  touch("SND00001.tif");
  zep::files::set_read_only(data_file("SND00001.tif"), true);
  EXPECT_EQ(api_.FaxTransmission_Delete(folder(), 1, 0), 0);
  EXPECT_EQ(del_flag(1), 1);
  EXPECT_TRUE(exists("SND00001.tif"));
  EXPECT_EQ(api_.FaxTransmission_Delete(folder(), 2, 0), 0);
  EXPECT_FALSE(exists("SND00001.tif"));  // read-only mark cleared first
}

TEST_F(FreeFinished, AnImageNameThatIsNoBareFileNameIsNeverUsedAsAPath) {
  std::filesystem::create_directories(store_.root() / "outside");
  std::ofstream(store_.root() / "outside" / "victim.tif") << "keep";
  ASSERT_EQ(enter(), 1);
  // The name climbs out of the data folder. The free must refuse to build a path from it and
  // report that the image was not deleted.
  sql("UPDATE T_OutLog SET Status = 16, JobFile = '../outside/victim.tif' WHERE RecId = 1");
  EXPECT_EQ(api_.FaxTransmission_Delete(folder(), 1, 0), sm::kImageNotDeleted);
  EXPECT_TRUE(std::filesystem::exists(store_.root() / "outside" / "victim.tif"));
  EXPECT_EQ(del_flag(1), 1);  // the row stays freed
}

class ClearComputer : public QueueTest {
 protected:
  // PC01: job 1 waiting, job 2 being sent, queued job 1; PC02: job 3.
  void SetUp() override {
    ASSERT_EQ(enter(0, {{"ComName", "PC01"}}), 1);
    ASSERT_EQ(enter(0, {{"ComName", "PC01"}}), 2);
    ASSERT_EQ(enter(0, {{"ComName", "PC02"}}), 3);
    // Gives each row its own image name by keeping the last five characters of '0000' and the
    // RecId: 3 becomes '00003' and the name SND00003.tif. It also puts all rows in Status 1, so
    // job 2 has to be changed afterwards.
    sql("UPDATE T_OutLog SET Status = 1, JobFile = 'SND' || substr('0000' || RecId, -5) || '.tif'");
    sql("UPDATE T_OutLog SET Status = 2 WHERE RecId = 2");
    const TempSendJobEntryRecord queued = zep::testing::temp_record({{"ComName", "PC01"}});
    int32_t rec_id = 0;
    int32_t count = 0;
    // This row goes into T_TmpLog, so PC01 has rows in both tables and a clear has to handle both.
    ASSERT_EQ(api_.FaxTransmission_Entry_T(folder(), &queued, sm::kNewGroup, &rec_id, &count), 0);
    sql("UPDATE T_TmpLog SET JobFile = 'S_TMP00001.tif'");
    for (const char* image : {"SND00001.tif", "SND00002.tif", "SND00003.tif", "S_TMP00001.tif"}) touch(image);
  }
  // A column name cannot be bound as a parameter, so it is joined into the statement. Pass only
  // fixed names from the tests.
  int64_t out(const char* column, int32_t rec_id) {
    return number(std::string("SELECT ") + column + " FROM T_OutLog WHERE RecId = ?", {rec_id});
  }
};

TEST_F(ClearComputer, CheckOnlyLooks) {
  // The check answers 1 if the computer has a live row in either table and 0 if it has none, as
  // for PC09.
  EXPECT_EQ(api_.FaxTransmission_Clear(folder(), "PC01", kClearCheck), 1);
  EXPECT_EQ(api_.FaxTransmission_Clear(folder(), "PC09", kClearCheck), 0);
  sql("UPDATE T_OutLog SET DelFlag = 1 WHERE ComName = 'PC01'");
  EXPECT_EQ(api_.FaxTransmission_Clear(folder(), "PC01", kClearCheck), 1);  // the queued job
  EXPECT_EQ(out("DelFlag", 3), 0);
  EXPECT_EQ(request_files().size(), 3u);
}

TEST_F(ClearComputer, FreeingEmptiesEveryRowOfTheComputerAndDeletesItsFiles) {
  EXPECT_EQ(api_.FaxTransmission_Clear(folder(), "PC01", kClearFree), 0);
  // Freed rows are also emptied: the state goes to 0 and the computer's name is blanked, so the
  // rows have to be found by these values and not by "PC01". Job 2 is freed too, although it was
  // being sent.
  EXPECT_EQ(number("SELECT COUNT(*) FROM T_OutLog WHERE DelFlag = 1 AND Status = 0 AND ComName = ''"), 2);
  EXPECT_EQ(number("SELECT COUNT(*) FROM T_TmpLog WHERE DelFlag = 1 AND PaperSize = 0"), 1);
  // The request files of jobs 1 and 2 go with their rows; 003.req belongs to PC02.
  EXPECT_EQ(request_files(), std::vector<std::string>{"003.req"});
  EXPECT_FALSE(exists("SND00001.tif"));
  EXPECT_FALSE(exists("SND00002.tif"));
  EXPECT_FALSE(exists("S_TMP00001.tif"));
  EXPECT_TRUE(exists("SND00003.tif"));
  EXPECT_EQ(out("Status", 3), 1);
}

// The computer's rows go, but only page files with them: a row naming
// dev.ini or the send journal leaves the file; a link under a page file's
// name goes, its target stays.
TEST_F(ClearComputer, FilesThatAreNoPageFilesStay) {
  // Both rows now name a file that exists in the data folder but is no page image. Freeing the
  // rows must not delete these files.
  sql("UPDATE T_OutLog SET JobFile = 'dev.ini' WHERE RecId = 1");
  sql("UPDATE T_OutLog SET JobFile = 'SndRavelle.mdb' WHERE RecId = 2");
  touch("dev.ini");
  std::filesystem::remove(data_file("S_TMP00001.tif"));
  // The link's target is the image of PC02's job. Following the link while deleting would destroy
  // another computer's page.
  std::filesystem::create_symlink(data_file("SND00003.tif"), data_file("S_TMP00001.tif"));
  EXPECT_EQ(api_.FaxTransmission_Clear(folder(), "PC01", kClearFree), 0);
  // Asserted because the queries below open this database and would mean nothing without it.
  ASSERT_TRUE(exists("SndRavelle.mdb"));
  EXPECT_EQ(number("SELECT COUNT(*) FROM T_OutLog WHERE DelFlag = 1"), 2);
  EXPECT_EQ(number("SELECT COUNT(*) FROM T_TmpLog WHERE DelFlag = 1"), 1);
  EXPECT_TRUE(exists("dev.ini"));
  // symlink_status looks at the link itself. A plain exists() follows it, and would also answer
  // false for a link left behind after its target was deleted.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(data_file("S_TMP00001.tif"))));
  EXPECT_TRUE(exists("SND00003.tif"));
  EXPECT_EQ(out("Status", 3), 1);
}

TEST_F(ClearComputer, KeepingTheSendingStateFreesARowBeingSentInStateTwo) {
  EXPECT_EQ(api_.FaxTransmission_Clear(folder(), "PC01", kClearKeepSending), 0);
  // Job 2 is marked free but keeps Status 2, while job 1 is emptied to Status 0 as usual. The
  // state is what stops the next entry from reusing row 2: it gets row 1 although both are marked
  // free.
  EXPECT_EQ(out("DelFlag", 2), 1);
  EXPECT_EQ(out("Status", 2), 2);
  EXPECT_EQ(out("Status", 1), 0);
  EXPECT_EQ(out("DelFlag", 1), 1);
  // A later entry does not take over the row being sent.
  EXPECT_EQ(enter(0, {{"ComName", "PC03"}}), 1);
}

// The open write transaction of the other process makes the row update fail. Files may go only
// after the rows have been freed; in the other order, live jobs would be left without images and
// request files.
TEST_F(ClearComputer, AFailedFreeingTouchesNoRowAndNoFile) {
  ChildProcess writer({helper_path("jobstore_holder"), "write", store_.send_database().string()},
                      ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
  ASSERT_EQ(writer.read_line(), std::optional<std::string>("ready"));
  EXPECT_EQ(api_.FaxTransmission_Clear(folder(), "PC01", kClearFree), sm::kStatementFailed);
  // The other process ends before the checks, so they read the table without its transaction.
  writer.finish();
  EXPECT_EQ(number("SELECT COUNT(*) FROM T_OutLog WHERE DelFlag = 0"), 3);
  EXPECT_TRUE(exists("SND00001.tif"));
  EXPECT_EQ(request_files().size(), 3u);
}

TEST(QueueArguments, MissingArgumentsGive100BeforeAnythingIsTouched) {
  zep::testing::StoreRoot store;
  zep::testing::QueueApi api;
  const std::string data = store.data_folder();
  // Points into data, which must therefore stay alive and unchanged while the calls run.
  const char* f = data.c_str();
  const SendJobEntryRecord entry = zep::testing::send_record();
  const TempSendJobEntryRecord queued = zep::testing::temp_record();
  SendJobParamRecord record{};
  RecvJobParamRecord received{};
  int32_t out = 0;
  struct Case {
    const char* name;
    // Each lambda has a type of its own; std::function lets calls with different signatures share
    // one table.
    std::function<int32_t()> call;
  };
  // Each call leaves out one required argument. A RecId or BcId of 0 counts as missing for these
  // functions, whereas FaxTransmission_GetEntryParam and FaxTransmission_ToDoneStatus accept RecId
  // 0.
  const Case cases[] = {
      {"entryFolder", [&] { return api.FaxTransmission_Entry(nullptr, &entry, 0, &out); }},
      {"entryRecord", [&] { return api.FaxTransmission_Entry(f, nullptr, 0, &out); }},
      {"entryTRecord", [&] { return api.FaxTransmission_Entry_T(f, nullptr, 0, &out, &out); }},
      {"entryTFolder", [&] { return api.FaxTransmission_Entry_T(nullptr, &queued, 0, &out, &out); }},
      {"getParamFolder", [&] { return api.FaxTransmission_GetEntryParam(nullptr, 1, &record, &out); }},
      {"firstRecord", [&] { return api.FaxTransmission_GetFirstEntry(f, 0, nullptr, &out); }},
      {"firstCount", [&] { return api.FaxTransmission_GetFirstEntry(f, 0, &record, nullptr); }},
      {"waitingZero", [&] { return api.FaxTransmission_ToWaittingStatus(f, 0); }},
      {"doneRecord", [&] { return api.FaxTransmission_ToDoneStatus(f, nullptr, 1, &out); }},
      {"renameZero", [&] { return api.FaxTransmission_FileRename(f, 0); }},
      {"remakeZero", [&] { return api.FaxTransmission_DeleteFailRecord(f, 0); }},
      {"endCheckDevice", [&] { return api.FaxTransmission_NotBeenComoleted(f, nullptr); }},
      {"deleteZero", [&] { return api.FaxTransmission_Delete(f, 0, 1); }},
      {"clearFolder", [&] { return api.FaxTransmission_Clear(nullptr, "PC01", 0); }},
      {"clearComputer", [&] { return api.FaxTransmission_Clear(f, nullptr, 0); }},
      {"recvParamFolder", [&] { return api.FaxReception_GetEntryParam(nullptr, 0, &received, &out); }},
      {"recvDeleteZero", [&] { return api.FaxReception_Delete(f, 0, 0); }},
      {"logDelete", [&] { return api.SendLog_Delete(f, nullptr); }},
      {"retryZero", [&] { return api.SendLog_Retry(f, 0, 0); }},
      {"cancelZero", [&] { return api.SendLog_Cancel(f, 0); }},
      {"updateValue", [&] { return api.SendLog_UpdateFieldsValue(f, "DeviceId", nullptr, "RecId = 1"); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), sm::kArgumentMissing) << c.name;
  // An entry creates the database, so its absence shows that the arguments were checked before
  // anything was opened.
  EXPECT_FALSE(std::filesystem::exists(store.send_database()));

  // A value other than 0 is needed here to show that the refused call itself wrote the 0.
  out = 5;
  EXPECT_EQ(api.FaxTransmission_ToDoneStatus(nullptr, &record, 1, &out), sm::kArgumentMissing);
  EXPECT_EQ(out, 0);  // the count is cleared before any check
}

}  // namespace
