// Tests of take-the-next (ZepSendRecord, ZepTempSendRecord): the senders'
// order (EntryTime, ComName, BcId, RestRecCnt descending), the base that picks
// waiting or cancelled jobs, the device type, the record filled byte for byte
// with no terminator, and exactly one taker among several processes' calls.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "child_process.h"
#include "store_fixture.h"

namespace {

namespace db = zep::db;
namespace sm = zep::smarel;
using zep::testing::send_record;
using zep::testing::SendStoreTest;
using zep::testing::temp_record;

// Each test enters jobs through the bound exports, writes the columns it needs straight into the
// rows, then takes jobs and checks the answers and what became of the rows. A base b picks rows
// whose Status is b + 1 and leaves them at b + 2: base 0 turns 1 into 2, base 10 turns 11 into 12.
// The store is new for every test, so RecIds count from 1 and the tests name rows by number.
class TakeNext : public SendStoreTest {
 protected:
  int32_t enter(int32_t bc_id, std::map<std::string, std::string> fields = {}) {
    return SendStoreTest::enter(send_record(fields), bc_id);
  }
  void set(const char* table, int32_t rec_id, const std::string& assignments, db::Params params) {
    store_.update_send_row(table, rec_id, assignments, params);
  }
  int64_t status(const char* table, int32_t rec_id) { return select_number(table, rec_id, "Status"); }
  // Takes with a zero-filled record and the base; the RecId taken or the result.
  int32_t take(int16_t base, int32_t device_type, SendJobParamRecord* out = nullptr) {
    SendJobParamRecord record;
    std::memset(&record, 0, sizeof record);
    // Status goes both ways: the base goes in here, and after a take it holds the status the row
    // had before.
    record.Status = base;
    const int32_t result = smarel_.send(store_.data_folder().c_str(), &record, device_type);
    if (out != nullptr) *out = record;
    // RecIds start at 1, so a 0 from here can only be the export's own answer that nothing was
    // taken.
    return result == 1 ? record.RecId : result;
  }
};

TEST_F(TakeNext, WaitingJobsGoOutInTheSendersOrder) {
  // RecId: EntryTime, ComName, BcId, RestRecCnt.
  struct Row {
    const char* entry_time;
    const char* com_name;
    int32_t bc_id;
    int32_t rest;
  };
  // The takes must come out as 5, 4, 3, 2, 1, the reverse of entry order, so an export that went
  // by RecId would fail at the first take.
  const Row rows[] = {
      {"26/01/02 10:00:00", "PC01", 0, 0},  // 1: latest
      {"26/01/01 10:00:00", "PC02", 0, 0},  // 2
      {"26/01/01 10:00:00", "PC01", 5, 0},  // 3: same time, PC01, group 5, last of it
      {"26/01/01 10:00:00", "PC01", 5, 1},  // 4: group 5, before 3
      {"26/01/01 10:00:00", "PC01", 0, 0},  // 5: single job before group 5
  };
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(enter(0), i + 1);
    set("T_OutLog", i + 1, "Status = 1, EntryTime = ?, ComName = ?, BcId = ?, RestRecCnt = ?",
        {rows[i].entry_time, rows[i].com_name, rows[i].bc_id, rows[i].rest});
  }
  // Each take moves its row from Status 1 to 2, which keeps it out of the next search; the sixth
  // take below finds no row.
  for (int32_t expected : {5, 4, 3, 2, 1}) {
    EXPECT_EQ(take(0, 1), expected);
    EXPECT_EQ(status("T_OutLog", expected), 2);
  }
  EXPECT_EQ(take(0, 1), 0);
  EXPECT_EQ(store_.log_texts().back(), "Error [ERROR CODE]=0");
}

TEST_F(TakeNext, BaseAndDeviceTypeChooseTheRows) {
  ASSERT_EQ(enter(0, {{"DeviceType", "0"}}), 1);
  ASSERT_EQ(enter(0, {{"DeviceType", "1"}}), 2);
  ASSERT_EQ(enter(0, {{"DeviceType", "1"}}), 3);
  set("T_OutLog", 1, "Status = ?", {1});
  set("T_OutLog", 2, "Status = ?", {11});
  set("T_OutLog", 3, "Status = ?, DelFlag = ?", {1, 1});  // free: never taken
  // No row fits: row 1 has device type 0, row 2 is at 11 rather than 1, and row 3 has DelFlag 1.
  EXPECT_EQ(take(0, 1), 0);
  EXPECT_EQ(take(10, 1), 2);
  EXPECT_EQ(status("T_OutLog", 2), 12);
  EXPECT_EQ(take(0, 0), 1);
}

TEST_F(TakeNext, RecordHoldsTheRowWithoutTerminators) {
  ASSERT_EQ(enter(sm::kNewGroup, {{"CSName", std::string(32, 'N')},
                                  {"CSNumber", "0312345678"},
                                  {"CSPages", "7"},
                                  {"RestRecCnt", "2"}}),
            1);
  set("T_OutLog", 1, "Status = ?, ErrCode = ?", {1, -3});
  SendJobParamRecord record;
  ASSERT_EQ(take(0, 1, &record), 1);
  EXPECT_EQ(static_cast<int>(record.Status), 1);  // the status the row had
  EXPECT_EQ(static_cast<int>(record.ErrCode), -3);
  EXPECT_EQ(static_cast<int>(record.BcId), 1);
  EXPECT_EQ(static_cast<int>(record.RestRecCnt), 2);
  EXPECT_EQ(static_cast<int>(record.DeviceType), 1);
  EXPECT_EQ(std::string(record.JobId, 1), "1");
  EXPECT_EQ(std::string(record.DelFlag, 1), "0");
  EXPECT_EQ(std::string(record.CSName, 32), std::string(32, 'N'));
  // The length 11 takes in the byte after the ten digits: it is zero, so the entry's blank padding
  // did not come along. Without the explicit length the literal would end before its \0.
  EXPECT_EQ(std::string(record.CSNumber, 11), std::string("0312345678\0", 11));
  EXPECT_EQ(std::string(record.CSPages, 3), std::string("7\0\0", 3));
  EXPECT_EQ(std::string(record.CSBps, 1), std::string("\0", 1));  // Null reads as empty
  EXPECT_EQ(std::string(record.Reserved1, 46), std::string(46, '\0'));
}

TEST_F(TakeNext, QueuedRecordCarriesPaperSizeAndResolution) {
  // temp_create takes the group id by pointer, so even a single job needs a variable for it.
  int32_t single = 0;
  const TempSendJobEntryRecord entry = temp_record({{"PaperSize", "32"}, {"Resolution", "64"}});
  ASSERT_EQ(smarel_.temp_create(store_.data_folder().c_str(), &entry, &single), 1);
  set("T_TmpLog", 1, "Status = ?", {11});
  QueuedJobParamRecord record;
  std::memset(&record, 0, sizeof record);
  record.Job.Status = 10;
  EXPECT_EQ(smarel_.temp_send(store_.data_folder().c_str(), &record), 1);
  EXPECT_EQ(static_cast<int>(record.PaperSize), 32);
  EXPECT_EQ(static_cast<int>(record.Resolution), 64);
  EXPECT_EQ(status("T_TmpLog", 1), 12);
  const auto texts = store_.log_texts();
  // rfind from position 0 matches only at the start, so the rest of the line may vary.
  EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                         [](const std::string& t) { return t.rfind("ItemLength=1,6,1,1,14,1,17,0,", 0) == 0; }),
            texts.end());
}

TEST_F(TakeNext, EachWaitingJobGoesToExactlyOneOfSeveralProcesses) {
  // This must be set before the children start: with the fixture's wait of 300 a taker could give
  // up while the others hold the lock.
  store_.set_quorrel_ini(store_.mutex_name(), "60000");
  for (int i = 0; i < 24; ++i) ASSERT_EQ(enter(0, {{"DeviceType", "0"}}), i + 1);
  db::Database::open(store_.send_database()).execute("UPDATE T_OutLog SET Status = 1");
  std::vector<zep::testing::ChildProcess> takers;
  // All three start before the first finish() below, so their takes can overlap.
  for (int i = 0; i < 3; ++i)
    takers.emplace_back(std::vector<std::string>{zep::testing::helper_path("jobstore_enter"), "take",
                                                 store_.data_folder()},
                        zep::testing::ChildOptions{.pipe_stdout = true});
  // The multiset keeps repeats: 24 entries that are also 24 distinct ones mean that no job went
  // out twice and none was missed. One job taken twice would make 25 entries but still 24
  // distinct.
  std::multiset<int> taken;
  for (auto& taker : takers) {
    const zep::testing::ChildResult result = taker.finish();
    EXPECT_EQ(result.exit_code, 0);
    std::istringstream lines(result.output);
    for (int rec_id; lines >> rec_id;) taken.insert(rec_id);
  }
  EXPECT_EQ(taken.size(), 24u);
  EXPECT_EQ(std::set<int>(taken.begin(), taken.end()).size(), 24u);
  EXPECT_EQ(db::Database::open(store_.send_database())
                .open_recordset("SELECT COUNT(*) FROM T_OutLog WHERE Status = 2")
                .get_int(0),
            24);
}

}  // namespace
