// Port start and stop, job acceptance and cancel, routing requests, the
// control thread of each job channel and the port's status thread.
//
// Control thread messages: UM_START, UM_SENDDATA, UM_CANCEL, UM_GETROUTING,
// UM_SETROUTING, UM_QUIT, WM_TIMER (its one timer). Status thread messages:
// UM_START, WM_TIMER (10 ms), UM_QUIT.
#include "port_threads.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "job_work.h"
#include "library_bindings.h"
#include "wyvel_log.h"
#include "zep/system.h"
#include "zep/text.h"
#include "zep/worker_thread.h"

namespace zep::wyvel {
namespace {

namespace msg = zep::messages;

constexpr uint32_t kTimerId = 1;
// FaxCtrlSetTimer also compares against this value to leave so frequent a timer out of the log.
constexpr uint32_t kStatusTick = 10;
constexpr auto kSettle = std::chrono::milliseconds(10);
constexpr int32_t kPingTimeoutMs = 1000;
constexpr int32_t kPingTries = 2;

// Decides two things: whether a timer tick looks for the end of the channel's job, and whether
// FaxCtrlCommSendData may give the channel a new one. A received fax no longer counts as running.
bool job_running(int32_t job_status) {
  switch (job_status) {
    case kFaxCtrlJobStarting:
    case kFaxCtrlJobSent:
    case kFaxCtrlJobCancelRequested:
    case kFaxCtrlJobReceiving:
    case kFaxCtrlJobReceiveCancelRequested: return true;
    default: return false;
  }
}

// Sets the handshake when the thread leaves, however it leaves.
struct HandshakeOnExit {
  // UM_QUIT sets no handshake of its own; stop_thread gets its answer from this destructor. It
  // also frees start_thread from its wait when a thread fails during set-up, so it must be
  // declared before the first early return.
  FaxNetInfo& channel;
  ~HandshakeOnExit() { channel.handshake.set(); }
};

// No time limit is passed, so each path of a thread that someone waits on has to set the event.
bool wait_handshake(FaxNetInfo& channel) { return channel.handshake.wait().granted(); }

void kill_timer(msg::ThreadQueue& queue) {
  queue.kill_timer(kTimerId);
  log_line(0, "--- KillTimer(,%d)", kTimerId);
}

// ---- control thread --------------------------------------------------------

struct ControlState {
  // These values live on the control thread's own stack and are touched by that thread alone, so
  // they need no lock.
  uint32_t poll_interval = kDefaultPollInterval;
  uint32_t status_interval = kDefaultStatusInterval;
};

// Runs for each channel, but only channel 1 opens the connection and discards old confirmations;
// the others go on as if polling had been chosen. FaxCtrlCommCreate starts them in order and stops
// at a failure, so channel 2 gets here only after channel 1 succeeded.
void on_start(FaxNetJmng& port, FaxNetInfo& channel, msg::ThreadQueue& queue, ControlState& state) {
  const FaxCtrl_DevParam* param = channel.param;
  state.poll_interval = static_cast<uint32_t>(param_positive(param, kParamPollInterval, kDefaultPollInterval));
  state.status_interval = static_cast<uint32_t>(param_positive(param, kParamStatusInterval, kDefaultStatusInterval));
  log_line(0, "★FaxCtrlCommThread UM_START受信(Port:%s CTNo:%d)", channel.port, channel.CTNo);
  log_line(0, "recv_enable(%d) redial_count(%d) redial_time(%d) rcv_path(%s)", param->recv_enable,
           param->redial_count, param->redial_time, std::string(zep::text::read_field(param->rcv_path)).c_str());
  channel.last_result = 0;
  channel.connected = false;
  const bool first = channel.CTNo == 1;
  const int32_t r = first ? job_work().connection_start(port, channel) : kConnectPolling;
  if (first && (r == kConnectPolling || r == kConnectService)) job_work().discard_confirmations(port, channel);
  // A non-empty end-wait parameter is enough to ask for the status timer, whatever its text.
  const bool waits = !param_text(param, kParamEndWaitMode).empty();
  if (r == kConnectPolling) {
    channel.connected = true;
    // Receiving takes precedence: channel 1 with recv_enable 1 ticks at the poll interval. With
    // neither receiving nor an end-wait mode no timer is set, and the channel sleeps until a
    // message comes.
    if (param->recv_enable == 1 && first) FaxCtrlSetTimer(queue, kTimerId, state.poll_interval);
    else if (waits) FaxCtrlSetTimer(queue, kTimerId, state.status_interval);
  } else if (r == kConnectService) {
    channel.connected = true;
    if (waits) FaxCtrlSetTimer(queue, kTimerId, state.status_interval);
  } else {
    // FaxCtrlCommCreate reads this after the handshake and returns it as its own result.
    channel.last_result = r;
  }
  port.dwSendTimeOutCounter = 0;
}

// Takes the request that FaxCtrlCommSendData copied into the channel, hands it to the job work
// and, on success, arms the timer whose ticks then look for the confirmation.
void on_send(FaxNetJmng& port, FaxNetInfo& channel, msg::ThreadQueue& queue, ControlState& state) {
  // release_job_slot empties the request, so a message that arrives after the job was given up
  // finds nothing to send.
  if (channel.request.empty()) return;
  const auto* data = reinterpret_cast<const FaxCtrl_SendData*>(channel.request.data());
  // A count below 1 still logs one line, for the first address entry.
  const int32_t count = data->addr_num < 1 ? 1 : data->addr_num;
  log_line(0, "★FaxCtrlCommThread UM_SENDDATA受信(Port:%s CTNo:%d 宛先数:%d)", channel.port, channel.CTNo, data->addr_num);
  for (int32_t i = 0; i < count; ++i)
    log_line(0, "(宛先番号[%3d]   :%s)", i + 1, std::string(zep::text::read_field(data->opposite_addr[i])).c_str());
  log_line(0, "data_path(%s) send_option(0x%08x)", std::string(zep::text::read_field(data->data_path)).c_str(),
           data->send_option);
  int32_t result;
  {
    std::lock_guard<std::recursive_mutex> hold(data_lock());
    result = job_work().send(port, channel);
    // Marks the present status as already reported, so the status thread sees no difference on
    // channel 1 and does not report it a second time.
    channel.last_reported = channel.status;
  }
  // A failed send leaves the timer as it was, so an idle channel keeps its earlier rhythm.
  if (result != 0) return;
  kill_timer(queue);
  log_line(0, "確認タイムアウト(%llu ms)", static_cast<unsigned long long>(channel.confirmation_deadline));
  // Until this line the field holds a duration, which is why it is logged first. Adding the tick
  // count makes it a point in time: 600000 ms at tick 5000000 becomes 5600000.
  channel.confirmation_deadline += zep::system::tick_count64();
  FaxCtrlSetTimer(queue, kTimerId, state.status_interval);
}

// One tick does one of three things: follow the channel's running job, check that the device
// answers, or look for received faxes. Channel 1 does the device work, while an idle higher
// channel only copies channel 1's status.
void on_timer(FaxNetJmng& port, FaxNetInfo& channel, FaxNetInfo& first, msg::ThreadQueue& queue,
              ControlState& state) {
  log_line(0, "★FaxCtrlCommThread WM_TIMER受信(Port:%s CTNo:%d status:%d job_status:%d)", channel.port,
           channel.CTNo, channel.status.status, channel.status.job_status);
  // The timer is stopped for the length of the work and set again at the end, so the interval
  // counts from the end of one round and slow work cannot pile up ticks.
  kill_timer(queue);
  {
    std::lock_guard<std::recursive_mutex> hold(data_lock());
    // The lowest-numbered channel with a running job becomes the polling channel; if none runs,
    // the previous number stays.
    for (int32_t n = 1; n <= port.max_jobs; ++n) {
      FaxNetInfo* other = FaxCtrlFaxNetInfo(port.port, TableMode::kFind, false, n);
      if (other != nullptr && job_running(other->status.job_status)) {
        port.polling_channel = n;
        break;
      }
    }
  }
  const bool is_first = &channel == &first;
  const int32_t recv_enable = channel.param->recv_enable;
  uint32_t next = state.status_interval;
  if (job_running(channel.status.job_status)) {
    std::lock_guard<std::recursive_mutex> hold(data_lock());
    const int32_t r = job_work().end_wait(port, channel);
    // The status thread watches channel 1 only, so a status found by another channel has to be
    // copied there. Setting last_reported on the next line then keeps that thread from reporting
    // it again.
    if (!is_first) first.status.status = channel.status.status;
    first.last_reported = first.status;
    // Zero from end_wait lets channel 1 return to the receive rhythm; otherwise it ticks again
    // after the status interval.
    if (r == 0 && recv_enable == 1 && is_first) next = state.poll_interval;
  } else if (recv_enable == 0 || port.jobs_in_use > 0) {
    if (is_first) {
      // The ping is made before the lock is taken, so that waiting for a silent device does not
      // block the other channels and callers.
      const bool answers = CallZepPingSender(port.port, kPingTimeoutMs, kPingTries) == 0;
      std::lock_guard<std::recursive_mutex> hold(data_lock());
      // Only the no-answer status is set and cleared here; a busy or mailbox status survives a
      // successful ping. Last_reported is left alone, so the status thread notices the change and
      // tells the client.
      if (!answers) channel.status.status = kFaxCtrlStatusNoAnswer;
      else if (channel.status.status == kFaxCtrlStatusNoAnswer) channel.status.status = kFaxCtrlStatusReady;
    } else {
      std::lock_guard<std::recursive_mutex> hold(data_lock());
      channel.status.status = first.status.status;
    }
  } else {
    std::lock_guard<std::recursive_mutex> hold(data_lock());
    if (is_first) {
      job_work().receive(port, channel);
      // A received fax is a finished event, so the job fields are cleared for the next round, and
      // last_reported follows to keep the clearing from being reported.
      if (channel.status.job_status == kFaxCtrlJobReceived) {
        channel.status.job_status = 0;
        channel.status.err_code = 0;
        channel.last_reported = channel.status;
      }
    } else {
      channel.status.status = first.status.status;
    }
    next = state.poll_interval;
  }
  FaxCtrlSetTimer(queue, kTimerId, next);
}

// Body of each channel's control thread. It publishes its id, signals that it is ready, and then
// handles messages one at a time, so the work of one channel never overlaps itself. The raw record
// pointers stay valid because FaxCtrlCommClose joins the thread before it frees them.
void control_thread(FaxNetInfo* channel) {
  msg::ThreadQueue queue;
  // The id has to be stored before the handshake is set, because start_thread reads it right after
  // its wait and takes 0 for a failed start.
  channel->control.id = queue.thread_id();
  HandshakeOnExit on_exit{*channel};
  log_line(0, "★FaxCtrlCommThread 開始(Port:%s CTNo:%d)", channel->port, channel->CTNo);
  FaxNetJmng* port = FaxCtrlFaxNetJmng(channel->port, TableMode::kFind);
  FaxNetInfo* first = FaxCtrlFaxNetInfo(channel->port, TableMode::kFind, false, 1);
  // The handshake is set by the last operand, so it is reached only when the queue and both
  // records are there; on the other failures on_exit sets it.
  if (!queue.valid() || port == nullptr || first == nullptr || channel->handshake.set() != zep::IpcError::kNone) {
    log_line(0, "★FaxCtrlCommThread SetEvent失敗");
    return;
  }
  ControlState state;
  msg::Message message;
  bool running = true;
  while (running && queue.get(message)) {
    if (message.window != 0) continue;  // the library's threads own no windows
    switch (message.id) {
      case UM_START:
        on_start(*port, *channel, queue, state);
        // Set only after on_start has returned, so the waiting caller sees the final last_result.
        channel->handshake.set();
        break;
      // Sending and cancelling set no handshake, because their posters return as soon as the
      // message is queued.
      case UM_SENDDATA: on_send(*port, *channel, queue, state); break;
      case UM_CANCEL:
        log_line(0, "★FaxCtrlCommThread UM_CANCEL受信(Port:%s CTNo:%d JobID:%d)", channel->port, channel->CTNo,
                 static_cast<int>(message.wparam));
        job_work().cancel(*port, *channel, static_cast<int32_t>(message.wparam));
        break;
      case UM_GETROUTING:
      case UM_SETROUTING: {
        // The table belongs to the caller and is not copied; it stays usable because
        // routing_request waits until the handshake below.
        auto* table = reinterpret_cast<FaxCtrl_RoutingTable*>(static_cast<intptr_t>(message.lparam));
        channel->last_result = message.id == UM_GETROUTING ? job_work().get_routing(*port, *channel, table)
                                                           : job_work().set_routing(*port, *channel, table);
        channel->handshake.set();
        break;
      }
      case UM_QUIT:
        // Only channel 1 opened the connection, so only it closes it, and only if opening had
        // succeeded.
        if (channel->CTNo == 1 && channel->connected) job_work().connection_end(*port, *channel);
        queue.kill_timer(kTimerId);
        running = false;
        break;
      case msg::kWmTimer: on_timer(*port, *channel, *first, queue, state); break;
      default: break;
    }
  }
  log_line(0, "★FaxCtrlCommThread終了(Port:%s CTNo:%d)", channel->port, channel->CTNo);
}

// ---- status thread ---------------------------------------------------------

void status_thread(FaxNetInfo* first) {
  msg::ThreadQueue queue;
  first->status_thread.id = queue.thread_id();
  HandshakeOnExit on_exit{*first};
  log_line(0, "☆FaxCtrlStatusThread 開始(Port:%s CTNo:%d)", first->port, first->CTNo);
  {
    std::lock_guard<std::recursive_mutex> hold(data_lock());
    // This wipes the whole status, the port text included. FaxCtrlCommCreate therefore writes
    // status.port only after this thread's first handshake.
    first->status = FaxCtrl_Status{};
    first->last_reported = FaxCtrl_Status{};
    // The first comparison always reports.
    first->last_reported.status = -1;
    first->last_reported.job_status = -1;
  }
  if (!queue.valid() || first->handshake.set() != zep::IpcError::kNone) {
    log_line(0, "☆FaxCtrlStatusThread SetEvent失敗");
    return;
  }
  msg::Message message;
  bool running = true;
  while (running && queue.get(message)) {
    if (message.window != 0) continue;
    switch (message.id) {
      case UM_START:
        // Ticking begins only now, when FaxCtrlCommCreate has already filled in the callback and
        // the port text.
        queue.set_timer(kTimerId, kStatusTick);
        first->handshake.set();
        break;
      case msg::kWmTimer: {
        // The timer is off while the client's callback runs, so a slow callback does not queue up
        // further ticks.
        queue.kill_timer(kTimerId);
        bool changed = false;
        FaxCtrl_Status report{};
        {
          std::lock_guard<std::recursive_mutex> hold(data_lock());
          // Only the status field is compared; a change of job_status alone does not trigger a
          // report from here.
          if (first->status.status != first->last_reported.status) {
            // A pure status change carries no job news.
            if (first->status.job_status == first->last_reported.job_status) first->status.job_status = 0;
            first->last_reported = first->status;
            report = first->status;
            changed = true;
          }
        }
        // Works on a copy taken under the lock, so what the client gets is one consistent state
        // even if the record changes in between.
        if (changed) notify_client(first->callback, report);
        queue.set_timer(kTimerId, kStatusTick);
        break;
      }
      case UM_QUIT:
        queue.kill_timer(kTimerId);
        running = false;
        break;
      default: break;
    }
  }
  log_line(0, "☆FaxCtrlStatusThread 終了(Port:%s CTNo:%d)", first->port, first->CTNo);
}

// Posts `message` to a thread and waits for its handshake.
bool post_and_wait(FaxNetInfo& channel, msg::ThreadId thread, uint32_t message, int64_t lparam = 0) {
  // The event is manual-reset and still set from the last request. It must be cleared before the
  // post: left set, the wait would end at once, and cleared afterwards, a quick answer could be
  // lost.
  if (channel.handshake.reset() != zep::IpcError::kNone) {
    log_line(-1, "ResetEvent失敗");
    return false;
  }
  // If the post fails nobody will answer, so the function returns without waiting.
  if (FaxCtrlThreadPost(thread, message, 0, lparam) != 0) return false;
  if (!wait_handshake(channel)) {
    log_line(-1, "WaitForSingleObject失敗");
    return false;
  }
  return true;
}

// Stops one thread: UM_QUIT, its handshake, then the join. The join follows
// whatever the post gave: a thread whose queue is gone has ended or is ending.
bool stop_thread(FaxNetInfo& channel, ChannelThread& thread) {
  // A thread that was never started, or was joined before, counts as stopped; this lets a port be
  // closed after a start that failed halfway.
  if (!thread.thread.joinable()) return true;
  const bool ok = post_and_wait(channel, thread.id, UM_QUIT);
  thread.thread.join();
  std::this_thread::sleep_for(kSettle);
  return ok;
}

// Starts the thread and waits until it has set the handshake, either when ready or on leaving. The
// event must exist already, and the record must outlive the thread, which receives its address.
bool start_thread(FaxNetInfo& channel, ChannelThread& thread, void (*body)(FaxNetInfo*)) {
  channel.handshake.reset();
  try {
    thread.thread = std::thread(body, &channel);
  } catch (...) {
    log_line(-1, "CreateThread失敗");
    return false;
  }
  wait_handshake(channel);
  // A thread that could not set up its queue has ended with id 0.
  std::this_thread::sleep_for(kSettle);
  return thread.id != 0;
}

// Numbers run from 1 to max_jobs.
FaxNetInfo* channel_number(const FaxNetJmng& port, int32_t n) {
  return FaxCtrlFaxNetInfo(port.port, TableMode::kFind, false, n);
}

}  // namespace

// Single way out to the client's callback, which runs with both locks held: calls arrive one at a
// time, but a callback must not wait for another thread that needs either lock. The status it
// receives is a local copy, valid only during the call.
int32_t notify_client(FaxCtrl_NotifyStatus callback, const FaxCtrl_Status& status) {
  // The records' lock before the post lock, as everywhere: the port look-up
  // below takes the records' lock, and a control thread reports from under it.
  std::lock_guard<std::recursive_mutex> records(data_lock());
  std::lock_guard<std::recursive_mutex> hold(post_lock());
  FaxCtrl_Status copy = status;
  FaxNetJmng* port = FaxCtrlFaxNetJmng(copy.port, TableMode::kFind);
  // To the client busy means that no further job fits. With max_jobs 3 and two jobs running, a
  // busy status is shown as ready; with three it stays busy. Only the copy is altered, the record
  // keeps its own status.
  if (port != nullptr && port->jobs_in_use < port->max_jobs) {
    if (copy.status == kFaxCtrlStatusBusy) copy.status = kFaxCtrlStatusReady;
    if (copy.status == kFaxCtrlStatusBusyMailboxFails) copy.status = kFaxCtrlStatusMailboxFails;
  }
  const std::string opposite(zep::text::read_field(copy.opposite_addr));
  if (opposite.empty())
    log_line(0, "■job_id(%d) status(%d) job_status(%d) err_code(%d)", copy.job_id, copy.status, copy.job_status,
             copy.err_code);
  else
    log_line(0, "■job_id(%d) status(%d) job_status(%d) err_code(%d) opposite_addr(%s)", copy.job_id, copy.status,
             copy.job_status, copy.err_code, opposite.c_str());
  log_line(0, "■CallBack Function Start");
  // With no callback registered the report is only logged and counts as 0.
  const int32_t result = callback != nullptr ? callback(&copy) : 0;
  log_line(result, "■CallBack Function End");
  return result;
}

// Posts are serialised by the post lock, which is recursive, so FaxCtrlCommSendData can call this
// while holding it. The callers take any result but 0 as a failure.
int32_t FaxCtrlThreadPost(msg::ThreadId thread, uint32_t message, uint64_t wparam, int64_t lparam) {
  std::lock_guard<std::recursive_mutex> hold(post_lock());
  const msg::PostRequest request{thread, message, wparam, lparam};
  // Built once so that the start and end lines of the log carry the same text.
  const std::string args = msg::post_arguments_text(request);
  return msg::logged_thread_post(request, msg::RetryPolicy{}, [&](msg::PostLogPoint point, const msg::PostRequest&, int code) {
    switch (point) {
      case msg::PostLogPoint::kStart: log_line(0, ">>> FaxCtrlThreadPost Start%s", args.c_str()); break;
      case msg::PostLogPoint::kFailedTry: log_line(code, "[FaxCtrlThreadPost] PostThreadMessageエラー"); break;
      case msg::PostLogPoint::kEnd: log_line(code, "<<< FaxCtrlThreadPost End  %s", args.c_str()); break;
    }
  });
}

// Tries three times with a second between tries and none after the last, so a failing call holds
// the thread for about two seconds before it returns 0.
uint32_t FaxCtrlSetTimer(msg::ThreadQueue& queue, uint32_t timer_id, uint32_t elapse_ms) {
  constexpr int kTries = 3;
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    if (queue.set_timer(timer_id, elapse_ms)) {
      if (elapse_ms != kStatusTick) log_line(0, "--- %u = SetTimer(,%u,%u,)", timer_id, timer_id, elapse_ms);
      return timer_id;
    }
    log_line(0, "[FaxCtrlSetTimer] SetTimer(,%u,%u,) 失敗(LastError:%d)", timer_id, elapse_ms, errno);
    if (attempt < kTries) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return 0;
}

// Starts a port in a fixed order: port record, parameter copy, all channel records, then the
// threads channel by channel, and the trap service last. A failure returns at once and undoes
// nothing; created tells the caller whether a control thread had been started by then.
int32_t FaxCtrlCommCreate(const char* port_text, const FaxCtrl_DevParam* param, FaxCtrl_NotifyStatus callback,
                          bool* created) {
  Frame frame(Frame::Kind::kInternal, "FaxCtrlCommCreate", std::string("(Port=") + port_text + ")",
              std::string("  (Port=") + port_text + ")");
  *created = false;
  // Make the port record and its copy of the parameter block.
  FaxNetJmng* port = FaxCtrlFaxNetJmng(port_text, TableMode::kCreate);
  if (port == nullptr) {
    log_line(-1, "[FaxCtrlCommCreate] FaxNetJmng作成失敗");
    return frame.result(kFaxCtrlFailed);
  }
  // The size comes from the caller's own param_num, and the limit is applied to the copy only
  // afterwards, so the caller's block is never written. With three parameters the copy takes 272 +
  // 3 x 256 = 1040 bytes.
  const std::size_t copy = faxctrl_devparam_copy_size(param->param_num);
  port->param_copy.assign(reinterpret_cast<const uint8_t*>(param), reinterpret_cast<const uint8_t*>(param) + copy);
  if (port->param()->param_num > kFaxCtrlParamMax) port->param()->param_num = kFaxCtrlParamMax;
  port->max_jobs = param_positive(port->param(), kParamMaxJobs, kDefaultMaxJobs);
  port->max_destinations = param_positive(port->param(), kParamMaxDestinations, kDefaultMaxDestinations);
  // The number of channels equals max_jobs, so each accepted job has a channel and thread of its
  // own.
  if (FaxCtrlFaxNetInfo(port_text, TableMode::kCreate, false, port->max_jobs, port->max_destinations) == nullptr) {
    log_line(-1, "[FaxCtrlCommCreate] FaxNetInfo作成失敗");
    return frame.result(kFaxCtrlFailed);
  }
  // Start each channel's control thread (and, with channel 1, the status
  // thread), then tell it to start its work.
  for (int32_t n = 1; n <= port->max_jobs; ++n) {
    FaxNetInfo* channel = channel_number(*port, n);
    if (channel == nullptr) return frame.result(kFaxCtrlFailed);
    // A new event for each channel, manual-reset as post_and_wait and start_thread expect, and
    // made before the thread that sets it.
    channel->handshake = zep::Event::create("", zep::EventReset::kManual);
    if (!channel->handshake.valid()) {
      log_line(-1, "[FaxCtrlCommCreate] CreateEvent失敗");
      return frame.result(kFaxCtrlFailed);
    }
    if (!start_thread(*channel, channel->control, control_thread)) return frame.result(kFaxCtrlFailed);
    *created = true;
    // The status thread is started before the fields below are filled, because it clears channel
    // 1's status on its way up.
    if (n == 1 && !start_thread(*channel, channel->status_thread, status_thread)) return frame.result(kFaxCtrlFailed);
    {
      std::lock_guard<std::recursive_mutex> hold(data_lock());
      // Points into the port's param_copy, so that vector must not be reassigned or resized while
      // the channels live.
      channel->param = port->param();
      channel->callback = callback;
      zep::text::copy_to_field(channel->status.port, port_text);
    }
    if (!post_and_wait(*channel, channel->control.id, UM_START)) return frame.result(kFaxCtrlFailed);
    // The handshake only says that the start was handled; this says how it went, such as the code
    // of a failed connection.
    if (channel->last_result != 0) return frame.result(channel->last_result);
    if (n == 1 && !post_and_wait(*channel, channel->status_thread.id, UM_START)) return frame.result(kFaxCtrlFailed);
  }
  // Only these two exact texts start the trap service; other values leave it off.
  const std::string mode = param_text(port->param(), kParamEndWaitMode);
  if (mode == "Trap" || mode == "POP+Trap") {
    if (job_work().trap_service_start(*port) != 0) return frame.result(kFaxCtrlFailed);
    port->trap_service_started = true;
    log_line(0, "[FaxCtrlCommCreate] bCall_FaxCtrlTrapServiceStart = TRUE");
  }
  return frame.result(kFaxCtrlOk);
}

// Ends a port: unfinished jobs are marked, each thread is stopped and joined, then the trap
// service ends and the records are freed. A port that is not there counts as closed. A failed step
// changes the result but does not stop the rest.
int32_t FaxCtrlCommClose(const char* port_text) {
  Frame frame(Frame::Kind::kInternal, "FaxCtrlCommClose", std::string("(Port=") + port_text + ")",
              std::string("  (Port=") + port_text + ")");
  FaxNetJmng* port = FaxCtrlFaxNetJmng(port_text, TableMode::kFind);
  if (port == nullptr) {
    log_line(0, "[FaxCtrlCommClose] 制御スレッドは存在しません(Port=%s)", port_text);
    return frame.result(kFaxCtrlOk);
  }
  int32_t result = kFaxCtrlOk;
  port->closing = 1;
  for (int32_t n = 1; n <= port->max_jobs; ++n) {
    FaxNetInfo* channel = channel_number(*port, n);
    if (channel == nullptr) {
      log_line(0, "[FaxCtrlCommClose] FaxNetInfoがありません(Port=%s CTNo:%d)", port_text, n);
      continue;
    }
    {
      std::lock_guard<std::recursive_mutex> hold(data_lock());
      const int32_t js = channel->status.job_status;
      // No thread will be left to learn the outcome of these jobs, so they are recorded as ending
      // without a known result; receiving states are not touched.
      if (js == kFaxCtrlJobStarting || js == kFaxCtrlJobSent || js == kFaxCtrlJobCancelRequested) {
        channel->status.job_status = kFaxCtrlJobNoResult;
        log_line(kFaxCtrlJobNoResult, "[FaxCtrlCommClose] 送信結果不明で終了します(JobID:%d)", channel->status.job_id);
      }
      channel->closing = 1;
    }
    // A start that failed early can leave channels without an event, and stopping a thread needs
    // one.
    if (!channel->handshake.valid()) channel->handshake = zep::Event::create("", zep::EventReset::kManual);
    // Every thread is joined before the records go, whatever a post gave.
    if (!stop_thread(*channel, channel->control)) result = kFaxCtrlFailed;
    if (n == 1 && !stop_thread(*channel, channel->status_thread)) result = kFaxCtrlFailed;
    // Dropped only after the joins, because the leaving threads still set it; for channel 1 that
    // means both threads.
    channel->handshake = zep::Event();
  }
  if (port->trap_service_started) {
    if (job_work().trap_service_stop(*port) != 0) {
      result = kFaxCtrlFailed;
    } else {
      // The flag is cleared only when the stop succeeded.
      port->trap_service_started = false;
      log_line(0, "[FaxCtrlCommClose] bCall_FaxCtrlTrapServiceStart = FALSE");
    }
  }
  // The channels go before the port, since their param pointers refer to memory owned by the port
  // record.
  FaxCtrlFaxNetInfo(port_text, TableMode::kFree, false, 0);
  FaxCtrlFaxNetJmng(port_text, TableMode::kFree);
  return frame.result(result);
}

// Accepts a job without waiting for it to be sent: it reserves the place in the counters, copies
// the request into a free channel and wakes that channel's thread. The caller's data may be
// released on return, as far as the copied block reaches.
int32_t FaxCtrlCommSendData(const char* port_text, const FaxCtrl_SendData* data, int32_t* job_id) {
  Frame frame(Frame::Kind::kInternal, "FaxCtrlCommSendData", std::string("(Port=") + port_text + ")",
              std::string("  (Port=") + port_text + ")");
  FaxNetJmng* port = FaxCtrlFaxNetJmng(port_text, TableMode::kFind);
  if (port == nullptr) return frame.result(kFaxCtrlNotStarted);
  const int32_t count = data->addr_num;
  // More than the port can ever hold is a failure, while the checks below answer busy, since those
  // jobs may fit later. With a limit of 50 and 30 in use, 25 destinations give busy and 51 give
  // failed.
  if (count > port->max_destinations || count < 0) {
    log_line(-1, "[FaxCtrlCommSendData] 同時実行最大宛先数(%d > %d)を超えています。", count, port->max_destinations);
    return frame.result(kFaxCtrlFailed);
  }
  // The locks' order: the channel records are looked up under the data lock,
  // which a channel reporting under it holds while it waits for the post lock.
  std::lock_guard<std::recursive_mutex> records(data_lock());
  // Held from the checks through the post, so two callers cannot both claim the last free place.
  std::unique_lock<std::recursive_mutex> accounting(post_lock());
  if (port->jobs_in_use >= port->max_jobs) {
    log_line(-2, "[FaxCtrlCommSendData] 同時実行最大JOB数(%d)に達しています。", port->max_jobs);
    return frame.result(kFaxCtrlBusy);
  }
  if (port->destinations_in_use + count > port->max_destinations) {
    log_line(-2, "[FaxCtrlCommSendData] 同時実行最大宛先数(%d+%d > %d)を超えています。", port->destinations_in_use,
             count, port->max_destinations);
    return frame.result(kFaxCtrlBusy);
  }
  // The first channel with no request waiting and no job running.
  FaxNetInfo* channel = nullptr;
  for (int32_t n = 1; n <= port->max_jobs && channel == nullptr; ++n) {
    FaxNetInfo* candidate = channel_number(*port, n);
    if (candidate == nullptr) return frame.result(kFaxCtrlNotStarted);
    // All three conditions are needed: a channel may be running a reception, which these counters
    // do not show, or have a request its thread has not picked up yet.
    if (candidate->request.empty() && !candidate->holds_slot && !job_running(candidate->status.job_status))
      channel = candidate;
  }
  // The counters said there is room but every channel is taken: the request
  // must not overwrite a running job.
  if (channel == nullptr) return frame.result(kFaxCtrlBusy);
  const std::size_t size = faxctrl_senddata_copy_size(count);
  try {
    // The copy comes before any counter changes, so running out of memory leaves the accounting as
    // it was.
    channel->request.assign(reinterpret_cast<const uint8_t*>(data), reinterpret_cast<const uint8_t*>(data) + size);
  } catch (...) {
    log_line(-1, "[FaxCtrlCommSendData] FaxCtrl_SendData Memory Alloc Error");
    return frame.result(kFaxCtrlFailed);
  }
  port->jobs_in_use += 1;
  channel->job_destinations = count;
  port->destinations_in_use += count;
  // Computed in 64 bits because adding 1 to INT32_MAX would overflow; after the largest id the
  // numbering starts again at 1.
  const int64_t next = static_cast<int64_t>(port->last_job_id) + 1;
  port->last_job_id = next > INT32_MAX ? 1 : static_cast<int32_t>(next);
  channel->holds_slot = true;
  channel->status.job_id = port->last_job_id;
  const int32_t previous_status = channel->status.status;
  channel->status.status = with_busy(previous_status);
  // If the thread cannot be woken, nobody would ever release the job, so each reservation made
  // above is taken back here, including the job id: after 8 the counter returns to 7, after 1 to
  // 0.
  if (FaxCtrlThreadPost(channel->control.id, UM_SENDDATA, 0, 0) != 0) {
    port->jobs_in_use -= 1;
    port->destinations_in_use -= count;
    port->last_job_id = port->last_job_id == 1 ? 0 : port->last_job_id - 1;
    channel->holds_slot = false;
    channel->job_destinations = 0;
    channel->status.status = without_busy(channel->status.status);
    channel->request.clear();
    return frame.result(kFaxCtrlFailed);
  }
  *job_id = channel->status.job_id;
  return frame.result(kFaxCtrlOk);
}

int32_t FaxCtrlCommJobCancel(const char* port_text, int32_t job_id) {
  char args[320];
  // The output is bounded by the buffer, so an overlong port text is cut in the log line.
  std::snprintf(args, sizeof args, "(Port=%s JobID=%d)", port_text, job_id);
  Frame frame(Frame::Kind::kInternal, "FaxCtrlCommJobCancel", args, std::string("  ") + args);
  FaxNetJmng* port = FaxCtrlFaxNetJmng(port_text, TableMode::kFind);
  if (port == nullptr) return frame.result(kFaxCtrlNotStarted);
  FaxNetInfo* channel = nullptr;
  {
    std::lock_guard<std::recursive_mutex> records(data_lock());
    std::lock_guard<std::recursive_mutex> hold(post_lock());
    for (int32_t n = 1; n <= port->max_jobs && channel == nullptr; ++n) {
      FaxNetInfo* candidate = channel_number(*port, n);
      // The id alone is not enough: it stays in the status after a job has ended, so the channel
      // must also still hold a slot.
      if (candidate != nullptr && candidate->holds_slot && candidate->status.job_id == job_id) channel = candidate;
    }
  }
  if (channel == nullptr) return frame.result(kFaxCtrlFailed);
  const int32_t js = channel->status.job_status;
  // Only a job in one of these two states can be cancelled; one that is still starting, or whose
  // cancel is already requested, is refused.
  if (js != kFaxCtrlJobSent && js != kFaxCtrlJobReceiving) {
    log_line(js, "[FaxCtrlCommJobCancel] 通信中ではないためキャンセルできません(JobID:%d)", job_id);
    return frame.result(kFaxCtrlFailed);
  }
  // Success means that the request was queued. The cancelling itself happens later on the control
  // thread, and the job id goes along in wparam so that it can tell which job is meant.
  return frame.result(FaxCtrlThreadPost(channel->control.id, UM_CANCEL, static_cast<uint64_t>(job_id), 0) == 0
                          ? kFaxCtrlOk
                          : kFaxCtrlFailed);
}

namespace {
// Both routing calls run on channel 1's control thread, and the caller blocks until it answers.
// The table must therefore stay valid for the whole call, and the call must not come from that
// control thread, which would wait for itself.
int32_t routing_request(const char* name, const char* port_text, FaxCtrl_RoutingTable* table, uint32_t message) {
  Frame frame(Frame::Kind::kInternal, name, std::string("(Port=") + port_text + ")",
              std::string("  (Port=") + port_text + ")");
  FaxNetJmng* port = FaxCtrlFaxNetJmng(port_text, TableMode::kFind);
  FaxNetInfo* first = port == nullptr ? nullptr : channel_number(*port, 1);
  if (first == nullptr) return frame.result(kFaxCtrlNotStarted);
  if (!post_and_wait(*first, first->control.id, message, static_cast<int64_t>(reinterpret_cast<intptr_t>(table))))
    return frame.result(kFaxCtrlFailed);
  // Written by the control thread before it set the handshake, so it belongs to this request.
  return frame.result(first->last_result);
}
}  // namespace

int32_t FaxCtrlCommGetRouting(const char* port, FaxCtrl_RoutingTable* table) {
  return routing_request("FaxCtrlCommGetRouting", port, table, UM_GETROUTING);
}

int32_t FaxCtrlCommSetRouting(const char* port, FaxCtrl_RoutingTable* table) {
  return routing_request("FaxCtrlCommSetRouting", port, table, UM_SETROUTING);
}

}  // namespace zep::wyvel
