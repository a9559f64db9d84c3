// The device engine's frame (see device_engine.h for the state drawing and
// the request protocol).
//
// Threads of the engine process:
//   - the device-control thread: owns a ThreadQueue (its id is in the block)
//     and one timer; takes TM_DEVCTRL_* and WM_TIMER, one at a time;
//   - the send-scheduler thread: waits on the scheduler's events; its send
//     passes belong to the scheduler and are not part of this frame;
//   - callers' threads, which start and stop the engine.
#include "device_engine.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "config_block.h"
#include "db_session.h"
#include "device_address_update.h"
#include "device_control.h"
#include "device_start_work.h"
#include "device_types.h"
#include "engine_state.h"
#include "send_scheduler.h"
#include "table_upgrade.h"
#include "zep/kernel_objects.h"
#include "zep/messages.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

using std::chrono::milliseconds;

// The events take this many neighbouring name slots, starting at kSlotSchedulerEvents.
// DeviceCtrlStart creates them in that order, so an event's index is also its offset from that
// slot.
constexpr int32_t kSchedulerEventCount = 8;
constexpr uint32_t kControlTimerId = 1;
// The first timer interval when the start work finds DeviceControlEvent answering 1. Later busy
// rounds use a tenth of device_control_timer instead.
constexpr int32_t kBusyControlInterval = 5000;
// The request token while the thread writes its answer into the area.
constexpr int32_t kTokenAnswering = -1;
// How long a requester whose wait ran out still waits for an answer that
// the thread has begun to write.
constexpr uint32_t kAnswerBeingWrittenWaitMs = 5000;
// With the pause below, a stop waits at most 30 * 500 ms = 15 s for the engine to reach the
// running state before it answers busy.
constexpr int32_t kReadyChecks = 30;
constexpr int32_t kReadyCheckPauseMs = 500;
// With the pause below, DeviceEventControl waits at most 20 * 100 ms = 2 s for the start work to
// be done.
constexpr int32_t kStartWorkChecks = 20;
constexpr int32_t kStartWorkCheckPauseMs = 100;
constexpr int32_t kBusyStatus = 1;
// device_busy counts a started device as busy at status 1 and from 256 up; 0 and 2 to 255 leave
// the engine free to stop.
constexpr int32_t kFirstTransitionStatus = 256;
constexpr int32_t kResultBusy = -6;
constexpr int32_t kResultBadArgument = -8;
constexpr int32_t kResultNoDriver = -9;
// The value the result word holds before a request is posted, so a request that nobody answers
// ends with it. The thread also gives it as its answer while the engine is not running.
constexpr int32_t kResultNoAnswer = -1;
constexpr int32_t kThreadNoDriver = -5;

// Needs the block to be mapped, since the pointer is dereferenced without a test.
// stop_engine_at_unload, which may run without a block, asks shared_block() itself.
QUORREL_SHAREMEM& block() { return *shared_block(); }
const QUORREL_SETTINGS& settings() { return block().settings; }


std::string object_name(std::size_t slot) { return std::string(text::read_field(block().object_names[slot])); }

// "%s #%x": a request's reply event.
std::string reply_name(std::size_t base_slot, uint32_t token) {
  // Large enough for any token: two characters, up to eight hex digits and the terminator make 11.
  // Token 42 gives " #2a".
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, " #%x", token);
  // The token in the name ties the event to one request, so an answer that comes late cannot wake
  // the requester of a later one.
  return object_name(base_slot) + suffix;
}

// Opens a named event, sets it and closes it. False when any step fails.
bool set_named_event(const std::string& name) {
  // Opening finds only an event that already exists. The waiting side must therefore create its
  // event before it triggers the work that sets it, an order the start, the stop and the requests
  // all keep.
  Event event = Event::open(name);
  return event.valid() && event.set() == IpcError::kNone;
}

// True only when the start-work bit and the scheduler-loop bit are both set and nothing else is. A
// quit zeroes the word, so this turns false before the devices are stopped.
bool running() { return thread_ctrl_word(block()).load() == kThreadCtrlRunning; }

// The engine's threads and scheduler events in this process.
struct EngineProcess {
  // Covers threads of this process only; DeviceControl takes it first and then the named lock that
  // covers other processes.
  std::mutex lock;  // start and stop of this process's engine
  std::array<Event, kSchedulerEventCount> scheduler_events;
  std::thread scheduler;
  std::thread control;
};

// Made at load (make_engine_record), before the library's unload hook is in
// place, so it is destroyed after that hook's engine stop has joined the
// threads; made at the engine's first start it would go first, with the
// threads still running (std::thread's destructor then ends the process).
EngineProcess& engine() {
  static EngineProcess process;
  return process;
}

// ---------------------------------------------------------------------------
// The send-scheduler thread's frame: event 1 starts its loop, event 0 ends
// it; the other events wake the send work, which is not part of this frame.

void scheduler_thread() {
  EngineProcess& process = engine();
  auto& events = process.scheduler_events;
  // The array keeps the order of the events, so the index that the wait returns is the event's
  // number: 1 enters the loop, 0 ends the thread without it.
  std::array<Waitable*, 2> start_or_end = {&events[0], &events[1]};
  const WaitResult first = wait_any(std::span<Waitable* const>(start_or_end), kWaitInfinite);
  // A wait that was not granted is logged as -1 and takes the same way out as event 0.
  int32_t last_wait = first.granted() ? first.index : -1;
  if (first.granted() && first.index == 1) {
    engine_log("QuorrelDeviceScheduler START");
    // Set with an atomic or, because the control thread changes its own bit in the same word. A
    // plain store could wipe the start-work bit.
    thread_ctrl_word(block()).fetch_or(kThreadCtrlSchedulerLoop);
    last_wait = scheduler_main_loop(events, engine_scheduler_work());
  } else {
    engine_log("QuorrelDeviceScheduler 停止します", last_wait);
  }
  engine_log("QuorrelDeviceScheduler END", last_wait);
  // The bit goes before the return event is set, so a stop that sees the event also sees the
  // scheduler's bit cleared.
  thread_ctrl_word(block()).fetch_and(~kThreadCtrlSchedulerLoop);
  set_named_event(object_name(kSlotDevScdlThreadReturn));
}

// ---------------------------------------------------------------------------
// The device-control thread.

class ControlThread {
 public:
  void run();

 private:
  // Arms the timer with the last interval chosen. An interval of 0, as before the first successful
  // start work, arms nothing.
  void restart_timer() {
    if (interval_ > 0) queue_.set_timer(kControlTimerId, static_cast<uint32_t>(interval_));
  }
  void on_init(uint64_t reply);
  void on_quit();
  void on_refresh();
  void on_request(uint32_t message, uint64_t token);

  messages::ThreadQueue queue_;
  // Outlives the single message, so that the end of a device search can resume the timer at the
  // pace in force before it.
  int32_t interval_ = 0;
};

// Announces the thread, serves messages until on_quit posts the quit that makes get() return
// false, then acknowledges the end. All driver work requested by message runs here one at a time,
// so a slow driver call delays every message behind it.
void ControlThread::run() {
  engine_log("QuorrelDevCtrlThread START");
  QUORREL_SHAREMEM& shared = block();
  // Without a queue the thread ends before the handshake. DeviceCtrlStart then waits out its time,
  // and the thread id stays as it was.
  if (!queue_.valid()) {
    engine_log("QuorrelDevCtrlThread SetEvent(hRetEvt)..NG", queue_.error());
    return;
  }
  // Must come before the handshake event: DeviceCtrlStart reads this id as soon as the event is
  // set and posts TM_DEVCTRL_INIT to it.
  thread_id_word(shared).store(static_cast<int32_t>(queue_.thread_id()));
  shared.engine.devctrl_thread = 1;
  if (!set_named_event(object_name(kSlotDevCtrlThreadReturn))) {
    engine_log("QuorrelDevCtrlThread SetEvent(hRetEvt)..NG");
  } else {
    messages::Message message;
    while (queue_.get(message)) {
      switch (message.id) {
        case kTmDevCtrlInit: on_init(message.wparam); break;
        case kTmDevCtrlQuit: on_quit(); break;
        // The timer rests during a device search and is armed again at its end, so no periodic
        // refresh falls in between.
        case kTmDevCtrlFindStart:
          if (running()) queue_.kill_timer(kControlTimerId);
          break;
        case kTmDevCtrlFindEnd:
          if (running()) restart_timer();
          break;
        // A refresh asked for by message and a timer tick are the same work; either one starts a
        // new interval.
        case kTmDevCtrlRefresh:
        case messages::kWmTimer: on_refresh(); break;
        case kTmDevCtrlDevGetCap:
        case kTmDevCtrlDevStop: on_request(message.id, message.wparam); break;
        case kTmDevCtrlDevGetAddr:
          // The pending mark is taken away whether the update ran or not, so
          // its requester is not left waiting.
          if (running())
            DeviceUpdateDevAddrBook();
          else
            engine_log("QuorrelDevCtrlThread TM_DEVCTRL_DEVGETADDR -- Ignore(Stopping)", thread_ctrl_word(shared).load());
          // Only a post with a nonzero wparam takes the mark away; a post with 0 leaves the event
          // word alone.
          if (message.wparam != 0) event_word(shared).fetch_and(~kEventAddressBook);
          break;
        default: break;
      }
    }
    // DeviceCtrlEnd waits for this event. It is set after the loop, hence after on_quit has
    // stopped the devices.
    const bool acknowledged = set_named_event(object_name(kSlotDevCtrlEventThreadStop));
    engine_log(acknowledged ? "QuorrelDevCtrlThread SetEvent(hQuitEvt)..OK" : "QuorrelDevCtrlThread SetEvent(hQuitEvt)..NG");
  }
  engine_log("QuorrelDevCtrlThread END");
  // Clears only this thread's bit and leaves the scheduler's. It runs after the acknowledgement,
  // but DeviceCtrlEnd joins an acknowledged thread and so returns after it.
  thread_ctrl_word(shared).fetch_and(~kThreadCtrlStartWorkDone);
}

// The first successful call does the start work and releases the scheduler; later ones only re-arm
// the timer. The parameter is an offset from kSlotDevCtrlThreadSemaphore: DeviceCtrlStart sends 1,
// the slot right after it. Zero asks for no reply, and an offset past the name table is ignored.
void ControlThread::on_init(uint64_t reply) {
  QUORREL_SHAREMEM& shared = block();
  engine_log("QuorrelDevCtrlThread GetMessage(TM_DEVCTRL_INIT)", thread_ctrl_word(shared).load());
  queue_.kill_timer(kControlTimerId);
  // The bit is set only when both steps succeed, so after a failure the next TM_DEVCTRL_INIT tries
  // the start work again.
  if ((thread_ctrl_word(shared).load() & kThreadCtrlStartWorkDone) == 0) {
    int32_t result = DeviceControlStatusInit();
    // The clean-up runs only when the status initialisation did not fail; a negative result of
    // either one keeps the scheduler from being started.
    if (result >= 0) result = DeviceControlFaxLogCleanUp(nullptr);
    if (result < 0) {
      engine_log("QuorrelDevCtrlThread QuorrelDeviceControlStatusInit()orQuorrelDeviceControlFaxLogCleanUp() NG",
                 result);
    } else {
      // Set before the scheduler is released, so that the word goes from 1 to 3 and requests are
      // served once the loop has begun.
      thread_ctrl_word(shared).fetch_or(kThreadCtrlStartWorkDone);
      interval_ = DeviceControlEvent() == 1 ? kBusyControlInterval : settings().device_control_timer;
      DeviceStartScheduler();
    }
  } else {
    interval_ = settings().device_control_timer;
  }
  // Reached after a failed start work too. The reply that follows therefore says that the work has
  // ended, not that it succeeded.
  restart_timer();
  // The reply event by its place after the request semaphore's name.
  if (reply != 0 && reply < kObjectNameCount - kSlotDevCtrlThreadSemaphore &&
      !set_named_event(object_name(kSlotDevCtrlThreadSemaphore + reply)))
    engine_log("QuorrelDevCtrlThread SetEvent(hRetEvt)..NG");
}

void ControlThread::on_quit() {
  QUORREL_SHAREMEM& shared = block();
  engine_log("QuorrelDevCtrlThread GetMessage(TM_DEVCTRL_QUIT)", thread_ctrl_word(shared).load());
  queue_.kill_timer(kControlTimerId);
  // The exchange closes the engine to requests at once and yields the old state in one step. If
  // that was already 0, there is nothing to stop, and a second quit does not stop the devices
  // again.
  if (thread_ctrl_word(shared).exchange(0) != 0) DeviceControlStop(nullptr);
  // Posted last, so that run() leaves its loop and acknowledges only after the devices were
  // stopped.
  queue_.post_quit(0);
}

void ControlThread::on_refresh() {
  engine_log("QuorrelDevCtrlThread GetMessage(WM_TIMER/TM_DEVCTRL_REFRESH)", thread_ctrl_word(block()).load());
  // The timer is off during the work and armed again after it, so the interval counts from the end
  // of one round to the next and ticks do not pile up behind a slow one.
  queue_.kill_timer(kControlTimerId);
  if (!running()) {
    engine_log("QuorrelDevCtrlThread WM_TIMER/TM_DEVCTRL_REFRESH -- Ignore(Stopping)", thread_ctrl_word(block()).load());
    return;
  }
  if (DeviceControlEvent() == 1) {
    engine_log("QuorrelDevCtrlThread QuorrelDeviceControlEvent BUSY");
    // A busy round comes back ten times sooner: a setting of 30000 gives 3000. The first round
    // that is not busy restores the full interval.
    interval_ = settings().device_control_timer / 10;
  } else {
    interval_ = settings().device_control_timer;
  }
  restart_timer();
}

// A capability query or a port stop. The request is copied out of the area
// while its token is the one there, worked on in the thread's own memory,
// and written back only after the area was claimed for this token.
void ControlThread::on_request(uint32_t message, uint64_t wparam) {
  QUORREL_SHAREMEM& shared = block();
  QUORREL_DEVCTRL_REQUEST& area = shared.request;
  const bool getcap = message == kTmDevCtrlDevGetCap;
  const int32_t token = static_cast<int32_t>(wparam);
  // Must be the slot the requester passed to exchange_request for the same message, or the reply
  // event's name will not match.
  const std::size_t reply_slot = getcap ? kSlotDevCtrlEventGetCap : kSlotDevCtrlEventDeviceStop;
  engine_log(getcap ? "QuorrelDevCtrlThread GetMessage(TM_DEVCTRL_DEVGETCAP)"
                    : "QuorrelDevCtrlThread GetMessage(TM_DEVCTRL_DEVSTOP)",
             thread_ctrl_word(shared).load());
  // Real tokens are positive. Zero in the area means no request and -1 an answer being written, so
  // neither can pass for a token even if it arrives as a parameter.
  if (token <= 0 || call_token_word(shared).load() != token) {
    // A late message: its requester gave up and the area is someone else's.
    engine_log("QuorrelDevCtrlThread request withdrawn -- Ignore", token);
    // No reply is set here, since nobody waits for this token any more.
    return;
  }
  const int32_t type = area.devctrl_call_type;
  const std::string port(text::read_field(area.devctrl_call_port));
  GetCapParam param{};
  std::memcpy(&param, area.devctrl_call_getcapparam, sizeof param);
  FaxCtrl_DevCap cap{};
  FaxCtrl_DevParam devparam{};
  char model_path[256] = {};

  // Stands when the engine is not running. The request is still answered below, so its requester
  // gets -1 at once instead of waiting out its time.
  int32_t result = kResultNoAnswer;
  if (!running()) {
    engine_log("QuorrelDevCtrlThread request -- Ignore(Stopping)", thread_ctrl_word(shared).load());
  } else if (getcap) {
    result = DeviceControlGetDevCap(type, port.c_str(), &cap, &param, &devparam, model_path, 0);
  } else {
    engine_log("QuorrelDevCtrlThread Stop", 0, port.c_str());
    result = DeviceControlStop(port.c_str());
  }

  // A local copy, because a failed exchange overwrites it with the value found. The exchange fails
  // when the requester has withdrawn the token, and then the area, perhaps already in use for
  // another request, is left untouched.
  int32_t expected = token;
  if (call_token_word(shared).compare_exchange_strong(expected, kTokenAnswering)) {
    if (getcap) {
      std::memcpy(area.devctrl_call_devcap, &cap, sizeof cap);
      std::memcpy(area.devctrl_call_devparam, &devparam, sizeof devparam);
    }
    // Written after the capability data and before the reply event, so a requester that is woken
    // finds the whole answer in place.
    call_result_word(shared).store(result);
  }
  // Set even when the claim failed. The name belongs to this token alone, so no other requester is
  // woken.
  if (!set_named_event(reply_name(reply_slot, static_cast<uint32_t>(token))))
    engine_log("QuorrelDevCtrlThread SetEvent(reply)..NG", token);
}

void control_thread() {
  ControlThread thread;
  thread.run();
}

// ---------------------------------------------------------------------------
// Synchronous requests.

// The request semaphore, held for the life of the object.
class RequestSlot {
 public:
  // One unit in all, shared by name, lets a single requester at a time use the one request area.
  // The wait is bounded, and callers report a slot they did not get as busy (-6).
  explicit RequestSlot(uint32_t wait_ms)
      : semaphore_(Semaphore::create(object_name(kSlotDevCtrlThreadSemaphore), 1, 1)) {
    held_ = semaphore_.valid() && semaphore_.wait(wait_ms).granted();
  }
  ~RequestSlot() {
    // Only a held unit is given back. Releasing after a failed wait would let a second requester
    // into the area while the first still uses it.
    if (held_) semaphore_.release();
  }
  // A copy would release the same unit twice.
  RequestSlot(const RequestSlot&) = delete;
  RequestSlot& operator=(const RequestSlot&) = delete;
  bool held() const { return held_; }

 private:
  Semaphore semaphore_;
  bool held_ = false;
};

int32_t next_token(QUORREL_SHAREMEM& shared) {
  for (;;) {
    // The mask keeps 31 bits, so a token is never negative and cannot be taken for the answering
    // mark. A counter at 41 gives token 42.
    const int32_t token = (call_count_word(shared).fetch_add(1) + 1) & 0x7fffffff;
    // Zero is skipped because it marks the area as free.
    if (token != 0) return token;
  }
}

// Posts the request in the area and waits for its answer: the thread's
// result, or -1 (the area's preset) when none came.
int32_t exchange_request(uint32_t message, std::size_t reply_slot, const char* name) {
  QUORREL_SHAREMEM& shared = block();
  // Preset before the token is published, so a result left by an earlier request cannot be read as
  // this one's.
  call_result_word(shared).store(kResultNoAnswer);
  const int32_t token = next_token(shared);
  // The caller has filled the area by now, and the token must be there before the post, because
  // the thread drops a message whose token it does not find.
  call_token_word(shared).store(token);
  Event reply = Event::create(reply_name(reply_slot, static_cast<uint32_t>(token)), EventReset::kAuto);
  if (!reply.valid()) engine_log(std::string(name) + " CreateEvent..NG");
  const uint32_t thread = static_cast<uint32_t>(thread_id_word(shared).load());
  // A thread id of 0 means that no control thread is known; the request then ends with the preset
  // -1 without any wait.
  const bool posted = thread != 0 && DevCtrlPostThreadMessage(thread, message, static_cast<uint64_t>(token), 0) == 0;
  if (!posted) engine_log(std::string(name) + " QuorrelDevCtrlPostThreadMessage..NG");
  // A failed post is not waited for.
  if (posted && reply.valid()) {
    // A negative setting counts as 0. Cast directly, -1 would become 4294967295, a wait of
    // practically no end.
    const uint32_t wait = static_cast<uint32_t>(std::max(settings().device_event_timer, 0));
    if (!reply.wait(wait).granted()) {
      engine_log(std::string(name) + " WaitForSingleObject ..NG");
      int32_t expected = token;
      // Withdraw the token; when the thread has already claimed the area,
      // its answer is being written: wait for it.
      if (!call_token_word(shared).compare_exchange_strong(expected, 0)) reply.wait(kAnswerBeingWrittenWaitMs);
    }
  }
  // Read before the area is freed. After a successful withdrawal it is still the preset, since the
  // thread writes only to an area it has claimed.
  const int32_t result = call_result_word(shared).load();
  call_token_word(shared).store(0);
  return result;
}

// Joins three sources: identity and PC-send values from the driver's answer, the send and receive
// values from the model file, and the device type's defaults where that file has no key. The type
// indexes the block's table, so the caller must have checked its range.
void fill_device_record(QUORREL_DEVINFO& info, int32_t type, const FaxCtrl_DevCap& cap) {
  std::memset(static_cast<void*>(&info), 0, sizeof info);
  const QUORREL_CAPABILITY_DEFAULTS& d = block().devctrl[type].capability;
  const IniSection model(model_file_path(text::read_field(cap.product_name)), "Capability");
  text::copy_to_field(info.param.name, text::read_field(cap.product_name));
  text::copy_to_field(info.cap.manufacturer, text::read_field(cap.manufacturer));
  text::copy_to_field(info.cap.product_name, text::read_field(cap.product_name));
  text::copy_to_field(info.cap.rom_ver, text::read_field(cap.rom_ver));
  info.cap.type = type;
  // The order is binding: the loop below steps through consecutive int32_t members, from send_res
  // on, in both the record and the defaults. A key added, removed or moved here without the same
  // change in both structures shifts every value after it.
  static constexpr const char* kSendRecv[] = {
      "send_res",  "send_paperwidth", "send_paperlength", "send_maxsunit", "send_maxwidth", "send_maxlength",
      "send_mono", "send_gray",       "send_color",       "recv_res",      "recv_paperwidth", "recv_paperlength",
      "recv_maxsunit", "recv_maxwidth", "recv_maxlength", "recv_mono", "recv_gray", "recv_color"};
  int32_t* out = &info.cap.send_res;
  const int32_t* def = &d.send_res;
  for (const char* key : kSendRecv) *out++ = model.integer(key, *def++);
  info.cap.pcsend_res = static_cast<int32_t>(cap.pcsend_res);
  info.cap.pcsend_paperwidth = static_cast<int32_t>(cap.pcsend_paperwidth);
  info.cap.pcsend_paperlength = static_cast<int32_t>(cap.pcsend_paperlength);
  info.cap.pcsend_maxsunit = static_cast<int32_t>(cap.pcsend_maxsunit);
  info.cap.pcsend_maxwidth = static_cast<int32_t>(cap.pcsend_maxwidth);
  info.cap.pcsend_maxlength = static_cast<int32_t>(cap.pcsend_maxlength);
  info.cap.pcsend_mono = static_cast<int32_t>(cap.pcsend_mono);
  info.cap.pcsend_gray = static_cast<int32_t>(cap.pcsend_gray);
  info.cap.pcsend_color = static_cast<int32_t>(cap.pcsend_color);
  info.cap.pcsend_option = static_cast<int32_t>(cap.pcsend_option);
  info.cap.pcsend_cc_max = cap.pcsend_cc_max;
  info.cap.pcsend_password_len = static_cast<int32_t>(cap.pcsend_password_len);
  info.cap.pcsend_redialset = static_cast<int32_t>(cap.pcsend_redialset);
  text::copy_to_field(info.cap.pcsend_password, text::read_field(cap.pcsend_password));
}

// Ends each text inside its own field whatever the driver wrote, so that later string reads stop
// there. A text that fills its field completely loses its last character.
void terminate_texts(FaxCtrl_DevCap& cap) {
  cap.manufacturer[sizeof cap.manufacturer - 1] = '\0';
  cap.product_name[sizeof cap.product_name - 1] = '\0';
  cap.rom_ver[sizeof cap.rom_ver - 1] = '\0';
  cap.pcsend_password[sizeof cap.pcsend_password - 1] = '\0';
  for (auto& ch : cap.ch) ch.number[sizeof ch.number - 1] = '\0';
  cap.routing_strctdef[sizeof cap.routing_strctdef - 1] = '\0';
}

// Reads [Device] into the engine state before its threads exist.
void read_engine_settings(QUORREL_SHAREMEM& shared) {
  const IniSection device(std::string(text::read_field(shared.ini_path)), "Device");
  shared.getcap_before_start = device.integer("GetCap before Start", 2);
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    // The keys carry their index at the end, from "FaxLog CleanUp Target0" to "FaxLog CleanUp
    // Target2"; a missing status is read as 0.
    text::copy_to_field(shared.engine.devctrl_faxlog_cleanup_target[i], device.text("FaxLog CleanUp Target" + n));
    shared.engine.devctrl_faxlog_cleanup_status[i] = device.integer("FaxLog CleanUp Status" + n, 0);
  }
}

// Whether a device is busy, starting or stopping (the stop's busy check).
bool device_busy() {
  const Session session(kSessionDevice);
  // When no database session can be had, the engine counts as busy and an unforced stop is
  // refused.
  if (!session) return true;
  try {
    Table table("SELECT * FROM Device WHERE (([start]>0) And (([status]=?) Or ([status]>=?)))", kOpenSnapshot,
                {kBusyStatus, kFirstTransitionStatus});
    return table && !table->eof();
  } catch (const db::Error& error) {
    engine_log("QuorrelDeviceCtrlEnd Device Busy Check", error.number(), error.description().c_str());
    // A query that fails is logged and does not hold up the stop, unlike a missing session.
    return false;
  }
}

// Joins a thread that acknowledged its end; one that did not is let go (its
// library is then kept loaded). True when joined.
bool finish_thread(std::thread& thread, bool acknowledged) {
  // A thread that was never started, or is already joined, counts as ended.
  if (!thread.joinable()) return true;
  if (acknowledged) {
    thread.join();
    return true;
  }
  // A std::thread that is still joinable ends the process when it is destroyed or assigned to, so
  // it has to be detached. The false result makes DeviceCtrlEnd keep the drivers loaded.
  thread.detach();
  return false;
}

}  // namespace

// Translates the thread's codes into the device API's, where -6 is busy, -8 a bad argument and -9
// no driver. Negative codes not listed pass unchanged; a positive one gets bit 0x8000, so 5
// becomes 0x8005 (32773).
int32_t map_getcap_result(int32_t r) {
  switch (r) {
    case 0: return 0;
    case -1: return -1;
    case -2: return -6;
    case -3: return -1;
    case -4: return -4;
    case -5: return -9;
    case -6: return -8;
    case -7: return -14;
    default: return r < 0 ? r : static_cast<int32_t>(static_cast<uint32_t>(r) | 0x8000u);
  }
}

int32_t DevCtrlPostThreadMessage(uint32_t thread_id, uint32_t message, uint64_t wparam, int64_t lparam) {
  // The pause is five times the setting, so 100 gives 500; a negative setting gives no pause. The
  // caller's thread is held up for as long as the tries last.
  const messages::RetryPolicy policy{5, static_cast<uint32_t>(std::max(settings().device_safe_wait, 0) * 5)};
  const messages::PostResult result = messages::post_with_retries(
      thread_id, message, wparam, lparam, policy, [](const messages::PostResult& failure, int) {
        engine_log("QuorrelDevCtrlPostThreadMessage PostThreadMessage...NG", failure.error);
      });
  return result.ok() ? 0 : -1;
}

int32_t DeviceStartScheduler() {
  engine_log("QuorrelDeviceStartScheduler SetEvent(hScdlEvt[1])");
  // Looks at this process's own events, so it works only in the process that runs the engine.
  // Elsewhere the event is not valid, nothing is set, and the result is still 0.
  Event& start = engine().scheduler_events[kSchedulerThreadStop];
  if (start.valid()) start.set();
  return 0;
}

// Prepares all shared state before it starts a thread. A scheduler event that cannot be created is
// the only failure returned; troubles with the control thread's handshakes are logged and the
// result stays 0.
int32_t DeviceCtrlStart(uint32_t flags) {
  QUORREL_SHAREMEM& shared = block();
  EngineProcess& process = engine();
  engine_log("QuorrelDeviceCtrlStart START", static_cast<int32_t>(flags));

  // 1-2. The engine's settings and every type's driver.
  read_engine_settings(shared);
  bind_device_types(shared, std::string(text::read_field(shared.ini_path)),
                    text::read_field(shared.cfg.DirectoryPath));

  // 3. A clean state; a dead engine's callbacks count for nothing.
  thread_ctrl_word(shared).store(0);
  event_word(shared).store(0);
  callback_count_word(shared).store(0);
  engine_log("QuorrelDevCtrlThread DevCtrl Event set", 0);

  // 4. The scheduler's events, then its thread.
  for (int32_t i = 0; i < kSchedulerEventCount; ++i) {
    process.scheduler_events[i] = Event::create(object_name(kSlotSchedulerEvents + i), EventReset::kAuto);
    if (!process.scheduler_events[i].valid()) {
      // Closes those already created as well; no thread exists yet that could be waiting on them.
      for (Event& event : process.scheduler_events) event.close();
      engine_log("QuorrelDeviceCtrlStart CreateEvent(DevScdl) NG");
      return -1;
    }
  }
  // Started only after all events exist, because it waits on the first two at once.
  process.scheduler = std::thread(scheduler_thread);

  // 5. The control thread, its first handshake and its start work.
  Event handshake = Event::create(object_name(kSlotDevCtrlThreadReturn), EventReset::kAuto);
  if (!handshake.valid()) {
    engine_log("QuorrelDeviceCtrlStart CreateEvent..NG");
  } else {
    process.control = std::thread(control_thread);
    if (!handshake.wait(static_cast<uint32_t>(std::max(settings().device_event_timer, 0))).granted()) {
      engine_log("QuorrelDeviceCtrlStart WaitForSingleObject 1 ..NG");
    } else {
      pause_ms(settings().device_safe_wait);
      // Drops any signal left from the first handshake, so the second wait can end only on the
      // reply to the message posted next.
      handshake.reset();
      const uint32_t thread = static_cast<uint32_t>(thread_id_word(shared).load());
      if (DevCtrlPostThreadMessage(thread, kTmDevCtrlInit, 1, 0) != 0) {
        engine_log("QuorrelDeviceCtrlStart QuorrelDevCtrlPostThreadMessage..NG");
      } else {
        // Bounded by a different setting than the first wait, because this one spans the whole
        // start work.
        const bool done = handshake.wait(static_cast<uint32_t>(std::max(settings().device_control_timer, 0))).granted();
        engine_log(done ? "QuorrelDeviceCtrlStart WaitForSingleObject 2 ..OK"
                        : "QuorrelDeviceCtrlStart WaitForSingleObject 2 ..NG");
      }
    }
  }
  engine_log("QuorrelDeviceCtrlStart END");
  return 0;
}

// Takes the engine down in the reverse order of its use: scheduler, control thread, drivers. The
// result reflects only the control thread; a scheduler that did not end merely keeps its events
// open and the drivers loaded.
int32_t DeviceCtrlEnd(uint32_t flags) {
  QUORREL_SHAREMEM& shared = block();
  EngineProcess& process = engine();
  engine_log("QuorrelDeviceCtrlEnd START", static_cast<int32_t>(flags));

  // 1. The busy check, unless forced.
  if ((flags & kStopForced) == 0) {
    // Needs exactly the running state, so an engine still in its start work is given time to
    // finish it.
    bool ready = thread_ctrl_word(shared).load() == kThreadCtrlRunning;
    for (int32_t check = 0; !ready && check < kReadyChecks; ++check) {
      pause_ms(kReadyCheckPauseMs);
      ready = thread_ctrl_word(shared).load() == kThreadCtrlRunning;
    }
    if (!ready || device_busy()) {
      engine_log("QuorrelDeviceCtrlEnd Device Busy Check DeviceBusy");
      // Returned before anything was touched: the engine runs on, and the stop can be tried again.
      return kResultBusy;
    }
  }

  // 2. The scheduler ends first.
  engine_log("QuorrelDeviceCtrlEnd Scdl Thread Stop");
  bool scheduler_ended = true;
  if (process.scheduler.joinable()) {
    // Created before the end signal below, because the scheduler opens it by name as it ends and
    // would not find it otherwise.
    Event scheduler_return = Event::create(object_name(kSlotDevScdlThreadReturn), EventReset::kAuto);
    process.scheduler_events[kSchedulerThreadStart].set();
    scheduler_ended =
        scheduler_return.wait(static_cast<uint32_t>(std::max(settings().fax_stop_timer, 0))).granted();
    if (!scheduler_ended) engine_log("QuorrelDeviceCtrlEnd Scdl Thread Stop NG");
    // Events are closed below only if the thread was joined; one that was let go may still be
    // waiting on them.
    scheduler_ended = finish_thread(process.scheduler, scheduler_ended);
  }
  forget_started_program();
  if (scheduler_ended)
    for (Event& event : process.scheduler_events) event.close();

  // 3. Then the control thread, which stops every device on its way out.
  int32_t result = 0;
  bool control_ended = true;
  if (thread_id_word(shared).load() == 0) {
    engine_log("QuorrelDeviceEnd hQuorrelDevCtrlThreadId=NULL Error");
    // With no id there is no queue to post the quit to. A thread object that still exists is
    // therefore let go, and the drivers stay loaded.
    control_ended = finish_thread(process.control, !process.control.joinable());
  } else {
    // Created before the quit is posted. The wait on it is twelve times the event timer, so 5000
    // gives 60000, since the thread stops the devices before it acknowledges.
    Event stopped = Event::create(object_name(kSlotDevCtrlEventThreadStop), EventReset::kAuto);
    if (!stopped.valid()) {
      engine_log("QuorrelDeviceEnd CreateEvent..NG");
      result = -1;
    } else if (DevCtrlPostThreadMessage(static_cast<uint32_t>(thread_id_word(shared).load()), kTmDevCtrlQuit, 0,
                                        0) != 0) {
      engine_log("QuorrelDeviceEnd QuorrelDevCtrlPostThreadMessage..NG");
      result = -1;
    } else if (!stopped.wait(static_cast<uint32_t>(std::max(settings().device_event_timer, 0)) * 12u).granted()) {
      engine_log("QuorrelDeviceEnd WaitForSingleObject 3 ..NG");
      result = -1;
    } else {
      engine_log("QuorrelDeviceEnd WaitForSingleObject 3 ..OK");
      pause_ms(settings().device_safe_wait);
      // Cleared only after the acknowledgement; from here on exchange_request finds no thread and
      // does not post.
      thread_id_word(shared).store(0);
      shared.engine.devctrl_thread = 0;
    }
    control_ended = finish_thread(process.control, result == 0);
  }

  // 4. The drivers: unloaded only when no engine thread may still be in one.
  release_drivers(shared, scheduler_ended && control_ended);
  pause_ms(settings().device_safe_wait);
  engine_log("QuorrelDeviceEnd END", result);
  return result;
}

int32_t DeviceEventControl(int32_t operation, int32_t bits) {
  QUORREL_SHAREMEM& shared = block();
  // Looks only at the start-work bit, so events are accepted before the scheduler loop has begun.
  for (int32_t check = 0; (thread_ctrl_word(shared).load() & kThreadCtrlStartWorkDone) == 0; ++check) {
    if (check >= kStartWorkChecks) {
      engine_log("QuorrelDeviceEventControl -- Not Start(Stopping)", thread_ctrl_word(shared).load());
      return -1;
    }
    pause_ms(kStartWorkCheckPauseMs);
  }
  engine_log("QuorrelDeviceEventControl evt = ", operation, std::to_string(bits).c_str());
  // The atomic operations return the old word, so the bits are applied once more to get the new
  // one: with old word 1, raising 4 gives 5.
  int32_t word = 0;
  if (operation == 1)
    word = event_word(shared).fetch_or(bits) | bits;
  else if (operation == 2)
    word = event_word(shared).fetch_and(~bits) & ~bits;
  else
    return -1;
  engine_log("QuorrelDeviceEventControl DevCtrl Event after--", word);
  // A device search bit decides first. Otherwise a refresh is posted only when the refresh bit is
  // the sole one left, which can also come about by lowering another bit.
  uint32_t message = 0;
  if ((bits & kEventDeviceSearch) != 0)
    message = operation == 1 ? kTmDevCtrlFindStart : kTmDevCtrlFindEnd;
  else if (word == kEventRefresh)
    message = kTmDevCtrlRefresh;
  if (message != 0 &&
      DevCtrlPostThreadMessage(static_cast<uint32_t>(thread_id_word(shared).load()), message, 0, 0) != 0)
    engine_log("QuorrelDeviceEventControl QuorrelDevCtrlPostThreadMessage..NG");
  // The word has been changed by now, so a failed post is logged and not reported as a failure.
  return 0;
}

int32_t DeviceCallGetDevCap(int32_t type, const char* port, QUORREL_DEVINFO* info, const GetCapParam* param,
                            FaxCtrl_DevCap* devcap) {
  QUORREL_SHAREMEM& shared = block();
  if (type < 0 || type >= kDeviceTypes || port == nullptr) {
    engine_log("QuorrelDeviceCallGetDevCap Paramtor Error");
    return kResultBadArgument;
  }
  if (!type_has_driver(shared, type)) {
    engine_log("QuorrelDeviceCallGetDevCap Not Support", static_cast<int32_t>(shared.devctrl[type].hDll));
    return kResultNoDriver;
  }
  // Held until the function returns, so the answer can still be read from the area after
  // exchange_request without another requester writing to it.
  const RequestSlot slot(static_cast<uint32_t>(std::max(settings().multiprocess_sync_timer, 0)));
  if (!slot.held()) {
    engine_log("QuorrelDeviceCallGetDevCap BUSY");
    return kResultBusy;
  }
  QUORREL_DEVCTRL_REQUEST& area = shared.request;
  area.devctrl_call_type = type;
  text::copy_to_field(area.devctrl_call_port, port);
  // Cleared so that nothing from an earlier query remains in the area.
  std::memset(area.devctrl_call_devcap, 0, sizeof area.devctrl_call_devcap);
  if (param != nullptr)
    std::memcpy(area.devctrl_call_getcapparam, param, sizeof(GetCapParam));
  else
    std::memcpy(area.devctrl_call_getcapparam, shared.devctrl[type].getcap_param, sizeof(GetCapParam));

  const int32_t result =
      map_getcap_result(exchange_request(kTmDevCtrlDevGetCap, kSlotDevCtrlEventGetCap, "QuorrelDeviceCallGetDevCap"));
  if (result == 0) {
    // Worked on as a private copy; the texts are terminated there before they reach either output.
    // Both outputs are optional.
    FaxCtrl_DevCap cap{};
    std::memcpy(&cap, area.devctrl_call_devcap, sizeof cap);
    terminate_texts(cap);
    if (info != nullptr) fill_device_record(*info, type, cap);
    if (devcap != nullptr) *devcap = cap;
  }
  return result;
}

// Uses the same exchange as the capability query but returns the thread's result unmapped. A type
// without a driver is a bad argument (-8) here, not -9.
int32_t DeviceCallEnd(int32_t type, const char* port) {
  QUORREL_SHAREMEM& shared = block();
  if (type < 0 || type >= kDeviceTypes || port == nullptr || !type_has_driver(shared, type)) {
    engine_log("QuorrelDeviceCallEnd Parameter Error");
    return kResultBadArgument;
  }
  const RequestSlot slot(static_cast<uint32_t>(std::max(settings().multiprocess_sync_timer, 0)));
  if (!slot.held()) {
    engine_log("QuorrelDeviceCallEnd BUSY");
    return kResultBusy;
  }
  shared.request.devctrl_call_type = type;
  text::copy_to_field(shared.request.devctrl_call_port, port);
  return exchange_request(kTmDevCtrlDevStop, kSlotDevCtrlEventDeviceStop, "QuorrelDeviceCallEnd");
}

int32_t DeviceControl(int32_t device_id, uint32_t control) {
  QUORREL_SHAREMEM& shared = block();
  // The low half is the command and the high half its flags: 0x80000000 is a stop (0) with the
  // forced flag.
  const uint32_t code = control & 0xffffu;
  const uint32_t flags = control & 0xffff0000u;
  if (device_id != 0 || (code != kControlStart && code != kControlStop)) return kResultBadArgument;

  if (code == kControlStart) {
    TableUpgrade();
    TableOptimize();
  }
  // One start or stop at a time across processes; the kernel frees the lock
  // of a holder that dies.
  std::lock_guard<std::mutex> local(engine().lock);
  NamedLock lock = NamedLock::acquire(engine_lock_name(text::read_field(shared.settings.oem_object_prefix)),
                                      kWaitInfinite);
  if (!lock.held()) return -1;

  if (code == kControlStart) {
    // An owner that is still alive means the engine already runs, and its state in the block must
    // not be reset by a second start.
    if (live_engine_owner(shared) != 0) return 1;
    clear_engine_owner(shared);  // a dead owner counts as none
    // The owner is recorded only after a successful start; until then no process passes the owner
    // test of the stop.
    const int32_t result = DeviceCtrlStart(flags);
    if (result == 0)
      record_engine_owner(shared);
    else
      engine_log("QuorrelDeviceControl QuorrelDeviceStart()...NG", result);
    return result;
  }
  // The threads and drivers exist only in the owner's process, so no other process can stop them
  // from here.
  if (!is_engine_owner(shared)) return 1;
  // After a failed or refused stop the owner stays recorded, so this process can ask again.
  const int32_t result = DeviceCtrlEnd(flags);
  if (result == 0)
    clear_engine_owner(shared);
  else
    engine_log("QuorrelDeviceControl QuorrelDeviceCtrlEnd()...NG", result);
  return result;
}

// The call alone builds the static record inside engine(); the reference it returns is not needed.
void make_engine_record() { engine(); }

void stop_engine_at_unload() {
  QUORREL_SHAREMEM* shared = shared_block();
  // A process that never mapped the block, or does not run the engine, has nothing to stop and
  // must leave another owner's engine alone.
  if (shared == nullptr || !is_engine_owner(*shared)) return;
  // Forced, because a process that is going away cannot wait for devices to become idle. The owner
  // record is cleared only when the control thread ended in order.
  if (DeviceCtrlEnd(kStopForced) == 0) clear_engine_owner(*shared);
}

}  // namespace zep::quorrel
