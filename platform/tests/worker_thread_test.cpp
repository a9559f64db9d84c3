// The worker-thread handshake (launch, UM_START with its period, pause and
// resume, requests, UM_QUIT) and the logged thread post with its retries.
#include "zep/worker_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "temp_root.h"

namespace msg = zep::messages;
using zep::testing::TempRoot;

namespace {

// What a worker saw, in order, written by the worker thread.
struct Journal {
  std::mutex mu;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mu);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mu);
    return lines;
  }
};

// A worker shaped like the delivery and sharing threads: UM_START keeps the
// period and arms the timer, then sets the handshake; UM_QUIT kills it.
msg::WorkerThread::Handler timer_worker(Journal& journal) {
  return [&journal](msg::WorkerThread::Context& ctx, const msg::Message& m) {
    switch (m.id) {
      case msg::kUmStart:
        journal.add("start " + std::to_string(m.wparam) + " " + std::to_string(m.lparam));
        ctx.queue().set_timer(1, static_cast<uint32_t>(m.wparam));
        ctx.handshake();
        break;
      case msg::kUmPause: journal.add("pause"); break;
      case msg::kUmResume: journal.add("resume"); break;
      case msg::kWmTimer: journal.add("timer"); break;
      case msg::kUmQuit:
        ctx.queue().kill_timer(1);
        journal.add("quit");
        break;
      default:
        journal.add("other " + std::to_string(m.id));
        ctx.handshake();
    }
  };
}

class WorkerThreadTest : public ::testing::Test {
 protected:
  TempRoot root_;
  Journal journal_;
};

TEST_F(WorkerThreadTest, StartsAndStopsWithTheHandshake) {
  msg::WorkerThread worker;
  EXPECT_FALSE(worker.running());
  ASSERT_EQ(worker.launch(timer_worker(journal_)), msg::WorkerStatus::kOk);
  EXPECT_TRUE(worker.running());
  const msg::ThreadId tid = worker.thread_id();
  EXPECT_NE(tid, 0u);
  EXPECT_NE(tid, msg::current_thread_id());

  ASSERT_EQ(worker.start(10000, 3), msg::WorkerStatus::kOk);
  EXPECT_EQ(journal_.snapshot(), (std::vector<std::string>{"start 10000 3"}))
      << "start returned before the thread handled UM_START";

  EXPECT_EQ(worker.pause(), msg::WorkerStatus::kOk);
  EXPECT_EQ(worker.resume(), msg::WorkerStatus::kOk);
  // A request with a handshake (as the routing-table requests): its answer
  // comes after pause and resume were handled.
  ASSERT_EQ(worker.request(msg::kWmUser + 4, 0, 0, true), msg::WorkerStatus::kOk);
  EXPECT_EQ(journal_.snapshot(),
            (std::vector<std::string>{"start 10000 3", "pause", "resume", "other 1028"}));

  ASSERT_EQ(worker.stop(), msg::WorkerStatus::kOk);
  EXPECT_FALSE(worker.running());
  EXPECT_EQ(worker.thread_id(), 0u);
  EXPECT_EQ(journal_.snapshot().back(), "quit");
  EXPECT_EQ(msg::post(tid, msg::kUmStart, 0, 0).status, msg::PostStatus::kNoSuchQueue)
      << "the stopped thread's queue is still reachable";
  EXPECT_EQ(worker.stop(), msg::WorkerStatus::kNotRunning);
  EXPECT_EQ(worker.start(10), msg::WorkerStatus::kNotRunning);
}

TEST_F(WorkerThreadTest, TimerRunsWithThePeriodGivenAtStart) {
  msg::WorkerThread worker;
  ASSERT_EQ(worker.launch(timer_worker(journal_)), msg::WorkerStatus::kOk);
  ASSERT_EQ(worker.start(10), msg::WorkerStatus::kOk);
  for (int i = 0; i < 1000; ++i) {
    auto lines = journal_.snapshot();
    if (std::count(lines.begin(), lines.end(), "timer") >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto lines = journal_.snapshot();
  EXPECT_GE(std::count(lines.begin(), lines.end(), "timer"), 2);
  EXPECT_EQ(worker.stop(), msg::WorkerStatus::kOk);
}

TEST_F(WorkerThreadTest, ThreadThatEndsInsteadOfAnsweringDoesNotHangItsCreator) {
  // The delivery thread ends when it cannot create its event at UM_START,
  // without a handshake; the creator must hear of the end.
  msg::WorkerThread worker;
  ASSERT_EQ(worker.launch([](msg::WorkerThread::Context& ctx, const msg::Message& m) {
    if (m.id == msg::kUmStart) ctx.quit();
  }),
            msg::WorkerStatus::kOk);
  EXPECT_EQ(worker.start(10), msg::WorkerStatus::kThreadEnded);
  EXPECT_FALSE(worker.running());
  EXPECT_EQ(worker.stop(), msg::WorkerStatus::kNotRunning);
  // It can be launched again afterwards.
  ASSERT_EQ(worker.launch(timer_worker(journal_)), msg::WorkerStatus::kOk);
  EXPECT_EQ(worker.launch(timer_worker(journal_)), msg::WorkerStatus::kAlreadyRunning);
  EXPECT_EQ(worker.start(60000), msg::WorkerStatus::kOk);
}

TEST_F(WorkerThreadTest, HandshakeThatNeverComesTimesOut) {
  msg::WorkerThread worker;
  ASSERT_EQ(worker.launch([](msg::WorkerThread::Context&, const msg::Message&) {}), msg::WorkerStatus::kOk);
  EXPECT_EQ(worker.start(10, 0, 50), msg::WorkerStatus::kTimedOut);
  EXPECT_TRUE(worker.running());
  // UM_QUIT ends the loop even though this handler never sets the handshake.
  EXPECT_EQ(worker.stop(5000), msg::WorkerStatus::kOk);
  EXPECT_FALSE(worker.running());
}

TEST_F(WorkerThreadTest, DestructorStopsARunningWorker) {
  msg::ThreadId tid = 0;
  {
    msg::WorkerThread worker;
    ASSERT_EQ(worker.launch(timer_worker(journal_)), msg::WorkerStatus::kOk);
    ASSERT_EQ(worker.start(60000), msg::WorkerStatus::kOk);
    tid = worker.thread_id();
  }
  EXPECT_EQ(journal_.snapshot().back(), "quit");
  EXPECT_EQ(msg::post(tid, msg::kUmStart, 0, 0).status, msg::PostStatus::kNoSuchQueue);
}

TEST_F(WorkerThreadTest, LoggedPostWritesStartFailedTriesAndEnd) {
  struct Line {
    msg::PostLogPoint point;
    int code;
  };
  std::vector<Line> lines;
  auto log = [&](msg::PostLogPoint point, const msg::PostRequest&, int code) { lines.push_back({point, code}); };

  // A thread that has no queue: five tries, five error lines, result -1.
  msg::ThreadId gone = 0;
  std::thread([&] { gone = msg::current_thread_id(); }).join();
  EXPECT_EQ(msg::logged_thread_post({gone, msg::kUmQuit, 0, 0}, {5, 1}, log), msg::kThreadPostFailed);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines.front().point, msg::PostLogPoint::kStart);
  for (std::size_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(lines[i].point, msg::PostLogPoint::kFailedTry);
    EXPECT_NE(lines[i].code, 0) << "the failed try's system error is missing";
  }
  EXPECT_EQ(lines.back().point, msg::PostLogPoint::kEnd);
  EXPECT_EQ(lines.back().code, msg::kThreadPostFailed);

  // A live queue: start and end only.
  lines.clear();
  msg::ThreadQueue queue;
  ASSERT_TRUE(queue.valid());
  EXPECT_EQ(msg::logged_thread_post({queue.thread_id(), msg::kUmStart, 10000, 0}, {}, log), msg::kThreadPostOk);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines.back().code, msg::kThreadPostOk);

  // The workers' own posts go through the same routine.
  lines.clear();
  {
    msg::WorkerThread worker(log);
    ASSERT_EQ(worker.launch(timer_worker(journal_)), msg::WorkerStatus::kOk);
    ASSERT_EQ(worker.start(60000), msg::WorkerStatus::kOk);
    ASSERT_EQ(worker.stop(), msg::WorkerStatus::kOk);
  }
  EXPECT_EQ(lines.size(), 4u) << "UM_START and UM_QUIT, a start and an end line each";
}

TEST(PostArgumentsText, WritesTheArgumentsAsThePostRoutinesDo) {
  EXPECT_EQ(msg::post_arguments_text({0x1f4, 1025, 10000, 0}),
            "(hThreadId=0x000001f4 message=0x00000401 wParam=10000 lParam=0)");
  EXPECT_EQ(msg::post_arguments_text({7, 1033, 0, -1}),
            "(hThreadId=0x00000007 message=0x00000409 wParam=0 lParam=-1)");
}

}  // namespace
