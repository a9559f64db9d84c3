// Tests of the moves of a received job after its entry, through the exports
// of Smarel.so: the finish (ZepWaitRecvReady) of a job being received, of a
// done job and of a job that is not there, counters that are no number; and
// freeing (ZepDelRecvRecord) with its image: a done job without a question,
// a job being received only after the confirmation (asked without the lock),
// an image already gone, an image that cannot be deleted, a JobFile that is
// no bare name or names no page file (a journal, dev.ini); and the failures of a missing database and missing arguments.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "confirm_probe.h"
#include "receive_fixture.h"

namespace {

namespace db = zep::db;
namespace sm = zep::smarel;
namespace fs = std::filesystem;
using zep::testing::receive_record;
using zep::testing::SmarelReceive;
using zep::testing::StoreRoot;

namespace probe = zep::testing::confirm_probe;

class ReceiveJobStates : public ::testing::Test {
 protected:
  void SetUp() override {
    probe::reset(store_.mutex_name());
  }
  fs::path database_file() const { return store_.receive_database(); }
  int32_t enter(const std::map<std::string, std::string>& fields = {}) {
    RecvJobEntryRecord record = receive_record(fields);
    int32_t rec_id = 0;
    const int32_t result = receive_.create(store_.data_folder().c_str(), &record, &rec_id);
    return result == 1 ? rec_id : result;
  }
  int32_t finish(int32_t rec_id, int16_t err_code, const std::map<std::string, std::string>& fields = {}) {
    std::map<std::string, std::string> all = {{"ScanPages", ""}, {"CSPages", ""}, {"CSDuration", ""}};
    for (const auto& [name, value] : fields) all[name] = value;
    RecvJobEntryRecord record = receive_record(all);
    record.ErrCode = err_code;
    return receive_.finish(store_.data_folder().c_str(), &record, &rec_id);
  }
  int32_t free(int32_t rec_id, int32_t (*ask)() = nullptr) {
    const DeleteRequest request{rec_id, ask};
    return receive_.del(store_.data_folder().c_str(), &request);
  }
  db::Recordset row(int32_t rec_id) const {
    return db::Database::open(database_file())
        .open_recordset("SELECT * FROM T_InLog WHERE RecId = ?", {rec_id}, db::Cursor::Snapshot);
  }
  void set(int32_t rec_id, const std::string& assignments, db::Params params) const {
    std::vector<db::Param> all(params.items().begin(), params.items().end());
    all.emplace_back(rec_id);
    db::Database::open(database_file())
        .execute("UPDATE T_InLog SET " + assignments + " WHERE RecId = ?", db::Params(std::span<const db::Param>(all)));
  }
  fs::path image(const std::string& name) const { return store_.root() / "faxdata" / name; }
  void make_image(const std::string& name) const { store_.root().write("faxdata/" + name, "II*"); }
  // The log lines written since `from` lines were there.
  std::vector<std::string> lines_since(std::size_t from) const {
    const std::vector<std::string> texts = store_.log_texts();
    return {texts.begin() + static_cast<std::ptrdiff_t>(from), texts.end()};
  }

  StoreRoot store_;
  SmarelReceive receive_;
};

TEST_F(ReceiveJobStates, FinishEndsAJobBeingReceivedWithItsResultAndGivenCounters) {
  ASSERT_EQ(enter({{"EndTime", "12/15/26 21:57:30"}}), 1);
  const std::size_t before = store_.log_texts().size();
  EXPECT_EQ(finish(1, -3, {{"ScanPages", "  4"}, {"CSBps", "9600"}}), 1);
  db::Recordset job = row(1);
  EXPECT_EQ(job.get_int("Status"), 16);
  EXPECT_EQ(job.get_int("ErrCode"), -3);
  EXPECT_EQ(job.get_int("ScanPages"), 4);
  EXPECT_EQ(job.get_int("CSBps"), 9600);
  EXPECT_EQ(job.get_int("CSPages"), 3);  // blank: kept from the entry
  EXPECT_EQ(job.get_text("EndTime"), "12/15/26 21:57:30");
  const std::vector<std::string> expected = {
      "[ZepWaitRecvReady] Status is changed [RECORD ID]=1",
      "[SQL]=UPDATE T_InLog SET Status = 16, ErrCode = -3, ScanPages = 4, CSBps = 9600 WHERE RecId = 1 AND "
      "Status = 2",
      "SUCCESS [ZepWaitRecvReady] Status is changed [RECORD ID]=1",
  };
  EXPECT_EQ(lines_since(before), expected);

  // Done already, or no such row: nothing changes, and that is no failure.
  EXPECT_EQ(finish(1, 9, {{"CSBps", "14400"}}), 1);
  EXPECT_EQ(row(1).get_int("ErrCode"), -3);
  EXPECT_EQ(row(1).get_int("CSBps"), 9600);
  EXPECT_EQ(finish(42, 0), 1);
}

TEST_F(ReceiveJobStates, FinishWithACounterThatIsNoNumberChangesNothing) {
  ASSERT_EQ(enter(), 1);
  EXPECT_EQ(finish(1, 0, {{"CSDuration", "1m"}}), sm::kStatementFailed);
  EXPECT_EQ(row(1).get_int("Status"), 2);
  EXPECT_EQ(store_.log_texts().back(), "Error [ERROR CODE]=-704");
}

TEST_F(ReceiveJobStates, DoneJobIsFreedWithItsImageWithoutAQuestion) {
  ASSERT_EQ(enter(), 1);
  set(1, "Status = ?", {16});
  make_image("RCV00001.tif");
  const std::size_t before = store_.log_texts().size();
  EXPECT_EQ(free(1, probe::confirm), 1);
  EXPECT_EQ(probe::asked, 0);
  EXPECT_EQ(row(1).get_int("DelFlag"), 1);
  EXPECT_FALSE(fs::exists(image("RCV00001.tif")));
  const std::vector<std::string> expected = {
      "[ZepDelRecvRecord] Recoed is deleted [RECORD ID]=1",
      "[SQL]=UPDATE T_InLog SET DelFlag = 1 WHERE RecId = 1",
      "SUCCESS [ZepDelRecvRecord] Recoed is deleted [RECORD ID]=1",
  };
  EXPECT_EQ(lines_since(before), expected);
  // The next entry takes the row over and gives the image name again.
  EXPECT_EQ(enter(), 1);
  EXPECT_EQ(row(1).get_text("JobFile"), "RCV00001.tif");
}

TEST_F(ReceiveJobStates, ReadOnlyImageGoesToo) {
  ASSERT_EQ(enter(), 1);
  make_image("RCV00001.tif");
  fs::permissions(image("RCV00001.tif"), fs::perms::owner_read);
  EXPECT_EQ(free(1), 1);
  EXPECT_FALSE(fs::exists(image("RCV00001.tif")));
  EXPECT_EQ(row(1).get_int("DelFlag"), 1);
}

TEST_F(ReceiveJobStates, JobBeingReceivedIsFreedOnlyAfterTheConfirmation) {
  ASSERT_EQ(enter(), 1);
  make_image("RCV00001.tif");
  probe::answer = 2;
  EXPECT_EQ(free(1, probe::confirm), 1);
  EXPECT_EQ(probe::asked, 1);
  EXPECT_TRUE(probe::lock_was_free);  // the question is asked with the lock free
  EXPECT_EQ(row(1).get_int("DelFlag"), 0);
  EXPECT_TRUE(fs::exists(image("RCV00001.tif")));
  const std::vector<std::string> texts = store_.log_texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "CANCEL COMMAND"), texts.end());

  probe::answer = 1;
  EXPECT_EQ(free(1, probe::confirm), 1);
  EXPECT_EQ(probe::asked, 2);
  EXPECT_EQ(row(1).get_int("DelFlag"), 1);
  EXPECT_FALSE(fs::exists(image("RCV00001.tif")));
}

TEST_F(ReceiveJobStates, FreeingWithoutAConfirmationOrAnImageGoesOn) {
  ASSERT_EQ(enter(), 1);
  EXPECT_EQ(free(1), 1);  // in state 2, no callback: freed; the image was gone
  EXPECT_EQ(row(1).get_int("DelFlag"), 1);
  EXPECT_EQ(free(1), 1);  // already free
  EXPECT_EQ(free(99), 1);  // no such row
}

TEST_F(ReceiveJobStates, ImageThatCannotBeDeletedKeepsTheRowLive) {
  ASSERT_EQ(enter(), 1);
  set(1, "Status = ?", {16});
  // A folder of that name cannot be unlinked.
  fs::create_directories(image("RCV00001.tif") / "inside");
  EXPECT_EQ(free(1), sm::kReceivedImageNotDeleted);
  EXPECT_EQ(row(1).get_int("DelFlag"), 0);
  EXPECT_EQ(store_.log_texts().back(), "Error [ERROR CODE]=-711");
}

TEST_F(ReceiveJobStates, FailedCommitLeavesTheJobLiveWithItsImage) {
  ASSERT_EQ(enter(), 1);
  make_image("RCV00001.tif");
  {
    zep::testing::ReaderInTheWay reader(database_file());
    EXPECT_EQ(free(1), sm::kStatementFailed);
  }
  EXPECT_EQ(row(1).get_int("DelFlag"), 0);
  EXPECT_TRUE(fs::exists(image("RCV00001.tif")));
}

TEST_F(ReceiveJobStates, JobFileThatIsNoBareNameDeletesNothing) {
  store_.root().write("precious.tif", "keep");
  ASSERT_EQ(enter(), 1);
  for (const char* job_file : {"../precious.tif", "/etc/passwd", "..", "sub\\x.tif"}) {
    set(1, "JobFile = ?, DelFlag = 0", {job_file});
    EXPECT_EQ(free(1), sm::kReceivedImageNotDeleted) << job_file;
    EXPECT_EQ(row(1).get_int("DelFlag"), 0) << job_file;
  }
  EXPECT_TRUE(fs::exists(store_.root() / "precious.tif"));
  // A row without an image name has no image to delete.
  set(1, "JobFile = ?", {""});
  EXPECT_EQ(free(1), 1);
  EXPECT_EQ(row(1).get_int("DelFlag"), 1);
}

// Only a received page file's name ("RCV", the RecId, any extension) goes
// with the job, a link or a FIFO under it as a name only; the journals and
// dev.ini stay, and the job is freed all the same.
TEST_F(ReceiveJobStates, OnlyARegularPageFileGoesWithItsJob) {
  store_.root().write("outside.pdf", "keep");
  store_.root().write("faxdata/dev.ini", "[Configuration]\nRegisteredDevices=0\n");
  store_.root().write("faxdata/SndRavelle.mdb", "the send journal");
  make_image("RCV0001.tif");
  make_image("RCV00001.");
  fs::create_symlink(store_.root() / "outside.pdf", image("RCV00005.pdf"));
  ASSERT_EQ(::mkfifo(image("RCV00006.tif").c_str(), 0600), 0);
  struct Case {
    const char* job_file;
    bool goes;
  };
  const std::vector<Case> cases = {
      {"RcvRavelle.mdb", false}, {"SndRavelle.mdb", false}, {"dev.ini", false},    {"RCV00005.pdf", true},
      {"RCV00006.tif", true},   {"RCV0001.tif", false},    {"RCV00001.", false},  {"RCV00001.tif", true},
      {"RCV00002.pdf", true},    {"rcv123456.TIF", true},   {"RCV00003.jpg", true},
  };
  ASSERT_EQ(enter(), 1);
  for (const Case& c : cases) {
    if (c.goes && !fs::exists(fs::symlink_status(image(c.job_file)))) make_image(c.job_file);
    set(1, "JobFile = ?, DelFlag = 0", {c.job_file});
    EXPECT_EQ(free(1), 1) << c.job_file;
    EXPECT_EQ(row(1).get_int("DelFlag"), 1) << c.job_file;
    EXPECT_EQ(fs::exists(fs::symlink_status(image(c.job_file))), !c.goes) << c.job_file;
  }
  EXPECT_TRUE(fs::exists(store_.root() / "outside.pdf"));
  EXPECT_EQ(fs::file_size(image("SndRavelle.mdb")), std::string("the send journal").size());
}

TEST_F(ReceiveJobStates, MissingDatabaseGives703AndMakesNoFile) {
  EXPECT_EQ(finish(1, 0), sm::kDatabaseNotOpened);
  EXPECT_EQ(free(1), sm::kDatabaseNotOpened);
  EXPECT_EQ(free(1, probe::confirm), sm::kDatabaseNotOpened);
  EXPECT_EQ(probe::asked, 0);
  EXPECT_FALSE(fs::exists(database_file()));
}

TEST_F(ReceiveJobStates, MissingArgumentsGive100) {
  RecvJobEntryRecord record = receive_record();
  int32_t rec_id = 1;
  const DeleteRequest request{1, nullptr};
  const std::string folder = store_.data_folder();
  EXPECT_EQ(receive_.finish(nullptr, &record, &rec_id), sm::kArgumentMissing);
  EXPECT_EQ(receive_.finish(folder.c_str(), nullptr, &rec_id), sm::kArgumentMissing);
  EXPECT_EQ(receive_.finish(folder.c_str(), &record, nullptr), sm::kArgumentMissing);
  EXPECT_EQ(receive_.del(nullptr, &request), sm::kArgumentMissing);
  EXPECT_EQ(receive_.del(folder.c_str(), nullptr), sm::kArgumentMissing);
  EXPECT_FALSE(fs::exists(database_file()));
}

}  // namespace
