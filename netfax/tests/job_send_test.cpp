// The pieces of a job's send: the mail's address list and parameter header,
// the confirmation time-out, and what an LPR job leaves in its channel for
// the end-of-job wait (run through the core with a stand-in LPR client).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fax_core_reports.h"
#include "job_send.h"
#include "library_bindings.h"
#include "port_table.h"
#include "port_threads.h"
#include "temp_root.h"
#include "wyvel_log.h"

namespace {

namespace wyvel = zep::wyvel;

// A number's first appearance is listed plain and its later ones get -1, -2 and so on, counted for
// that number alone. In the second case N1 stands at places 1, 3 and 4, so the last two become -1
// and -2 although N2 lies between.
TEST(MailAddressList, NumbersAreAddressedOnceEachWithRepeatsCounted) {
  struct Case {
    std::vector<std::string> numbers;
    const char* list;
    bool repeated;
  };
  const Case cases[] = {
      {{"N1", "N1", "N2"}, "FAX#N1@H, FAX#N1@H-1, FAX#N2@H", true},
      {{"N1", "N2", "N1", "N1"}, "FAX#N1@H, FAX#N2@H, FAX#N1@H-1, FAX#N1@H-2", true},
      {{"123E090507", "123E090507"}, "FAX#123E090507@H, FAX#123E090507@H-1", true},
      {{"N1"}, "FAX#N1@H", false},
      {{}, "", false},
  };
  for (const Case& c : cases) {
    bool repeated = false;
    EXPECT_EQ(wyvel::mail_address_list("FAX", "H", c.numbers, repeated), c.list);
    EXPECT_EQ(repeated, c.repeated) << c.list;
  }
}

// Fields come out in the fixed order IP, JOB, DID, UID, DMN, and empty ones are skipped except
// DMN: user "u1" alone gives "UID=u1; DMN=;". With nothing set the result is empty, not "DMN=;".
TEST(TulkParameter, SetFieldsAreListedAndTheDomainAlwaysWhenAnyIs) {
  struct Case {
    const char *trap_addr, *trap_jobid, *dpt_id, *user_id, *group_id;
    const char* value;
  };
  const Case cases[] = {
      {"", "", "", "", "", ""},
      {"", "", "", "u1", "", "UID=u1; DMN=;"},
      {"192.0.2.5", "0042", "D7", "u1", "sales", "IP=192.0.2.5; JOB=0042; DID=D7; UID=u1; DMN=sales;"},
      {"", "", "", "", "sales", "DMN=sales;"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block(faxctrl_senddata_size(1));
    auto* data = reinterpret_cast<FaxCtrl_SendData*>(block.data());
    std::strcpy(data->trap_addr, c.trap_addr);
    std::strcpy(data->trap_jobid, c.trap_jobid);
    std::strcpy(data->dpt_id, c.dpt_id);
    std::strcpy(data->user_id, c.user_id);
    std::strcpy(data->group_id, c.group_id);
    EXPECT_EQ(wyvel::tulk_parameter(*data), c.value);
  }
}

// The expected values follow (t + size / 1200) x destinations + 5 x t in whole seconds, where t is
// t_ms / 1000. In the third case 1999 ms gives 1 and 1199 bytes give 0, so (1 + 0) x 2 + 5 = 7 s.
// In the fourth t is 0 and 2400 / 1200 = 2, so 2 s.
TEST(ConfirmationTimeOut, GrowsWithTheImageAndTheDestinations) {
  struct Case {
    uint32_t t_ms;
    uint64_t size;
    int32_t destinations;
    uint64_t expected_ms;
  };
  const Case cases[] = {
      {180000, 24000, 3, 1500000},  // (180 + 20) x 3 + 900 s
      {180000, 12000, 1, 1090000},
      {1999, 1199, 2, 7000},  // both divisions round down
      {999, 2400, 1, 2000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wyvel::confirmation_timeout_ms(c.t_ms, c.size, c.destinations), c.expected_ms) << c.t_ms;
}

TEST(LprSend, TheJobPreparesItsDestinationsAndDeviceNumberAsAMailJobDoes) {
  zep::testing::TempRoot root;
  wyvel::init_log((root / "log" / "Wyvel.Log").c_str(), 1024, 1048576);
  ASSERT_EQ(wyvel::LoadPardell(ZEP_TEST_LIB_DIR), 0);
  root.write("out/fax.tif", "II*");
  FaxCtrl_DevParam param{};
  param.param_num = 32;
  std::strcpy(param.param[wyvel::kParamSendProtocol], "LPR");
  std::strcpy(param.param[wyvel::kParamEndWaitMode], "POP");
  // With one job allowed, the job has to use channel 1, the one filled with old values below.
  std::strcpy(param.param[wyvel::kParamMaxJobs], "1");
  bool created = false;
  ASSERT_EQ(wyvel::FaxCtrlCommCreate("192.0.2.95", &param, record_report, &created), kFaxCtrlOk);
  wyvel::FaxNetInfo* channel = wyvel::FaxCtrlFaxNetInfo("192.0.2.95", wyvel::TableMode::kFind, false, 1);
  ASSERT_NE(channel, nullptr);
  {
    // What an earlier job of the channel left behind.
    std::lock_guard<std::recursive_mutex> hold(wyvel::data_lock());
    channel->device_job_number = 77;
    // All destinations get old values, not just the two the new job uses, so the entries it does
    // not fill must be cleared too. pending takes four characters without a terminator.
    for (wyvel::Destination& d : channel->szOpposite_addr) {
      std::memcpy(d.pending, "0077", 4);
      std::strcpy(d.fax_number, "0700");
      d.result = 0;
    }
  }
  std::vector<uint8_t> block(faxctrl_senddata_size(2));
  auto* data = reinterpret_cast<FaxCtrl_SendData*>(block.data());
  data->addr_num = 2;
  std::strcpy(data->opposite_addr[0], "0311");
  std::strcpy(data->opposite_addr[1], "0322");
  std::strcpy(data->trap_jobid, "0042");
  std::strcpy(data->data_path, (root / "out" / "fax.tif").c_str());
  int32_t job = 0;
  ASSERT_EQ(wyvel::FaxCtrlCommSendData("192.0.2.95", data, &job), kFaxCtrlOk);
  bool sent = false;
  // Waits about 5 s at most. The status is read under the data lock because the job runs on
  // another thread.
  for (int i = 0; i < 500 && !sent; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::recursive_mutex> hold(wyvel::data_lock());
    sent = channel->status.job_status == kFaxCtrlJobSent;
  }
  ASSERT_TRUE(sent);
  {
    std::lock_guard<std::recursive_mutex> hold(wyvel::data_lock());
    EXPECT_EQ(channel->device_job_number, 42);
    EXPECT_EQ(std::string(channel->szOpposite_addr[0].pending, 4), "0042");
    EXPECT_STREQ(channel->szOpposite_addr[0].fax_number, "0311");
    EXPECT_STREQ(channel->szOpposite_addr[1].fax_number, "0322");
    // The 0 planted above must be replaced by -13, or the old result would pass for the new job's.
    EXPECT_EQ(channel->szOpposite_addr[1].result, -13);
    EXPECT_STREQ(channel->szOpposite_addr[2].fax_number, "");
    EXPECT_EQ(channel->szOpposite_addr[2].pending[0], 0);
  }
  EXPECT_EQ(wyvel::FaxCtrlCommClose("192.0.2.95"), kFaxCtrlOk);
  wyvel::FreePardell();
  wyvel::init_log(nullptr, 0, 0);
}

TEST(Acceptance, AJobIsAcceptedWhileAChannelReportsUnderItsRecordsLock) {
  // A channel reports while it holds the data lock (its end-of-job wait);
  // an acceptance meanwhile must not hold the post lock the report waits for.
  zep::testing::TempRoot root;
  wyvel::init_log((root / "log" / "Wyvel.Log").c_str(), 1024, 1048576);
  FaxCtrl_DevParam param{};
  param.param_num = 32;
  bool created = false;
  ASSERT_EQ(wyvel::FaxCtrlCommCreate("192.0.2.96", &param, record_report, &created), kFaxCtrlOk);
  wyvel::FaxNetInfo* channel = wyvel::FaxCtrlFaxNetInfo("192.0.2.96", wyvel::TableMode::kFind, false, 1);
  std::vector<uint8_t> block(faxctrl_senddata_size(1));
  auto* data = reinterpret_cast<FaxCtrl_SendData*>(block.data());
  data->addr_num = 1;
  // The acceptance is held at the post lock, the channel then takes its
  // records' lock and reports; the post lock goes first to the acceptance.
  std::unique_lock<std::recursive_mutex> post(wyvel::post_lock());
  // launch::async gives the call its own thread; a deferred one would run only at get(), and
  // nothing would compete for the locks.
  auto accepted = std::async(std::launch::async, [&] {
    int32_t job = 0;
    return wyvel::FaxCtrlCommSendData("192.0.2.96", data, &job);
  });
  // Gives the acceptance time to reach the post lock first. The second pause lets the reporter
  // take the data lock and queue behind it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto reported = std::async(std::launch::async, [&] {
    std::lock_guard<std::recursive_mutex> hold(wyvel::data_lock());
    return wyvel::notify_client(channel->callback, channel->status);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // From here, an acceptance that wanted the data lock while holding the post lock would block for
  // good: the reporter holds the data lock and waits for the post lock.
  post.unlock();
  // The wait is limited, and a failure cannot simply return: a future from std::async waits for
  // its thread in its destructor, which would hang here.
  if (reported.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the report and the acceptance wait for each other";
    std::_Exit(1);  // both threads hold a lock for ever: nothing can be cleaned up
  }
  EXPECT_EQ(accepted.get(), kFaxCtrlOk);
  EXPECT_EQ(wyvel::FaxCtrlCommClose("192.0.2.96"), kFaxCtrlOk);
  wyvel::init_log(nullptr, 0, 0);
}

}  // namespace
