// The library's two worker threads and their start and stop (CorrinCreate,
// CorrinClose), the four named events, and the rule that passes never overlap.
//
// Threads (each a platform WorkerThread with its own queue and one timer):
//
//   timer thread (CorrinThread)
//     UM_START(period, phone-book period) -> start-up pass, timer armed
//                                            (unless the period is off), handshake, state 1027
//     WM_TIMER   -> timer stopped, pass mode 1 (phone book when due), timer armed again
//     UM_PAUSE   -> timer stopped, state 1026          (from the event thread)
//     UM_RESUME  -> timer armed unless off, state 1027 (from the event thread)
//     UM_QUIT    -> timer stopped, last pass mode 1, thread ends
//
//   event thread (QuorrelEventShareThread)
//     UM_START(10) -> the four events made, 10 ms timer, handshake
//     WM_TIMER     -> wait <= 1 s for UpdateLog, UpdateAdr, StartSend (lowest first);
//                     signalled: pause the timer thread, wait until it took the
//                     pause, reset the event, run its pass, set UpdateEnd (after
//                     modes 2 and 3), resume the timer thread; timer armed again
//     UM_QUIT      -> timer stopped, events closed, thread ends
//
// Shared words: the state word is written by the timer thread and read by the
// event thread; the callbacks are written by the starting caller before the
// threads run (a refused start leaves them alone). The pass lock is held by
// every pass, so two passes never run at once even when CorrinEnd's last pass
// of the timer thread meets an event pass that had taken its pause earlier.
//
// An event is reset before its pass, not after: a set that arrives while the
// pass runs then starts the next pass instead of being lost.
#include "sync_threads.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "core_binding.h"
#include "corrin_log.h"
#include "share_pass.h"
#include "share_settings.h"
#include "zep/kernel_objects.h"
#include "zep/system.h"
#include "zep/worker_thread.h"

namespace zep::corrin {

namespace {

namespace zm = zep::messages;

constexpr int32_t kAlreadyRunning = -6;
constexpr uint32_t kTimerId = 1;
constexpr int32_t kPeriodOff = -1;
constexpr uint32_t kEventPollPeriodMs = 10;
constexpr uint32_t kEventWaitMs = 1000;
constexpr auto kPauseCheck = std::chrono::milliseconds(10);
// The timer thread's state word.
constexpr int32_t kStatePaused = static_cast<int32_t>(zm::kUmPause);
constexpr int32_t kStateRunning = static_cast<int32_t>(zm::kUmResume);

// CorrinThreadPost's lines around the platform's logged post.
void log_post(zm::PostLogPoint point, const zm::PostRequest& request, int code) {
  switch (point) {
    case zm::PostLogPoint::kStart:
      log_line(0, ">>> CorrinThreadPost Start%s", zm::post_arguments_text(request).c_str());
      break;
    case zm::PostLogPoint::kFailedTry:
      write_log(code, "[CorrinThreadPost] PostThreadMessageエラー");
      break;
    case zm::PostLogPoint::kEnd:
      log_line(code, "<<< CorrinThreadPost End  %s", zm::post_arguments_text(request).c_str());
      break;
  }
}

struct SyncState {
  zm::WorkerThread timer{log_post};
  zm::WorkerThread event{log_post};
  std::atomic<int32_t> state{0};
  std::atomic<CorrinNotifyCallback> notify{nullptr};
  std::atomic<DocumentRegisterCallback> docreg{nullptr};
  // Set when a failing start stops its timer thread: no last pass then.
  std::atomic<bool> skip_last_pass{false};
  std::mutex pass_lock;
};

SyncState& sync() {
  static SyncState held;
  return held;
}

int32_t data_pass(bool address_flag, int32_t mode) {
  std::lock_guard<std::mutex> hold(sync().pass_lock);
  return execute_data_share(sync().notify.load(), sync().docreg.load(), address_flag, mode);
}

// ---- timer thread ----

class TimerThread {
 public:
  void handle(zm::WorkerThread::Context& ctx, const zm::Message& msg) {
    switch (msg.id) {
      case zm::kUmStart:
        return on_start(ctx, msg);
      case zm::kWmTimer:
        return on_timer(ctx, msg);
      case zm::kUmPause:
        return on_pause(ctx);
      case zm::kUmResume:
        return on_resume(ctx);
      case zm::kUmQuit:
        return on_quit(ctx);
      default:
        return;  // other thread messages are ignored
    }
  }

 private:
  void arm(zm::WorkerThread::Context& ctx) {
    if (period_ != kPeriodOff) ctx.queue().set_timer(kTimerId, static_cast<uint32_t>(period_));
  }

  void on_start(zm::WorkerThread::Context& ctx, const zm::Message& msg) {
    write_log(0, "★CorrinThread UM_START受信");
    configured_period_ = static_cast<int32_t>(msg.wparam);
    period_ = server_service_off() ? kPeriodOff : configured_period_;
    phone_book_period_ = static_cast<uint32_t>(msg.lparam);
    log_line(0, "★CorrinThread (同期ﾀｲﾏｰ値[%dms] ｱﾄﾞﾚｽ帳取得ﾀｲﾏｰ値[%dms])", period_,
             static_cast<int32_t>(phone_book_period_));
    {
      std::lock_guard<std::mutex> hold(sync().pass_lock);
      execute_device_share();
    }
    arm(ctx);
    ctx.handshake();
    sync().state.store(kStateRunning);
  }

  void on_timer(zm::WorkerThread::Context& ctx, const zm::Message& msg) {
    write_log(static_cast<int32_t>(msg.wparam), "★CorrinThread WM_TIMER受信");
    ctx.queue().kill_timer(kTimerId);
    const uint32_t now = zep::system::tick_count32();
    const bool due = phone_book_due(now, last_fetch_, phone_book_period_);
    const int32_t result = data_pass(due, kModeTimer);
    if (result == 0 && due) last_fetch_ = now;
    arm(ctx);
  }

  void on_pause(zm::WorkerThread::Context& ctx) {
    if (period_ != kPeriodOff) {
      write_log(0, "★CorrinThread 同期処理一時停止");
      ctx.queue().kill_timer(kTimerId);
    }
    sync().state.store(kStatePaused);
  }

  void on_resume(zm::WorkerThread::Context& ctx) {
    period_ = server_service_off() ? kPeriodOff : configured_period_;
    if (period_ != kPeriodOff) {
      log_line(0, "★CorrinThread 同期処理再開(同期ﾀｲﾏｰ値[%dms])", period_);
      arm(ctx);
    }
    sync().state.store(kStateRunning);
  }

  void on_quit(zm::WorkerThread::Context& ctx) {
    write_log(0, "★CorrinThread UM_QUIT受信");
    ctx.queue().kill_timer(kTimerId);
    if (!sync().skip_last_pass.load()) data_pass(false, kModeTimer);
  }

  int32_t configured_period_ = kPeriodOff;
  int32_t period_ = kPeriodOff;
  uint32_t phone_book_period_ = 0;
  uint32_t last_fetch_ = 0;  // tick of the last phone-book fetch, 0 for none
};

// ---- event thread ----

struct ShareEvent {
  const char* suffix;
  const char* label;  // as the failure lines name it
};
constexpr ShareEvent kUpdateLog{"_QUORREL Share Service UpdateLog Event", "UpdateLog"};
constexpr ShareEvent kUpdateAdr{"_QUORREL Share Service UpdateAdr Event", "UpdateAdr"};
constexpr ShareEvent kUpdateEnd{"_QUORREL Share Service UpdateEnd Event", "UpdateEnd"};
constexpr ShareEvent kStartSend{"_QUORREL Share Service StartSend Event", "StartSend"};

class EventThread {
 public:
  void handle(zm::WorkerThread::Context& ctx, const zm::Message& msg) {
    switch (msg.id) {
      case zm::kUmStart:
        return on_start(ctx, msg);
      case zm::kWmTimer:
        return on_timer(ctx);
      case zm::kUmQuit:
        return on_quit(ctx);
      default:
        return;
    }
  }
  ~EventThread() { write_log(0, "★QuorrelEventShareThread 終了"); }

 private:
  // Makes one event; false (with the failure line) when it cannot be made,
  // also when its name belongs to an object of another kind.
  static bool make(const ShareEvent& which, zep::Event& out) {
    const std::string name = event_prefix() + which.suffix;
    log_line(0, "[CorrinEventShareThread] %s", name.c_str());
    out = zep::Event::create(name, zep::EventReset::kManual, false);
    if (out.valid()) return true;
    log_line(static_cast<int32_t>(out.error()), "[CorrinEventShareThread] %s CreateEvent失敗", which.label);
    return false;
  }

  void on_start(zm::WorkerThread::Context& ctx, const zm::Message& msg) {
    write_log(0, "★QuorrelEventShareThread UM_START受信");
    if (!make(kUpdateLog, update_log_) || !make(kUpdateAdr, update_adr_) || !make(kUpdateEnd, update_end_) ||
        !make(kStartSend, start_send_)) {
      close_events();
      ctx.quit();  // no handshake: the starter hears of the end instead
      return;
    }
    poll_period_ = static_cast<uint32_t>(msg.wparam);
    ctx.queue().set_timer(kTimerId, poll_period_);
    ctx.handshake();
  }

  // The timer thread took the pause: it is between two passes. False when
  // the pause could not be posted or the thread is gone; no pass then.
  static bool pause_timer_thread() {
    SyncState& s = sync();
    if (s.timer.pause() != zm::WorkerStatus::kOk) return false;
    while (s.state.load() == kStateRunning) {
      if (!s.timer.running()) return false;
      std::this_thread::sleep_for(kPauseCheck);
    }
    return true;
  }

  // Resets `event` before its pass; false (with the failure line) when it cannot.
  static bool reset(zep::Event& event) {
    if (event.reset() == zep::IpcError::kNone) return true;
    write_log(0, "[CorrinEventShareThread] ResetEvent失敗");
    return false;
  }

  bool set_update_end() {
    if (update_end_.set() == zep::IpcError::kNone) return true;
    write_log(0, "[CorrinEventShareThread] SetEvent失敗");
    return false;
  }

  // One event pass; false when the thread must end.
  bool run_pass(int32_t index) {
    switch (index) {
      case 0:
        write_log(0, "★QuorrelEventShareThread Update Log Event ON");
        if (!reset(update_log_)) return false;
        data_pass(false, kModeUpdateLog);
        return set_update_end();
      case 1:
        write_log(0, "★QuorrelEventShareThread Update Adr Event ON");
        if (!reset(update_adr_)) return false;
        data_pass(true, kModeUpdateAdr);
        return set_update_end();
      default:
        write_log(0, "★QuorrelEventShareThread StartSend Event ON");
        if (!reset(start_send_)) return false;
        data_pass(false, kModeStartSend);
        return true;
    }
  }

  void on_timer(zm::WorkerThread::Context& ctx) {
    ctx.queue().kill_timer(kTimerId);
    zep::Waitable* const watched[] = {&update_log_, &update_adr_, &start_send_};
    const zep::WaitResult waited = zep::wait_any(watched, kEventWaitMs);
    if (waited.granted()) {
      // The timer thread is being closed: back to the loop, the timer off.
      if (!sync().timer.running()) return;
      if (pause_timer_thread()) {
        if (!run_pass(waited.index)) {
          ctx.quit();
          return;
        }
        sync().timer.resume();
      }
    }
    ctx.queue().set_timer(kTimerId, poll_period_);
  }

  void on_quit(zm::WorkerThread::Context& ctx) {
    write_log(0, "★QuorrelEventShareThread UM_QUIT受信");
    ctx.queue().kill_timer(kTimerId);
    close_events();
  }

  void close_events() {
    for (zep::Event* event : {&update_log_, &update_adr_, &update_end_, &start_send_}) event->close();
  }

  zep::Event update_log_;
  zep::Event update_adr_;
  zep::Event update_end_;
  zep::Event start_send_;
  uint32_t poll_period_ = kEventPollPeriodMs;
};

// Launches one worker whose handler object lives on the worker thread's
// handler, so that it is made and destroyed with the thread's loop.
template <typename Handler>
zm::WorkerStatus launch(zm::WorkerThread& worker) {
  auto handler = std::make_shared<Handler>();
  return worker.launch(
      [handler](zm::WorkerThread::Context& ctx, const zm::Message& msg) { handler->handle(ctx, msg); });
}

// Stops what a failing start had started: no last pass, nothing left running.
void stop_started() {
  SyncState& s = sync();
  s.skip_last_pass.store(true);
  s.event.stop();  // also joins a thread that ended by itself
  s.timer.stop();
  s.skip_last_pass.store(false);
  s.notify.store(nullptr);
  s.docreg.store(nullptr);
  free_store();
}

int32_t create(int32_t sync_ms, int32_t pbget_ms, CorrinNotifyCallback notify, DocumentRegisterCallback docreg) {
  SyncState& s = sync();
  if (s.timer.running() || s.event.running()) {
    write_log(0, "[CorrinCreate] 同期制御ｽﾚｯﾄﾞが既に存在しています。");
    return kAlreadyRunning;
  }
  // The callbacks are recorded only once the start goes on.
  s.notify.store(notify);
  s.docreg.store(docreg);
  s.state.store(0);
  bind_store(directory_path());  // an unbound store makes the store calls answer -1

  if (launch<TimerThread>(s.timer) != zm::WorkerStatus::kOk) {
    write_log(0, "[CorrinCreate] CreateThread失敗");
    stop_started();
    return kCorrinFailed;
  }
  write_log(0, "★CorrinThread 開始");
  if (launch<EventThread>(s.event) != zm::WorkerStatus::kOk) {
    write_log(0, "[CorrinCreate] CreateThread失敗");
    stop_started();
    return kCorrinFailed;
  }
  write_log(0, "★QuorrelEventShareThread 開始");
  // The timer thread answers after its start-up pass; the event thread once
  // its four events exist.
  const zm::WorkerStatus timer_started = s.timer.start(static_cast<uint32_t>(sync_ms), pbget_ms);
  const zm::WorkerStatus event_started =
      timer_started == zm::WorkerStatus::kOk ? s.event.start(kEventPollPeriodMs, 0) : timer_started;
  if (event_started != zm::WorkerStatus::kOk) {
    if (event_started != zm::WorkerStatus::kPostFailed) write_log(0, "[CorrinCreate] WaitForSingleObject失敗");
    stop_started();
    return kCorrinFailed;
  }
  return kCorrinOk;
}

int32_t close() {
  SyncState& s = sync();
  if (!s.timer.running() && !s.event.running()) {
    write_log(0, "[CorrinClose] 同期制御ｽﾚｯﾄﾞが存在していません。");
    s.timer.stop();  // joins threads that ended by themselves
    s.event.stop();
    free_store();
    return kCorrinOk;
  }
  int32_t result = kCorrinOk;
  // The timer thread first: it runs its last pass before it ends.
  const zm::WorkerStatus timer_stopped = s.timer.stop();
  if (timer_stopped != zm::WorkerStatus::kOk && timer_stopped != zm::WorkerStatus::kNotRunning) {
    if (timer_stopped != zm::WorkerStatus::kPostFailed) write_log(0, "[CorrinClose] WaitForSingleObject失敗");
    result = kCorrinFailed;
  }
  write_log(0, "★CorrinThread 終了");
  const zm::WorkerStatus event_stopped = s.event.stop();
  if (event_stopped != zm::WorkerStatus::kOk && event_stopped != zm::WorkerStatus::kNotRunning) {
    if (event_stopped != zm::WorkerStatus::kPostFailed) write_log(0, "[CorrinClose] WaitForSingleObject失敗");
    result = kCorrinFailed;
  }
  free_store();
  return result;
}

}  // namespace

int32_t create_sync(int32_t sync_ms, int32_t pbget_ms, CorrinNotifyCallback notify, DocumentRegisterCallback docreg) {
  write_log(0, ">>> CorrinCreate Start");
  const int32_t result = create(sync_ms, pbget_ms, notify, docreg);
  write_log(result, "<<< CorrinCreate End");
  return result;
}

void prepare_sync() { sync(); }

int32_t close_sync() {
  write_log(0, ">>> CorrinClose Start");
  const int32_t result = close();
  write_log(result, "<<< CorrinClose End");
  return result;
}

}  // namespace zep::corrin
