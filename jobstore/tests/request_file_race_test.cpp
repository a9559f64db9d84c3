// Tests of the request file of a finished send job against a retry from
// another process: FaxTransmission_ToDoneStatus removes the job's request
// file, and a SendLog_Retry that comes right after the finish makes the job
// waiting again with a file of its own, which must stay.
//
// To put the retry exactly between the finish and the removal, this program
// stands in for unlink(2): it is linked so that its symbols are exported, and
// Smarel.so's calls reach the function below. When the store removes a
// request file, the stand-in first lets a second process run SendLog_Retry
// on that job, to its end.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "child_process.h"
#include "queue_fixture.h"

namespace {

// Set by the test while the finish runs: the retry to run on the first
// request file the store removes (empty: none).
std::string g_retry_folder;
int32_t g_retry_rec_id = 0;
std::string g_retry_answer;

void run_retry_once() {
  if (g_retry_folder.empty()) return;
  const std::string folder = std::exchange(g_retry_folder, std::string());
  zep::testing::ChildProcess retry(
      {zep::testing::helper_path("queue_client"), "retry", folder, std::to_string(g_retry_rec_id)},
      zep::testing::ChildOptions{.pipe_stdout = true});
  g_retry_answer = retry.finish().output;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int unlink(const char* path) {
  using Unlink = int (*)(const char*);
  static const Unlink real = reinterpret_cast<Unlink>(::dlsym(RTLD_NEXT, "unlink"));
  if (std::string_view(path).ends_with(".req")) run_retry_once();
  return real(path);
}

namespace {

using zep::testing::QueueTest;

class RequestFileRace : public QueueTest {};

TEST_F(RequestFileRace, RetryRightAfterTheFinishKeepsItsRequestFile) {
  ASSERT_EQ(enter(0, {{"DeviceType", "0"}}), 1);
  sql("UPDATE T_OutLog SET Status = 2 WHERE RecId = 1");
  ASSERT_TRUE(exists("001.req"));

  SendJobParamRecord record;
  std::memset(&record, 0, sizeof record);
  std::memcpy(record.EndTime, "01/01/26 00:00:00", 17);
  int32_t count = 0;
  g_retry_folder = store_.data_folder();
  g_retry_rec_id = 1;
  EXPECT_EQ(api_.FaxTransmission_ToDoneStatus(folder(), &record, 1, &count), 0);
  g_retry_folder.clear();
  ASSERT_FALSE(g_retry_answer.empty()) << "the store removed no request file";

  // Whichever came last, the row and its file agree: a waiting job has its
  // request file, a done one has none.
  const int64_t status = number("SELECT Status FROM T_OutLog WHERE RecId = 1");
  EXPECT_EQ(exists("001.req"), status == 1) << "Status " << status << ", retry answered " << g_retry_answer;
}

}  // namespace
