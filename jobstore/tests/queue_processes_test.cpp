// Tests of the request files across processes: one process enters send jobs
// and makes them waiting through the queue interface while another takes
// them as a device's picker does, each through its own copy of Smarel.so.
// Every job is taken exactly once, in the state the picker leaves, and no
// request file is left behind.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "child_process.h"
#include "queue_fixture.h"

namespace {

using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::helper_path;
using zep::testing::QueueTest;

std::multiset<int> numbers(const std::string& output) {
  std::multiset<int> values;
  std::istringstream lines(output);
  for (int value; lines >> value;) values.insert(value);
  return values;
}

class QueueAcrossProcesses : public QueueTest {};

TEST_F(QueueAcrossProcesses, EveryJobOneProcessEntersIsTakenOnceByAnother) {
  store_.set_quorrel_ini(store_.mutex_name(), "60000");
  constexpr int kJobs = 8;
  // The picker starts first and finds no request file until the enterer
  // has made one.
  ChildProcess taker({helper_path("queue_client"), "take", store_.data_folder(), std::to_string(kJobs)},
                     ChildOptions{.pipe_stdout = true});
  ChildProcess enterer({helper_path("queue_client"), "enter", store_.data_folder(), std::to_string(kJobs)},
                       ChildOptions{.pipe_stdout = true});
  const zep::testing::ChildResult entered = enterer.finish();
  const zep::testing::ChildResult taken = taker.finish();
  ASSERT_EQ(entered.exit_code, 0);
  ASSERT_EQ(taken.exit_code, 0);
  const std::multiset<int> entered_ids = numbers(entered.output);
  EXPECT_EQ(entered_ids.size(), static_cast<std::size_t>(kJobs));
  EXPECT_EQ(numbers(taken.output), entered_ids);
  EXPECT_EQ(number("SELECT COUNT(*) FROM T_OutLog WHERE Status = 2"), kJobs);
  EXPECT_TRUE(request_files().empty());
}

TEST_F(QueueAcrossProcesses, ARequestFileMadeHereIsSeenByAnotherProcess) {
  ASSERT_EQ(enter(0, {{"DeviceType", "0"}}), 1);
  ASSERT_EQ(api_.FaxTransmission_ToWaittingStatus(folder(), 1), 0);
  ChildProcess taker({helper_path("queue_client"), "take", store_.data_folder(), "1"},
                     ChildOptions{.pipe_stdout = true});
  const zep::testing::ChildResult taken = taker.finish();
  EXPECT_EQ(taken.exit_code, 0);
  EXPECT_EQ(taken.output, "1\n");
  EXPECT_FALSE(exists("001.req"));
}

}  // namespace
