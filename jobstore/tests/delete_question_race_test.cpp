// Tests of a delete whose question stays open while another process frees
// the job and enters a new one into the same row (the journal's trimming
// frees finished jobs, and an entry takes the lowest free row over). The
// question is asked without the store's lock, so the answer "delete" must
// not free whatever job the row holds by then: SendLog_Delete and
// ReceiveLog_Delete (through ZepDelSendRecord and ZepDelRecvRecord) leave
// the new job and its image alone and answer "not done".
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "child_process.h"
#include "queue_fixture.h"

namespace {

namespace sm = zep::smarel;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::helper_path;
using zep::testing::QueueTest;

// The question's answer "delete", given after a second process has run
// `g_meanwhile` on the data folder (the deletes take a plain function
// pointer, so the state lives here).
std::vector<std::string> g_meanwhile;
std::string g_meanwhile_output;
std::function<void()> g_after_meanwhile;

int32_t confirm_after_replacing() {
  ChildProcess other(g_meanwhile, ChildOptions{.pipe_stdout = true});
  const zep::testing::ChildResult result = other.finish();
  g_meanwhile_output = result.output;
  if (result.exit_code == 0 && g_after_meanwhile) g_after_meanwhile();
  return 1;
}

class DeleteQuestionRace : public QueueTest {};

TEST_F(DeleteQuestionRace, JobReplacedWhileTheQuestionIsOpenIsNotFreed) {
  struct Case {
    const char* name;
    std::function<int32_t()> enter_job;
    bool receive;
    const char* replace_mode;
    const char* image;
    std::function<int32_t(const char*, const DeleteRequest*)> del;
  };
  const Case cases[] = {
      {"send", [&] { return enter(0); }, false, "replace", "SND00000.tif",
       [&](const char* f, const DeleteRequest* r) { return api_.SendLog_Delete(f, r); }},
      {"receive",
       [&] {
         RecvJobEntryRecord fax;
         std::memset(&fax, 0, sizeof fax);
         fax.JobId[0] = '1';
         fax.DRVType[0] = '1';
         fax.PortId[0] = '0';
         int32_t rec_id = 0;
         const int32_t result = api_.FaxReception_Entry(folder(), &fax, 1000, &rec_id);
         return result == sm::kQueueDone ? rec_id : result;
       },
       true, "replace-received", "RCV00001.tif",
       [&](const char* f, const DeleteRequest* r) { return api_.ReceiveLog_Delete(f, r); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The job asked about: not done, so the question is asked; entered a
    // while ago.
    ASSERT_EQ(c.enter_job(), 1);
    const char* table = c.receive ? "T_InLog" : "T_OutLog";
    sql(std::string("UPDATE ") + table + " SET EntryTime = '24/01/01 10:00:00' WHERE RecId = 1", {}, c.receive);

    g_meanwhile = {helper_path("queue_client"), c.replace_mode, store_.data_folder(), "1"};
    // The new job's image arrives once its row is entered.
    g_after_meanwhile = [&] { touch(c.image); };
    const DeleteRequest request{1, confirm_after_replacing};
    EXPECT_EQ(c.del(folder(), &request), sm::kQueueNotDone);
    ASSERT_EQ(g_meanwhile_output, "1\n") << "the new job did not take the row over";

    EXPECT_EQ(number(std::string("SELECT DelFlag FROM ") + table + " WHERE RecId = 1", {}, c.receive), 0);
    EXPECT_NE(text(std::string("SELECT EntryTime FROM ") + table + " WHERE RecId = 1", {}, c.receive),
              "24/01/01 10:00:00");
    EXPECT_TRUE(exists(c.image));
  }
}

TEST_F(DeleteQuestionRace, JobLeftAloneWhileTheQuestionIsOpenIsFreed) {
  ASSERT_EQ(enter(0), 1);
  g_meanwhile = {"/bin/true"};
  g_after_meanwhile = nullptr;
  const DeleteRequest request{1, confirm_after_replacing};
  EXPECT_EQ(api_.SendLog_Delete(folder(), &request), sm::kQueueDone);
  EXPECT_EQ(number("SELECT DelFlag FROM T_OutLog WHERE RecId = 1"), 1);
}

}  // namespace
