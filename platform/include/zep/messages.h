// Thread message queues: the suite's worker threads, device-control thread and
// command service take their work as messages posted to a thread by its id,
// from their own process or from another process of the same namespace.
//
// A thread asks for a queue by creating a ThreadQueue on itself; the queue lives
// as long as that object and is reachable by the thread's Linux thread id. Posts
// from the same process go straight into the queue; a process that posts to
// another connects once to the queue's unix stream socket in the namespace
// folder ("queue.<tid>", mode 0600 or 0660 in a group folder). The receiver
// checks the connecting process's uid (SO_PEERCRED; in a group folder also its
// groups, SO_PEERGROUPS) and refuses connections of other users unread. The
// first post over a new connection returns once the receiving thread answered
// it: a refused post fails (kFailed, EACCES), and one the thread does not take
// up within a short while fails as to a full queue (kQueueFull, ETIMEDOUT), so
// a post reported done is never dropped by the receiver. A checked
// connection may hand over the read end of an
// unnamed pipe, and the sender's posts then travel through that pipe (cheaper
// than the socket), credited to the connection's checked sender. A post to a
// thread without a queue, or to a queue whose process died, fails. The same queue carries the messages of the windows its thread owns
// (zep/windows.h).
//
// lParam may carry a pointer only within one process: post_pointer() marks the
// message, and a post of a marked message to another process is refused
// (PostStatus::kPointerAcrossProcesses); nothing is sent.
//
// Order in which a queue hands out its messages, as the callers expect:
// synchronous window sends are handled inside get/peek/wait before anything
// else; then posted messages in order; then the quit message; then WM_TIMER of
// a timer that came due (at most one pending tick per timer, periodic until
// killed, next tick one period after the tick is taken).
//
// Threads: only the owning thread calls get, peek, wait, fd and timer calls of
// its queue; any thread of any process may post to it. Queues hold at most
// kQueueLimit posted messages; a post to a full queue fails (kQueueFull), and a
// remote sender's post fails once the pipe's or socket's buffer fills behind it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "zep/api.h"

namespace zep::messages {

using ThreadId = uint32_t;  // Linux thread id (gettid)
using WindowId = uint32_t;  // 0: no window (a thread message)

// Message numbers the suite uses, with the values its records and log lines show.
inline constexpr uint32_t kWmDestroy = 0x0002;
inline constexpr uint32_t kWmClose = 0x0010;
inline constexpr uint32_t kWmQuit = 0x0012;
inline constexpr uint32_t kWmKeyDown = 0x0100;
inline constexpr uint32_t kWmCommand = 0x0111;
inline constexpr uint32_t kWmTimer = 0x0113;
inline constexpr uint32_t kWmUser = 0x0400;

inline constexpr std::size_t kQueueLimit = 10000;

struct Message {
  WindowId window = 0;  // target window; 0 for a thread message
  uint32_t id = 0;      // message number
  uint64_t wparam = 0;
  int64_t lparam = 0;
  bool lparam_is_pointer = false;  // posted with post_pointer (this process only)
  int32_t sender_pid = 0;
  uint32_t sender_uid = 0;
  uint64_t time_ms = 0;  // monotonic milliseconds when it was posted

  // The pointer a post_pointer() carried, or null for a value message.
  template <class T>
  T* pointer() const {
    return lparam_is_pointer ? reinterpret_cast<T*>(static_cast<intptr_t>(lparam)) : nullptr;
  }
};

enum class PostStatus : int32_t {
  kPosted = 0,
  kNoSuchQueue = -1,             // no queue by that id, or its process is gone
  kPointerAcrossProcesses = -2,  // a pointer-carrying message for another process
  kQueueFull = -3,               // the receiver holds kQueueLimit messages or its socket is full
  kFailed = -4,                  // the transport failed: see PostResult::error (errno)
};

struct PostResult {
  PostStatus status = PostStatus::kFailed;
  int error = 0;  // errno of the failure, 0 when posted
  bool ok() const { return status == PostStatus::kPosted; }
};

// Posts a value message to a thread's queue.
ZEP_API PostResult post(ThreadId thread, uint32_t message, uint64_t wparam, int64_t lparam);
// Posts a message whose lParam is a pointer of this process. Refused, with
// nothing sent, when the thread lives in another process. The receiver owns
// whatever the pointer's protocol says; on failure the caller still does.
ZEP_API PostResult post_pointer(ThreadId thread, uint32_t message, uint64_t wparam,
                                const void* pointer);

// How the suite's post routines repeat a failed post: `tries` attempts with
// `pause_ms` between two of them.
struct RetryPolicy {
  int tries = 5;
  uint32_t pause_ms = 10;
};

// The plain post repeated by the policy. `on_failed_try` hears each failed
// attempt (1-based), so callers write their own error line per attempt. A
// pointer-carrying post across processes is not repeated (it cannot succeed).
ZEP_API PostResult post_with_retries(
    ThreadId thread, uint32_t message, uint64_t wparam, int64_t lparam, RetryPolicy policy,
    const std::function<void(const PostResult& failure, int attempt)>& on_failed_try = {});

// The calling thread's id, the one others post to.
ZEP_API ThreadId current_thread_id();

namespace detail {
class QueueCore;
}

// The calling thread's message queue, registered while this object lives.
// Create it on the thread that will take the messages; valid() tells whether
// the queue could be set up (one queue per thread; the namespace folder must
// be usable).
class ZEP_API ThreadQueue {
 public:
  ThreadQueue();
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  bool valid() const { return core_ != nullptr; }
  // errno of a failed set-up (0 when valid, EEXIST for a second queue).
  int error() const { return error_; }
  ThreadId thread_id() const { return thread_; }

  // The queue of the calling thread, or null when it has none.
  static ThreadQueue* current();

  // Waits for the next message and removes it. False when it is the quit
  // message (out.id is kWmQuit, out.wparam the exit code).
  bool get(Message& out);
  // The next message without waiting: removed when `remove`, else left in
  // place. False when none is waiting.
  bool peek(Message& out, bool remove);
  // Waits up to `timeout_ms` (kWaitForever: no limit) until a message is
  // waiting; true when one is. The message stays in the queue.
  static constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
  bool wait(uint32_t timeout_ms);

  // A descriptor that polls readable while a message (or a due timer, or
  // unread input) waits, for poll() or a Qt socket notifier. Read nothing from
  // it: take the messages with peek/get or zep::windows::dispatch_pending.
  int fd() const;

  // The quit message: get() returns false once the messages posted before it
  // are taken.
  void post_quit(int exit_code);

  // The thread's timer: WM_TIMER with wParam = timer_id every `period_ms`
  // until killed. Setting an id that runs already restarts it with the new
  // period. The system's threads use one timer each.
  bool set_timer(uint32_t timer_id, uint32_t period_ms);
  bool kill_timer(uint32_t timer_id);

  // Internal: the shared state the window layer reaches.
  const std::shared_ptr<detail::QueueCore>& core() const { return core_; }

 private:
  std::shared_ptr<detail::QueueCore> core_;
  ThreadId thread_ = 0;
  int error_ = 0;
};

}  // namespace zep::messages
