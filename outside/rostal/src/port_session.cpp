// An open port of the port library (port_session.h): the device file, the
// request/reply exchange with its deadlines, and the hang-up watch.
#include "port_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "port_names.h"
#include "serial_settings.h"
#include "zep/direct_device_frames.h"
#include "zep/messages.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/ring_log.h"
#include "zep/rostal.h"
#include "zep/text.h"

namespace zep::rostal {

namespace {

// Stale input dropped before a request is bounded, so a device that keeps
// talking cannot hold the caller forever.
constexpr std::size_t kDiscardLimit = 1 << 20;
// The power-save notice: WM_TIMER with timer id 0.
constexpr uint64_t kPowerSaveTimerId = 0;

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t seconds_or(int32_t seconds, int32_t fallback) {
  return static_cast<int64_t>(seconds > 0 ? seconds : fallback) * 1000;
}

// Command Timer and Response Timer of the table; 0 or less takes the default,
// as a timer of no time would fail every command.
int64_t command_timer_ms(const ZEP_SYSTEM_TABLE& table) {
  return seconds_or(table.CommandTimer, protocol_cfg::kCommandTimerDefault);
}
int64_t response_timer_ms(const ZEP_SYSTEM_TABLE& table) {
  return seconds_or(table.ResponseTimer, protocol_cfg::kResponseTimerDefault);
}

bool is_hang_up_errno(int error) { return error == EIO || error == ENODEV || error == ENXIO; }

std::size_t reply_capacity_of(const ZEP_SYSTEM_TABLE& table) {
  const std::string folder(text::read_field(table.SettingPath));
  const int64_t kb = profile::get_int(paths::join(folder, protocol_cfg::kFileName), protocol_cfg::kSection,
                                      protocol_cfg::kCfpMaxBufferSize, protocol_cfg::kCfpMaxBufferSizeDefault);
  const int64_t capacity = kb * 1024 + system_table::kBufferSizeExtra - kReplyAreaOffset;
  return static_cast<std::size_t>(std::max<int64_t>(capacity, 0));
}

// Applies the table's serial settings to a COM port's terminal. DTR is a
// modem line: a pseudo-terminal has none, which is no failure.
bool apply_serial_settings(int fd, const ZEP_SYSTEM_TABLE& table) {
  termios current{};
  if (::tcgetattr(fd, &current) != 0) return false;
  const auto line = serial_termios(table, current);
  if (!line || ::tcsetattr(fd, TCSANOW, &*line) != 0) return false;
  int dtr = TIOCM_DTR;
  ::ioctl(fd, dtr_on(table) ? TIOCMBIS : TIOCMBIC, &dtr);
  return true;
}

}  // namespace

std::unique_ptr<PortSession> PortSession::open(const ZEP_SYSTEM_TABLE& table, const std::filesystem::path& ini_file) {
  const std::string name(text::read_field(table.PortName));
  const auto device = device_path(name, ini_file);
  if (!device) {
    WriteBravLog(&table, 0, ("[Rostal] no device for port " + name).c_str(), 0);
    return nullptr;
  }
  if (table.PortKind != system_table::kPortKindLpt && table.PortKind != system_table::kPortKindCom &&
      table.PortKind != system_table::kPortKindUsb) {
    WriteBravLog(&table, table.PortKind, "[Rostal] unknown port kind", 0);
    return nullptr;
  }
  UniqueFd fd(::open(device->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    WriteBravLog(&table, errno, ("[Rostal] open failed " + *device).c_str(), 0);
    return nullptr;
  }
  if (table.PortKind == system_table::kPortKindCom && !apply_serial_settings(fd.get(), table)) {
    WriteBravLog(&table, errno, ("[Rostal] serial settings refused " + *device).c_str(), 0);
    return nullptr;
  }
  auto session = std::make_unique<PortSession>(std::move(fd), *device, table);
  if (table.PortKind == system_table::kPortKindUsb) {
    session->stop_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!session->stop_) return nullptr;
    session->watcher_ = std::thread([raw = session.get()] { raw->watch(); });
  }
  return session;
}

PortSession::PortSession(UniqueFd fd, std::string device, const ZEP_SYSTEM_TABLE& table)
    : fd_(std::move(fd)), device_(std::move(device)), kind_(table.PortKind), reply_capacity_(reply_capacity_of(table)),
      log_table_(table) {}

PortSession::~PortSession() {
  if (watcher_.joinable()) {
    const uint64_t one = 1;
    if (::write(stop_.get(), &one, sizeof one) < 0) {
      // An eventfd write fails only at its counter's limit, which the
      // watcher has then seen already.
    }
    watcher_.join();
  }
}

void PortSession::log(int32_t code, const std::string& text) const { WriteBravLog(&log_table_, code, text.c_str(), 0); }

void PortSession::hung_up(const char* where) {
  if (!hung_up_.exchange(true)) log(0, std::string("[Rostal] port hung up (") + where + ") " + device_);
  if (kind_ != system_table::kPortKindUsb || notice_posted_.exchange(true)) return;
  const auto posted = messages::post(static_cast<messages::ThreadId>(::getpid()), messages::kWmTimer,
                                     kPowerSaveTimerId, 0);
  if (!posted.ok()) log(posted.error, "[Rostal] power-save notice not posted");
}

void PortSession::watch() {
  for (;;) {
    pollfd items[2] = {{fd_.get(), 0, 0}, {stop_.get(), POLLIN, 0}};
    if (::poll(items, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (items[1].revents != 0) return;
    if (items[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      hung_up("watch");
      return;
    }
  }
}

PortSession::Wait PortSession::wait_for(short events, int64_t deadline_ms) {
  for (;;) {
    const int64_t left = deadline_ms - now_ms();
    if (left <= 0) return Wait::kTimedOut;
    pollfd item{fd_.get(), events, 0};
    const int ready = ::poll(&item, 1, static_cast<int>(std::min<int64_t>(left, 60000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Wait::kFailed;
    }
    if (ready == 0) continue;
    // Bytes that arrived before a hang-up are still taken.
    if (item.revents & events) return Wait::kReady;
    if (item.revents & (POLLHUP | POLLERR | POLLNVAL)) return Wait::kHungUp;
  }
}

PortSession::Wait PortSession::read_exactly(std::span<uint8_t> into, int64_t deadline_ms, std::size_t& got) {
  got = 0;
  while (got < into.size()) {
    const Wait ready = wait_for(POLLIN, deadline_ms);
    if (ready != Wait::kReady) return ready;
    const ssize_t n = ::read(fd_.get(), into.data() + got, into.size() - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return Wait::kHungUp;  // end of file: the device is gone
    if (errno == EAGAIN || errno == EINTR) continue;
    return is_hang_up_errno(errno) ? Wait::kHungUp : Wait::kFailed;
  }
  return Wait::kReady;
}

int32_t PortSession::write_all(std::span<const uint8_t> data, int64_t deadline_ms, int32_t& count) {
  std::size_t done = 0;
  count = 0;
  while (done < data.size()) {
    const Wait ready = wait_for(POLLOUT, deadline_ms);
    if (ready == Wait::kTimedOut) return kTimedOut;
    if (ready == Wait::kHungUp) {
      hung_up("write");
      return kFailed;
    }
    if (ready == Wait::kFailed) return kFailed;
    const ssize_t n = ::write(fd_.get(), data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      count = static_cast<int32_t>(done);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0 && is_hang_up_errno(errno)) hung_up("write");
    log(n < 0 ? errno : 0, "[Rostal] write failed " + device_);
    return kFailed;
  }
  return kOk;
}

// A reply that came after its command timed out must not be taken as the
// reply to the next command: whatever waits on the line before a request is
// dropped.
void PortSession::discard_stale_input() {
  uint8_t sink[4096];
  std::size_t dropped = 0;
  while (dropped < kDiscardLimit) {
    const ssize_t n = ::read(fd_.get(), sink, sizeof sink);
    if (n <= 0) break;
    dropped += static_cast<std::size_t>(n);
  }
  if (dropped > 0) log(static_cast<int32_t>(dropped), "[Rostal] stale input dropped");
}

int32_t PortSession::send(const ZEP_SYSTEM_TABLE& table, std::span<const uint8_t> request, uint8_t* reply,
                          std::size_t reply_capacity, int32_t& reply_length) {
  reply_length = 0;
  if (hung_up_) return kFailed;
  discard_stale_input();
  const int64_t deadline = now_ms() + command_timer_ms(table);
  int32_t written = 0;
  const int32_t sent = write_all(request, deadline, written);
  if (sent != kOk) return sent;

  // The reply's length is in its bytes 2-3; it may come in any number of
  // pieces, all within the one Command Timer.
  std::vector<uint8_t> frame(direct_device::kReplyLengthFieldEnd);
  std::size_t got = 0;
  Wait state = read_exactly(frame, deadline, got);
  std::optional<std::size_t> total;
  if (state == Wait::kReady) {
    total = direct_device::reply_length(frame);
    if (!total) {
      log(0, "[Rostal] reply without a valid length");
      return kFailed;
    }
    frame.resize(*total);
    state = read_exactly(std::span(frame).subspan(direct_device::kReplyLengthFieldEnd), deadline, got);
  }
  switch (state) {
    case Wait::kReady: break;
    case Wait::kTimedOut: return kTimedOut;
    case Wait::kHungUp: hung_up("send"); return kFailed;
    case Wait::kFailed: return kFailed;
  }
  // The whole frame is read even when it does not fit, so that the next
  // request starts on a clean line.
  if (*total > reply_capacity) {
    log(static_cast<int32_t>(*total), "[Rostal] reply longer than the reply area refused");
    return kFailed;
  }
  std::memcpy(reply, frame.data(), *total);
  reply_length = static_cast<int32_t>(*total);
  return kOk;
}

int32_t PortSession::read(const ZEP_SYSTEM_TABLE& table, std::span<uint8_t> data, int32_t& count) {
  count = 0;
  if (hung_up_) return kFailed;
  if (data.empty()) return kOk;
  int64_t deadline = now_ms() + command_timer_ms(table);
  std::size_t done = 0;
  while (done < data.size()) {
    const Wait ready = wait_for(POLLIN, deadline);
    if (ready == Wait::kTimedOut) break;
    if (ready == Wait::kHungUp) {
      hung_up("read");
      return kFailed;
    }
    if (ready == Wait::kFailed) return kFailed;
    const ssize_t n = ::read(fd_.get(), data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      count = static_cast<int32_t>(done);
      // After the first bytes the read ends when the line stays quiet.
      deadline = now_ms() + response_timer_ms(table);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n == 0 || is_hang_up_errno(errno)) {
      hung_up("read");
      return kFailed;
    }
    return kFailed;
  }
  return done > 0 ? kOk : kTimedOut;
}

int32_t PortSession::write(const ZEP_SYSTEM_TABLE& table, std::span<const uint8_t> data, int32_t& count) {
  count = 0;
  if (hung_up_) return kFailed;
  return write_all(data, now_ms() + command_timer_ms(table), count);
}

}  // namespace zep::rostal
