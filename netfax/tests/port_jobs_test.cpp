// A port run in-process through the core (no outside libraries bound): its
// stop, job acceptance and job accounting, with the job work scripted where
// a case needs a job to stay running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "job_work.h"
#include "port_table.h"
#include "port_threads.h"
#include "temp_root.h"
#include "wyvel_log.h"

namespace {

namespace wyvel = zep::wyvel;

int32_t ignore_report(FaxCtrl_Status*) { return 0; }

class PortJobs : public ::testing::Test {
 protected:
  zep::testing::TempRoot root;
  wyvel::JobWork saved = wyvel::job_work();

  void SetUp() override { wyvel::init_log((root / "log" / "Wyvel.Log").c_str(), 1024, 1048576); }
  void TearDown() override {
    wyvel::job_work() = saved;
    wyvel::init_log(nullptr, 0, 0);
  }

  // Starts `port` with `max_jobs` channels (parameter 11).
  static void start(const char* port, const char* max_jobs = "3") {
    FaxCtrl_DevParam param{};
    param.param_num = 32;
    std::strcpy(param.param[wyvel::kParamMaxJobs], max_jobs);
    bool created = false;
    ASSERT_EQ(wyvel::FaxCtrlCommCreate(port, &param, ignore_report, &created), kFaxCtrlOk);
  }

  static int32_t send(const char* port, int32_t addr_num) {
    std::vector<uint8_t> block(faxctrl_senddata_copy_size(addr_num));
    auto* data = reinterpret_cast<FaxCtrl_SendData*>(block.data());
    data->addr_num = addr_num;
    int32_t job_id = 0;
    const int32_t result = wyvel::FaxCtrlCommSendData(port, data, &job_id);
    return result == kFaxCtrlOk ? job_id : result;
  }
};

// Set when the control thread of channel 1 has fully ended: the destructor of
// a thread-local object runs after the thread's function has returned.
std::atomic<bool> control_thread_gone{false};
struct MarksThreadEnd {
  ~MarksThreadEnd() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    control_thread_gone = true;
  }
};

TEST_F(PortJobs, CloseReturnsOnlyOnceThePortsThreadsHaveEnded) {
  wyvel::job_work().connection_end = [](wyvel::FaxNetJmng&, wyvel::FaxNetInfo&) {
    thread_local MarksThreadEnd mark;
    (void)mark;
  };
  control_thread_gone = false;
  start("192.0.2.70");
  // The close waits on each thread's handshake; a thread leaving on UM_QUIT
  // acknowledges nothing itself, so only the handshake set on its way out
  // lets the close go on. Bounded so that a lost handshake fails the case.
  auto closed = std::async(std::launch::async, [] { return wyvel::FaxCtrlCommClose("192.0.2.70"); });
  if (closed.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the close still waits for a thread that has ended";
    std::_Exit(1);  // the close holds the port's records: nothing can be cleaned up
  }
  EXPECT_EQ(closed.get(), kFaxCtrlOk);
  EXPECT_TRUE(control_thread_gone) << "the close returned while a port thread was still running";
  EXPECT_EQ(wyvel::FaxCtrlFaxNetJmng("192.0.2.70", wyvel::TableMode::kFind), nullptr);
}

TEST_F(PortJobs, AcceptanceRefusesANegativeCountAndWrapsTheJobId) {
  start("192.0.2.71");
  wyvel::FaxNetJmng* port = wyvel::FaxCtrlFaxNetJmng("192.0.2.71", wyvel::TableMode::kFind);
  ASSERT_NE(port, nullptr);

  EXPECT_EQ(send("192.0.2.71", -1), kFaxCtrlFailed);
  EXPECT_EQ(send("192.0.2.71", INT32_MIN), kFaxCtrlFailed);
  {
    std::lock_guard<std::recursive_mutex> hold(wyvel::post_lock());
    EXPECT_EQ(port->jobs_in_use, 0);
    EXPECT_EQ(port->destinations_in_use, 0);
    EXPECT_EQ(port->last_job_id, 0);
  }

  // The id after the largest is 1 (the default work ends each job at once).
  {
    std::lock_guard<std::recursive_mutex> hold(wyvel::post_lock());
    port->last_job_id = INT32_MAX - 1;
  }
  EXPECT_EQ(send("192.0.2.71", 1), INT32_MAX);
  EXPECT_EQ(send("192.0.2.71", 1), 1);
  EXPECT_EQ(send("192.0.2.71", 1), 2);
  EXPECT_EQ(wyvel::FaxCtrlCommClose("192.0.2.71"), kFaxCtrlOk);
}

TEST_F(PortJobs, AJobIsNotAcceptedOverAChannelThatIsStillBusy) {
  // One channel, receiving a fax: a reception holds no job slot, so the
  // counters show room, yet the channel must not be given a job.
  start("192.0.2.72", "1");
  wyvel::FaxNetInfo* channel = wyvel::FaxCtrlFaxNetInfo("192.0.2.72", wyvel::TableMode::kFind, false, 1);
  ASSERT_NE(channel, nullptr);
  {
    std::lock_guard<std::recursive_mutex> hold(wyvel::data_lock());
    channel->status.job_status = kFaxCtrlJobReceiving;
    channel->status.job_id = 77;
  }
  EXPECT_EQ(send("192.0.2.72", 1), kFaxCtrlBusy);
  {
    std::lock_guard<std::recursive_mutex> hold(wyvel::data_lock());
    EXPECT_EQ(channel->status.job_id, 77);
    EXPECT_TRUE(channel->request.empty());
    EXPECT_FALSE(channel->holds_slot);
    channel->status.job_status = 0;
  }
  wyvel::FaxNetJmng* port = wyvel::FaxCtrlFaxNetJmng("192.0.2.72", wyvel::TableMode::kFind);
  EXPECT_EQ(port->jobs_in_use, 0);
  EXPECT_EQ(port->last_job_id, 0);
  EXPECT_EQ(send("192.0.2.72", 1), 1);  // free again: accepted
  EXPECT_EQ(wyvel::FaxCtrlCommClose("192.0.2.72"), kFaxCtrlOk);
}

TEST_F(PortJobs, AJobsSlotIsFreedOnceHoweverManyEndsReachIt) {
  // Two jobs on one port; the first is ended twice (say failed, then
  // cancelled): the other job's share of the port must stay counted.
  wyvel::FaxNetJmng* port = wyvel::FaxCtrlFaxNetJmng("192.0.2.73", wyvel::TableMode::kCreate);
  ASSERT_NE(port, nullptr);
  ASSERT_NE(wyvel::FaxCtrlFaxNetInfo("192.0.2.73", wyvel::TableMode::kCreate, false, 2, 10), nullptr);
  wyvel::FaxNetInfo* first = wyvel::FaxCtrlFaxNetInfo("192.0.2.73", wyvel::TableMode::kFind, false, 1);
  wyvel::FaxNetInfo* second = wyvel::FaxCtrlFaxNetInfo("192.0.2.73", wyvel::TableMode::kFind, false, 2);
  port->jobs_in_use = 2;
  port->destinations_in_use = 5;
  first->holds_slot = second->holds_slot = true;
  first->job_destinations = 3;
  second->job_destinations = 2;
  first->request.assign(16, 1);

  {
    std::lock_guard<std::recursive_mutex> hold(wyvel::data_lock());
    wyvel::release_job_slot(*port, *first);
    wyvel::release_job_slot(*port, *first);
  }
  EXPECT_EQ(port->jobs_in_use, 1);
  EXPECT_EQ(port->destinations_in_use, 2);
  EXPECT_TRUE(first->request.empty());
  EXPECT_FALSE(first->holds_slot);
  EXPECT_TRUE(second->holds_slot);

  {
    std::lock_guard<std::recursive_mutex> hold(wyvel::data_lock());
    wyvel::release_job_slot(*port, *second);
  }
  EXPECT_EQ(port->jobs_in_use, 0);
  EXPECT_EQ(port->destinations_in_use, 0);
  wyvel::FaxCtrlFaxNetInfo("192.0.2.73", wyvel::TableMode::kFree, false, 0);
  wyvel::FaxCtrlFaxNetJmng("192.0.2.73", wyvel::TableMode::kFree);
}

}  // namespace
