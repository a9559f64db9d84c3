// The delivery thread (ZepDeliveryThread), its start and stop
// (ZepDeliveryCreate, ZepDeliveryClose) and its logged post
// (ZepDeliveryThreadPost). The thread is a platform WorkerThread: its
// handshake event tells the creator of each step, and a thread that ends by
// itself sets it too, so Create and Close never wait for a thread that is gone.
//
//   UM_START(period) -> TempEntry made, wait mode 1, handshake, 10 ms timer
//   WM_TIMER         -> wait mode 0: up to 1 s for TempEntry, reset it, or no
//                       pass unless a delivery period has gone by since the
//                       last (a sender that died before its set loses no job)
//                       wait mode 1: the passes at once
//                       passes: the recovery of rows left taken (first tick
//                       only: requests 11, 1), then requests 10, 0
//                       every fitting device busy: timer of the period, mode 1
//                       otherwise: 10 ms timer, mode 0
//   UM_QUIT          -> timer off, TempEntry closed, the loop ends
//
// Close waits for the thread a bounded time (a pass ends only between two of
// its steps, and a step may hang on the file system); a thread that did not
// end then is left to run and to end with the process: the store stays bound
// for it, and the thread's state is never destroyed, so that neither Close
// nor the end of the process waits for it or pulls the store from under it.
//
// Shared words: the table pointer is written by Create before the thread runs
// and read by its logger; the job store is bound before the thread starts and
// freed after it ended. SendStamp of the table is written by this thread and
// read by the window thread's poll without a lock.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "delivery_pass.h"
#include "delivery_store.h"
#include "zep/kernel_objects.h"
#include "zep/scheduler/delivery.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/worker_thread.h"

namespace zep::scheduler::delivery {

namespace {

namespace zm = zep::messages;

constexpr uint32_t kTimerId = 1;
constexpr uint32_t kPollPeriodMs = 10;
constexpr uint32_t kEventWaitMs = 1000;
constexpr auto kSettle = std::chrono::milliseconds(10);
// How long Close waits for the thread to end: a pass's store calls, each
// tried for ten seconds, fit well inside.
constexpr uint32_t kCloseWaitMs = 60000;
std::atomic<uint32_t> close_wait_ms{kCloseWaitMs};

std::atomic<ZEP_SYSTEM_TABLE*> log_table{nullptr};

void log_post(zm::PostLogPoint point, const zm::PostRequest& request, int code) {
  ZEP_SYSTEM_TABLE* table = log_table.load();
  if (table == nullptr) return;
  switch (point) {
    case zm::PostLogPoint::kStart:
      log_line(*table, 0, ">>> ZepDeliveryThreadPost Start" + zm::post_arguments_text(request));
      break;
    case zm::PostLogPoint::kFailedTry:
      log_line(*table, code, "[CorrinThreadPost] PostThreadMessageエラー");
      break;
    case zm::PostLogPoint::kEnd:
      log_line(*table, code, "<<< ZepDeliveryThreadPost End  " + zm::post_arguments_text(request));
      break;
  }
}

struct DeliveryState {
  std::mutex lock;  // Create and Close
  zm::WorkerThread worker{log_post};
  bool launched = false;  // a thread was started and not yet closed
};

// Never destroyed: a thread that did not end in time may still run while the
// process ends.
DeliveryState& state() {
  static DeliveryState* const held = std::make_unique<DeliveryState>().release();
  return *held;
}

// The thread's handler; made with the thread and destroyed when its loop ends.
class DeliveryThread {
 public:
  explicit DeliveryThread(ZEP_SYSTEM_TABLE& table) : table_(table) { log_line(table_, 0, "★ZepDeliveryThread 開始"); }
  ~DeliveryThread() { log_line(table_, 0, "★ZepDeliveryThread 終了"); }
  DeliveryThread(const DeliveryThread&) = delete;
  DeliveryThread& operator=(const DeliveryThread&) = delete;

  void handle(zm::WorkerThread::Context& ctx, const zm::Message& msg) {
    switch (msg.id) {
      case zm::kUmStart:
        return on_start(ctx, msg);
      case zm::kUmQuit:
        return on_quit(ctx);
      case zm::kWmTimer:
        return on_timer(ctx);
      default:
        return;  // other thread messages are ignored
    }
  }

 private:
  void on_start(zm::WorkerThread::Context& ctx, const zm::Message& msg) {
    log_line(table_, 0, "★ZepDeliveryThread UM_START受信");
    const std::string name = event_name(kTempEntryEvent);
    log_line(table_, 0, "★" + name);
    temp_entry_ = zep::Event::create(name, zep::EventReset::kManual, false);
    if (!temp_entry_) {
      log_line(table_, static_cast<int32_t>(temp_entry_.error()), "[ZepDeliveryThread] TempEntry CreateEvent失敗");
      ctx.quit();  // no handshake: the creator hears of the end instead
      return;
    }
    period_ms_ = static_cast<uint32_t>(msg.wparam);
    wait_mode_ = 1;
    recover_ = true;
    ctx.handshake();
    ctx.queue().set_timer(kTimerId, kPollPeriodMs);
  }

  void on_quit(zm::WorkerThread::Context& ctx) {
    log_line(table_, 0, "★ZepDeliveryThread UM_QUIT受信");
    ctx.queue().kill_timer(kTimerId);
    temp_entry_.close();
  }

  void on_timer(zm::WorkerThread::Context& ctx) {
    ctx.queue().kill_timer(kTimerId);
    int32_t more = 0;
    bool run = wait_mode_ == 1;
    if (!run && temp_entry_.wait(kEventWaitMs).granted()) {
      log_line(table_, 0, "★ZepDeliveryThread TempEntry Event ON");
      // Reset before the passes: a set during them starts the next pass.
      if (const zep::IpcError reset = temp_entry_.reset(); reset != zep::IpcError::kNone) {
        log_line(table_, static_cast<int32_t>(reset), "[ZepTempEntryThread] ResetEvent失敗");
        ctx.quit();
        return;
      }
      run = true;
    }
    // The delivery timer: a pass each period also without the event.
    if (!run && period_ms_ > 0 &&
        std::chrono::steady_clock::now() - last_pass_ >= std::chrono::milliseconds(period_ms_))
      run = true;
    if (run) {
      last_pass_ = std::chrono::steady_clock::now();
      if (recover_) {
        // Rows that a pass of an earlier run left taken (it ended on a store
        // error, or the process died in it) are taken once more and handled
        // as the cancelled and waiting rows they were.
        recover_ = false;
        ZepDeliveryExecute(&table_, kRequestRecoverCancelled, &more);
        ZepDeliveryExecute(&table_, kRequestRecoverWaiting, &more);
      }
      ZepDeliveryExecute(&table_, kRequestCancelled, &more);
      ZepDeliveryExecute(&table_, kRequestWaiting, &more);
    }
    if (more == 1) {
      ctx.queue().set_timer(kTimerId, period_ms_);
      log_line(table_, static_cast<int32_t>(period_ms_), "★ZepDeliveryThread Delivery Timer ON");
      wait_mode_ = 1;
    } else {
      ctx.queue().set_timer(kTimerId, kPollPeriodMs);
      wait_mode_ = 0;
    }
  }

  ZEP_SYSTEM_TABLE& table_;
  zep::Event temp_entry_;
  uint32_t period_ms_ = 0;
  std::chrono::steady_clock::time_point last_pass_{};
  int wait_mode_ = 1;
  bool recover_ = false;
};

}  // namespace

}  // namespace zep::scheduler::delivery

namespace dl = zep::scheduler::delivery;
namespace zs = zep::scheduler;
namespace zm = zep::messages;
using zs::log_line;

int32_t ZepDeliveryBindStore(ZEP_SYSTEM_TABLE* table) {
  if (table != nullptr) dl::log_table.store(table);
  return dl::bind_job_store() ? zs::kDeliveryOk : zs::kDeliveryFailed;
}

int32_t ZepDeliveryCreate(ZEP_SYSTEM_TABLE* table, uint32_t window, int32_t period_ms) {
  if (table == nullptr) return zs::kDeliveryFailed;
  log_line(*table, 0, ">>> ZepDeliveryCreate Start");
  dl::DeliveryState& s = dl::state();
  std::lock_guard hold(s.lock);
  const int32_t result = [&]() -> int32_t {
    if (s.launched) {
      log_line(*table, zs::kDeliveryAlreadyRunning, "[ZepDeliveryCreate] 分配制御ｽﾚｯﾄﾞが既に存在しています。");
      return zs::kDeliveryAlreadyRunning;
    }
    dl::log_table.store(table);
    dl::set_main_window(window);
    if (!dl::bind_job_store()) {
      log_line(*table, zs::kDeliveryFailed, "[ZepDeliveryCreate] Smarel.Dllが存在しないかAPIが不足しています。");
      return zs::kDeliveryFailed;
    }
    auto handler = std::make_shared<dl::DeliveryThread>(*table);
    const zm::WorkerStatus launched =
        s.worker.launch([handler](zm::WorkerThread::Context& ctx, const zm::Message& msg) { handler->handle(ctx, msg); });
    handler.reset();  // the thread's copy is the only one: it ends with the thread
    if (launched != zm::WorkerStatus::kOk) {
      log_line(*table, static_cast<int32_t>(launched), "[ZepDeliveryCreate] CreateThread失敗");
      return zs::kDeliveryFailed;
    }
    s.launched = true;
    std::this_thread::sleep_for(dl::kSettle);
    const zm::WorkerStatus started = s.worker.start(static_cast<uint32_t>(period_ms));
    if (started != zm::WorkerStatus::kOk) {
      // A thread that ended instead of answering is gone; Close says so.
      log_line(*table, static_cast<int32_t>(started), "[ZepDeliveryCreate] WaitForSingleObject失敗");
      return zs::kDeliveryFailed;
    }
    return zs::kDeliveryOk;
  }();
  log_line(*table, result, "<<< ZepDeliveryCreate End");
  return result;
}

int32_t ZepDeliveryClose(ZEP_SYSTEM_TABLE* table) {
  if (table == nullptr) return zs::kDeliveryFailed;
  log_line(*table, 0, ">>> ZepDeliveryClose Start");
  dl::DeliveryState& s = dl::state();
  std::lock_guard hold(s.lock);
  int32_t result = zs::kDeliveryOk;
  if (s.launched) {
    const zm::WorkerStatus stopped = s.worker.stop(dl::close_wait_ms.load());
    // A thread that ended by itself cannot take UM_QUIT: the close failed.
    if (stopped != zm::WorkerStatus::kOk) {
      log_line(*table, static_cast<int32_t>(stopped), "[ZepDeliveryClose] WaitForSingleObject失敗");
      result = zs::kDeliveryFailed;
    }
    if (stopped == zm::WorkerStatus::kTimedOut) {
      // Still in a pass: it keeps its store, and a later Close tries again.
      log_line(*table, result, "<<< ZepDeliveryClose End");
      return result;
    }
    std::this_thread::sleep_for(dl::kSettle);
    s.launched = false;
  }
  dl::free_job_store();
  log_line(*table, result, "<<< ZepDeliveryClose End");
  return result;
}

void ZepDeliverySetCloseWait(uint32_t wait_ms) { dl::close_wait_ms.store(wait_ms); }

int32_t ZepDeliveryThreadPost(ZEP_SYSTEM_TABLE* table, uint32_t thread_id, uint32_t message, uint64_t wparam,
                              int64_t lparam) {
  if (table != nullptr) dl::log_table.store(table);
  return zm::logged_thread_post(zm::PostRequest{thread_id, message, wparam, lparam}, zm::RetryPolicy{}, dl::log_post);
}
