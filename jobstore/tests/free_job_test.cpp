// Tests of freeing one job (ZepDelSendRecord, ZepTempDelSendRecord): the row
// becomes free and its image goes with a single job or a group's last live
// job, once the freed row is committed; a group with a job being sent keeps
// everything; the group keeps a last job; the confirmation is asked without the lock held and keeps the job when
// it answers 2; a JobFile that is no bare file name deletes nothing, and one
// that names no page file (a journal, dev.ini) leaves it. The jobs one
// computer entered and never made waiting are freed together
// (ZepTempFreeEntered), those of others and the waiting ones stay.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "confirm_probe.h"
#include "store_fixture.h"

namespace {

namespace db = zep::db;
namespace sm = zep::smarel;
namespace fs = std::filesystem;
using zep::testing::send_record;
using zep::testing::SendStoreTest;
using zep::testing::Smarel;
using zep::testing::StoreRoot;
using zep::testing::temp_record;

namespace probe = zep::testing::confirm_probe;

class FreeJob : public SendStoreTest {
 protected:
  void SetUp() override {
    probe::reset(store_.mutex_name());
  }
  int32_t enter(int32_t bc_id, std::map<std::string, std::string> fields = {}) {
    return SendStoreTest::enter(send_record(fields), bc_id);
  }
  void set(int32_t rec_id, const std::string& assignments, db::Params params) {
    store_.update_send_row("T_OutLog", rec_id, assignments, params);
  }
  int64_t column(int32_t rec_id, const char* name, const char* table = "T_OutLog") {
    return select_number(table, rec_id, name);
  }
  int32_t free(int32_t rec_id, int32_t (*ask)() = nullptr) {
    const DeleteRequest request{rec_id, ask};
    return smarel_.del(store_.data_folder().c_str(), &request);
  }
  fs::path image(const std::string& name) { return store_.root() / "faxdata" / name; }
  void make_image(const std::string& name) { store_.root().write("faxdata/" + name, "II*"); }
};

TEST_F(FreeJob, SingleJobIsFreedWithItsImage) {
  ASSERT_EQ(enter(0, {{"JobFile", "SND00001.tif"}}), 1);
  set(1, "JobFile = ?", {"SND00001.tif"});
  make_image("SND00001.tif");
  EXPECT_EQ(free(1), 1);
  EXPECT_EQ(column(1, "DelFlag"), 1);
  EXPECT_FALSE(fs::exists(image("SND00001.tif")));
  // A missing image is no failure, nor is a RecId without a row. (The new
  // entry takes the free row over.)
  ASSERT_EQ(enter(0), 1);
  EXPECT_EQ(free(1), 1);
  EXPECT_EQ(free(99), 1);
}

TEST_F(FreeJob, ReadOnlyImageGoesToo) {
  ASSERT_EQ(enter(0), 1);
  set(1, "JobFile = ?", {"SND00001.tif"});
  make_image("SND00001.tif");
  fs::permissions(image("SND00001.tif"), fs::perms::owner_read);
  EXPECT_EQ(free(1), 1);
  EXPECT_FALSE(fs::exists(image("SND00001.tif")));
}

TEST_F(FreeJob, FailedCommitLeavesTheJobLiveWithItsImage) {
  ASSERT_EQ(enter(0), 1);
  set(1, "JobFile = ?", {"SND00001.tif"});
  make_image("SND00001.tif");
  {
    zep::testing::ReaderInTheWay reader(store_.send_database());
    EXPECT_EQ(free(1), sm::kStatementFailed);
  }
  EXPECT_EQ(column(1, "DelFlag"), 0);
  EXPECT_TRUE(fs::exists(image("SND00001.tif")));
}

TEST_F(FreeJob, GroupImageGoesWithTheLastLiveJobAndTheGroupKeepsALastJob) {
  ASSERT_EQ(enter(sm::kNewGroup, {{"JobFile", "SND00001.tif"}, {"RestRecCnt", "2"}}), 1);
  ASSERT_EQ(enter(1, {{"RestRecCnt", "1"}}), 2);
  ASSERT_EQ(enter(1, {{"RestRecCnt", "0"}}), 3);
  for (int32_t rec_id : {1, 2, 3}) set(rec_id, "Status = ?", {1});
  make_image("SND00001.tif");

  EXPECT_EQ(free(3), 1);  // the last job goes: the next lowest becomes last
  EXPECT_EQ(column(2, "RestRecCnt"), 0);
  EXPECT_EQ(column(1, "RestRecCnt"), 2);
  EXPECT_TRUE(fs::exists(image("SND00001.tif")));
  EXPECT_EQ(free(1), 1);
  EXPECT_TRUE(fs::exists(image("SND00001.tif")));
  EXPECT_EQ(free(2), 1);
  EXPECT_FALSE(fs::exists(image("SND00001.tif")));
  // A member whose group has no live row left.
  EXPECT_EQ(free(2), sm::kGroupNotRead);
}

TEST_F(FreeJob, GroupWithAJobBeingSentKeepsEverything) {
  ASSERT_EQ(enter(sm::kNewGroup, {{"JobFile", "SND00001.tif"}}), 1);
  ASSERT_EQ(enter(1), 2);
  set(1, "Status = ?", {2});
  make_image("SND00001.tif");
  EXPECT_EQ(free(2), 2);
  EXPECT_EQ(column(2, "DelFlag"), 0);
  EXPECT_TRUE(fs::exists(image("SND00001.tif")));
}

TEST_F(FreeJob, ConfirmationIsAskedWithoutTheLockAndCanKeepTheJob) {
  ASSERT_EQ(enter(0), 1);
  probe::answer = 2;
  EXPECT_EQ(free(1, probe::confirm), 1);
  EXPECT_EQ(probe::asked, 1);
  EXPECT_TRUE(probe::lock_was_free);
  EXPECT_EQ(column(1, "DelFlag"), 0);
  const auto texts = store_.log_texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "CANCEL COMMAND"), texts.end());

  probe::answer = 1;
  EXPECT_EQ(free(1, probe::confirm), 1);
  EXPECT_EQ(column(1, "DelFlag"), 1);

  // A job that is done is freed without a question.
  ASSERT_EQ(enter(0), 1);
  set(1, "Status = ?", {16});
  probe::asked = 0;
  EXPECT_EQ(free(1, probe::confirm), 1);
  EXPECT_EQ(probe::asked, 0);
}

TEST_F(FreeJob, JobFileThatIsNoBareNameDeletesNothing) {
  store_.root().write("precious.tif", "keep");
  for (const char* job_file : {"../precious.tif", "/etc/passwd", "..", "sub\\x.tif", ""}) {
    StoreRoot store;
    Smarel smarel;
    const SendJobEntryRecord record = send_record();
    int32_t single = 0;
    ASSERT_EQ(smarel.create(store.data_folder().c_str(), &record, &single), 1);
    db::Database::open(store.send_database()).execute("UPDATE T_OutLog SET JobFile = ?", {job_file});
    const DeleteRequest request{1, nullptr};
    EXPECT_EQ(smarel.del(store.data_folder().c_str(), &request), sm::kImageNotDeleted) << job_file;
    EXPECT_EQ(db::Database::open(store.send_database())
                  .open_recordset("SELECT DelFlag FROM T_OutLog")
                  .get_int(0),
              0);
  }
  EXPECT_TRUE(fs::exists(store_.root() / "precious.tif"));
}

// A row's JobFile is written by whoever enters the job: only what can be a
// job's page file goes with it. The journals, dev.ini and the name a job
// has before its rename stay, and the job is freed all the same; page files
// of every form go, a link or a FIFO under such a name as a name only.
TEST_F(FreeJob, OnlyARegularPageFileGoesWithItsJob) {
  store_.root().write("outside.tif", "keep");
  store_.root().write("faxdata/dev.ini", "[Configuration]\nRegisteredDevices=0\n");
  store_.root().write("faxdata/RcvRavelle.mdb", "the receive journal");
  make_image("Send0000.tif");
  make_image("SND0001.tif");
  fs::create_symlink(store_.root() / "outside.tif", image("SND00007.tif"));
  ASSERT_EQ(::mkfifo(image("S_TMP00008.tif").c_str(), 0600), 0);
  struct Case {
    const char* job_file;
    bool queued;  // a T_TmpLog row, freed by ZepTempDelSendRecord
    bool goes;
  };
  const std::vector<Case> cases = {
      {"SndRavelle.mdb", false, false}, {"RcvRavelle.mdb", true, false}, {"dev.ini", false, false},
      {"dev.ini", true, false},         {"Send0000.tif", true, false},   {"SND00007.tif", false, true},
      {"S_TMP00008.tif", true, true},   {"SND0001.tif", false, false},   {"SND00001.tif", false, true},
      {"SND123456.TIF", false, true},   {"S_TMP00002.tif", true, true},  {"S_TMP00003.tif", false, true},
  };
  for (const Case& c : cases) {
    if (c.goes && !fs::exists(fs::symlink_status(image(c.job_file)))) make_image(c.job_file);
    if (c.queued) {
      int32_t rec_id = enter_temp(temp_record());
      ASSERT_GT(rec_id, 0) << c.job_file;
      store_.update_send_row("T_TmpLog", rec_id, "JobFile = ?", {c.job_file});
      EXPECT_EQ(smarel_.temp_del(store_.data_folder().c_str(), &rec_id), 1) << c.job_file;
      EXPECT_EQ(column(rec_id, "DelFlag", "T_TmpLog"), 1) << c.job_file;
    } else {
      const int32_t rec_id = enter(0);
      ASSERT_GT(rec_id, 0) << c.job_file;
      set(rec_id, "JobFile = ?", {c.job_file});
      EXPECT_EQ(free(rec_id), 1) << c.job_file;
      EXPECT_EQ(column(rec_id, "DelFlag"), 1) << c.job_file;
    }
    EXPECT_EQ(fs::exists(fs::symlink_status(image(c.job_file))), !c.goes) << c.job_file;
  }
  const auto text = [](const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(text(store_.root() / "outside.tif"), "keep");
  EXPECT_EQ(text(image("RcvRavelle.mdb")), "the receive journal");
  EXPECT_TRUE(fs::exists(image("Send0000.tif")));
}

TEST_F(FreeJob, QueuedJobOfAFreedGroupIsAlreadyFree) {
  const std::string folder = store_.data_folder();
  int32_t new_group = sm::kNewGroup;
  const TempSendJobEntryRecord record = temp_record({{"JobFile", "S_TMP00001.tif"}});
  ASSERT_EQ(smarel_.temp_create(folder.c_str(), &record, &new_group), 1);
  make_image("S_TMP00001.tif");
  int32_t rec_id = 1;
  EXPECT_EQ(smarel_.temp_del(folder.c_str(), &rec_id), 1);
  EXPECT_EQ(column(1, "DelFlag", "T_TmpLog"), 1);
  EXPECT_FALSE(fs::exists(image("S_TMP00001.tif")));
  EXPECT_EQ(smarel_.temp_del(folder.c_str(), &rec_id), 1);
  EXPECT_EQ(store_.log_texts().back(), "SUCCESS [ZepTempDelSendRecord] Recoed is deleted [RECORD ID]=1");
}

// What a killed send of PC7 left entered goes, with the images: a single
// job, and a group whose image goes with its last row. PC7's waiting job and
// PC8's entered one stay. An image that cannot be deleted keeps its row.
TEST_F(FreeJob, TheJobsAComputerLeftEnteredAreFreedTogether) {
  const std::string folder = store_.data_folder();
  const auto entered = [&](const char* com_name, int32_t bc_id, const std::string& job_file) {
    int32_t group = bc_id;
    const TempSendJobEntryRecord record = temp_record({{"ComName", com_name}, {"JobFile", job_file}});
    const int32_t rec_id = smarel_.temp_create(folder.c_str(), &record, &group);
    store_.update_send_row("T_TmpLog", rec_id, "JobFile = ?", {job_file});
    return rec_id;
  };
  ASSERT_EQ(entered("PC7", 0, "S_TMP00001.tif"), 1);  // single, entered
  ASSERT_EQ(entered("PC7", sm::kNewGroup, "S_TMP00002.tif"), 2);
  ASSERT_EQ(entered("PC7", 2, "S_TMP00002.tif"), 3);  // the group, both entered
  ASSERT_EQ(entered("PC7", 0, "S_TMP00004.tif"), 4);  // single, waiting
  ASSERT_EQ(entered("PC8", 0, "S_TMP00005.tif"), 5);  // another computer's
  int32_t waiting = 4;
  ASSERT_EQ(smarel_.wait_ready[1](folder.c_str(), &waiting), 1);
  for (const char* name : {"S_TMP00001.tif", "S_TMP00002.tif", "S_TMP00004.tif", "S_TMP00005.tif"}) make_image(name);

  EXPECT_EQ(smarel_.temp_free_entered(folder.c_str(), "PC7"), 1);
  std::vector<int64_t> flags;
  for (int32_t id = 1; id <= 5; ++id) flags.push_back(column(id, "DelFlag", "T_TmpLog"));
  EXPECT_EQ(flags, (std::vector<int64_t>{1, 1, 1, 0, 0}));
  EXPECT_FALSE(fs::exists(image("S_TMP00001.tif")));
  EXPECT_FALSE(fs::exists(image("S_TMP00002.tif")));
  EXPECT_TRUE(fs::exists(image("S_TMP00004.tif")));
  EXPECT_TRUE(fs::exists(image("S_TMP00005.tif")));
  EXPECT_EQ(store_.log_texts().back(), "SUCCESS [ZepTempFreeEntered] Entered records are freed [RECORD ID]=0");

  // A folder in an image's place: that row stays, the answer says why.
  const int32_t kept = entered("PC7", 0, "S_TMP00009.tif");
  ASSERT_GT(kept, 0);
  fs::create_directory(image("S_TMP00009.tif"));
  EXPECT_EQ(smarel_.temp_free_entered(folder.c_str(), "PC7"), sm::kImageNotDeleted);
  EXPECT_EQ(column(kept, "DelFlag", "T_TmpLog"), 0);
  fs::remove(image("S_TMP00009.tif"));
  EXPECT_EQ(smarel_.temp_free_entered(folder.c_str(), "PC7"), 1);
  EXPECT_EQ(column(kept, "DelFlag", "T_TmpLog"), 1);
}

}  // namespace
