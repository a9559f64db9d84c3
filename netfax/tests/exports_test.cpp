// Wyvel.so through its exports, loaded as the fax core loads it: a copy in a
// suite root's bin folder with BravCtrl.cfg beside it, the outside libraries
// (small stand-ins) in its Directory Path.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "fax_core_reports.h"
#include "loaded_wyvel.h"
#include "temp_root.h"
#include "zep/faxctrl.h"
#include "zep/registry.h"

namespace {

namespace fs = std::filesystem;

// Polls every 10 ms, at most 300 times, so it returns false after about 3 s. The predicates passed
// here lock reports_mutex themselves, so a caller must not hold it.
bool wait_for(const std::function<bool()>& done) {
  for (int i = 0; i < 300; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Each test picks its outside libraries with load() or load_all() before calling an export, then
// steers them through the WYVEL_TEST_ variables.
class WyvelExports : public ::testing::Test, protected LoadedWyvel {
 protected:
  zep::testing::TempRoot root;

  // The environment and the recorded reports belong to the whole process, so the next test would
  // inherit them if they were not reset here.
  void TearDown() override {
    if (handle != nullptr) dlclose(handle);
    ::unsetenv("WYVEL_TEST_PING_DOWN");
    ::unsetenv("WYVEL_TEST_GREETING");
    ::unsetenv("WYVEL_TEST_POLL_RESULT");
    ::unsetenv("WYVEL_TEST_POLL_LOG");
    clear_reports();
  }

  // Puts the stand-ins named in `libs` ("Ferrad" or "FerradNoLists:Ferrad")
  // beside a copy of Wyvel.so and loads it.
  void load(const std::vector<std::string>& libs) {
    const fs::path bin = root / "bin";
    for (const std::string& lib : libs) {
      // "FerradNoLists:Ferrad" has its colon at 13, so FerradNoLists.so is copied as
      // bin/Ferrad.so. Without a colon, substr(0, npos) is the whole name and the copy keeps it.
      const auto colon = lib.find(':');
      const std::string from = lib.substr(0, colon), to = colon == std::string::npos ? lib : lib.substr(colon + 1);
      fs::copy_file(fs::path(ZEP_TEST_LIB_DIR) / (from + ".so"), bin / (to + ".so"));
    }
    load_wyvel(root);
  }
  void load_all() { load({"Pardell", "Sorvin", "Gavrin", "Osprel", "Ferrad"}); }

  // A log that cannot be opened yields an empty string, so a check that text is absent proves
  // something only beside one that finds an expected line.
  std::string log_text() {
    std::ifstream in(root / "log" / "Wyvel.Log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static FaxCtrl_DevParam params() {
    FaxCtrl_DevParam param{};
    param.param_num = 32;
    std::strcpy(param.param[3], "pop-secret");
    std::strcpy(param.param[8], "community-secret");
    std::strcpy(param.param[14], "SMTP");
    return param;
  }
};

TEST_F(WyvelExports, StartReportsOnceRefusesASecondStartAndEndsItsThreads) {
  load_all();
  const FaxCtrl_DevParam param = params();
  ASSERT_EQ(start("192.0.2.10#a", &param, record_report), 0);
  ASSERT_TRUE(wait_for([] { std::lock_guard<std::mutex> h(reports_mutex); return !reports.empty(); }));
  {
    std::lock_guard<std::mutex> hold(reports_mutex);
    EXPECT_EQ(reports[0].status, 0);
    EXPECT_EQ(reports[0].job_status, 0);
    EXPECT_STREQ(reports[0].port, "192.0.2.10#a");
  }
  EXPECT_EQ(start("192.0.2.10#a", &param, record_report), -1);
  EXPECT_EQ(start("192.0.2.11", &param, nullptr), -1);
  EXPECT_EQ(end("192.0.2.10#a"), 0);
  EXPECT_EQ(end("192.0.2.10#a"), 0);  // not started: still 0
  const std::string log = log_text();
  // Neither secret may appear in clear, while the masked line for entry 3 shows that the
  // parameters were logged at all.
  EXPECT_EQ(log.find("pop-secret"), std::string::npos);
  EXPECT_EQ(log.find("community-secret"), std::string::npos);
  EXPECT_NE(log.find("$$ DevParam->param[3] = '********'"), std::string::npos);
  EXPECT_NE(log.find("--> ZepPingSender(192.0.2.10#a) Start"), std::string::npos);
}

TEST_F(WyvelExports, AParameterCountAbove32IsReadAs32) {
  load_all();
  // The caller's block holds 32 parameters and ends at an unreadable page: a
  // read or copy past parameter 31 faults.
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t size = sizeof(FaxCtrl_DevParam);
  // Rounds the size up to whole pages: with 4096-byte pages, a size of 5000 gives (5000 + 4095) /
  // 4096 = 2 pages, 8192 bytes. One more page is mapped behind them as the barrier.
  const std::size_t span = (size + page - 1) / page * page;
  void* memory = ::mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  ASSERT_EQ(::mprotect(static_cast<uint8_t*>(memory) + span, page, PROT_NONE), 0);
  // Puts the block's last byte right before the barrier; in the example it begins at offset 3192.
  // It stays aligned because sizeof is a multiple of the type's alignment.
  auto* param = reinterpret_cast<FaxCtrl_DevParam*>(static_cast<uint8_t*>(memory) + span - size);
  *param = params();
  param->param_num = 1000;
  std::strcpy(param->param[31], "last");

  EXPECT_EQ(start("192.0.2.15", param, record_report), 0);
  EXPECT_EQ(end("192.0.2.15"), 0);
  ::munmap(memory, span + page);
  const std::string log = log_text();
  EXPECT_NE(log.find("$$ DevParam->param[31] = 'last'"), std::string::npos);
  EXPECT_EQ(log.find("$$ DevParam->param[32]"), std::string::npos);
}

TEST_F(WyvelExports, ADeviceThatDoesNotAnswerIsNotStarted) {
  load_all();
  const FaxCtrl_DevParam param = params();
  ::setenv("WYVEL_TEST_PING_DOWN", "1", 1);
  // start() also returns -1 for a port already started, so its success once the ping works again
  // shows that the failed attempt left no entry for this name.
  EXPECT_EQ(start("192.0.2.20", &param, record_report), -1);
  ::unsetenv("WYVEL_TEST_PING_DOWN");
  EXPECT_EQ(start("192.0.2.20", &param, record_report), 0);  // nothing was left behind
  EXPECT_EQ(end("192.0.2.20"), 0);
}

TEST_F(WyvelExports, AcceptanceChecksLimitsAndGivesIdsPerPort) {
  load_all();
  FaxCtrl_DevParam param = params();
  std::vector<uint8_t> block(faxctrl_senddata_size(51));
  auto* data = reinterpret_cast<FaxCtrl_SendData*>(block.data());
  data->addr_num = 51;
  // The unstarted port is noticed before the count: the same request gives -3 here and -1 once the
  // port is started.
  EXPECT_EQ(send("192.0.2.30", data), -3);
  ASSERT_EQ(start("192.0.2.30", &param, record_report), 0);
  EXPECT_EQ(send("192.0.2.30", data), -1);  // above the 50 destinations of a port
  data->addr_num = 1;
  // A send protocol the library does not know: each job ends at once as
  // failed instead of holding its slot at 101.
  ASSERT_EQ(end("192.0.2.30"), 0);
  std::strcpy(param.param[14], "FAX");
  ASSERT_EQ(start("192.0.2.30", &param, record_report), 0);
  // Ids run from 1 to 4 and are not reused, although each job is seen to fail before the next is
  // sent.
  for (int expected = 1; expected <= 4; ++expected) {
    EXPECT_EQ(send("192.0.2.30", data), expected);
    ASSERT_TRUE(wait_for([&] {
      std::lock_guard<std::mutex> h(reports_mutex);
      for (const auto& r : reports)
        if (r.job_id == expected && r.job_status == kFaxCtrlJobFailed && r.err_code == -1) return true;
      return false;
    }));
  }
  EXPECT_EQ(cancel("192.0.2.30", 99), -1);
  EXPECT_EQ(cancel("192.0.2.31", 1), -3);
  EXPECT_EQ(end("192.0.2.30"), 0);
}

TEST_F(WyvelExports, RoutingNeedsAStartedPort) {
  load_all();
  std::vector<uint8_t> block(faxctrl_routing_block_size(16));
  auto* table = reinterpret_cast<FaxCtrl_RoutingTable*>(block.data());
  table->data_len = 16;
  EXPECT_EQ(get_routing("192.0.2.40", table), -3);
  const FaxCtrl_DevParam param = params();
  ASSERT_EQ(start("192.0.2.40", &param, record_report), 0);
  // The same call now gets past the port check and fails with -1, so a caller can tell the two
  // cases apart.
  EXPECT_EQ(get_routing("192.0.2.40", table), -1);
  EXPECT_EQ(end("192.0.2.40"), 0);
}

TEST_F(WyvelExports, CapabilityByGreetingAgainstTheProductList) {
  load_all();
  // The list is written after the library is loaded, so it has to be read when a capability is
  // asked for.
  root.write("bin/ifax.ini",
             "[Product01]\nPatternType=1\nString=ESMTP\nProductName=Generic\n"
             "[Product02]\nPatternType=1\nString=TULK FAX 200\nProductName=TULK FAX 200\n");
  FaxCtrl_DevCap cap{};
  ::setenv("WYVEL_TEST_GREETING", "220 host ESMTP TULK FAX 200 ready", 1);
  // The greeting contains both "ESMTP" and "TULK FAX 200", so both sections match. The next
  // greeting contains neither and gives -7.
  EXPECT_EQ(getcap("192.0.2.50", &cap, nullptr), 0);
  EXPECT_STREQ(cap.product_name, "TULK FAX 200");  // the last match wins
  ::setenv("WYVEL_TEST_GREETING", "220 somewhere", 1);
  EXPECT_EQ(getcap("192.0.2.50", &cap, nullptr), -7);
  ::unsetenv("WYVEL_TEST_GREETING");
  EXPECT_EQ(getcap("192.0.2.50", &cap, nullptr), -7);
}

TEST_F(WyvelExports, AMissingRequiredLibraryFailsTheLoad) {
  struct Case {
    std::vector<std::string> libs;
    const char* log_line;
  };
  // The first case lacks Gavrin, the second Pardell. The third has a Ferrad without its list
  // functions, and both absences must be logged, not just the first.
  const Case cases[] = {
      {{"Pardell", "Sorvin", "Osprel", "Ferrad"}, nullptr},
      {{"Sorvin", "Gavrin", "Osprel", "Ferrad"}, nullptr},
      {{"Pardell", "Gavrin", "FerradNoLists:Ferrad"}, "$$$ FERRAD_PeekDevList Function Address Error"},
  };
  for (const Case& c : cases) {
    zep::testing::TempRoot inner;
    // Each case needs a fresh bin folder: libraries of the previous case would fill the gap being
    // tested, and copy_file throws when its target exists. The paths are swapped back before inner
    // is destroyed.
    std::swap(const_cast<fs::path&>(root.path()), const_cast<fs::path&>(inner.path()));
    load(c.libs);
    const FaxCtrl_DevParam param = params();
    FaxCtrl_DevCap cap{};
    EXPECT_EQ(start("192.0.2.60", &param, record_report), -1);
    EXPECT_EQ(getcap("192.0.2.60", &cap, nullptr), -7);
    if (c.log_line != nullptr) {
      const std::string log = log_text();
      EXPECT_NE(log.find(c.log_line), std::string::npos);
      EXPECT_NE(log.find("$$$ FERRAD_GetDevList Function Address Error"), std::string::npos);
    }
    dlclose(handle);
    // TearDown closes a handle that is not null, so a closed one has to be cleared.
    handle = nullptr;
    std::swap(const_cast<fs::path&>(root.path()), const_cast<fs::path&>(inner.path()));
  }
}

TEST_F(WyvelExports, ALockedMailboxIsPolledAgainThenTheWaitingJobEnds) {
  load_all();
  FaxCtrl_DevParam param = params();
  std::strcpy(param.param[10], "200");
  std::strcpy(param.param[16], "POP");
  ASSERT_EQ(start("192.0.2.35", &param, record_report), 0);
  // The variables are set only after start(), so the locked mailbox first shows while the port is
  // running. The poll log receives one time in milliseconds for each poll.
  const fs::path polls = root / "polls.txt";
  ::setenv("WYVEL_TEST_POLL_LOG", polls.c_str(), 1);
  ::setenv("WYVEL_TEST_POLL_RESULT", "-21", 1);  // the mailbox stays locked
  std::vector<uint8_t> block(faxctrl_senddata_size(1));
  auto* data = reinterpret_cast<FaxCtrl_SendData*>(block.data());
  data->addr_num = 1;
  const int32_t job = send("192.0.2.35", data);
  ASSERT_GT(job, 0);
  const auto ended = [&] {
    std::lock_guard<std::mutex> h(reports_mutex);
    for (const auto& r : reports)
      if (r.job_id == job && r.job_status == kFaxCtrlJobNoResult) return true;
    return false;
  };
  // The poll and its retries take 1.5 s at least; a busy machine may need more.
  for (int i = 0; i < 2000 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(ended());
  {
    std::lock_guard<std::mutex> hold(reports_mutex);
    EXPECT_EQ(reports.back().err_code, -13);
  }
  // One poll and the three retries of the default, 500 ms apart.
  std::ifstream in(polls);
  std::vector<long long> times;
  for (long long t; in >> t;) times.push_back(t);
  ASSERT_EQ(times.size(), 4u);
  // Four polls give three gaps. Only a lower bound is checked, 10 ms under the nominal 500, so a
  // slow machine does not fail here.
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 490) << i;
  EXPECT_EQ(end("192.0.2.35"), 0);
}

TEST_F(WyvelExports, AJobOnAPortWhoseMailboxFailsEndsWithoutWaiting) {
  load_all();
  FaxCtrl_DevParam param = params();
  param.recv_enable = 1;
  std::strcpy(param.param[10], "200");
  std::strcpy(param.param[16], "POP");
  ::setenv("WYVEL_TEST_POLL_RESULT", "-20", 1);  // the mailbox cannot be reached from the start
  // The mailbox already fails when the port starts. Result -20 leads to a finished job with -12,
  // where the locked mailbox's -21 led to no result and -13.
  ASSERT_EQ(start("192.0.2.36", &param, record_report), 0);
  std::vector<uint8_t> block(faxctrl_senddata_size(1));
  auto* data = reinterpret_cast<FaxCtrl_SendData*>(block.data());
  data->addr_num = 1;
  const int32_t job = send("192.0.2.36", data);
  ASSERT_GT(job, 0);
  // A finished report with another error code keeps this false, so the loop runs its full 20 s or
  // so before the test fails.
  const auto finished = [&] {
    std::lock_guard<std::mutex> h(reports_mutex);
    for (const auto& r : reports)
      if (r.job_id == job && r.job_status == kFaxCtrlJobFinished) return r.err_code == -12;
    return false;
  };
  for (int i = 0; i < 2000 && !finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(finished());
  {
    std::lock_guard<std::mutex> hold(reports_mutex);
    EXPECT_EQ(reports.back().status, kFaxCtrlStatusMailboxFails);
  }
  EXPECT_EQ(end("192.0.2.36"), 0);
}

}  // namespace
