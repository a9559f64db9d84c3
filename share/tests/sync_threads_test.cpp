// The start and end of the library and its two threads, driven as the
// scheduler drives them, in a host process: the start-up pass before the
// start returns, a refused second start that changes nothing, the last pass
// of CorrinEnd, restarts, a start that fails part-way and leaves nothing
// running, the timer held off by "ServerService", and the four events set
// from this (another) process, with passes that never overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corrin_root.h"
#include "zep/kernel_objects.h"
#include "zep/profile.h"

namespace {

using namespace std::chrono_literals;
using zep::testing::clear_standin_environment;
using zep::testing::CorrinHost;
using zep::testing::CorrinRoot;
using zep::testing::kStartSendEvent;
using zep::testing::kUpdateAdrEvent;
using zep::testing::kUpdateEndEvent;
using zep::testing::kUpdateLogEvent;
using zep::testing::ring_lines;
using zep::testing::set_and_await_end;

std::size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Waits up to `limit` for `done`.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

class SyncThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { root_.use_shared_account("devicemax 4\ndevice 5 0 192.0.2.10 ModelA 1 2 3\n"); }
  void TearDown() override { clear_standin_environment(); }
  std::vector<std::string> lines() const { return ring_lines(root_.log()); }
  std::size_t passes(int mode) const {
    return count_of(lines(), "0|>>> ExecuteDataShare Start(Mode=" + std::to_string(mode) + ")");
  }
  // How many times a pass has gone into the stand-in's account list.
  std::size_t account_list_enters() const {
    const std::string calls = root_.calls();
    std::size_t n = 0;
    for (std::size_t at = calls.find("QuorrelAccountGetList enter"); at != std::string::npos;
         at = calls.find("QuorrelAccountGetList enter", at + 1))
      ++n;
    return n;
  }
  void server_service(int value) const {
    zep::profile::write_string(root_.faxdata() / "dev.ini", "Configuration", "ServerService", std::to_string(value));
  }

  CorrinRoot root_{CorrinRoot::standin_core()};
};

TEST_F(SyncThreadsTest, StartReturnsAfterTheStartUpPassWithTheEventsMade) {
  CorrinHost host(root_.corrin());
  ASSERT_EQ(host.first_line(), "ready");
  ASSERT_EQ(host.ask("start35 -1 0"), "result 0");
  const auto all = lines();
  EXPECT_EQ(count_of(all, "0|<<< ExecuteDeviceShare End"), 1u);
  EXPECT_NE(root_.calls().find("QuorrelDeviceGetList leave"), std::string::npos);
  for (const auto& name : {kUpdateLogEvent, kUpdateAdrEvent, kUpdateEndEvent, kStartSendEvent})
    EXPECT_TRUE(zep::Event::open(name).valid()) << name;
  EXPECT_EQ(host.ask("end"), "result 0");
  // The end runs one last timer-thread pass, then closes the events.
  EXPECT_EQ(passes(1), 1u);
  EXPECT_FALSE(zep::Event::open(kUpdateLogEvent).valid());
}

TEST_F(SyncThreadsTest, EndWithoutStartIsZeroAndTheLibraryRestarts) {
  CorrinHost host(root_.corrin());
  EXPECT_EQ(host.ask("end"), "result 0");
  for (int turn = 0; turn < 2; ++turn) {
    EXPECT_EQ(host.ask("start 100000"), "result 0") << turn;
    EXPECT_EQ(host.ask("end"), "result 0") << turn;
  }
  EXPECT_EQ(count_of(lines(), "0|<<< ExecuteDeviceShare End"), 2u);
}

TEST_F(SyncThreadsTest, UnloadWithoutEndStopsTheThreadsFirst) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's thread-local bookkeeping asks for the loader's lock, which
  // the unload holds while it stops the threads: only a plain build can show
  // this. Hosts end the library with CorrinEnd before they unload it.
  GTEST_SKIP() << "needs a build without the sanitizer";
#endif
  {
    CorrinHost host(root_.corrin());
    ASSERT_EQ(host.ask("start35 20 0"), "result 0");
    ASSERT_TRUE(host.child().write_line("quit"));  // dlclose while both threads run
    EXPECT_EQ(host.child().wait_exit(10s), 0);
  }
  const auto all = lines();
  EXPECT_EQ(count_of(all, "0|<<< CorrinClose End"), 1u);
  EXPECT_EQ(count_of(all, "0|★QuorrelEventShareThread 終了"), 1u);
}

TEST_F(SyncThreadsTest, SecondStartIsRefusedAndLeavesThreadsAndCallbacksAlone) {
  CorrinHost host(root_.corrin());
  ASSERT_EQ(host.ask("start35 -1 0"), "result 0");
  // A refused start without callbacks must not take the running ones away.
  EXPECT_EQ(host.ask("startex -1 0"), "result -1");
  EXPECT_EQ(count_of(lines(), "0|[CorrinCreate] 同期制御ｽﾚｯﾄﾞが既に存在しています。"), 1u);
  root_.use_shared_account("devicemax 4\ndevice 5 2 192.0.2.10 ModelA 1 2 3\n");
  ASSERT_TRUE(set_and_await_end(kUpdateLogEvent));
  EXPECT_EQ(root_.notices(), "type=2 status=2 connect=1 sections=0 com= pop=\n");
  EXPECT_EQ(host.ask("end"), "result 0");
}

TEST_F(SyncThreadsTest, EventNameOfAnotherKindFailsTheStartAndLeavesNothingRunning) {
  CorrinHost host(root_.corrin());
  {
    zep::Mutex squatter = zep::Mutex::create(kUpdateAdrEvent);
    ASSERT_TRUE(squatter.valid());
    EXPECT_EQ(host.ask("start35 100 100"), "result -1");
    const auto all = lines();
    EXPECT_EQ(count_of(all, "6|[CorrinEventShareThread] UpdateAdr CreateEvent失敗"), 1u);
    // The failing start stopped its timer thread, without a last pass.
    EXPECT_EQ(passes(1), 0u);
    EXPECT_EQ(host.ask("end"), "result 0");
    EXPECT_EQ(count_of(lines(), "0|[CorrinClose] 同期制御ｽﾚｯﾄﾞが存在していません。"), 1u);
  }
  EXPECT_EQ(host.ask("start35 -1 0"), "result 0");
  EXPECT_EQ(host.ask("end"), "result 0");
}

TEST_F(SyncThreadsTest, TimerStaysOffUntilServerServiceIsZeroAtAResume) {
  CorrinHost host(root_.corrin());
  ASSERT_EQ(host.ask("start35 20 100000"), "result 0");  // no dev.ini: ServerService is 1
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(passes(1), 0u);
  server_service(0);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(passes(1), 0u);  // read again only at the resume of an event pass
  ASSERT_TRUE(set_and_await_end(kUpdateAdrEvent));
  EXPECT_TRUE(eventually([&] { return passes(1) >= 3; }));
  EXPECT_EQ(host.ask("end"), "result 0");
}

TEST_F(SyncThreadsTest, PeriodMinusOneLeavesTheTimerOff) {
  server_service(0);
  CorrinHost host(root_.corrin());
  ASSERT_EQ(host.ask("start35 -1 0"), "result 0");
  ASSERT_TRUE(set_and_await_end(kUpdateAdrEvent));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(passes(1), 0u);
  EXPECT_EQ(host.ask("end"), "result 0");
}

TEST_F(SyncThreadsTest, EventsFromAnotherProcessRunTheirPassesAndUpdateEndFollows) {
  root_.use_shared_account("devicemax 4\ndevice 5 0 192.0.2.10 ModelA 1 2 3\nsleep QuorrelAccountGetList 500\n");
  CorrinHost host(root_.corrin());
  ASSERT_EQ(host.ask("start35 -1 0"), "result 0");
  {
    // UpdateLog and StartSend both set while the thread is in another pass:
    // UpdateLog's pass first.
    const std::size_t before = account_list_enters();
    zep::Event update_adr = zep::Event::open(kUpdateAdrEvent);
    update_adr.set();
    ASSERT_TRUE(eventually([&] { return account_list_enters() > before; }));
    zep::Event::open(kStartSendEvent).set();
    zep::Event::open(kUpdateLogEvent).set();
    EXPECT_TRUE(eventually([&] { return passes(2) == 1 && passes(4) == 1; }));
    const auto all = lines();
    const auto log_pass = std::find(all.begin(), all.end(), "0|>>> ExecuteDataShare Start(Mode=2)");
    const auto send_pass = std::find(all.begin(), all.end(), "0|>>> ExecuteDataShare Start(Mode=4)");
    EXPECT_LT(log_pass - all.begin(), send_pass - all.begin());
    // StartSend's pass ends before the stand-in is told to fail.
    ASSERT_TRUE(eventually([&] {
      const auto now = lines();
      const auto has = [](const char* text) {
        return [text](const std::string& line) { return line.find(text) != std::string::npos; };
      };
      return std::count_if(now.begin(), now.end(), has(">>> ExecuteDataShare Start")) ==
             std::count_if(now.begin(), now.end(), has("<<< ExecuteDataShare End"));
    }));
  }
  // A failing pass still ends with UpdateEnd.
  root_.use_shared_account("result QuorrelAccountGetList -6\n");
  ASSERT_TRUE(set_and_await_end(kUpdateAdrEvent));
  EXPECT_EQ(count_of(lines(), "-6|<<< ExecuteDataShare End"), 1u);
  EXPECT_EQ(host.ask("end"), "result 0");
}

TEST_F(SyncThreadsTest, SetDuringItsOwnPassStartsAnotherPass) {
  root_.use_shared_account("devicemax 4\nsleep QuorrelAccountGetList 300\n");
  CorrinHost host(root_.corrin());
  ASSERT_EQ(host.ask("start35 -1 0"), "result 0");
  zep::Event update_log = zep::Event::open(kUpdateLogEvent);

  const std::size_t before = account_list_enters();
  update_log.set();
  ASSERT_TRUE(eventually([&] { return account_list_enters() > before; }));  // its pass runs
  update_log.set();
  EXPECT_TRUE(eventually([&] { return passes(2) == 2; }, 5s));
  EXPECT_EQ(host.ask("end"), "result 0");
}

TEST_F(SyncThreadsTest, PassesAndCallbacksNeverOverlap) {
  server_service(0);
  root_.use_shared_account("devicemax 4\ndevice 5 2 192.0.2.10 ModelA 1 2 3\nsleep QuorrelDeviceGetList 5\n");
  CorrinHost host(root_.corrin());
  ASSERT_EQ(host.ask("start35 15 100000"), "result 0");
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    std::vector<zep::Event> events;
    for (const auto& name : {kUpdateLogEvent, kUpdateAdrEvent, kStartSendEvent})
      events.push_back(zep::Event::open(name));
    for (int i = 0; !stop.load(); ++i) {
      events[static_cast<std::size_t>(i) % events.size()].set();
      std::this_thread::sleep_for(7ms);
    }
  });
  std::this_thread::sleep_for(1500ms);
  // The device alternates between two states, so notices keep coming.
  for (int i = 0; i < 4; ++i) {
    root_.use_shared_account(std::string("devicemax 4\ndevice 5 ") + (i % 2 == 0 ? "0" : "2") +
                             " 192.0.2.10 ModelA 1 2 3\nsleep QuorrelDeviceGetList 5\n");
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(host.ask("end"), "result 0");
  stop.store(true);
  setter.join();
  EXPECT_GT(passes(1), 0u);
  EXPECT_GT(passes(2) + passes(3) + passes(4), 0u);
  std::istringstream calls(root_.calls());
  std::string line;
  bool inside = false;
  while (std::getline(calls, line)) {
    const bool enter = line.ends_with(" enter");
    ASSERT_NE(enter, inside) << "two core calls at once: " << line;
    inside = enter;
  }
  EXPECT_EQ(root_.notices().find("overlap"), std::string::npos);
}

TEST_F(SyncThreadsTest, EndReturnsWhenAnEventArrivesDuringTheLastPass) {
  CorrinHost host(root_.corrin());
  ASSERT_EQ(host.ask("start35 100000 100000"), "result 0");
  // The last pass is slow; an event set inside it makes the event thread ask
  // for a pause that the ending timer thread never takes.
  root_.use_shared_account("devicemax 4\nsleep QuorrelAccountGetList 400\n");
  const std::size_t before = root_.calls().size();
  ASSERT_TRUE(host.child().write_line("end"));
  ASSERT_TRUE(
      eventually([&] { return root_.calls().find("QuorrelAccountGetList enter", before) != std::string::npos; }));
  zep::Event::open(kUpdateLogEvent).set();
  EXPECT_EQ(host.child().read_line(15s).value_or("no answer"), "result 0");
}

TEST_F(SyncThreadsTest, EndReturnsWhileAnotherProcessSetsEvents) {
  server_service(0);
  CorrinHost host(root_.corrin());
  ASSERT_EQ(host.ask("start35 30 100000"), "result 0");
  root_.use_shared_account("devicemax 4\nsleep QuorrelAccountGetList 20\n");
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    zep::Event update_log = zep::Event::open(kUpdateLogEvent);
    while (!stop.load()) {
      update_log.set();
      std::this_thread::sleep_for(5ms);
    }
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(host.ask("end", 15s), "result 0");
  stop.store(true);
  setter.join();
}

}  // namespace
