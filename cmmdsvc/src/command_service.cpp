// The device command service's requests (see command_service.h). Each
// handler follows the same frame: store the serving id, wait for the
// client's request bytes when the request has any, act, write the result and
// then the reply length, wait for the client to give the serving id back.
#include "command_service.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "busy_matrix.h"
#include "zep/ring_log.h"
#include "zep/tamsel_wait.h"
#include "zep/text.h"

namespace zep::tamsel {
namespace {

constexpr const char* kSchedulerClass = "cHestor";
// WM_COMMAND ids the scheduler takes from the service.
constexpr uint16_t kSchedulerStopPolling = 1288;  // lParam 0: the USB connection is gone
constexpr uint16_t kSchedulerReconnect = 1287;    // lParam 2: reconnect with connect kind 2
constexpr uint16_t kSchedulerPowerSaveOver = 1281;
constexpr int64_t kReconnectKind = 2;

constexpr uint32_t kReopenTimerId = 1;
constexpr uint32_t kReopenPeriodMs = 1000;
constexpr auto kNoticePause = std::chrono::milliseconds(1000);
constexpr auto kRetryPause = std::chrono::milliseconds(1500);
constexpr uint16_t kStartFlagUsbPowerSave = 2;
constexpr int32_t kDeviceFailed = -1;
constexpr int32_t kDeviceTimedOut = -400;
constexpr std::size_t kCapabilityKbAt = 50;
constexpr std::size_t kFrameLengthAt = 2;
constexpr int32_t kFrameLengthExtra = 5;  // a frame's bytes = its length word + 5
constexpr int32_t kEndSessionRequestSize = 8;

// Puts the low byte first whatever the host's order, so bytes 34 12 (hex) read as 0x1234. It reads
// at + 1 as well and checks no bounds; the caller must know that both bytes lie inside the buffer.
uint16_t u16_at(const uint8_t* bytes, std::size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
uint32_t u32_at(const uint8_t* bytes, std::size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes + at, sizeof value);
  return value;
}
void put_u16(uint8_t* bytes, std::size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The span refers to the owner words inside the demand buffer itself, so what matrix_check and
// matrix_release change through it is changed there at once, with no copy to write back.
ClassOwners owners_of(DemandBuffer* demand) { return ClassOwners(demand->class_owner, kMatrixClasses); }

}  // namespace

SchedulerWindow::SchedulerWindow(std::string caption) : caption_(std::move(caption)) {
  window_ = windows::find_window(kSchedulerClass, caption_);
}

// A command that finds no window even on the second search is dropped without a log, so callers
// must not depend on its arrival.
void SchedulerWindow::post_command(uint16_t command, int64_t lparam) {
  if (!window_ || !windows::is_window(*window_)) window_ = windows::find_window(kSchedulerClass, caption_);
  if (window_) windows::post_command(*window_, command, lparam);
}

// The table, records, buffers, port library and queue are kept by reference and must outlive the
// service; the protocol values are copied. Until load_matrix() runs, every matrix cell is 0, which
// matrix_check reads as "may not run beside it", so load the matrix before the first message is
// handled.
CommandService::CommandService(ZEP_SYSTEM_TABLE& table, system_table::CapabilityRecords& records,
                               const system_table::ProtocolValues& values, ServiceBuffers& buffers,
                               const PortLibrary& port, messages::ThreadQueue& queue)
    : table_(table),
      records_(records),
      values_(values),
      buffers_(buffers),
      port_(port),
      queue_(queue),
      scheduler_(std::string(zep::text::read_field(table.WindowCaption))) {}

void CommandService::log(int32_t code, const std::string& text) const {
  WriteBravLog(&table_, code, text.c_str(), 0);
}

void CommandService::dump(int32_t code, const void* bytes, int32_t length) const {
  WriteBravLog(&table_, code, bytes, length);
}

void CommandService::load_matrix() {
  std::array<int32_t, kMatrixClasses> owners{};
  const int32_t result = ZepMatrixSet(&matrix_, &class_count_, &owners);
  if (result != 0) log(result, "★[WinMain] ZepMatrixSet 失敗");
  // Clears the shared owner words, not the local array handed to ZepMatrixSet, so classes still
  // marked as held from before this call do not block the first commands.
  std::fill(std::begin(buffers_.demand()->class_owner), std::end(buffers_.demand()->class_owner), 0);
  for (const auto& row : matrix_) dump(kMatrixClasses, row.data(), kMatrixClasses);
}

// A copy of the packed field: the table's fields are not aligned.
std::chrono::milliseconds CommandService::object_timeout() const {
  const int32_t timeout = table_.ObjectTimeout;
  return std::chrono::milliseconds(timeout);
}

bool CommandService::usb_power_save() const {
  return table_.StartFlag == kStartFlagUsbPowerSave && table_.PortKind == system_table::kPortKindUsb;
}

// ---------------------------------------------------------------------------
// The handshake.

bool CommandService::wait_send_length(int32_t owner) {
  // handle() set this word to -1, so a value of 0 or more means the client has written its
  // request; 0 is a valid length. When the wait fails, the failure is answered and the serving id
  // taken back here, so the caller only has to return.
  const auto met = [this] { return load_shared(buffers_.send_head()->length) >= 0; };
  const auto gone = [owner] { return !owner_process_alive(owner); };
  if (poll_until(met, gone, object_timeout()) == WaitEnd::kMet) return true;
  log(owner, "★[WinMain] 要求待ち 打ち切り");
  answer(kResultFailed, 0);
  give_up_request(owner);
  return false;
}

// The length goes last: handle() left it at -1, so once it reaches 0 or more the result beside it
// has already been stored. An error therefore carries length 0, not -1.
void CommandService::answer(int32_t result, int32_t length) {
  store_shared(buffers_.reply_head()->result, result);
  store_shared(buffers_.reply_head()->length, length);
}

// Belongs at the end of a handler, after answer(). The next message makes handle() set both
// lengths back to -1, which would wipe a reply that the client had not yet read.
void CommandService::wait_serving_clear(int32_t owner) {
  const auto met = [this] { return load_shared(buffers_.demand()->serving_id) == 0; };
  const auto gone = [owner] { return !owner_process_alive(owner); };
  if (poll_until(met, gone, object_timeout()) == WaitEnd::kMet) return;
  log(owner, "★[WinMain] lpCmmdDemandクリア待ち 打ち切り");
  give_up_request(owner);
}

// A requester that stopped answering: its classes are freed and the serving
// id is taken back, so that the next request can be served.
void CommandService::give_up_request(int32_t owner) {
  // Only the matrix classes go here. The owner's share of the session counter stays until its own
  // END SESSION, or until end_dead_owners_sessions() finds its process gone.
  matrix_release(owners_of(buffers_.demand()), owner);
  store_shared(buffers_.demand()->serving_id, 0);
}

// ---------------------------------------------------------------------------
// The loop's messages.

void CommandService::handle(const messages::Message& msg) {
  // Done before the handler stores the serving id, so a length left from the previous request
  // cannot pass for a new one. A client may write its length only after it sees its serving id;
  // written earlier, it would be overwritten here.
  store_shared(buffers_.send_head()->length, -1);
  store_shared(buffers_.reply_head()->length, -1);
  switch (msg.id) {
    case messages::kWmTimer: on_timer(msg.wparam); break;
    case kPortOpen: on_port_open(msg); break;
    case kCommandSend: on_send(msg); break;
    case kPortClose: on_port_close(msg); break;
    case kCommandRead: on_read(msg); break;
    case kCommandWrite: on_write(msg); break;
    // A cancel message is only logged: no serving id is stored and no answer is written, so its
    // sender has no handshake to wait for.
    case kCancel: log(static_cast<int32_t>(msg.wparam), "★[WinMain] UM_CANCEL 受信"); break;
    case kQuit:
      log(static_cast<int32_t>(msg.wparam), "★[WinMain] UM_QUIT 受信");
      queue_.post_quit(0);
      break;
    default: break;
  }
}

void CommandService::on_timer(uint64_t timer_id) {
  if (timer_id == 0) {
    power_save_notice();
    return;
  }
  // The timer is used as a one-shot. It must be killed before reopen_port(), which sets the same
  // timer again when the port still does not open; killing it afterwards would end the retry
  // cycle.
  queue_.kill_timer(static_cast<uint32_t>(timer_id));
  reopen_port();
}

// The port library saw the USB connection drop.
void CommandService::power_save_notice() {
  if (!usb_power_save()) return;
  scheduler_.post_command(kSchedulerStopPolling, 0);
  // With the connection gone the counted sessions mean nothing to the device. Left above 0, the
  // counter would have later session starts answered as busy instead of being sent.
  forget_sessions();
  {
    // The block ends this hold before the pause and before reopen_port(), which takes a hold of
    // its own.
    CountBufferHold count(table_, [this](int32_t c, const std::string& t) { log(c, t); });
    if (!count.valid()) {
      log(0, "★[WinMain] CmmdCreateCountBuffer 失敗");
      return;
    }
    store_shared(count->power_save, 1);
  }
  // This sleeps on the main thread, so no request is served during the pause.
  std::this_thread::sleep_for(kNoticePause);
  reopen_port();
}

void CommandService::start_reopen_cycle() { queue_.set_timer(kReopenTimerId, kReopenPeriodMs); }

void CommandService::reopen_port() {
  if (port_.open(&table_) != 0) {
    port_open_ = false;
    start_reopen_cycle();
    return;
  }
  port_open_ = true;
  log(0, "★[WinMain] USB 接続復旧");
  // Lets the next session start reach the device even while session_counter_ is above 0, as it can
  // be when the cycle began with a failed open and not with a notice. The first command that
  // succeeds clears it.
  communication_error_ = true;
  CountBufferHold count(table_, [this](int32_t c, const std::string& t) { log(c, t); });
  if (!count.valid()) {
    log(0, "★[WinMain] CmmdCreateCountBuffer 失敗");
    return;
  }
  if (load_shared(count->power_save) == 1) store_shared(count->power_save, 0);
  scheduler_.post_command(kSchedulerReconnect, kReconnectKind);
}

// In the request messages wparam carries the serving id and lparam the client's process id. This
// request has no bytes of its own, so there is no wait for a length. A port that is already open
// is answered as a success without another call, and open_count is not raised here.
void CommandService::on_port_open(const messages::Message& msg) {
  const auto owner = static_cast<int32_t>(msg.lparam);
  store_shared(buffers_.demand()->serving_id, static_cast<int32_t>(msg.wparam));
  int32_t result = kResultOk;
  {
    CountBufferHold count(table_, [this](int32_t c, const std::string& t) { log(c, t); });
    bool failed = false;
    if (!count.valid()) {
      log(0, "★[WinMain] CmmdCreateCountBuffer 失敗");
      failed = true;
    } else if (!port_open_) {
      // The port opens whenever it is not open, whatever the count says: a
      // count left at -1 by a close at 0 must not keep the port shut.
      const int32_t opened = port_.open(&table_);
      if (opened != 0) {
        log(opened, "★[WinMain] ZepPortOpen 失敗");
        failed = true;
      } else {
        port_open_ = true;
      }
    }
    if (failed) {
      result = kResultFailed;
      log(0, "★[WinMain] UM_PORT_OPEN内 失敗");
      if (usb_power_save()) {
        // The count buffer itself may be what failed, hence the second test before its flag is
        // written.
        if (count.valid()) store_shared(count->power_save, 1);
        scheduler_.post_command(kSchedulerStopPolling, 0);
        // This result tells the client that the service goes on trying, and it also keeps the
        // service running: the test at the end of this method quits on a failure other than this
        // one.
        result = kResultUsbRetrying;
        start_reopen_cycle();
      }
    }
    answer(result, 0);
    log(0, "★[WinMain] lpCmmdDemandクリア待ち");
    wait_serving_clear(owner);
    log(0, "★[WinMain] lpCmmdDemandクリアOK");
  }
  // The quit is posted only after the client has had its answer and the wait is over, so the
  // failure is reported before the loop ends.
  if (result != kResultOk && result != kResultUsbRetrying) {
    log(0, "★[WinMain] PostQuitMessage(0) START");
    queue_.post_quit(0);
    log(0, "★[WinMain] PostQuitMessage(0) END");
  }
}

void CommandService::on_port_close(const messages::Message& msg) {
  const auto owner = static_cast<int32_t>(msg.lparam);
  store_shared(buffers_.demand()->serving_id, static_cast<int32_t>(msg.wparam));
  int32_t result = kResultOk;
  {
    CountBufferHold count(table_, [this](int32_t c, const std::string& t) { log(c, t); });
    if (!count.valid()) {
      log(0, "★[WinMain] CmmdCreateCountBuffer 失敗");
      result = kResultFailed;
    } else {
      const int32_t open_count = load_shared(count->open_count);
      log(open_count, "★[WinMain] ＝カウンタ変数検証");
      // Only the last user closes the port: a count of 2 drops to 1 and the port stays open, while
      // a count of 1 calls the port library. If that close fails, the count stays 1 and port_open_
      // stays true, and the client gets the library's result.
      if (open_count == 1) {
        result = port_.close(&table_);
        if (result == 0) {
          log(0, "★[WinMain] ZepPortClose 成功");
          port_open_ = false;
          // Subtracted atomically because the count is shared with other processes; a separate
          // read and write could lose a change made in between.
          std::atomic_ref<int32_t>(count->open_count).fetch_sub(1);
        } else {
          log(result, "★[WinMain] ZepPortClose 失敗");
        }
      } else {
        std::atomic_ref<int32_t>(count->open_count).fetch_sub(1);
      }
    }
    answer(result, 0);
  }
  // The owner's classes are freed whatever came of the close, since a client that is leaving will
  // not finish the work they stand for.
  matrix_release(owners_of(buffers_.demand()), owner);
  wait_serving_clear(owner);
}

// The start of a request that brings a length: the serving id, the wait for
// the client's length word, and its check against `area`. nullopt when the
// request ends here (the client gave up, or the length was refused and
// answered).
std::optional<int32_t> CommandService::begin_request(const messages::Message& msg, std::size_t area,
                                                     const char* too_long) {
  const auto owner = static_cast<int32_t>(msg.lparam);
  store_shared(buffers_.demand()->serving_id, static_cast<int32_t>(msg.wparam));
  if (!wait_send_length(owner)) return std::nullopt;
  const int32_t length = load_shared(buffers_.send_head()->length);
  // A length equal to the area is accepted. A negative value would become a huge unsigned number
  // in the cast and be refused as well.
  if (static_cast<std::size_t>(length) > area) {
    log(length, too_long);
    answer(kResultFailed, 0);
    wait_serving_clear(owner);
    return std::nullopt;
  }
  return length;
}

void CommandService::on_read(const messages::Message& msg) {
  // The length word here is the number of bytes wanted, not the size of a request, so it is
  // checked against the reply area, where the port library puts the data.
  const auto wanted = begin_request(msg, buffers_.reply_area(), "★[WinMain] 読込長 超過");
  if (!wanted) return;
  int32_t got = 0;
  const int32_t result = port_.read(&table_, buffers_.reply_data(), *wanted, &got);
  if (result < 0) {
    log(result, "★TamselRead 失敗");
    answer(result, 0);
  } else if (got < 0 || got > *wanted) {
    log(got, "★[WinMain] 読込長 超過");
    answer(kResultFailed, 0);
  } else {
    answer(kResultOk, got);
  }
  wait_serving_clear(static_cast<int32_t>(msg.lparam));
}

void CommandService::on_write(const messages::Message& msg) {
  const auto length = begin_request(msg, buffers_.send_area(), "★[WinMain] 書込長 超過");
  if (!length) return;
  int32_t written = 0;
  const int32_t result = port_.write(&table_, buffers_.send_data(), *length, &written);
  if (result == 0) {
    // Keeps the reported count within what was asked: for a length of 10, a reported 12 becomes 10
    // and -1 becomes 0.
    answer(kResultOk, std::clamp(written, 0, *length));
  } else {
    log(result, "★[WinMain] TamselWrite 失敗");
    answer(result, 0);
  }
  wait_serving_clear(static_cast<int32_t>(msg.lparam));
}

// ---------------------------------------------------------------------------
// A device command.

void CommandService::forget_sessions() {
  // Both are reset together because the shares must add up to the counter.
  session_counter_ = 0;
  session_owners_.clear();
}

void CommandService::end_dead_owners_sessions() {
  // Remembered so that END SESSION is sent only when this call brought the counter down to 0, not
  // each time it finds the counter at 0 already.
  const int32_t before = session_counter_;
  for (auto it = session_owners_.begin(); it != session_owners_.end();) {
    if (owner_process_alive(it->first)) {
      ++it;
      continue;
    }
    log(it->first, "★[WinMain] 終了したクライアントのセッション終了");
    // With a counter of 3 and shares of 2 and 1, the death of the first owner leaves 1, and the
    // device session stays open for the second. If both are gone the counter reaches 0 and END
    // SESSION is sent.
    session_counter_ = std::max(0, session_counter_ - it->second);
    it = session_owners_.erase(it);
  }
  // The last session ended so: its END SESSION reaches the device.
  if (before > 0 && session_counter_ == 0) send_end_session("★[WinMain]");
}

std::optional<int32_t> CommandService::send_end_session(const char* where) {
  const DemandBuffer* demand = buffers_.demand();
  // The waking flag counts as asleep too: it stands from the first session start after power save
  // until a command succeeds. An empty return means that nothing was sent, which recovery() tells
  // apart from a send that failed.
  const bool sleeping = load_shared(demand->power_save) == 1 || load_shared(demand->waking) == 1;
  if (sleeping && values_.end_session_switch == 0) {
    log(0, std::string(where) + " PowerSave EndSession=0のためEND SESSION COMMANDを発行しない");
    return std::nullopt;
  }
  // Buffers of its own: the shared ones may hold the request being served.
  std::vector<uint8_t> request(buffers_.send_area(), 0);
  std::vector<uint8_t> reply(buffers_.reply_area(), 0);
  put_u16(request.data(), kFrameCommandAt, kCommandEndSession);
  int32_t got = 0;
  const int32_t result = port_.send(&table_, kEndSessionRequestSize, request.data(), &got, reply.data());
  log(result, std::string(where) + " END SESSION COMMAND SEND");
  return result;
}

CommandService::Decision CommandService::session_start(uint8_t* request, bool* retry, int32_t owner) {
  // Must come before the counter is read; otherwise the session of a killed client would make this
  // start look busy.
  end_dead_owners_sessions();
  DemandBuffer* demand = buffers_.demand();
  Decision decision = session_counter_ > 0 ? Decision::kBusy : Decision::kSend;
  const bool power_save = load_shared(demand->power_save) == 1;
  if (power_save || load_shared(demand->waking) == 1) {
    // The device wakes from power save: this session start goes through,
    // repeated while the device comes back.
    if (u16_at(request, kFrameParameterAt) == 0) {
      ++session_counter_;
      ++session_owners_[owner];
    } else {
      // A request with a nonzero parameter is not counted as a new session. The word is zeroed in
      // the shared send buffer itself, because send_to_device() sends from there.
      put_u16(request, kFrameParameterAt, 0);
    }
    // Posted only when the power-save flag was set, not while merely waking, so further session
    // starts during the same wake do not post it again.
    if (power_save) scheduler_.post_command(kSchedulerPowerSaveOver, 0);
    store_shared(demand->power_save, 0);
    store_shared(demand->waking, 1);
    log(0, "○●パワーセーブモード復旧●○");
    *retry = true;
    return Decision::kSend;
  }
  if (communication_error_) {
    log(0, "★[WinMain] 通信エラー発生後？");
    decision = Decision::kSend;
  }
  // Counted even when the answer is busy. The first client's start goes to the device and makes
  // the counter 1; a second client's is answered here and makes it 2, so two END SESSIONs are
  // needed before one reaches the device.
  ++session_counter_;
  ++session_owners_[owner];
  return decision;
}

// Only the last END SESSION of the clients' sessions reaches the device.
CommandService::Decision CommandService::end_session_command(bool* retry, int32_t owner) {
  end_dead_owners_sessions();
  // An END SESSION that arrives with the counter at 0 stays busy: it is answered here and the
  // device never sees it.
  Decision decision = Decision::kBusy;
  if (session_counter_ > 0) {
    --session_counter_;
    // The owner's own share goes down; an END SESSION of an owner without
    // one (it never started a session) takes another's, as the counter does.
    auto share = session_owners_.find(owner);
    // begin() of an empty map equals end(), which is why the next line tests again before it
    // touches the share.
    if (share == session_owners_.end()) share = session_owners_.begin();
    if (share != session_owners_.end() && --share->second <= 0) session_owners_.erase(share);
    decision = session_counter_ > 0 ? Decision::kBusy : Decision::kSend;
  }
  const DemandBuffer* demand = buffers_.demand();
  const bool sleeping = load_shared(demand->power_save) == 1 || load_shared(demand->waking) == 1;
  // The session has already been taken off the counter. With the switch at 0 the device is left
  // asleep and the client gets the busy reply; otherwise the command is sent and repeated while
  // the device wakes.
  if (sleeping && decision == Decision::kSend) {
    if (values_.end_session_switch == 0)
      decision = Decision::kBusy;
    else
      *retry = true;
  }
  return decision;
}

CommandService::Decision CommandService::cached_capabilities(uint16_t command, int32_t* result,
                                                             int32_t* length) {
  auto* record = command == kCommandLocalCaps ? records_.local() : records_.extended();
  // A first byte of 0 marks an empty record. send_to_device() writes that 0 after each successful
  // session start, so the first capability request of a new session goes to the device and fills
  // the record again.
  if (record == nullptr || (*record)[0] == 0) return Decision::kSend;
  // A record's own length may claim more than it holds (a device reply
  // longer than the record); such a record is not handed out.
  const std::size_t copy = std::min<std::size_t>(record->size(), buffers_.reply_area());
  // A length word of 120 claims 125 bytes. The claim is compared with what can really be copied,
  // so the client is never told of more bytes than the reply area received.
  const int32_t claimed = u16_at(record->data(), kFrameLengthAt) + kFrameLengthExtra;
  if (static_cast<std::size_t>(claimed) > copy) {
    log(claimed, "★[WinMain] キャッシュ長 超過");
    *result = kResultFailed;
    *length = 0;
    return Decision::kCached;
  }
  std::memcpy(buffers_.reply_data(), record->data(), copy);
  *result = kResultOk;
  *length = claimed;
  return Decision::kCached;
}

int32_t CommandService::build_busy_reply(const uint8_t* request, uint8_t cause) {
  // The 0 makes on_send() answer with a failure, since there is no room for the reply.
  if (buffers_.reply_area() < kBusyReplySize) return 0;
  uint8_t* reply = buffers_.reply_data();
  std::memset(reply, 0, kBusyReplySize);
  reply[0] = 1;
  reply[1] = static_cast<uint8_t>(request[0] + 1);
  // Follows the same rule as a device frame: the word holds the whole size less 5, so a reader
  // that adds 5 gets kBusyReplySize back.
  put_u16(reply, 2, static_cast<uint16_t>(kBusyReplySize - kFrameLengthExtra));
  reply[4] = request[4];
  reply[5] = request[5];
  put_u16(reply, 6, 3);
  reply[8] = request[8];
  reply[9] = request[9];
  put_u16(reply, 10, 2);
  reply[kBusyReplyCauseAt] = cause;
  return static_cast<int32_t>(kBusyReplySize);
}

int32_t CommandService::send_to_device(uint16_t command, bool retry, int32_t* length) {
  using Clock = std::chrono::steady_clock;
  DemandBuffer* demand = buffers_.demand();
  const int32_t request_length = load_shared(buffers_.send_head()->length);
  const auto started = Clock::now();
  for (;;) {
    // The busy flag is raised only while some class is held, and it is lowered after each try, so
    // it is down during the pause between retries.
    const bool any_held = std::any_of(std::begin(demand->class_owner), std::end(demand->class_owner),
                                      [](int32_t owner) { return owner != 0; });
    if (any_held) store_shared(demand->command_busy, 1);
    int32_t got = 0;
    const int32_t result =
        port_.send(&table_, request_length, buffers_.send_data(), &got, buffers_.reply_data());
    store_shared(demand->command_busy, 0);
    if (result == 0) {
      if (got < 0 || static_cast<std::size_t>(got) > buffers_.reply_area()) {
        log(got, "★[WinMain] 応答長 超過");
        return kResultFailed;
      }
      const std::size_t copy = std::min<std::size_t>(system_table::kCapabilityRecordSize, buffers_.reply_area());
      // A new session makes both cached capability records stale, so they are marked empty.
      if (command == kCommandSessionStart) {
        (*records_.local())[0] = 0;
        (*records_.extended())[0] = 0;
      } else if (command == kCommandLocalCaps) {
        std::memcpy(records_.local()->data(), buffers_.reply_data(), copy);
        const int32_t kb = u16_at(records_.local()->data(), kCapabilityKbAt);
        // The device gives the size in units of 1024 bytes: 64 becomes 65536 plus the extra, and
        // the configured maximum caps the sum.
        table_.LocalBufferSize = std::min(kb * 1024 + system_table::kBufferSizeExtra, values_.buffer_size);
        log(table_.LocalBufferSize, "★[WinMain] min(LocalCapabilities BufferSize, CFP MaxBufferSize");
      } else if (command == kCommandExtendedCaps) {
        std::memcpy(records_.extended()->data(), buffers_.reply_data(), copy);
      }
      // Any command that succeeds, not just a session start, proves the device awake and ends the
      // waking state.
      store_shared(demand->waking, 0);
      communication_error_ = false;
      *length = got;
      return kResultOk;
    }
    // Only these two results are worth repeating; any other error goes straight back to the
    // client, even when retry is set.
    if (result != kDeviceFailed && result != kDeviceTimedOut) return result;
    if (!retry) {
      communication_error_ = true;
      log(0, "★[WinMain] 通信エラー発生");
      return result;
    }
    // Tested only after a failed try, so the command is sent at least once. The total may pass the
    // timer: with 60 seconds, a failure at 59.9 still leads to the pause and one more send at
    // about 61.4.
    if (Clock::now() - started > std::chrono::seconds(values_.long_command_timer)) return result;
    std::this_thread::sleep_for(kRetryPause);
  }
}

void CommandService::on_send(const messages::Message& msg) {
  const auto owner = static_cast<int32_t>(msg.lparam);
  // Only the presence of the length matters here; send_to_device() reads the word again from the
  // send head.
  if (!begin_request(msg, buffers_.send_area(), "★[WinMain] 要求長 超過")) return;
  uint8_t* request = buffers_.send_data();
  const uint16_t command = u16_at(request, kFrameCommandAt);
  Decision decision = Decision::kSend;
  bool retry = false;
  int32_t result = kResultOk;
  int32_t length = 0;
  uint8_t cause = 0;
  if (command == kCommandSessionStart) {
    decision = session_start(request, &retry, owner);
  } else if (command == kCommandEndSession) {
    decision = end_session_command(&retry, owner);
  } else if (command == kCommandLocalCaps || command == kCommandExtendedCaps) {
    decision = cached_capabilities(command, &result, &length);
  } else {
    MatrixRequest query;
    query.command = command;
    query.owner = owner;
    if (command == kCommandOpenByClass) {
      query.selector = u32_at(request, kFrameSelectorAt);
      if (query.selector == kSelectorStatusGroup) query.sub_kind = u16_at(request, kFrameSubKindAt);
    }
    // When nothing conflicts, this call also records the owner as holder of the command's class,
    // with exceptions such as command 27. That is why a failed send below has to release.
    const int32_t conflict = matrix_check(matrix_, owners_of(buffers_.demand()), query, owner_process_alive);
    if (conflict != 0) {
      log(command, "★[WinMain] ○コマンドビジー○");
      dump(owner, buffers_.demand()->class_owner, sizeof buffers_.demand()->class_owner);
      decision = Decision::kBusy;
      // The conflicting class + 1 is added to the base cause, so a conflict with class 0 gives
      // base + 1. A busy answer from the session rule leaves cause at 0 and sends the base alone.
      cause = static_cast<uint8_t>(conflict);
    }
  }

  switch (decision) {
    case Decision::kBusy:
      length = build_busy_reply(request, static_cast<uint8_t>(kBusyCauseBase + cause));
      result = length > 0 ? kResultOk : kResultFailed;
      break;
    case Decision::kCached:
      break;
    case Decision::kSend:
      result = send_to_device(command, retry, &length);
      if (result != kResultOk) {
        if (command == kCommandSessionStart) {
          --session_counter_;
          if (auto share = session_owners_.find(owner); share != session_owners_.end() && --share->second <= 0)
            session_owners_.erase(share);
        }
        // Frees all the classes the owner holds, not just the one this command asked for. A cancel
        // that fails is left out, so the work it was meant to stop keeps its class.
        if (command != kCommandCancel) matrix_release(owners_of(buffers_.demand()), owner);
      }
      break;
  }
  if (result == kResultOk) {
    answer(kResultOk, length);
  } else {
    answer(result, 0);
    log(result, "★[WinMain] TamselSend 失敗");
  }
  wait_serving_clear(owner);
}

// ---------------------------------------------------------------------------
// The end of the session.

bool CommandService::end_session(uint64_t ending) {
  log(0, "★[TamselPROC] WM_ENDSESSION wParam(" + std::to_string(ending) + ")");
  // Windows sends 0 here when the end of the session was called off, so the service carries on as
  // before.
  if (ending == 0) return false;
  recovery();
  return true;
}

// A client still holds the port when the session ends: the device gets its
// END SESSION, unless it sleeps and the settings say not to wake it.
void CommandService::recovery() {
  CountBufferHold count(table_, [this](int32_t c, const std::string& t) { log(c, t); });
  if (!count.valid()) {
    log(0, "★[TamselRecovery] CmmdCreateCountBuffer 失敗");
    return;
  }
  const int32_t open_count = load_shared(count->open_count);
  if (open_count < 1) {
    log(open_count, "★[TamselRecovery] No operation");
    return;
  }
  // Stops only when nothing was sent because the device sleeps, and the count buffer is then left
  // as it was. A send that failed still goes on to the reset.
  if (!send_end_session("★[TamselRecovery]")) return;
  store_shared(count->reserved, 0);
  // The count is set to -1, not 0. on_port_open() decides by port_open_, so this value does not
  // keep a later open from reaching the port library.
  store_shared(count->open_count, -1);
  store_shared(count->power_save, 0);
  log(open_count, "★[TamselRecovery] Initial Success");
}

}  // namespace zep::tamsel
