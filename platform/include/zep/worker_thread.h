// The worker-thread protocol of the network fax-control library, the sharing
// library and the scheduler's delivery thread: a thread with its own message
// queue is told to start by UM_START (the timer period in wParam), may be
// paused and resumed, and is told to end by UM_QUIT; a manual-reset handshake
// event tells the creator that the thread took a step.
//
//   launch():  thread made -> its queue exists -> handshake        (creator waits, resets)
//   start():   UM_START(period, lParam) -> handler -> ctx.handshake() (creator waits, resets)
//   pause()/resume(): UM_PAUSE / UM_RESUME, no handshake
//   request(): any other message, with or without a handshake
//   stop():    UM_QUIT -> handler -> loop ends -> handshake -> joined
//
// The thread sets the handshake whenever it ends, also after a failure in its
// handler, so a creator never waits for a thread that is gone: a wait that
// ends with the thread gone reports WorkerStatus::kThreadEnded.
//
// Posts go through logged_thread_post(), the system's post routine: the
// caller's start line, up to five tries 10 ms apart with an error line per
// failed try, the caller's end line with the result. The system switched to the
// interactive window station and desktop around each post; that switch has no
// counterpart here and nothing is done for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "zep/api.h"
#include "zep/kernel_objects.h"
#include "zep/messages.h"

namespace zep::messages {

inline constexpr uint32_t kUmStart = kWmUser + 1;   // 1025, wParam: timer period in ms
inline constexpr uint32_t kUmPause = kWmUser + 2;   // 1026
inline constexpr uint32_t kUmResume = kWmUser + 3;  // 1027
inline constexpr uint32_t kUmQuit = kWmUser + 9;    // 1033

struct PostRequest {
  ThreadId thread = 0;
  uint32_t message = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
};

enum class PostLogPoint { kStart, kFailedTry, kEnd };
// `code`: errno of the failed try at kFailedTry; the result (0 or -1) at kEnd.
using PostLogger = std::function<void(PostLogPoint point, const PostRequest& request, int code)>;

inline constexpr int32_t kThreadPostOk = 0;
inline constexpr int32_t kThreadPostFailed = -1;

// Posts with the policy's tries, telling `log` before, at each failed try and
// after. kThreadPostOk or kThreadPostFailed, as the system's post routines.
ZEP_API int32_t logged_thread_post(const PostRequest& request, RetryPolicy policy,
                                   const PostLogger& log);

// "(hThreadId=0x%08x message=0x%08x wParam=%d lParam=%d)", the arguments as the
// system's post routines write them in their start and end lines.
ZEP_API std::string post_arguments_text(const PostRequest& request);

enum class WorkerStatus : int32_t {
  kOk = 0,
  kFailed = -1,          // the thread or its queue or handshake could not be made
  kAlreadyRunning = -2,  // launch() while a thread runs
  kPostFailed = -3,      // the message could not be posted after its tries
  kTimedOut = -4,        // no handshake within the time
  kThreadEnded = -5,     // the thread ended instead of answering
  kNotRunning = -6,      // no thread
};

class ZEP_API WorkerThread {
 public:
  // What the handler may do on the worker thread.
  class Context {
   public:
    ThreadQueue& queue() { return queue_; }
    // Sets the handshake event: the creator's wait ends.
    void handshake();
    // Ends the thread after this message (a failure the thread cannot go on from).
    void quit() { queue_.post_quit(0); }

   private:
    friend class WorkerThread;
    Context(ThreadQueue& queue, Event& handshake) : queue_(queue), handshake_(handshake) {}
    ThreadQueue& queue_;
    Event& handshake_;
  };
  // Runs on the worker thread for every thread message (UM_START, UM_PAUSE,
  // UM_RESUME, UM_QUIT, WM_TIMER and the user's own). Window messages of
  // windows the thread owns go to their handlers. The loop ends after UM_QUIT.
  using Handler = std::function<void(Context& ctx, const Message& msg)>;

  explicit WorkerThread(PostLogger log = {}, RetryPolicy policy = {});
  // A thread still running is stopped (UM_QUIT, its handshake) and joined.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Makes the thread and waits for its first handshake, then resets it.
  WorkerStatus launch(Handler handler, uint32_t timeout_ms = kWaitInfinite);
  // UM_START(period_ms, lparam), then waits for the handshake and resets it.
  WorkerStatus start(uint32_t period_ms, int64_t lparam = 0, uint32_t timeout_ms = kWaitInfinite);
  // UM_QUIT, waits for the handshake (set when the thread ends) and joins.
  WorkerStatus stop(uint32_t timeout_ms = kWaitInfinite);
  WorkerStatus pause();
  WorkerStatus resume();
  // Any message; with `await_handshake` the handshake is reset first and
  // waited for after the post.
  WorkerStatus request(uint32_t message, uint64_t wparam, int64_t lparam, bool await_handshake,
                       uint32_t timeout_ms = kWaitInfinite);

  // The thread's id (0 when none runs), the target of its messages.
  ThreadId thread_id() const { return thread_id_.load(); }
  // True from launch() until the thread ends.
  bool running() const { return alive_.load(); }

 private:
  void body(Handler handler);
  WorkerStatus await_handshake(uint32_t timeout_ms);
  WorkerStatus post_logged(uint32_t message, uint64_t wparam, int64_t lparam);
  void join();

  PostLogger log_;
  RetryPolicy policy_;
  Event handshake_;
  std::thread thread_;
  std::atomic<ThreadId> thread_id_{0};
  std::atomic<bool> alive_{false};
};

}  // namespace zep::messages
