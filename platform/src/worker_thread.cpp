// The worker-thread start/quit handshake and the logged thread post (see
// zep/worker_thread.h for the protocol). Owns the worker's std::thread and its
// unnamed manual-reset handshake event; the creator's thread calls launch,
// start, stop, pause, resume and request, one at a time.
//
// Invariant: `alive_` turns false before the thread's last handshake, so a
// creator woken by that handshake sees that the thread has ended.
#include "zep/worker_thread.h"

#include <cinttypes>
#include <cstdio>

#include "zep/windows.h"

namespace zep::messages {

int32_t logged_thread_post(const PostRequest& request, RetryPolicy policy, const PostLogger& log) {
  if (log) log(PostLogPoint::kStart, request, 0);
  PostResult result = post_with_retries(
      request.thread, request.message, request.wparam, request.lparam, policy,
      [&](const PostResult& failure, int) {
        if (log) log(PostLogPoint::kFailedTry, request, failure.error);
      });
  const int32_t code = result.ok() ? kThreadPostOk : kThreadPostFailed;
  if (log) log(PostLogPoint::kEnd, request, code);
  return code;
}

std::string post_arguments_text(const PostRequest& request) {
  char text[128];
  // The system's routines print wParam and lParam with %d: 32-bit values.
  std::snprintf(text, sizeof text, "(hThreadId=0x%08x message=0x%08x wParam=%d lParam=%d)",
                request.thread, request.message, static_cast<int32_t>(request.wparam),
                static_cast<int32_t>(request.lparam));
  return text;
}

void WorkerThread::Context::handshake() { handshake_.set(); }

WorkerThread::WorkerThread(PostLogger log, RetryPolicy policy)
    : log_(std::move(log)), policy_(policy), handshake_(Event::create("", EventReset::kManual)) {}

WorkerThread::~WorkerThread() {
  if (alive_.load()) stop();
  join();
}

void WorkerThread::join() {
  if (thread_.joinable()) thread_.join();
  thread_id_.store(0);
}

WorkerStatus WorkerThread::launch(Handler handler, uint32_t timeout_ms) {
  if (alive_.load()) return WorkerStatus::kAlreadyRunning;
  join();  // a thread that ended by itself
  if (!handshake_.valid() || !handler) return WorkerStatus::kFailed;
  handshake_.reset();
  alive_.store(true);
  try {
    thread_ = std::thread(&WorkerThread::body, this, std::move(handler));
  } catch (const std::system_error&) {
    alive_.store(false);
    return WorkerStatus::kFailed;
  }
  WorkerStatus status = await_handshake(timeout_ms);
  if (status == WorkerStatus::kThreadEnded) {
    join();
    return WorkerStatus::kFailed;  // its queue could not be made
  }
  return status;
}

void WorkerThread::body(Handler handler) {
  {
    ThreadQueue queue;
    if (queue.valid()) {
      thread_id_.store(queue.thread_id());
      Context ctx(queue, handshake_);
      handshake_.set();
      Message msg;
      while (queue.get(msg)) {
        if (msg.window != 0) {
          windows::dispatch(msg);
          continue;
        }
        handler(ctx, msg);
        if (msg.id == kUmQuit) break;
      }
    }
  }
  // The queue is gone before the creator hears of the end, so later posts fail.
  alive_.store(false);
  handshake_.set();
}

WorkerStatus WorkerThread::await_handshake(uint32_t timeout_ms) {
  WaitResult waited = handshake_.wait(timeout_ms);
  if (waited.status == WaitStatus::kTimeout) return WorkerStatus::kTimedOut;
  if (!waited.granted()) return WorkerStatus::kFailed;
  if (!alive_.load()) return WorkerStatus::kThreadEnded;
  handshake_.reset();
  return WorkerStatus::kOk;
}

WorkerStatus WorkerThread::post_logged(uint32_t message, uint64_t wparam, int64_t lparam) {
  PostRequest request{thread_id_.load(), message, wparam, lparam};
  return logged_thread_post(request, policy_, log_) == kThreadPostOk ? WorkerStatus::kOk
                                                                     : WorkerStatus::kPostFailed;
}

WorkerStatus WorkerThread::start(uint32_t period_ms, int64_t lparam, uint32_t timeout_ms) {
  return request(kUmStart, period_ms, lparam, true, timeout_ms);
}

WorkerStatus WorkerThread::request(uint32_t message, uint64_t wparam, int64_t lparam,
                                   bool await_handshake_after, uint32_t timeout_ms) {
  if (!alive_.load()) return WorkerStatus::kNotRunning;
  if (await_handshake_after) handshake_.reset();
  WorkerStatus status = post_logged(message, wparam, lparam);
  if (status != WorkerStatus::kOk || !await_handshake_after) return status;
  return await_handshake(timeout_ms);
}

WorkerStatus WorkerThread::stop(uint32_t timeout_ms) {
  if (!alive_.load()) {
    join();
    return WorkerStatus::kNotRunning;
  }
  handshake_.reset();
  WorkerStatus status = post_logged(kUmQuit, 0, 0);
  if (status == WorkerStatus::kOk) {
    status = await_handshake(timeout_ms);
    // The handshake of UM_QUIT is the thread's end.
    if (status == WorkerStatus::kThreadEnded) status = WorkerStatus::kOk;
  }
  if (status == WorkerStatus::kTimedOut) return status;  // still running: not joined
  // After UM_QUIT the loop ends as soon as the handler returns, so the join
  // is short even when the handler set the handshake before returning.
  if (status == WorkerStatus::kOk || !alive_.load()) join();
  return status;
}

WorkerStatus WorkerThread::pause() { return request(kUmPause, 0, 0, false); }

WorkerStatus WorkerThread::resume() { return request(kUmResume, 0, 0, false); }

}  // namespace zep::messages
