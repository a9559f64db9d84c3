// Tests of the job queue interface on received jobs: the entry under the
// row limit (also with several processes entering at once), finishing with
// the live-row count, reading a job into RecvJobParamRecord, freeing finished
// jobs and their images, the journal's delete with its confirmation, and the
// one-column update of T_InLog.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "child_process.h"
#include "queue_fixture.h"

namespace {

namespace sm = zep::smarel;
using zep::testing::helper_path;
using zep::testing::QueueTest;

// Builds the record a device hands over for a received fax. The whole record is zeroed first, so
// fields not set here are empty text or zero. JobFile carries only the image's extension on the
// way in; the entry replaces it with the full name, so "pdf" comes back as "RCV00001.pdf" and an
// empty extension is stored as "RCV00001.tif".
RecvJobEntryRecord received_fax(const char* extension = "", int16_t err_code = 0) {
  RecvJobEntryRecord record;
  std::memset(&record, 0, sizeof record);
  record.ErrCode = err_code;
  auto put = [](std::span<char> field, std::string_view text) {
    zep::text::copy_to_padded_field(field, text, '\0');
  };
  put(record.JobId, "1");
  put(record.DRVType, "2");
  put(record.PortId, "0");
  put(record.JobFile, extension);
  put(record.ScanPages, "4");
  put(record.CSRemote, "0312345678");
  put(record.CSPages, "4");
  put(record.DeviceId, "Device02");
  record.DeviceType = 1;
  return record;
}

class QueueReceive : public QueueTest {
 protected:
  // Enters one received job and folds both outcomes into one number: the RecId on success, the
  // result code otherwise. Callers therefore compare with an exact value and not merely with "not
  // zero".
  int32_t enter_received(uint32_t limit = 999, const char* extension = "") {
    RecvJobEntryRecord record = received_fax(extension);
    int32_t rec_id = -99;
    const int32_t result = api_.FaxReception_Entry(folder(), &record, limit, &rec_id);
    // A refused entry must overwrite the -99 with 0, so a caller cannot take an old value for a
    // RecId.
    if (result != sm::kQueueDone) {
      EXPECT_EQ(rec_id, 0);
    }
    return result == sm::kQueueDone ? rec_id : result;
  }
  // The third argument sends the query to the receive database; without it the fixture would look
  // in the send database, which has no part in these tests.
  int64_t received(const std::string& query, zep::db::Params params = {}) {
    return number(query, params, true);
  }
  void received_sql(const std::string& statement, zep::db::Params params = {}) {
    sql(statement, params, true);
  }
};

TEST_F(QueueReceive, EntryNamesTheImageAndHandsBackTheRecId) {
  RecvJobEntryRecord record = received_fax("pdf");
  int32_t rec_id = 0;
  ASSERT_EQ(api_.FaxReception_Entry(folder(), &record, 999, &rec_id), 0);
  EXPECT_EQ(rec_id, 1);
  // Thirteen bytes are compared: the twelve characters of the name and the zero byte behind them.
  EXPECT_EQ(std::string(record.JobFile, 13), std::string("RCV00001.pdf\0", 13));
  EXPECT_EQ(received("SELECT Status FROM T_InLog WHERE RecId = 1"), 2);
  EXPECT_TRUE(logged("[FaxReception_Entry] [Receive MAX]=999"));
  EXPECT_TRUE(logged("[FaxReception_Entry] [Return Code]=0"));
}

TEST_F(QueueReceive, TheRowLimitRefusesAFullTableButNeverAnEmptyOne) {
  EXPECT_EQ(enter_received(0), 1);  // an empty table takes the job whatever the limit
  // One live row is below the limit of 3, so this goes in. The next entry meets two live rows with
  // a limit of 2 and is refused without adding a row.
  EXPECT_EQ(enter_received(3), 2);
  EXPECT_EQ(enter_received(2), sm::kUpdateNotOpened);
  EXPECT_EQ(received("SELECT COUNT(*) FROM T_InLog"), 2);
  received_sql("UPDATE T_InLog SET DelFlag = 1 WHERE RecId = 1");
  EXPECT_EQ(enter_received(2), 1);  // freed rows do not count, and are taken over
}

TEST_F(QueueReceive, FinishingCountsTheLiveRows) {
  ASSERT_EQ(enter_received(), 1);
  ASSERT_EQ(enter_received(), 2);
  // The finish writes this record's ErrCode, 7, into the row named by the RecId argument. The
  // count still includes that row, because finishing sets Status 16 and leaves the row live.
  const RecvJobEntryRecord result = received_fax("", 7);
  int32_t count = -1;
  EXPECT_EQ(api_.FaxReception_ToDoneStatus(folder(), &result, 2, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(received("SELECT Status FROM T_InLog WHERE RecId = 2"), 16);
  EXPECT_EQ(received("SELECT ErrCode FROM T_InLog WHERE RecId = 2"), 7);
  EXPECT_TRUE(logged("[FaxReception_ToDoneStatus] [Return Code]=0 [Record Count]=2"));

  // RecId 0 is refused as a missing argument, and the count is set to 0 even then.
  count = -1;
  EXPECT_EQ(api_.FaxReception_ToDoneStatus(folder(), &result, 0, &count), sm::kArgumentMissing);
  EXPECT_EQ(count, 0);
  // Without a receive database the finish fails, and so does the count.
  std::filesystem::remove(database(true));
  EXPECT_EQ(api_.FaxReception_ToDoneStatus(folder(), &result, 1, &count), sm::kDatabaseNotOpened);
}

TEST_F(QueueReceive, ReadingGivesTheOldestFinishedJobAndTheCount) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(enter_received(), i + 1);
  int32_t count = 77;
  // All three jobs are still in Status 2, so there is no finished one to read and the caller's
  // count keeps its 77.
  EXPECT_EQ(api_.FaxReception_GetEntryParam(folder(), 0, nullptr, &count), sm::kNoRecord);
  EXPECT_EQ(count, 77);
  // Job 3 gets the earlier EntryTime although its RecId is higher. The read below must return job
  // 3, which shows that age is decided by EntryTime and not by RecId.
  received_sql("UPDATE T_InLog SET Status = 16, EntryTime = ? WHERE RecId = 1", {"26/01/03 10:00:00"});
  received_sql("UPDATE T_InLog SET Status = 16, EntryTime = ?, CSDuration = 1234 WHERE RecId = 3",
               {"26/01/02 10:00:00"});
  RecvJobParamRecord record;
  // Filling the record with 'x' makes each byte the read does not write visible in the checks
  // below.
  std::memset(&record, 'x', sizeof record);
  ASSERT_EQ(api_.FaxReception_GetEntryParam(folder(), 0, &record, &count), 0);
  EXPECT_EQ(count, 3);
  // The unary plus passes a copy of the value to the macro, which would otherwise bind a reference
  // to the record's member.
  EXPECT_EQ(+record.RecId, 3);
  EXPECT_EQ(+record.Status, 16);
  EXPECT_EQ(+record.DeviceType, 1);
  // The name takes twelve bytes and the thirteenth is still 'x': no terminating zero is written
  // behind a text, so callers clear the record beforehand.
  EXPECT_EQ(std::string(record.JobFile, 13), "RCV00003.tifx");
  EXPECT_EQ(std::string(record.CSDuration, 3), "123");
  EXPECT_EQ(std::string(record.ScanPages, 3), "4xx");
  EXPECT_EQ(std::string(record.Reserved0, 16), std::string(16, 'x'));
  EXPECT_EQ(std::string(record.Reserved1, 58), std::string(58, 'x'));

  // A RecId other than 0 reads that row whatever its state; job 2 is still in Status 2.
  ASSERT_EQ(api_.FaxReception_GetEntryParam(folder(), 2, &record, &count), 0);
  EXPECT_EQ(+record.RecId, 2);
  EXPECT_EQ(+record.Status, 2);
}

TEST_F(QueueReceive, FreeingAFinishedJobDeletesItsImage) {
  ASSERT_EQ(enter_received(), 1);
  touch("RCV00001.tif");
  // With 0 as the last argument only a job in Status 16 is freed. Job 1 is still in Status 2, so
  // both row and image stay.
  EXPECT_EQ(api_.FaxReception_Delete(folder(), 1, 0), sm::kNoRecord);
  EXPECT_TRUE(exists("RCV00001.tif"));
  received_sql("UPDATE T_InLog SET Status = 16");
  EXPECT_EQ(api_.FaxReception_Delete(folder(), 1, 0), 0);
  EXPECT_FALSE(exists("RCV00001.tif"));
  EXPECT_EQ(received("SELECT DelFlag FROM T_InLog WHERE RecId = 1"), 1);
  EXPECT_TRUE(logged("[FaxReception_Delete] [Record Id]=1"));
}

TEST_F(QueueReceive, JournalDeleteAsksFirstForAJobNotDone) {
  ASSERT_EQ(enter_received(), 1);
  touch("RCV00001.tif");
  // The callback's answer decides: 2 keeps the job, 1 deletes it. Both calls return 0, so only the
  // row and the image tell what happened.
  const DeleteRequest keep{1, [] { return int32_t{2}; }};
  EXPECT_EQ(api_.ReceiveLog_Delete(folder(), &keep), 0);
  EXPECT_TRUE(exists("RCV00001.tif"));
  EXPECT_EQ(received("SELECT DelFlag FROM T_InLog WHERE RecId = 1"), 0);
  const DeleteRequest go{1, [] { return int32_t{1}; }};
  EXPECT_EQ(api_.ReceiveLog_Delete(folder(), &go), 0);
  EXPECT_FALSE(exists("RCV00001.tif"));
  EXPECT_EQ(received("SELECT DelFlag FROM T_InLog WHERE RecId = 1"), 1);
}

TEST_F(QueueReceive, ColumnUpdateAnswersOneAndRefusesOtherText) {
  EXPECT_EQ(api_.ReceiveLog_UpdateFieldsValue(folder(), "DeviceId", "'Device00'", "DeviceId = 'Device02'"),
            sm::kUpdateNotOpened);  // no receive database yet
  ASSERT_EQ(enter_received(), 1);
  // Taken after the entry, which writes log lines of its own. The same number at the end shows
  // that neither the update nor the two refusals logged anything.
  const std::size_t lines = store_.log_texts().size();
  // Success is 1 here, whereas the send journal's update answers 0.
  EXPECT_EQ(api_.ReceiveLog_UpdateFieldsValue(folder(), "DeviceId", "'Device00'", "DeviceId = 'Device02'"), 1);
  EXPECT_EQ(text("SELECT DeviceId FROM T_InLog WHERE RecId = 1", {}, true), "Device00");
  EXPECT_EQ(api_.ReceiveLog_UpdateFieldsValue(folder(), "DeviceId", "'x' OR 1=1", "RecId = 1"),
            sm::kUpdateRefused);
  EXPECT_EQ(api_.ReceiveLog_UpdateFieldsValue(folder(), "Nope", "'x'", "RecId = 1"), sm::kUpdateRefused);
  EXPECT_EQ(text("SELECT DeviceId FROM T_InLog WHERE RecId = 1", {}, true), "Device00");
  EXPECT_EQ(store_.log_texts().size(), lines);  // no log line
}

// Three processes compete for the last free rows. If counting and inserting were not one step
// under the shared lock, two of them could see the same count and both insert.
TEST_F(QueueReceive, EntriesFromSeveralProcessesNeverOverfillTheTable) {
  store_.set_quorrel_ini(store_.mutex_name(), "60000");
  std::vector<std::vector<std::string>> commands;
  for (int i = 0; i < 3; ++i)
    commands.push_back({helper_path("queue_client"), "receive", store_.data_folder(), "5", "7"});
  for (int code : zep::testing::run_concurrently(commands)) EXPECT_EQ(code, 0);
  EXPECT_EQ(received("SELECT COUNT(*) FROM T_InLog WHERE DelFlag = 0"), 7);
  // The query has no DelFlag condition, so seven different RecIds beside seven live rows mean that
  // no two entries were given the same number.
  EXPECT_EQ(received("SELECT COUNT(DISTINCT RecId) FROM T_InLog"), 7);
}

}  // namespace
