// The local job logs against the real job store (Smarel.so over a real
// SndRavelle.mdb): the next job of the directly connected device read into
// the send work record, a job without a number finished, the PIN and the
// password starred in the dump, interrupted jobs returned, and the trimming.
#include "zep/scheduler/job_logs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "direct_job_store.h"
#include "scheduler_root.h"
#include "zep/job_queue.h"

namespace {

using zep::scheduler::OutLogRead;
using zep::scheduler::OutLogWrite;
using zep::scheduler::TrimJobLogs;
using zep::testing::RecordingHost;
using zep::testing::SchedulerRoot;

// Runs OutLogRead, OutLogWrite and TrimJobLogs against a real job store in a throw-away root and
// checks what they leave in three places: the host's table and send work record, the job rows, and
// the log. A test enters rows through `jobs`, sets table fields on `host`, calls the operation,
// then reads the row's columns back. `root` is declared before `host` and `jobs` because both are
// constructed from it. The constructor makes the root's bin the current folder before it opens the
// store, and the destructor undoes this in reverse.
class JobLogsTest : public ::testing::Test {
 protected:
  JobLogsTest() : host(root), jobs(root) {
    root.add_real_store();
    // The dump test reads BravLog.log from this folder, so the path has to name the log folder
    // inside the root.
    zep::registry::set_text(zep::registry::Root::LocalMachine, zep::testing::kFaxSubkey, "Debug Log Path",
                            (root.root() / "log").string());
    // The store reads BravCtrl.cfg of the current folder, as in the program.
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root.bin());
    jobs.open();
  }
  ~JobLogsTest() override {
    jobs.close();
    // The error_code overload keeps a failed return to the old folder from throwing out of a
    // destructor. The folder is left here, in the body, because `root` is destroyed only
    // afterwards.
    std::error_code ignored;
    std::filesystem::current_path(saved_cwd_, ignored);
  }

  int32_t enter(const std::map<std::string, std::string>& fields) { return jobs.enter(fields); }
  int64_t column(int32_t rec_id, const std::string& name) const { return jobs.column(rec_id, name); }
  void set_status(int32_t rec_id, int32_t status) const { jobs.set_status(rec_id, status); }
  bool logged(const std::string& text) const {
    const auto lines = root.log();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  // Takes a fixed 10 bytes instead of stopping at the terminator, so a comparison also covers the
  // NUL after a nine-character number.
  std::string work_number() const {
    return std::string(host_work().Param + offsetof(SendJobParamRecord, CSNumber), 10);
  }
  const zep::scheduler::SendWorkRecord& host_work() const { return const_cast<RecordingHost&>(host).send_work(); }

  SchedulerRoot root;
  RecordingHost host;
  zep::testing::DirectJobStore jobs;
  std::filesystem::path saved_cwd_;
};

TEST_F(JobLogsTest, NoWaitingJobReadsNothing) {
  // Starts from a stale 5, so the 0 expected below shows that a read finding no job resets the
  // count.
  host.table().SendRecordCount = 5;
  EXPECT_EQ(OutLogRead(host), zep::scheduler::kNoJob);
  EXPECT_EQ(+host.table().SendRecordCount, 0);
  enter({{"DeviceType", "1"}});  // a network-direct job is not the device's
  EXPECT_EQ(OutLogRead(host), zep::scheduler::kNoJob);
  EXPECT_EQ(+host.table().SendRecordCount, 0);
}

TEST_F(JobLogsTest, AJobWithoutANumberIsFinishedAndTheNextIsRead) {
  const int32_t blank = enter({{"CSNumber", " "}});
  const int32_t second = enter({{"CSNumber", "03-1234,5"}, {"OFName", "second.doc"}});
  EXPECT_EQ(OutLogRead(host), 0);
  EXPECT_EQ(+host.table().SendRecordCount, 1);
  EXPECT_EQ(+host.send_work().RecId, second);
  EXPECT_EQ(+host.send_work().WorkMode, zep::scheduler::kWorkModeFax);
  // The stored "03-1234,5" arrives with '-' turned into a space and ',' into '-'. The explicit
  // length 10 makes the trailing NUL part of the expectation.
  EXPECT_EQ(work_number(), std::string("03 1234-5\0", 10));
  // The job that cannot be sent is done, not left taken for good.
  EXPECT_EQ(column(blank, "Status"), 16);
  EXPECT_EQ(column(blank, "ErrCode"), -1);
  EXPECT_EQ(column(second, "Status"), 2);
  EXPECT_TRUE(logged("0|Fax Number Nothing ERROR -> To Next"));
  EXPECT_TRUE(logged("|<出力要求あり>"));
}

TEST_F(JobLogsTest, OptionJobsTakeTheirWorkModeFromTheTable) {
  struct Case {
    const char* drv;
    uint8_t option_p;
    uint8_t option_other;
    uint16_t mode;
  };
  // Printer jobs follow OptionP and Fax jobs OptionOther, and the mode is the flag plus 1: Printer
  // with OptionP 1 gives 2. The two flags differ in each case, so reading the wrong one gives the
  // wrong mode.
  for (const Case& c : {Case{"Printer", 0, 1, 1}, Case{"Printer", 1, 0, 2}, Case{"Fax", 1, 0, 1}, Case{"Fax", 0, 1, 2}}) {
    SCOPED_TRACE(std::string(c.drv) + std::to_string(c.option_p) + std::to_string(c.option_other));
    enter({{"JobId", "3"}, {"DRVName", c.drv}});
    host.table().OptionP = c.option_p;
    host.table().OptionOther = c.option_other;
    ASSERT_EQ(OutLogRead(host), 0);
    EXPECT_EQ(+host.send_work().WorkMode, c.mode);
  }
}

TEST_F(JobLogsTest, TheDumpStarsThePasswordAndThePin) {
  enter({{"CSNumber", "0312P9876N55"}, {"CSPass", "4321"}});
  host.table().LogDataSize = 512;  // the whole record, CSPass included
  ASSERT_EQ(OutLogRead(host), 0);
  const std::string log = zep::testing::read_file_bytes(root.root() / "log" / "BravLog.log");
  // The row break falls inside the PIN, so an unmasked "9876" would not show up in one piece in
  // the text column. The search for the hex of its first three digits, which share a row, is what
  // catches a leak there.
  EXPECT_EQ(log.find("9876"), std::string::npos);
  EXPECT_EQ(log.find("4321"), std::string::npos);
  // The number spans two dump records (16 bytes each, from offset 240).
  EXPECT_EQ(log.find("39 38 37"), std::string::npos);  // the PIN in the hex columns
  EXPECT_EQ(log.find("34 33 32 31"), std::string::npos);
  // The first row ends after eight characters of the number, "0312P***", and the next begins with
  // the fourth star, "*N55".
  EXPECT_NE(log.find("0312P***"), std::string::npos);
  EXPECT_NE(log.find("*N55"), std::string::npos);
  EXPECT_NE(log.find("2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a"), std::string::npos);  // CSPass
  // The work record the device reads keeps the real number.
  EXPECT_EQ(std::string(host.send_work().Param + offsetof(SendJobParamRecord, CSNumber), 12), "0312P9876N55");
}

TEST_F(JobLogsTest, CancelRequestedJobsAreReadWhenAsked) {
  const int32_t rec_id = enter({});
  // With CancelRead set, status 11 moves to 12 on reading, parallel to the 1 to 2 of a waiting
  // job.
  set_status(rec_id, 11);
  host.table().CancelRead = 1;
  EXPECT_EQ(OutLogRead(host), 0);
  EXPECT_EQ(+host.send_work().RecId, rec_id);
  EXPECT_EQ(column(rec_id, "Status"), 12);
  EXPECT_TRUE(logged("10|<ZEPSendRecord呼び出し>"));
  EXPECT_TRUE(logged("|<ｷｬﾝｾﾙ要求あり>"));
}

TEST_F(JobLogsTest, InterruptedJobsReturnToWaiting) {
  const int32_t rec_id = enter({});
  ASSERT_EQ(OutLogRead(host), 0);
  ASSERT_EQ(column(rec_id, "Status"), 2);
  // Stands for a restart after a job was taken but not finished: the row goes from 2 back to 1,
  // where a later read can take it again.
  EXPECT_EQ(OutLogWrite(host), 0);
  EXPECT_EQ(column(rec_id, "Status"), 1);
  EXPECT_TRUE(logged("-1|ZEPWaitReady 実行"));
  EXPECT_TRUE(logged("-1|ZEPWaitReady 完了"));
}

TEST_F(JobLogsTest, WithoutTheStoreEveryOperationFailsAndSaysSo) {
  // The store is closed before its library is removed, so the operations have to bind it afresh
  // and fail. The fixture's destructor calls close() a second time after this.
  jobs.close();
  std::filesystem::remove(root.bin() / "Smarel.so");
  EXPECT_EQ(OutLogRead(host), zep::scheduler::kJobStoreNotBound);
  EXPECT_EQ(OutLogWrite(host), zep::scheduler::kJobStoreNotBound);
  EXPECT_EQ(TrimJobLogs(host, zep::scheduler::kTrimSendJournal), zep::scheduler::kJobStoreNotBound);
  EXPECT_TRUE(logged("|SMAREL.DLL LoadLibrary NG"));
  EXPECT_EQ(+host.table().SendRecordCount, 0);
}

TEST_F(JobLogsTest, TrimmingLeavesAJournalWithoutFinishedRowsAlone) {
  root.norbel("LogDataSaveOption", "SendLogValue", "1");
  enter({});
  enter({});
  // Two rows exceed the limit of 1, but neither is finished, so the closing log line starts with 0
  // and nothing is posted.
  EXPECT_EQ(TrimJobLogs(host, zep::scheduler::kTrimSendJournal), 0);
  EXPECT_TRUE(logged("2|<送信ログ出力開始>"));
  EXPECT_TRUE(logged("0|<送信ログ出力完了>"));
  EXPECT_TRUE(host.posts().empty());
}

TEST_F(JobLogsTest, TrimmingSavesTheOldestFinishedRowsDownToTheLimit) {
  root.norbel("LogDataSaveOption", "SendLogValue", "1");
  const int32_t first = enter({});
  const int32_t second = enter({});
  set_status(first, 16);
  set_status(second, 16);
  EXPECT_EQ(TrimJobLogs(host, zep::scheduler::kTrimSendJournal), 0);
  EXPECT_TRUE(logged("1|<送信ログ出力完了>"));
  // Two finished rows against a limit of 1 leave one to trim, and the lower, first entered row is
  // chosen. It is only marked through DelFlag, so its columns can still be read.
  EXPECT_EQ(column(first, "DelFlag"), 1);
  EXPECT_EQ(column(second, "DelFlag"), 0);
}

TEST_F(JobLogsTest, MaskedDumpBytesStarOnlyTheSecrets) {
  SendJobParamRecord record{};
  std::memcpy(record.CSNumber, "12P34N56P78", 11);
  std::memcpy(record.CSPass, "pw", 2);
  std::memcpy(record.CSName, "P1N", 3);
  const std::string bytes = zep::scheduler::masked_dump_bytes(&record);
  ASSERT_EQ(bytes.size(), sizeof record);
  // Masking starts after each P and stops at the next N. The second P has no N, so its stars run
  // to the end of the number, and the terminating NUL stays.
  EXPECT_EQ(bytes.substr(offsetof(SendJobParamRecord, CSNumber), 12), std::string("12P**N56P**\0", 12));
  // All 20 bytes are starred although the password has two characters, so the dump does not give
  // away its length.
  EXPECT_EQ(bytes.substr(offsetof(SendJobParamRecord, CSPass), 20), std::string(20, '*'));
  // P and N have no masking effect outside CSNumber.
  EXPECT_EQ(bytes.substr(offsetof(SendJobParamRecord, CSName), 3), "P1N");
}

}  // namespace
