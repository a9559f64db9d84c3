// Inside of the thread message queues, shared by messages.cpp (queues, posts,
// the socket transport) and windows.cpp (window registry, sends, dispatch).
// Nothing here is exported.
//
// A QueueCore is the state of one thread's queue. Its owner thread takes
// messages; any thread may push. Everything in it is guarded by `mu_`, except
// the descriptors, which are fixed from open() to close() and read by the
// owner only.
//
// Transport between processes: each queue listens on a unix stream socket
// "queue.<tid>" in the namespace folder. A sending process keeps one connection
// per target queue; right after connecting it hands the receiver the read end
// of a pipe over that connection (an attach record with SCM_RIGHTS) and writes
// its posts, fixed WireRecords, into the pipe, which costs the kernel far less
// per record than a socket. Records in the pipe count as sent by the peer of
// the connection that brought it. A synchronous send opens a connection of its
// own, writes one record and reads one ReplyRecord back on it. The receiver
// takes the peer's credentials at accept (SO_PEERCRED, SO_PEERGROUPS) and
// answers every connection before it reads a byte: an accepted record to our
// own user (or a member of the group of a group folder), a refused record to
// anyone else, whose connection it then closes unread. A sender writes nothing
// before that answer, so a post is either delivered or reported failed. A
// receiver holding kMaxConnections connections accepts no more: newcomers wait
// in the listen backlog (or find it full) until a connection ends.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "zep/messages.h"
#include "zep/unique_fd.h"

namespace zep::messages::detail {

// Connections one queue holds at a time (senders beyond wait to be accepted).
inline constexpr std::size_t kMaxConnections = 256;
// How long a new sender connection waits for the receiver's answer before its
// post fails as "queue full": the receiving thread is not taking messages.
inline constexpr int kAcceptWaitMs = 2000;

inline constexpr uint32_t kWireMagic = 0x4d50455a;  // "ZEPM"
inline constexpr uint16_t kWireVersion = 1;
inline constexpr uint16_t kWirePost = 1;
inline constexpr uint16_t kWireSend = 2;
inline constexpr uint16_t kWireAttach = 3;  // carries the sender's pipe (SCM_RIGHTS)
inline constexpr uint16_t kWireAccepted = 4;  // receiver to sender: the connection may be used
inline constexpr uint16_t kWireRefused = 5;   // receiver to sender: closed unread

// One message on the wire, little-endian host layout (both ends are this
// library on this machine).
#pragma pack(push, 1)
struct WireRecord {
  uint32_t magic;
  uint16_t version;
  uint16_t kind;
  uint32_t window;
  uint32_t message;
  uint64_t wparam;
  int64_t lparam;
  uint64_t time_ms;
};
struct ReplyRecord {
  int32_t handled;  // 1: a handler ran and `value` is its result
  int32_t reserved;
  int64_t value;
};
#pragma pack(pop)
static_assert(sizeof(WireRecord) == 40);
static_assert(sizeof(ReplyRecord) == 16);

// Monotonic milliseconds, the clock of Message::time_ms and of the timers.
uint64_t monotonic_ms();

// This process's id and effective uid for the sender fields, kept so that a
// post costs no extra system calls; renewed in the child after fork(). A
// program that changes its uid later keeps showing the old one in posts
// within the process (the receiver of a remote post takes the kernel's word).
int32_t own_pid();
uint32_t own_uid();

// The answer channel of one synchronous send.
class Reply {
 public:
  virtual ~Reply() = default;
  // Called once: `handled` false when no handler ran (window gone, queue closed).
  virtual void complete(bool handled, int64_t value) = 0;
};

// A send from a thread of this process: the sender waits on it.
class LocalReply final : public Reply {
 public:
  void complete(bool handled, int64_t value) override;
  // True when completed within the time; `handled`/`value` as completed.
  bool wait_for(uint32_t timeout_ms, bool& handled, int64_t& value);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool handled_ = false;
  int64_t value_ = 0;
};

struct Entry {
  Message msg;
  std::shared_ptr<Reply> reply;  // set for synchronous sends only
};

struct Connection;

class QueueCore {
 public:
  // Sets up the queue of thread `tid` (the calling thread): its descriptors and
  // its listening socket. Null with `error` (errno) on failure.
  static std::shared_ptr<QueueCore> open(ThreadId tid, int& error);
  // Only open() can make the key.
  class Key {
    friend class QueueCore;
    Key() = default;
  };
  explicit QueueCore(Key) {}
  ~QueueCore();
  QueueCore(const QueueCore&) = delete;
  QueueCore& operator=(const QueueCore&) = delete;

  ThreadId tid() const { return tid_; }

  // Any thread.
  PostStatus push_posted(Message msg);
  PostStatus push_sent(Entry entry);
  void post_quit(int exit_code);
  bool set_timer(WindowId window, uint32_t timer_id, uint32_t period_ms);
  bool kill_timer(WindowId window, uint32_t timer_id);
  void kill_window_timers(WindowId window);
  // Ends the queue: no more messages; waiting sends are answered "not handled".
  void close();

  // Owner thread. Takes (or looks at) the next message, waiting up to
  // `timeout_ms` (kWaitForever: no limit; 0: do not wait). Sent messages met
  // on the way are handled (their handlers run) and never returned.
  bool take(Message& out, bool remove, uint32_t timeout_ms);
  int fd() const { return epoll_.get(); }
  // Owner thread, outside take(): accepts (and answers) the connections
  // waiting on the listening socket, which listen_fd() shows (-1 while the
  // queue holds all the connections it takes). A thread that waits for
  // another queue's answer keeps its own queue answering this way.
  int listen_fd() const { return listening_ ? listen_.get() : -1; }
  void accept_pending();

 private:
  struct Timer {
    uint32_t period_ms = 0;
    uint64_t due_ms = 0;
    bool pending = false;
  };
  using TimerKey = std::pair<WindowId, uint32_t>;

  // Caller holds mu_.
  void sync_signal_locked();
  void rearm_timer_locked(uint64_t now);
  bool has_work_locked() const;
  // Waits for input up to `timeout_ms` and takes it in (connections, records,
  // timer expiry). Owner thread, without mu_. True when anything was ready.
  bool pump(int timeout_ms);
  void accept_connections();
  // Reads what waits on the connection's socket, or on its pipe when `pipe`.
  void read_connection(const std::shared_ptr<Connection>& conn, bool pipe);
  // Takes the pipe a peer handed over with its attach record.
  void adopt_pipe(const std::shared_ptr<Connection>& conn, int fd);
  // Drops the socket, and the pipe unless `keep_pipe` (read to its end first).
  void drop_connection(const std::shared_ptr<Connection>& conn, bool keep_pipe);
  void drop_pipe(const std::shared_ptr<Connection>& conn);
  // Counts a connection out; below kMaxConnections the listening socket is
  // watched again.
  void connection_ended();

  ThreadId tid_ = 0;
  std::filesystem::path socket_path_;
  ino_t socket_inode_ = 0;
  bool group_shared_ = false;
  gid_t group_ = 0;
  UniqueFd listen_;
  UniqueFd event_;
  UniqueFd timer_fd_;
  UniqueFd epoll_;
  // Owner thread only: the connections by descriptor, each under its socket
  // and, once attached, its pipe; `accepted_` counts the connections that
  // still have either.
  std::map<int, std::shared_ptr<Connection>> connections_;
  std::size_t accepted_ = 0;
  bool listening_ = true;  // owner thread only: the listening socket is in epoll_
  std::vector<Message> batch_;  // owner thread only: the posts of one read

  mutable std::mutex mu_;
  std::deque<Message> posted_;
  std::deque<Entry> sent_;
  std::map<TimerKey, Timer> timers_;
  bool quit_pending_ = false;
  int quit_code_ = 0;
  bool signaled_ = false;
  bool closed_ = false;
};

// The queue of a thread of this process, or null.
std::shared_ptr<QueueCore> find_local_queue(ThreadId tid);

// Delivers a message to a thread's queue: in this process directly, else over
// the socket. A pointer-carrying message for another process is refused.
PostResult deliver(ThreadId tid, const Message& msg);

// Sends `msg` to a window whose owner thread lives in another process and
// waits up to `timeout_ms` for the handler's result.
enum class RemoteSendStatus { kHandled, kNotHandled, kTimedOut, kNoSuchQueue, kFailed };
RemoteSendStatus send_remote(ThreadId tid, const Message& msg, uint32_t timeout_ms,
                             int64_t& value);

// Provided by windows.cpp: runs the handler of msg.window for a synchronous
// send on its owner thread; `handled` false when the window is gone.
int64_t handle_sent_message(const Message& msg, bool& handled);
// Provided by windows.cpp: whether `window` is a live window of this process
// owned by thread `tid` (remote records for other windows are dropped).
bool window_owned_by(WindowId window, ThreadId tid);

}  // namespace zep::messages::detail
