// Thread message queues: order and fields of posted messages, the quit
// message, thread timers, the event-loop descriptor, posts from and to other
// processes, failures (dead queue, full queue, pointer across processes) and
// the refusal of senders of another user.
#include "zep/messages.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "temp_root.h"

namespace msg = zep::messages;
using zep::testing::ChildProcess;
using zep::testing::TempRoot;

namespace {

// The message_peer helper as a second process (as another user when asked),
// its report lines on a pipe.
ChildProcess message_peer(std::vector<std::string> args, std::optional<uid_t> as_user = std::nullopt) {
  args.insert(args.begin(), zep::testing::helper_path("message_peer"));
  return ChildProcess(std::move(args), {.pipe_stdout = true, .as_user = as_user});
}

bool fd_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) == 1;
}

// Takes the next message within `timeout_ms`, or fails the test.
msg::Message next(msg::ThreadQueue& queue, uint32_t timeout_ms = 10000) {
  msg::Message m;
  EXPECT_TRUE(queue.wait(timeout_ms)) << "no message came";
  EXPECT_TRUE(queue.peek(m, true));
  return m;
}

uint32_t peer_tid(ChildProcess& peer) {
  auto line = peer.read_line();
  EXPECT_TRUE(line.has_value());
  if (!line || line->rfind("tid ", 0) != 0) return 0;
  return static_cast<uint32_t>(std::stoul(line->substr(4)));
}

class ThreadQueueTest : public ::testing::Test {
 protected:
  TempRoot root_;
  msg::ThreadQueue queue_;
};

TEST_F(ThreadQueueTest, PostedMessagesComeInOrderWithTheirFields) {
  ASSERT_TRUE(queue_.valid());
  EXPECT_EQ(msg::ThreadQueue::current(), &queue_);
  EXPECT_EQ(queue_.thread_id(), msg::current_thread_id());
  ASSERT_TRUE(msg::post(queue_.thread_id(), 1025, 500, 0).ok());
  ASSERT_TRUE(msg::post(queue_.thread_id(), 1033, 0, -7).ok());

  msg::Message m;
  ASSERT_TRUE(queue_.peek(m, false));
  EXPECT_EQ(m.id, 1025u);
  ASSERT_TRUE(queue_.peek(m, false));
  EXPECT_EQ(m.id, 1025u) << "a peek without removal leaves the message";

  ASSERT_TRUE(queue_.get(m));
  EXPECT_EQ(m.id, 1025u);
  EXPECT_EQ(m.wparam, 500u);
  EXPECT_EQ(m.window, 0u);
  EXPECT_EQ(m.sender_pid, ::getpid());
  EXPECT_EQ(m.sender_uid, ::geteuid());
  EXPECT_FALSE(m.lparam_is_pointer);
  ASSERT_TRUE(queue_.get(m));
  EXPECT_EQ(m.id, 1033u);
  EXPECT_EQ(m.lparam, -7);
  EXPECT_FALSE(queue_.peek(m, true));
}

TEST_F(ThreadQueueTest, QuitComesAfterTheMessagesPostedBeforeIt) {
  ASSERT_TRUE(msg::post(queue_.thread_id(), 1026, 0, 0).ok());
  queue_.post_quit(3);
  msg::Message m;
  ASSERT_TRUE(queue_.get(m));
  EXPECT_EQ(m.id, 1026u);
  EXPECT_FALSE(queue_.get(m));
  EXPECT_EQ(m.id, msg::kWmQuit);
  EXPECT_EQ(m.wparam, 3u);
}

TEST_F(ThreadQueueTest, OnlyOneQueuePerThread) {
  msg::ThreadQueue second;
  EXPECT_FALSE(second.valid());
  EXPECT_EQ(second.error(), EEXIST);
  EXPECT_EQ(msg::ThreadQueue::current(), &queue_);
}

TEST_F(ThreadQueueTest, TimerTicksUntilKilled) {
  ASSERT_TRUE(queue_.set_timer(7, 20));
  for (int tick = 0; tick < 2; ++tick) {
    msg::Message m = next(queue_);
    EXPECT_EQ(m.id, msg::kWmTimer);
    EXPECT_EQ(m.wparam, 7u);
    EXPECT_EQ(m.window, 0u);
  }
  ASSERT_TRUE(queue_.kill_timer(7));
  EXPECT_FALSE(queue_.wait(150)) << "a killed timer ticked";
  EXPECT_FALSE(queue_.kill_timer(7));
}

TEST_F(ThreadQueueTest, PostedMessagesGoBeforeADueTimerTick) {
  ASSERT_TRUE(queue_.set_timer(1, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(msg::post(queue_.thread_id(), 1027, 0, 0).ok());
  msg::Message m = next(queue_);
  EXPECT_EQ(m.id, 1027u);
  m = next(queue_);
  EXPECT_EQ(m.id, msg::kWmTimer);
}

TEST_F(ThreadQueueTest, DescriptorIsReadableExactlyWhileSomethingWaits) {
  const int fd = queue_.fd();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(fd_readable(fd, 0));

  // Posted from another thread of this process.
  std::thread([tid = queue_.thread_id()] { msg::post(tid, 1030, 1, 2); }).join();
  EXPECT_TRUE(fd_readable(fd, 5000));
  msg::Message m;
  ASSERT_TRUE(queue_.peek(m, true));
  EXPECT_FALSE(queue_.peek(m, true));
  EXPECT_FALSE(fd_readable(fd, 0)) << "descriptor stays readable with nothing to take";

  // Posted from another process.
  ChildProcess peer = message_peer({"post", std::to_string(queue_.thread_id()), "1031", "0", "0"});
  ASSERT_EQ(peer.wait_exit(), 0);
  EXPECT_TRUE(fd_readable(fd, 5000));
  ASSERT_TRUE(queue_.peek(m, true));
  EXPECT_EQ(m.id, 1031u);
  EXPECT_FALSE(queue_.peek(m, true));
  EXPECT_FALSE(fd_readable(fd, 0));

  // A timer that came due.
  ASSERT_TRUE(queue_.set_timer(2, 10));
  EXPECT_TRUE(fd_readable(fd, 5000));
  ASSERT_TRUE(queue_.peek(m, true));
  EXPECT_EQ(m.id, msg::kWmTimer);
  queue_.kill_timer(2);
  EXPECT_FALSE(queue_.peek(m, true));
  EXPECT_FALSE(fd_readable(fd, 0));
}

TEST_F(ThreadQueueTest, MessageFromAnotherProcessArrives) {
  ChildProcess peer = message_peer({"post", std::to_string(queue_.thread_id()), "1025", "60000", "-1"});
  ASSERT_EQ(peer.wait_exit(), 0);
  msg::Message m = next(queue_);
  EXPECT_EQ(m.id, 1025u);
  EXPECT_EQ(m.wparam, 60000u);
  EXPECT_EQ(m.lparam, -1);
  EXPECT_EQ(m.sender_pid, peer.pid());
  EXPECT_EQ(m.sender_uid, ::geteuid());
  EXPECT_FALSE(m.lparam_is_pointer);
}

TEST_F(ThreadQueueTest, RoundTripsWithAnotherProcessKeepOrder) {
  ChildProcess echo = message_peer({"echo"});
  const uint32_t tid = peer_tid(echo);
  ASSERT_NE(tid, 0u);
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(msg::post(tid, msg::kWmUser + 100, queue_.thread_id(), i).ok()) << i;
  for (int i = 0; i < 200; ++i) {
    msg::Message m = next(queue_);
    ASSERT_EQ(m.lparam, i);
    EXPECT_EQ(m.sender_pid, echo.pid());
  }
  ASSERT_TRUE(msg::post(tid, 0x7fff, 0, 0).ok());
  EXPECT_EQ(echo.wait_exit(), 0);
}

TEST_F(ThreadQueueTest, PostsFailWhenTheQueueIsGone) {
  // A queue of a process that was killed: every try fails.
  ChildProcess echo = message_peer({"echo"});
  const uint32_t dead = peer_tid(echo);
  ASSERT_NE(dead, 0u);
  ASSERT_TRUE(msg::post(dead, 1025, 0, 0).ok()) << "the connection is made and kept";
  echo.kill();

  std::vector<int> attempts;
  msg::PostResult r = msg::post_with_retries(dead, 1033, 0, 0, {3, 10},
                                             [&](const msg::PostResult& failure, int attempt) {
                                               EXPECT_EQ(failure.status, msg::PostStatus::kNoSuchQueue);
                                               attempts.push_back(attempt);
                                             });
  EXPECT_EQ(r.status, msg::PostStatus::kNoSuchQueue);
  EXPECT_EQ(attempts, (std::vector<int>{1, 2, 3}));

  // A thread of this process whose queue ended, and one that never had one.
  uint32_t ended = 0;
  std::thread([&] {
    msg::ThreadQueue q;
    ended = q.thread_id();
  }).join();
  EXPECT_EQ(msg::post(ended, 1025, 0, 0).status, msg::PostStatus::kNoSuchQueue);
  std::atomic<bool> done{false};
  std::atomic<uint32_t> bare{0};
  std::thread idle([&] {
    bare = msg::current_thread_id();
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (bare == 0) std::this_thread::yield();
  EXPECT_EQ(msg::post(bare, 1025, 0, 0).status, msg::PostStatus::kNoSuchQueue);
  static int payload = 1;
  EXPECT_EQ(msg::post_pointer(bare, 1025, 0, &payload).status, msg::PostStatus::kNoSuchQueue);
  done = true;
  idle.join();
  EXPECT_EQ(msg::post(0, 1025, 0, 0).status, msg::PostStatus::kNoSuchQueue);
}

TEST_F(ThreadQueueTest, FullQueueRefusesFurtherPosts) {
  for (std::size_t i = 0; i < msg::kQueueLimit; ++i)
    ASSERT_TRUE(msg::post(queue_.thread_id(), 1026, 0, 0).ok()) << i;
  EXPECT_EQ(msg::post(queue_.thread_id(), 1026, 0, 0).status, msg::PostStatus::kQueueFull);
  msg::Message m;
  ASSERT_TRUE(queue_.get(m));
  EXPECT_TRUE(msg::post(queue_.thread_id(), 1026, 0, 0).ok());
}

TEST_F(ThreadQueueTest, PointersStayInsideTheirProcess) {
  // Within the process the pointer arrives as it was posted.
  static int record = 42;
  ASSERT_TRUE(msg::post_pointer(queue_.thread_id(), 1028, 0, &record).ok());
  msg::Message m = next(queue_);
  EXPECT_TRUE(m.lparam_is_pointer);
  EXPECT_EQ(m.pointer<int>(), &record);

  // To another process it is refused, and nothing reaches the peer: the
  // echo peer returns the marker that follows, and only that.
  ChildProcess echo = message_peer({"echo"});
  const uint32_t tid = peer_tid(echo);
  ASSERT_NE(tid, 0u);
  EXPECT_EQ(msg::post_pointer(tid, 1028, queue_.thread_id(), &record).status,
            msg::PostStatus::kPointerAcrossProcesses);
  ASSERT_TRUE(msg::post(tid, 1029, queue_.thread_id(), 5).ok());
  m = next(queue_);
  EXPECT_EQ(m.id, 1029u);
  EXPECT_FALSE(queue_.wait(100));
  msg::post(tid, 0x7fff, 0, 0);

  // The same refusal on the other side: a peer posting a pointer to us.
  ChildProcess poster = message_peer({"post-pointer", std::to_string(queue_.thread_id())});
  EXPECT_EQ(poster.read_line(), "status " + std::to_string(static_cast<int>(msg::PostStatus::kPointerAcrossProcesses)));
  EXPECT_FALSE(queue_.wait(100));
}

TEST_F(ThreadQueueTest, MalformedRecordClosesTheConnection) {
  const std::string socket = (root_ / "ipc").string() + "/queue." + std::to_string(queue_.thread_id());
  ChildProcess stranger = message_peer({"raw", socket, "1025", "bad"});
  ASSERT_EQ(stranger.read_line(), "written");
  // The good record behind the bad one is never delivered.
  const int code = stranger.wait_exit(std::chrono::seconds(10), [&] { EXPECT_FALSE(queue_.wait(10)); });
  EXPECT_EQ(code, 0) << "the receiver kept the connection open";
  EXPECT_FALSE(queue_.wait(100));
}

// Senders of another user. The namespace folder is owner-only, so a stranger
// is normally refused at connect time; with the folders opened (as a
// misconfigured install might), the receiver itself must close the stranger's
// connection unread.
class StrangerTest : public ThreadQueueTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a sender as another user";
  }
  static constexpr uid_t kNobody = 65534;
};

TEST_F(StrangerTest, RefusedAtConnectBehindTheOwnerOnlyFolder) {
  ChildProcess stranger = message_peer({"post", std::to_string(queue_.thread_id()), "1025", "1", "1"}, kNobody);
  EXPECT_NE(stranger.wait_exit(std::chrono::seconds(10), [&] { EXPECT_FALSE(queue_.wait(10)); }), 0);
  EXPECT_FALSE(queue_.wait(100));
}

TEST_F(StrangerTest, ReceiverClosesAStrangersConnectionUnread) {
  namespace fs = std::filesystem;
  const fs::path socket = root_ / "ipc" / ("queue." + std::to_string(queue_.thread_id()));
  ASSERT_TRUE(fs::exists(socket));
  EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(root_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(root_ / "ipc", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(socket, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));

  ChildProcess stranger = message_peer({"raw", socket.string(), "1025"}, kNobody);
  ASSERT_EQ(stranger.read_line(), "written") << "the stranger could not even connect";
  const int code = stranger.wait_exit(std::chrono::seconds(10), [&] { EXPECT_FALSE(queue_.wait(10)); });
  EXPECT_EQ(code, 0) << "the receiver kept the stranger's connection open";

  // Our own user still gets through, and nothing of the stranger came first.
  ChildProcess friendly = message_peer({"post", std::to_string(queue_.thread_id()), "1033", "2", "2"});
  ASSERT_EQ(friendly.wait_exit(), 0);
  msg::Message m = next(queue_);
  EXPECT_EQ(m.id, 1033u);
  EXPECT_EQ(m.sender_uid, ::geteuid());
  EXPECT_FALSE(queue_.wait(200));
}

}  // namespace
