// The scripted device-control library, bound with dlopen as the device
// engine binds a driver: scripted results per call, reports through the
// callback on driver threads, the spool folder fed by another process, the
// capability record, the routing-table text and the journal.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "temp_root.h"
#include "scripted_driver.h"
#include "zep/faxctrl.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The instance is a function-local static, so tests run in one process share one loaded library
// and its port state. The tests keep apart by using different port addresses.
zep::testing::ScriptedDriver& driver() { return zep::testing::scripted_driver(); }

// What the callback saw. The callback answers the job id times 2, and
// notes how many callbacks ran at once.
struct Seen {
  // Guards reports and threads, which grow together so that index i in both belongs to the same
  // callback. The two counters are atomics because they change outside this lock.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<FaxCtrl_Status> reports;
  std::vector<std::thread::id> threads;
  std::atomic<int> running{0};
  std::atomic<int> most_running{0};

  // True once at least `count` reports are in, false when the limit passes first. The condition is
  // checked before sleeping, so reports that arrived before the call count too.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock hold(lock);
    return changed.wait_for(hold, limit, [&] { return reports.size() >= count; });
  }
  std::size_t count() {
    std::lock_guard hold(lock);
    return reports.size();
  }
};

// The callback type has no context argument, so the plain function below finds the current test's
// Seen through this pointer. SetUp must set it before any port starts, since record_status does
// not check it for null.
Seen* seen = nullptr;

int32_t record_status(FaxCtrl_Status* status) {
  const int now = ++seen->running;
  int most = seen->most_running.load();
  // Raises the high-water mark without a lock. A failed exchange reloads `most`, so the loop ends
  // once this thread has stored its value or another has stored one at least as high: with now 2
  // and most 1, it stores 2.
  while (now > most && !seen->most_running.compare_exchange_weak(most, now)) {
  }
  // Keeps the callback open long enough for a second one to overlap it; without the pause an
  // overlap could pass unnoticed by most_running.
  std::this_thread::sleep_for(100us);
  {
    std::lock_guard hold(seen->lock);
    // Stored by value, so the test can read the report after the callback has returned.
    seen->reports.push_back(*status);
    seen->threads.push_back(std::this_thread::get_id());
  }
  --seen->running;
  // Sent after the lock is released, so a woken wait_for can take it at once, and after the report
  // is stored, so its count is already right.
  seen->changed.notify_all();
  return status->job_id * 2;
}

// `count` is both param_num and the number of slots filled; with 4, slots 0 to 3 hold value0 to
// value3 and the rest stay zero. It must not exceed the size of the param array.
FaxCtrl_DevParam make_param(int32_t count) {
  FaxCtrl_DevParam param{};
  param.recv_enable = 1;
  param.redial_count = 3;
  zep::text::copy_to_field(param.rcv_path, "/srv/fax/tmpdev07");
  param.param_num = count;
  for (int32_t i = 0; i < count; ++i) zep::text::copy_to_field(param.param[i], "value" + std::to_string(i));
  return param;
}

FaxCtrl_SendData make_request(const char* address, const char* trap_jobid) {
  FaxCtrl_SendData data{};
  data.transmission = 15;
  zep::text::copy_to_field(data.trap_jobid, trap_jobid);
  zep::text::copy_to_field(data.data_path, "/srv/fax/send0000000001.tif");
  data.addr_num = 1;
  zep::text::copy_to_field(data.opposite_addr[0], address);
  return data;
}

// Fields not set here stay zero; a test that needs pages or an image path fills them in
// afterwards.
FaxCtrl_Status make_status(const std::string& port, int32_t job_id, int32_t job_status) {
  FaxCtrl_Status status{};
  zep::text::copy_to_field(status.port, port);
  status.job_id = job_id;
  status.job_status = job_status;
  return status;
}

// An array passed as a pointer loses its size, so the caller gives the field's width, which bounds
// the read.
std::string text(const char* field, std::size_t width) {
  return std::string(zep::text::read_field(std::span<const char>(field, width)));
}

class ScriptedFaxCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed dlopen leaves every bound pointer null, so this check covers the library as well as
    // the symbol, and dlerror gives the reason.
    ASSERT_NE(driver().start, nullptr) << dlerror();
    ASSERT_NE(driver().notify, nullptr);
    seen = &seen_;
    profile_ = root_ / "scripted.ini";
    ::setenv("ZEP_SCRIPTED_FAXCTRL", profile_.c_str(), 1);
  }
  void TearDown() override {
    // Runs while seen_ still exists, so that ports are stopped before the object their callbacks
    // write to is destroyed. A port started twice in a test is listed twice, which is harmless
    // because stopping a stopped port answers 0.
    for (const std::string& port : started_) driver().end(port.c_str());
  }
  // The profile, with the journal in [*].
  void script(const std::string& text) {
    // The text follows the [*] header directly, so keys before its first own section belong to
    // [*]. The temporary stream closes at the end of the statement, which puts the whole profile
    // on disk before the next driver call.
    std::ofstream(profile_) << "[*]\nJournal=" << (root_ / "journal.txt").string() << "\n" << text;
  }
  int32_t start(const std::string& port, int32_t params = 8) {
    const FaxCtrl_DevParam param = make_param(params);
    const int32_t result = driver().start(port.c_str(), &param, record_status);
    // Only a granted start is noted for TearDown; a refused one leaves nothing to stop.
    if (result == 0) started_.push_back(port);
    return result;
  }
  // Returns the event's lines in file order, or none if there is no journal yet. The tabs on both
  // sides make the name match as a whole field, not as part of a longer one.
  std::vector<std::string> journal(const std::string& event) {
    std::vector<std::string> lines;
    std::ifstream in(root_ / "journal.txt");
    for (std::string line; std::getline(in, line);)
      if (line.find("\t" + event + "\t") != std::string::npos) lines.push_back(line);
    return lines;
  }

  zep::testing::TempRoot root_;
  fs::path profile_;
  Seen seen_;
  std::vector<std::string> started_;
};

// Results are used one per call and the last repeats; job ids count up from
// the start; a port section overrides [*]; a port not started answers -3; a
// second start answers -1; a failed stop leaves the port running.
TEST_F(ScriptedFaxCtrlTest, ResultsFollowTheScriptCallByCall) {
  script("GetDevCap=-7\n"
         "[192.0.2.10]\nSendData=-2,job\nJobCancel=-1,0\nEnd=-1,0\nGetDevCap=-2,0\nGetDevCapDelay=150\n");
  const std::string port = "192.0.2.10";
  const FaxCtrl_SendData request = make_request("0311112222", "0001");
  EXPECT_EQ(driver().send("192.0.2.12", &request), kFaxCtrlNotStarted);
  EXPECT_EQ(driver().cancel("192.0.2.12", 1), kFaxCtrlNotStarted);
  ASSERT_EQ(start(port), kFaxCtrlOk);
  EXPECT_EQ(start(port), kFaxCtrlFailed) << "a second start";
  EXPECT_EQ(driver().start("192.0.2.99", nullptr, record_status), kFaxCtrlFailed);

  // The list "-2,job" gives -2 first and then repeats "job", which answers the next job id. The
  // failed send uses up no id, so the following answers are 1 and 2.
  EXPECT_EQ(driver().send(port.c_str(), &request), -2);
  EXPECT_EQ(driver().send(port.c_str(), &request), 1);
  EXPECT_EQ(driver().send(port.c_str(), &request), 2);
  EXPECT_EQ(driver().cancel(port.c_str(), 2), kFaxCtrlFailed);
  EXPECT_EQ(driver().cancel(port.c_str(), 2), kFaxCtrlOk);
  EXPECT_EQ(driver().end(port.c_str()), kFaxCtrlFailed);
  EXPECT_EQ(driver().send(port.c_str(), &request), 3) << "still running after a failed stop";
  EXPECT_EQ(driver().end(port.c_str()), kFaxCtrlOk);
  EXPECT_EQ(driver().send(port.c_str(), &request), kFaxCtrlNotStarted);
  EXPECT_EQ(driver().end(port.c_str()), kFaxCtrlOk) << "stopping a stopped port";

  FaxCtrl_DevCap cap{};
  GetCapParam query{};
  const auto before = std::chrono::steady_clock::now();
  // The port is stopped by now, yet the capability call still answers from its script; unlike a
  // send, it needs no started port.
  EXPECT_EQ(driver().devcap(port.c_str(), &cap, &query), -2);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 150ms);
  EXPECT_EQ(driver().devcap(port.c_str(), &cap, &query), 0);
  EXPECT_EQ(driver().devcap("192.0.2.11", &cap, &query), -7) << "from [*]";

  ASSERT_EQ(start(port), kFaxCtrlOk);
  // The answer is 1 and not -2, so a restart resets the job ids but does not rewind the result
  // list.
  EXPECT_EQ(driver().send(port.c_str(), &request), 1) << "a new start counts job ids from 1";
}

// Reports scripted after a call reach the callback on a driver thread, with
// the call's job id and request, and the journal holds each call and
// callback with the records passed.
TEST_F(ScriptedFaxCtrlTest, ReportsFollowCallsOnTheStatusThread) {
  // A report reads status/job_status/err_code/pages, with an optional address. "|" separates the
  // calls and ";" the reports of one call, so the first send yields one report and the second
  // yields two.
  script("[192.0.2.20]\nStartReports=0/0/0/0\n"
         "SendDataReports=1/110/0/0|1/110/0/0;0/121/0/3/0398765432\nJobCancelReports=0/124/0/0\n");
  const std::string port = "192.0.2.20";
  ASSERT_EQ(start(port, 4), kFaxCtrlOk);
  // Waiting for each call's reports before making the next call fixes the order that the table
  // below relies on.
  ASSERT_TRUE(seen_.wait_for(1));
  FaxCtrl_SendData request = make_request("0311112222", "0042");
  zep::text::copy_to_field(request.password, "1234");
  ASSERT_EQ(driver().send(port.c_str(), &request), 1);
  ASSERT_TRUE(seen_.wait_for(2));
  ASSERT_EQ(driver().send(port.c_str(), &request), 2);
  ASSERT_TRUE(seen_.wait_for(4));
  ASSERT_EQ(driver().cancel(port.c_str(), 2), 0);
  ASSERT_TRUE(seen_.wait_for(5));

  // The address is the request's own unless the script names one, as for 121. Start and cancel
  // have no request, so theirs is empty.
  struct Expected {
    int32_t status, job_id, job_status, err_code, pages;
    const char* address;
  } expected[] = {{0, 0, 0, 0, 0, ""},
                  {1, 1, 110, 0, 0, "0311112222"},
                  {1, 2, 110, 0, 0, "0311112222"},
                  {0, 2, 121, 0, 3, "0398765432"},
                  {0, 2, 124, 0, 0, ""}};
  std::lock_guard hold(seen_.lock);
  ASSERT_EQ(seen_.reports.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const FaxCtrl_Status& r = seen_.reports[i];
    EXPECT_EQ(text(r.port, sizeof r.port), port);
    EXPECT_EQ(r.status, expected[i].status);
    EXPECT_EQ(r.job_id, expected[i].job_id);
    EXPECT_EQ(r.job_status, expected[i].job_status);
    EXPECT_EQ(r.pages, expected[i].pages);
    EXPECT_EQ(text(r.opposite_addr, sizeof r.opposite_addr), expected[i].address);
    EXPECT_NE(seen_.threads[i], std::this_thread::get_id());
    // Only the two send codes are checked here, because only a send has a request whose trap_jobid
    // can come back.
    if (r.job_status == 110 || r.job_status == 121) {
      EXPECT_EQ(text(r.trap_jobid, sizeof r.trap_jobid), "0042");
      EXPECT_NE(r.time_end.year, 0);
    }
  }
  EXPECT_EQ(seen_.threads[1], seen_.threads[3]) << "one status thread per port";

  const auto starts = journal("FaxCtrlStart");
  ASSERT_EQ(starts.size(), 1u);
  for (const char* field : {"port=192.0.2.20", "rcv_path=/srv/fax/tmpdev07", "param_num=4", "param3=value3"})
    EXPECT_NE(starts[0].find(field), std::string::npos) << field;
  // The port was started with 4 parameters, so the journal stops at param3.
  EXPECT_EQ(starts[0].find("param4="), std::string::npos);
  const auto sends = journal("FaxCtrlSendData");
  ASSERT_EQ(sends.size(), 2u);
  for (const char* field : {"addr0=0311112222", "trap_jobid=0042", "password=1234", "addr_num=1", "result=1"})
    EXPECT_NE(sends[0].find(field), std::string::npos) << field;
  EXPECT_EQ(journal("Callback").size(), 5u);
  EXPECT_NE(journal("Callback")[3].find("job_status=121"), std::string::npos);
  EXPECT_NE(journal("FaxCtrlJobCancel")[0].find("job_id=2"), std::string::npos);
}

// FaxCtrlEnd drops the reports not yet sent: no callback follows its return.
TEST_F(ScriptedFaxCtrlTest, EndStopsTheReports) {
  script("[192.0.2.30]\nSendDataReports=1/110/0/0;0/121/0/1\nReportDelay=400\n");
  const std::string port = "192.0.2.30";
  ASSERT_EQ(start(port), kFaxCtrlOk);
  const FaxCtrl_SendData request = make_request("0311112222", "");
  ASSERT_EQ(driver().send(port.c_str(), &request), 1);
  ASSERT_EQ(driver().end(port.c_str()), kFaxCtrlOk);
  // Longer than both reports would need at 400 ms each, so a report that survived the stop would
  // show up in the count.
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(seen_.count(), 0u);
  const FaxCtrl_Status status = make_status(port, 1, 121);
  EXPECT_EQ(driver().notify(&status), kFaxCtrlNotStarted);
}

// In-process reports from many threads to two ports: each is delivered on
// its port's thread, the caller gets the callback's result, and no two
// callbacks ever run at once.
TEST_F(ScriptedFaxCtrlTest, NotifyDeliversOneCallbackAtATime) {
  script("");
  const std::string ports[] = {"192.0.2.40", "192.0.2.41#2"};
  for (const std::string& port : ports) ASSERT_EQ(start(port), kFaxCtrlOk);
  constexpr int kThreads = 4, kEach = 40;
  std::atomic<int> wrong_answers{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Each thread alternates between the ports, so both are under load together. The ids
        // differ across threads (0 to 39, 1000 to 1039 and so on), so an answer handed to the
        // wrong caller is noticed.
        const FaxCtrl_Status status = make_status(ports[(t + i) % 2], t * 1000 + i, 110);
        if (driver().notify(&status) != status.job_id * 2) ++wrong_answers;
      }
    });
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(wrong_answers, 0);
  // No wait is needed: each notify returned the callback's own result, so all 160 callbacks have
  // finished once the senders are joined.
  EXPECT_EQ(seen_.count(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(seen_.most_running, 1);
  const FaxCtrl_Status unknown = make_status("192.0.2.49", 1, 110);
  EXPECT_EQ(driver().notify(&unknown), kFaxCtrlNotStarted);
}

// Records dropped into the spool folder by another process reach the
// callback of the port they name, in the order they were dropped; a record of a port not
// started here stays where it is.
TEST_F(ScriptedFaxCtrlTest, SpoolRecordsFromAnotherProcessAreDelivered) {
  const fs::path spool = root_ / "spool";
  fs::create_directories(spool);
  script("[192.0.2.50]\nSpool=" + spool.string() + "\n");
  const std::string port = "192.0.2.50";
  ASSERT_EQ(start(port), kFaxCtrlOk);

  // The child only writes files and never calls the driver; fork copies just the calling thread,
  // so the port threads exist in the parent alone.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Written under a hidden name and renamed, as the library expects.
    const auto drop = [&](const std::string& name, const FaxCtrl_Status& status) {
      const fs::path hidden = spool / ("." + name);
      // The temporary stream is flushed and closed before the rename, and a rename within one
      // folder is atomic, so a reader never finds a half-written record under the final name.
      std::ofstream(hidden, std::ios::binary).write(reinterpret_cast<const char*>(&status), sizeof status);
      fs::rename(hidden, spool / name);
    };
    FaxCtrl_Status received = make_status(port, 7, 221);
    zep::text::copy_to_field(received.image_tiff, "/srv/fax/rcv0001.tif");
    received.pages = 2;
    drop("0001.sts", make_status(port, 5, 110));
    drop("0002.sts", make_status("192.0.2.59", 1, 121));
    drop("0003.sts", received);
    drop("0004.sts", make_status(port, 9, 121));
    // Leaves without running the destructors and exit handlers inherited from the parent, and
    // without returning into the test runner.
    _exit(0);
  }
  int child_status = 0;
  ASSERT_EQ(waitpid(child, &child_status, 0), child);
  ASSERT_EQ(child_status, 0);
  // Three of the four records name this port. The second names a port that is not started, and the
  // two after it must still get through.
  ASSERT_TRUE(seen_.wait_for(3));
  {
    std::lock_guard hold(seen_.lock);
    ASSERT_EQ(seen_.reports.size(), 3u);
    EXPECT_EQ(seen_.reports[0].job_id, 5);
    EXPECT_EQ(seen_.reports[1].job_status, 221);
    EXPECT_EQ(text(seen_.reports[1].image_tiff, 256), "/srv/fax/rcv0001.tif");
    EXPECT_EQ(seen_.reports[1].pages, 2);
    EXPECT_EQ(seen_.reports[2].job_id, 9);
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(spool)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"0002.sts"});
}

// The capability record comes from the profile (everything else zero), and
// the routing-table text is cut at data_len and ended by the block's spare
// bytes; a set passes its text to the journal.
TEST_F(ScriptedFaxCtrlTest, CapabilitiesAndRoutingTable) {
  const fs::path table_file = root_ / "table.txt";
  std::ofstream(table_file, std::ios::binary) << "1\t\x83\x65\x83\x58\x83\x67\t0311112222\r\n";
  script("[192.0.2.60]\nproduct_name=  Scripted MFP 9\npcsend_paperwidth=0x28\npcsend_mono=0x20\n"
         "ch1_number=0312345678\nrouting_access=1\nrouting_strctdef=TSV\nRoutingTable=a\\tb\\nc\n"
         "[192.0.2.61]\nRoutingTableFile=" + table_file.string() + "\n");
  FaxCtrl_DevCap cap;
  // Filled with a non-zero byte so that the empty and zero fields checked below prove that the
  // call cleared them.
  std::memset(&cap, 0x5A, sizeof cap);
  GetCapParam query{};
  query.param[4] = 25;
  ASSERT_EQ(driver().devcap("192.0.2.60", &cap, &query), 0);
  EXPECT_EQ(text(cap.product_name, 128), "Scripted MFP 9") << "the profile trims blanks";
  EXPECT_EQ(cap.pcsend_paperwidth, 0x28u);
  EXPECT_EQ(cap.pcsend_mono, 0x20u);
  EXPECT_EQ(text(cap.ch[1].number, 256), "0312345678");
  EXPECT_EQ(cap.routing_access, 1);
  EXPECT_EQ(text(cap.routing_strctdef, 512), "TSV");
  EXPECT_EQ(text(cap.manufacturer, 128), "");
  EXPECT_EQ(cap.pcsend_res, 0u);
  EXPECT_EQ(cap.routing_max, 0);
  EXPECT_NE(journal("FaxCtrlGetDevCap")[0].find("param4=25"), std::string::npos);

  struct Case {
    const char* port;
    int32_t data_len;
    std::string expected;
  } cases[] = {{"192.0.2.60", 64, "a\tb\nc"},
               {"192.0.2.60", 3, "a\tb"},
               {"192.0.2.61", 64, "1\t\x83\x65\x83\x58\x83\x67\t0311112222\r\n"}};
  // "a\tb\nc" has five characters, so a data_len of 3 leaves "a\tb". The profile spells tab and
  // newline as backslash escapes, which come back as the real characters.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    std::vector<char> block(faxctrl_routing_block_size(c.data_len), 0);
    auto* table = reinterpret_cast<FaxCtrl_RoutingTable*>(block.data());
    table->data_len = c.data_len;
    zep::text::copy_to_field(table->param[0], "all");
    EXPECT_EQ(driver().get_routing(c.port, table), kFaxCtrlNotStarted);
    ASSERT_EQ(start(c.port), kFaxCtrlOk);
    // Overwrites only data_len bytes and leaves the spare ones zero. A text that fills the data,
    // as with length 3, is ended by the spare bytes; a shorter one must be ended by the driver, or
    // the x's would follow it.
    std::memset(table->data, 'x', static_cast<std::size_t>(c.data_len));
    ASSERT_EQ(driver().get_routing(c.port, table), kFaxCtrlOk);
    EXPECT_EQ(std::string(table->data), c.expected);
    // Frees the port for the next case, which may use the same one; a second start while it runs
    // would fail.
    ASSERT_EQ(driver().end(c.port), kFaxCtrlOk);
  }

  ASSERT_EQ(start("192.0.2.60"), kFaxCtrlOk);
  std::vector<char> block(faxctrl_routing_block_size(16), 0);
  auto* table = reinterpret_cast<FaxCtrl_RoutingTable*>(block.data());
  table->data_len = 16;
  std::strcpy(table->data, "1\tname\t03");
  EXPECT_EQ(driver().set_routing("192.0.2.60", table), kFaxCtrlOk);
  // The journal writes a tab inside the data as a backslash and a t, since real tabs set off its
  // fields.
  EXPECT_NE(journal("FaxCtrlSetRoutingTable")[0].find("data=1\\tname\\t03"), std::string::npos);
}

// "crash" aborts inside the call, after its journal line.
TEST_F(ScriptedFaxCtrlTest, CrashAbortsInTheCall) {
  script("[192.0.2.70]\nGetDevCap=0,crash\n");
  FaxCtrl_DevCap cap{};
  GetCapParam query{};
  // Uses up the list's first result. The forked child inherits that position, so its call is the
  // one that meets "crash" while the test process survives.
  EXPECT_EQ(driver().devcap("192.0.2.70", &cap, &query), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    driver().devcap("192.0.2.70", &cap, &query);
    // Reached only if the call returns; the normal exit then fails the signal check below.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  const auto calls = journal("FaxCtrlGetDevCap");
  // One line comes from the parent and one from the child, whose line must have reached the file
  // before the abort.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[1].find("result=crash"), std::string::npos);
}

}  // namespace
