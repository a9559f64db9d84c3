// The send scheduler's main loop with work of the test's own: which event
// runs the selection, the cancel or both, the pauses before and between
// selections, the stop; and the program requests: a program started by
// argument vector (no shell), asked about until it has ended, and nothing
// started or answered while the engine is stopping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config_block.h"
#include "core_fixture.h"
#include "engine_state.h"
#include "send_scheduler.h"
#include "zep/kernel_objects.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kSubkey = "SOFTWARE\\Test\\Scheduler";

// What the loop called, and when.
struct Calls {
  // The loop's own thread writes the calls while the test thread may read them, so each method
  // takes this lock.
  std::mutex lock;
  std::vector<std::pair<char, Clock::time_point>> calls;  // 's' selection, 'c' cancel
  std::atomic<int> select_answers_one{0};                  // how many selections answer 1 first

  void note(char what) {
    const std::lock_guard<std::mutex> hold(lock);
    calls.emplace_back(what, Clock::now());
  }
  std::string kinds() {
    const std::lock_guard<std::mutex> hold(lock);
    std::string out;
    for (const auto& call : calls) out += call.first;
    return out;
  }
  // Gives the clock's epoch when nothing was called. A case that expects a call then gets a
  // negative delay and fails its lower bound.
  Clock::time_point first() {
    const std::lock_guard<std::mutex> hold(lock);
    return calls.empty() ? Clock::time_point{} : calls.front().second;
  }
};

// Runs the real loop on a thread of its own, with events that the test sets and work that only
// notes its calls. A test calls run_loop, sets an event, sleeps past the pauses in the settings,
// then calls stop and reads calls_ and loop_result_.
class SendScheduler : public zep::testing::QuorrelCoreTest {
 protected:
  // schedule_timer_ goes into the settings here, before the core starts, so a new value takes
  // effect only through another SetUp.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(write_settings(
        kSubkey, zep::testing::quorrel_ini(kSubkey, "Fax Schedule Timer=" + std::to_string(schedule_timer_) +
                                                        "\nFax Send Wait=300\nFax Multi Send Wait=50\n")));
    ASSERT_NO_FATAL_FAILURE(start_core());
    for (std::size_t i = 0; i < events_.size(); ++i) {
      // The process id and the index keep the names apart, so tests running at the same time do
      // not share events.
      events_[i] = zep::Event::create("SchedTest " + std::to_string(::getpid()) + " " + std::to_string(i),
                                      zep::EventReset::kAuto);
      ASSERT_TRUE(events_[i].valid());
    }
  }
  // The loop thread must be gone before the core it works with is torn down. A test that has
  // already stopped the loop passes through stop without effect.
  void TearDown() override {
    stop();
    q::forget_started_program();
    zep::testing::QuorrelCoreTest::TearDown();
  }

  void run_loop() {
    q::SchedulerWork work{[this] {
                            calls_.note('s');
                            // fetch_sub gives the value before the subtraction: starting from 4,
                            // the answers are 1 for 4, 3, 2 and 1, then -1 for 0, so five
                            // selections in all. The counter goes on below zero and must be set
                            // again for each run.
                            return calls_.select_answers_one.fetch_sub(1) > 0 ? 1 : -1;
                          },
                          [this] {
                            calls_.note('c');
                            return 0;
                          }};
    loop_ = std::thread([this, work] { loop_result_ = q::scheduler_main_loop(events_, work); });
  }
  // Setting kSchedulerThreadStart is what ends the loop. Without a running loop it must not be
  // set: the event would stay signalled and end the next loop at once.
  void stop() {
    if (!loop_.joinable()) return;
    events_[q::kSchedulerThreadStart].set();
    loop_.join();
  }

  // A minute, so that no time-out falls into the event cases, which last less than a second each.
  int32_t schedule_timer_ = 60000;
  std::array<zep::Event, 8> events_;
  std::thread loop_;
  // Starts at a value that is no event index, so a loop that never returned is not mistaken for
  // one that was stopped.
  std::atomic<int32_t> loop_result_{-2};
  Calls calls_;
};

TEST_F(SendScheduler, EachEventRunsItsWorkAndOnlyThat) {
  struct Case {
    const char* name;
    std::size_t event;
    int answers_one;      // selections answering 1 before the first -1
    const char* expected; // calls in order
    int min_delay_ms;     // before the first call
    int max_delay_ms;
  };
  const Case cases[] = {
      {"do send waits Fax Send Wait", q::kSchedulerDoSend, 0, "s", 280, 2000},
      {"do notify starts at once", q::kSchedulerDoNotify, 0, "s", 0, 250},
      {"do cancel runs the cancel once", q::kSchedulerDoCancel, 0, "c", 0, 250},
      {"selection again while it answers 1", q::kSchedulerDoNotify, 4, "sssss", 0, 250},
      {"the start request does nothing in the loop", q::kSchedulerThreadStop, 0, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared without the lock, which is fine only because no loop runs here: stop joined the one
    // of the previous case.
    calls_.calls.clear();
    calls_.select_answers_one = c.answers_one;
    run_loop();
    // Taken before the event is set, so the measured delay covers the whole reaction and cannot
    // come out too short.
    const Clock::time_point set_at = Clock::now();
    events_[c.event].set();
    // Covers the 300 ms send wait, 50 ms for each repeated selection and 400 ms to spare: 700 ms
    // for most cases, 900 ms for the one with four repeats.
    std::this_thread::sleep_for(milliseconds(300 + 50 * c.answers_one + 400));
    stop();
    // The loop answers with the index of the event that ended it. This also shows that the event
    // of the case, kSchedulerThreadStop among them, did not end it.
    EXPECT_EQ(loop_result_.load(), static_cast<int32_t>(q::kSchedulerThreadStart));
    EXPECT_EQ(calls_.kinds(), c.expected);
    if (*c.expected != '\0') {
      const auto delay = std::chrono::duration_cast<milliseconds>(calls_.first() - set_at).count();
      EXPECT_GE(delay, c.min_delay_ms);
      EXPECT_LE(delay, c.max_delay_ms);
    }
  }
}

TEST_F(SendScheduler, ATimeOutRunsTheSelectionThenTheCancel) {
  // The fixture has already started with the long timer, so it is taken down and set up again with
  // the short one.
  TearDown();
  schedule_timer_ = 200;
  SetUp();
  run_loop();
  // One time-out: 200 ms wait, 300 ms pause, the selection, 50 ms, the cancel.
  std::this_thread::sleep_for(milliseconds(800));
  stop();
  // The selection is due at about 500 ms and the cancel at 550 ms. Only the first two calls are
  // compared, since another time-out may add more.
  const std::string kinds = calls_.kinds();
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(kinds.substr(0, 2), "sc");
}

// ---- program requests --------------------------------------------------

class ProgramRequests : public SendScheduler {
 protected:
  void SetUp() override {
    SendScheduler::SetUp();
    // The answer event is opened by the name in the shared block, which can be read only once the
    // base SetUp has started the core.
    answer_ = zep::Event::create(std::string(zep::text::read_field(block().object_names[q::kSlotDevCtrlThreadReturn])),
                                 zep::EventReset::kAuto);
    ASSERT_TRUE(answer_.valid());
    // Requests are served only while this word says running; with 0 they are answered -1.
    q::thread_ctrl_word(block()).store(q::kThreadCtrlRunning);
  }
  QUORREL_SHAREMEM& block() { return *q::shared_block(); }
  void request(const std::string& program, const std::string& parameters) {
    zep::text::copy_to_field(block().request.process_program, program);
    zep::text::copy_to_field(block().request.process_parameters, parameters);
  }
  // Serves one request and takes its answer: the result word.
  int32_t is_running() {
    // A value that no answer uses, so a word left untouched shows up.
    q::call_result_word(block()).store(-99);
    q::serve_process_is_running();
    // The wait also resets the event, so the next request cannot be satisfied by this answer.
    EXPECT_TRUE(answer_.wait(1000).granted());
    return q::call_result_word(block()).load();
  }
  void run() {
    q::serve_process_run();
    EXPECT_TRUE(answer_.wait(1000).granted());
  }

  zep::Event answer_;
};

TEST_F(ProgramRequests, AStartedProgramIsRunningUntilItEndsThenAnsweredOnce) {
  EXPECT_EQ(is_running(), 0);  // nothing started yet
  const fs::path done = root_ / "done";
  request("/bin/sh", "-c \"sleep 0.3; touch '" + done.string() + "'\"");
  run();
  EXPECT_NE(block().request.process_slot, 0u);
  EXPECT_EQ(is_running(), 0);
  for (int i = 0; i < 300 && !fs::exists(done); ++i) std::this_thread::sleep_for(milliseconds(10));
  ASSERT_TRUE(fs::exists(done));
  // The file appears shortly before the shell has ended, so the question is repeated for up to a
  // second. The loop must stop at the first 1, because the next answer is 0 again.
  int32_t answer = 0;
  for (int i = 0; i < 100 && (answer = is_running()) == 0; ++i) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(block().request.process_slot, 0u);
  EXPECT_EQ(is_running(), 0);  // the ended program is forgotten
}

TEST_F(ProgramRequests, ParametersReachTheProgramAsArgumentsWithoutAShell) {
  // Split as a Windows command line: "<folder>/a b";rm <kept> gives the two
  // arguments "<folder>/a b;rm" and <kept>; a shell would remove <kept>.
  const fs::path kept = root_.write("args/kept", "x");
  const fs::path folder = kept.parent_path();
  request("/usr/bin/touch", "\"" + (folder / "a b").string() + "\";rm " + kept.string());
  run();
  int32_t answer = 0;
  for (int i = 0; i < 300 && (answer = is_running()) == 0; ++i) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(folder / "a b;rm"));
}

TEST_F(ProgramRequests, AMissingProgramLeavesNoHandle) {
  request((root_ / "no-such-program").string(), "");
  // A leftover slot, to show that the failed start clears it.
  block().request.process_slot = 7;
  run();
  EXPECT_EQ(block().request.process_slot, 0u);
  EXPECT_EQ(is_running(), 0);
}

TEST_F(ProgramRequests, NothingIsStartedWhileTheEngineStops) {
  q::thread_ctrl_word(block()).store(0);
  const fs::path marker = root_ / "marker";
  request("/usr/bin/touch", marker.string());
  // run does not preset the word as is_running does, so it is done here to prove that the -1 comes
  // from this request.
  q::call_result_word(block()).store(-99);
  run();
  EXPECT_EQ(q::call_result_word(block()).load(), -1);
  EXPECT_EQ(is_running(), -1);
  // Gives a program started against the rule time to create its file.
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
