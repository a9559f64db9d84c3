// Tests of finishing a job (ZepDoingNowDone, ZepTempDoingNowDone): the
// ErrCode rule (128 to 140 back to waiting, else done) as a table, the
// counters and EndTime written (the current time when the field is empty),
// the search by document and number with the PIN stretch left out, the
// cleared free row of a job without a computer name, and a failing counter
// that leaves the row as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "send_job_states.h"
#include "store_fixture.h"
#include "text_shape.h"

namespace {

namespace db = zep::db;
namespace sm = zep::smarel;
using zep::testing::send_record;
using zep::testing::SendStoreTest;
using zep::testing::Smarel;
using zep::testing::StoreRoot;
using zep::testing::temp_record;

// Each test enters jobs in a temporary store, hands a result record to the library's finishing
// call and then reads the row back by SQL, so the stored state is checked as well as the answer.
// The number passed beside the record picks the job: a RecId names the row directly, while 0
// starts the search and receives the number found. Result records start zeroed, which is what
// makes a field count as not given. Where a test needs a state that entering does not produce, it
// writes the column straight into T_OutLog first.
class FinishJob : public SendStoreTest {
 protected:
  int32_t enter(std::map<std::string, std::string> fields = {}) {
    return SendStoreTest::enter(send_record(fields));
  }
  // The assignments are the SET part of an SQL update; each "?" takes the next value of params.
  void set(int32_t rec_id, const std::string& assignments, db::Params params) {
    store_.update_send_row("T_OutLog", rec_id, assignments, params);
  }
  db::Recordset row(int32_t rec_id, const char* table = "T_OutLog") { return select_row(table, rec_id); }
  // The text is copied without a terminator, so it may fill all 20 characters of EndTime but must
  // not be longer.
  static SendJobParamRecord result_record(int16_t err, const char* end_time = "") {
    SendJobParamRecord record;
    std::memset(&record, 0, sizeof record);
    record.ErrCode = err;
    std::memcpy(record.EndTime, end_time, std::strlen(end_time));
    return record;
  }
};

TEST_F(FinishJob, ErrCodeDecidesBetweenDoneAndWaitingAgain) {
  // 127 and 141 sit just outside the retry range and 128 and 140 are its ends, so a bound off by
  // one fails here. A retried job answers 3 and stores ErrCode 0; a done one answers 1 and keeps
  // its code, even a negative one.
  const struct {
    int16_t err;
    int32_t result;
    int32_t status;
    int32_t stored_err;
  } cases[] = {{0, 1, 16, 0},   {127, 1, 16, 127}, {128, 3, 1, 0},
               {140, 3, 1, 0},  {141, 1, 16, 141}, {-5, 1, 16, -5}};
  for (const auto& c : cases) {
    // A new store for each case makes the job RecId 1 every time and carries no status over from
    // the case before.
    StoreRoot store;
    Smarel smarel;
    const SendJobEntryRecord entry = send_record();
    int32_t single = 0;
    ASSERT_EQ(smarel.create(store.data_folder().c_str(), &entry, &single), 1);
    SendJobParamRecord record = result_record(c.err, "12/15/26 21:57:30");
    int32_t rec_id = 1;
    EXPECT_EQ(smarel.done(store.data_folder().c_str(), &record, &rec_id), c.result) << c.err;
    db::Recordset job = db::Database::open(store.send_database())
                            .open_recordset("SELECT Status, ErrCode, EndTime FROM T_OutLog", {}, db::Cursor::Snapshot);
    EXPECT_EQ(job.get_int(0), c.status) << c.err;
    EXPECT_EQ(job.get_int(1), c.stored_err) << c.err;
    // The given EndTime is stored for a job that goes back to waiting too.
    EXPECT_EQ(job.get_text(2), "12/15/26 21:57:30");
  }
}

TEST_F(FinishJob, CountersAreWrittenWhenGivenAndEmptyEndTimeGetsTheTime) {
  ASSERT_EQ(enter({{"CSRetry", "4"}}), 1);
  SendJobParamRecord record = result_record(0);
  std::memcpy(record.CSPages, "12", 2);
  // The trailing blank is deliberate: "14400 " must still be read as 14400.
  std::memcpy(record.CSBps, "14400 ", 6);
  int32_t rec_id = 1;
  ASSERT_EQ(smarel_.done(store_.data_folder().c_str(), &record, &rec_id), 1);
  // The call writes the time back into the record, 17 characters padded with 3 blanks. That fills
  // the field, so the length is given rather than relying on a terminator.
  const std::string end_time(record.EndTime, 20);
  EXPECT_TRUE(zep::testing::has_shape(end_time, "99/99/99 99:99:99   ")) << end_time;
  db::Recordset job = row(1);
  EXPECT_EQ(job.get_text("EndTime"), end_time.substr(0, 17));
  EXPECT_EQ(job.get_int("CSPages"), 12);
  EXPECT_EQ(job.get_int("CSBps"), 14400);
  EXPECT_EQ(job.get_int("CSRetry"), 4);  // not given: kept
  // A field of blanks is not empty: it stores an empty EndTime.
  SendJobParamRecord blanks = result_record(0, "                    ");
  // The job is already done here; named by its RecId, it can be finished again and its EndTime is
  // overwritten.
  ASSERT_EQ(smarel_.done(store_.data_folder().c_str(), &blanks, &rec_id), 1);
  EXPECT_EQ(row(1).get_text("EndTime"), "");
}

TEST_F(FinishJob, SearchFindsTheSendingJobByDocumentAndNumber) {
  // Both jobs carry the same document name, so only the number can tell them apart.
  ASSERT_EQ(enter({{"OFName", "report.doc"}, {"CSNumber", "0399"}, {"ComName", "PC07"}}), 1);
  ASSERT_EQ(enter({{"OFName", "report.doc"}, {"CSNumber", "03P77N12-34"}, {"ComName", "PC09"}}), 2);
  for (int32_t rec_id : {1, 2}) set(rec_id, "Status = ?", {2});

  // The stretch runs from P through N: dropping "P77N" from "03P77N12-34" leaves "0312-34".
  EXPECT_EQ(sm::strip_pin_stretches("03P77N12-34"), "0312-34");
  SendJobParamRecord record = result_record(0, "01/01/26 00:00:00");
  std::memcpy(record.OFName, "report.doc", 10);
  std::memcpy(record.CSNumber, "0312534", 7);  // "-" in the stored number matches anything
  // Zero asks for the search; the RecId found comes back both here and in the record.
  int32_t rec_id = 0;
  EXPECT_EQ(smarel_.done(store_.data_folder().c_str(), &record, &rec_id), 1);
  EXPECT_EQ(rec_id, 2);
  EXPECT_EQ(static_cast<int>(record.RecId), 2);
  // Five characters are compared so that the terminator counts: a longer name beginning with PC09
  // would fail.
  EXPECT_EQ(std::string(record.ComName, 5), std::string("PC09\0", 5));
  EXPECT_EQ(row(2).get_int("Status"), 16);
  EXPECT_EQ(row(1).get_int("Status"), 2);
  const std::string log = zep::testing::read_file(store_.log_file());
  // This log line shows the PIN stretch as "**", while the next one leaves it out altogether.
  EXPECT_NE(log.find("[DB INFO]=FaxNo=(03**12-34)"), std::string::npos);
  EXPECT_NE(log.find("[TRAP INFO]=RecID:(2) CompName:(PC09) FaxNo=(0312-34)"), std::string::npos);

  // No match, or no document: nothing changes and the answer is still 1.
  SendJobParamRecord other = result_record(0);
  // The document fits both jobs, but "0500" fits neither number.
  std::memcpy(other.OFName, "report.doc", 10);
  std::memcpy(other.CSNumber, "0500", 4);
  rec_id = 0;
  EXPECT_EQ(smarel_.done(store_.data_folder().c_str(), &other, &rec_id), 1);
  EXPECT_EQ(rec_id, 0);
  SendJobParamRecord nameless = result_record(0);
  EXPECT_EQ(smarel_.done(store_.data_folder().c_str(), &nameless, &rec_id), 1);
  EXPECT_EQ(row(1).get_int("Status"), 2);
}

TEST_F(FinishJob, JobWithoutComputerNameBecomesAClearedFreeRow) {
  // CSName is filled in so that its clearing can be seen below.
  ASSERT_EQ(enter({{"ComName", ""}, {"CSName", "Someone"}}), 1);
  SendJobParamRecord record = result_record(0, "01/01/26 00:00:00");
  int32_t rec_id = 1;
  EXPECT_EQ(smarel_.done(store_.data_folder().c_str(), &record, &rec_id), 1);
  db::Recordset job = row(1);
  EXPECT_EQ(job.get_int("DelFlag"), 1);
  // The free row ends with Status 0, not the 16 of a done job, and the EndTime passed in is
  // dropped as well.
  EXPECT_EQ(job.get_int("Status"), 0);
  EXPECT_EQ(job.get_text("CSName"), "");
  EXPECT_EQ(job.get_text("EndTime"), "");
}

TEST_F(FinishJob, CounterThatIsNoDecimalIntegerLeavesTheRowAsItWas) {
  ASSERT_EQ(enter(), 1);
  // A sign other than "-" is no part of a decimal integer either.
  for (const char* counter : {"fast", "+3", "3x", "1e3"}) {
    // ErrCode and EndTime are valid, so the counter is the only thing that can make the call fail.
    SendJobParamRecord record = result_record(0, "01/01/26 00:00:00");
    std::memcpy(record.CSBps, counter, std::strlen(counter));
    int32_t rec_id = 1;
    EXPECT_EQ(smarel_.done(store_.data_folder().c_str(), &record, &rec_id), sm::kStatementFailed) << counter;
    // 3 is the status the job was entered with. All four counters are tried on the same row, so
    // each failed call must leave it untouched for the next.
    EXPECT_EQ(row(1).get_int("Status"), 3) << counter;
  }
}

TEST_F(FinishJob, QueuedJobAlwaysGetsTheCurrentEndTime) {
  int32_t single = 0;
  const TempSendJobEntryRecord entry = temp_record({{"ComName", ""}});
  ASSERT_EQ(smarel_.temp_create(store_.data_folder().c_str(), &entry, &single), 1);
  QueuedJobParamRecord record;
  std::memset(&record, 0, sizeof record);
  // 128 is in the retry range, so the queued job goes back to Status 1, by the same rule as in
  // T_OutLog.
  record.Job.ErrCode = 128;
  std::memcpy(record.Job.EndTime, "given", 5);
  int32_t rec_id = 1;
  EXPECT_EQ(smarel_.temp_done(store_.data_folder().c_str(), &record, &rec_id), 1);
  db::Recordset job = row(1, "T_TmpLog");
  EXPECT_EQ(job.get_int("Status"), 1);
  EXPECT_EQ(job.get_int("DelFlag"), 0);  // no clearing in the queue table
  EXPECT_NE(job.get_text("EndTime"), "given");
  // 17 characters is the length of a time such as "12/15/26 21:57:30", stored without padding.
  EXPECT_EQ(job.get_text("EndTime").size(), 17u);
  EXPECT_EQ(store_.log_texts().back(), "SUCCESS [ZepTmpDoingNowDone] Status is changed [RECORD ID]=1");
}

}  // namespace
