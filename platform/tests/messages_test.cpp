// Thread message queues: order and fields of posted messages, the quit
// message, thread timers, the event-loop descriptor, posts from and to other
// processes, failures (dead queue, full queue, pointer across processes), the
// refusal of senders of another user, members of a group folder, a crowd of
// senders larger than a queue takes at once, and the sockets of killed
// processes.
#include "zep/messages.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../src/message_core.h"
#include "child_process.h"
#include "temp_root.h"

namespace fs = std::filesystem;
namespace msg = zep::messages;
using zep::testing::ChildProcess;
using zep::testing::TempRoot;

namespace {

// The message_peer helper as a second process (as another user when asked),
// its report lines on a pipe.
ChildProcess message_peer(std::vector<std::string> args, zep::testing::ChildOptions options = {}) {
  args.insert(args.begin(), zep::testing::helper_path("message_peer"));
  options.pipe_stdout = true;
  return ChildProcess(std::move(args), std::move(options));
}

ChildProcess message_peer(std::vector<std::string> args, uid_t as_user) {
  return message_peer(std::move(args), {.as_user = as_user});
}

// The peer's exit code, while the queue answers the peer's connection (a
// remote post returns once the receiving thread accepted it).
int exit_while_taking(ChildProcess& peer, msg::ThreadQueue& queue) {
  return peer.wait_exit(std::chrono::seconds(10), [&] {
    if (queue.wait(10)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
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
  ASSERT_EQ(exit_while_taking(peer, queue_), 0);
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
  ASSERT_EQ(exit_while_taking(peer, queue_), 0);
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

// A group and a user of it, for folders shared by a group.
constexpr gid_t kSharedGroup = 47301;
constexpr uid_t kMember = 47302;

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

// Opens the folders on the way to the queue's socket to everyone, as a
// misconfigured install might; returns the socket.
fs::path open_to_strangers(const TempRoot& root, msg::ThreadId tid) {
  const fs::path socket = root / "ipc" / ("queue." + std::to_string(tid));
  EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(root / "ipc", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(socket, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  return socket;
}

TEST_F(StrangerTest, ReceiverClosesAStrangersConnectionUnread) {
  const fs::path socket = open_to_strangers(root_, queue_.thread_id());
  ChildProcess stranger = message_peer({"raw", socket.string(), "1025"}, kNobody);
  ASSERT_EQ(stranger.read_line(), "written") << "the stranger could not even connect";
  const int code = stranger.wait_exit(std::chrono::seconds(10), [&] { EXPECT_FALSE(queue_.wait(10)); });
  EXPECT_EQ(code, 0) << "the receiver kept the stranger's connection open";
  EXPECT_EQ(stranger.read_line(), "refused");

  // Our own user still gets through, and nothing of the stranger came first.
  ChildProcess friendly = message_peer({"post", std::to_string(queue_.thread_id()), "1033", "2", "2"});
  ASSERT_EQ(exit_while_taking(friendly, queue_), 0);
  msg::Message m = next(queue_);
  EXPECT_EQ(m.id, 1033u);
  EXPECT_EQ(m.sender_uid, ::geteuid());
  EXPECT_FALSE(queue_.wait(200));
}

TEST_F(StrangerTest, ARefusedPostFailsInsteadOfVanishing) {
  // The folder became a group folder after the queue was made: the sender
  // takes it for one, the receiver still for its private folder, and refuses
  // a user who is not its own.
  open_to_strangers(root_, queue_.thread_id());
  ASSERT_EQ(::chown((root_ / "ipc").c_str(), 0, kSharedGroup), 0);
  ASSERT_EQ(::chmod((root_ / "ipc").c_str(), 01770), 0);
  ChildProcess sender = message_peer({"post", std::to_string(queue_.thread_id()), "1025", "1", "1"},
                                     {.as_user = kMember, .as_group = kMember, .extra_groups = {kSharedGroup}});
  EXPECT_EQ(sender.wait_exit(std::chrono::seconds(10), [&] { EXPECT_FALSE(queue_.wait(10)); }), 1)
      << "the sender was told its post went through";
  EXPECT_FALSE(queue_.wait(100));
}

// A group folder (sticky, 0770) shared by root and the members of one group.
// Users join a group usually as a supplementary group, not their own.
class GroupFolderTest : public ::testing::Test {
 protected:
  static constexpr gid_t kGroup = kSharedGroup;
  static constexpr uid_t kUser = kMember;

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a sender as another user";
    fs::permissions(root_.path(), fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
    ASSERT_EQ(::chown((root_ / "ipc").c_str(), 0, kGroup), 0);
    ASSERT_EQ(::chmod((root_ / "ipc").c_str(), 01770), 0);
    queue_ = std::make_unique<msg::ThreadQueue>();
    ASSERT_TRUE(queue_->valid());
  }

  TempRoot root_;
  std::unique_ptr<msg::ThreadQueue> queue_;
};

TEST_F(GroupFolderTest, MembersPostAndOthersAreToldTheyFailed) {
  struct Case {
    const char* who;
    gid_t gid;
    std::vector<gid_t> groups;
    bool delivered;
  };
  const Case cases[] = {
      {"member by its own group", kGroup, {}, true},
      {"member by a supplementary group", kUser, {12345, kGroup}, true},
      {"not a member", kUser, {12345}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    ChildProcess sender = message_peer({"post", std::to_string(queue_->thread_id()), "1025", "3", "4"},
                                       {.as_user = kUser, .as_group = c.gid, .extra_groups = c.groups});
    EXPECT_EQ(exit_while_taking(sender, *queue_), c.delivered ? 0 : 1);
    msg::Message m;
    if (c.delivered) {
      m = next(*queue_);
      EXPECT_EQ(m.id, 1025u);
      EXPECT_EQ(m.sender_uid, kUser);
      EXPECT_EQ(m.sender_pid, sender.pid());
    }
    EXPECT_FALSE(queue_->wait(50)) << "a message arrived that the sender was not told about";
  }
}

// More senders at once than a queue takes: every post is delivered or its
// sender hears that it failed, none is lost between the two.
TEST_F(ThreadQueueTest, ACrowdOfSendersLosesNoPost) {
  const int senders = static_cast<int>(msg::detail::kMaxConnections) + 80;
  ChildProcess crowd = message_peer({"crowd", std::to_string(queue_.thread_id()), std::to_string(senders), "3"},
                                    {.pipe_stdin = true});
  int64_t received = 0;
  auto take_all = [&] {
    msg::Message m;
    while (queue_.peek(m, true)) received += m.id == msg::kWmUser + 7 ? 1 : 0;
  };
  std::optional<std::string> line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!line && std::chrono::steady_clock::now() < deadline) {
    queue_.wait(10);
    take_all();
    line = crowd.read_line(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(line && line->rfind("posted ", 0) == 0) << line.value_or("no report");
  const int64_t posted = std::stoll(line->substr(7));
  // While every sender holds on, no more of them than the queue takes got
  // through (others found the backlog full or were not taken up in time).
  EXPECT_GT(posted, 0);
  EXPECT_LE(posted, static_cast<int64_t>(msg::detail::kMaxConnections) * 3);

  // The senders let go of their connections; what they sent is all read.
  crowd.close_stdin();
  EXPECT_EQ(crowd.wait_exit(std::chrono::seconds(60), [&] {
    queue_.wait(10);
    take_all();
  }), 0);
  while (queue_.wait(300)) take_all();
  EXPECT_EQ(received, posted);
}

TEST_F(ThreadQueueTest, SocketsOfKilledProcessesAreClearedByTheNextQueue) {
  ChildProcess echo = message_peer({"echo"});
  const uint32_t tid = peer_tid(echo);
  ASSERT_NE(tid, 0u);
  const fs::path dead = root_ / "ipc" / ("queue." + std::to_string(tid));
  const fs::path alive = root_ / "ipc" / ("queue." + std::to_string(queue_.thread_id()));
  echo.kill();
  ASSERT_TRUE(fs::is_socket(fs::symlink_status(dead)));

  bool valid = false;
  std::thread([&] { valid = msg::ThreadQueue().valid(); }).join();
  EXPECT_TRUE(valid);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dead))) << "the killed process's socket stayed";
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(alive))) << "a live queue lost its socket";
}

}  // namespace
