// Test and benchmark fixture: the quickest possible directly connected device,
// in-process. It owns the master side of a pseudo-terminal (raw mode) and a
// thread that answers every request frame (direct_device_frames.h) at once
// with a reply of `reply_size` bytes for the same command, status 0, zero
// data. The slave's path is the port's device file (Rostal.ini) or is written
// and read directly by a benchmark's baseline.
//
// Owns the pseudo-terminal and the thread; the destructor stops the thread
// (eventfd) and joins it before the descriptors close. Nothing is bounded by
// time: the thread only waits for input or the stop.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "zep/direct_device_frames.h"
#include "zep/unique_fd.h"

namespace zep::testing {

class PtyEchoDevice {
 public:
  explicit PtyEchoDevice(std::size_t reply_size = 64) : reply_size_(std::max(reply_size, direct_device::kReplyHeadSize)) {
    master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!master_ || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0)
      throw std::runtime_error("no pseudo-terminal");
    char name[128];
    if (::ptsname_r(master_.get(), name, sizeof name) != 0) throw std::runtime_error("no pseudo-terminal name");
    slave_path_ = name;
    // Kept open so that the line stays up while the port is closed, and raw
    // so that no byte is echoed or translated.
    slave_.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios raw{};
    if (!slave_ || ::tcgetattr(slave_.get(), &raw) != 0) throw std::runtime_error("pseudo-terminal not usable");
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_.get(), TCSANOW, &raw);
    stop_.reset(::eventfd(0, EFD_CLOEXEC));
    if (!stop_) throw std::runtime_error("no eventfd");
    thread_ = std::thread([this] { serve(); });
  }
  ~PtyEchoDevice() {
    const uint64_t one = 1;
    if (::write(stop_.get(), &one, sizeof one) == sizeof one) thread_.join();
    else thread_.detach();
  }
  PtyEchoDevice(const PtyEchoDevice&) = delete;
  PtyEchoDevice& operator=(const PtyEchoDevice&) = delete;

  const std::string& slave_path() const { return slave_path_; }
  // Requests answered so far.
  uint64_t answered() const { return answered_.load(); }

 private:
  void serve() {
    std::vector<uint8_t> inbox;
    uint8_t chunk[4096];
    for (;;) {
      pollfd items[2] = {{master_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
      if (::poll(items, 2, -1) < 0) continue;
      if (items[1].revents != 0) return;
      const ssize_t n = ::read(master_.get(), chunk, sizeof chunk);
      if (n <= 0) continue;
      inbox.insert(inbox.end(), chunk, chunk + n);
      for (;;) {
        const auto length = direct_device::request_length(inbox);
        if (!length || inbox.size() < *length) break;
        const auto reply = direct_device::encode_reply(
            std::span(inbox).first(*length), direct_device::kStatusOk,
            std::vector<uint8_t>(reply_size_ - direct_device::kReplyHeadSize));
        inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(*length));
        // Counted before the reply goes out: a client that has read it may
        // ask for the count at once.
        ++answered_;
        if (reply && !write_all(*reply)) return;
      }
    }
  }

  // Writes the reply, waiting while the line is full; false when told to stop
  // meanwhile (a client that stopped reading never holds the destructor).
  bool write_all(const std::vector<uint8_t>& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t w = ::write(master_.get(), bytes.data() + done, bytes.size() - done);
      if (w > 0) {
        done += static_cast<std::size_t>(w);
        continue;
      }
      if (w < 0 && errno != EAGAIN && errno != EINTR) return true;  // the line is gone: drop the reply
      pollfd items[2] = {{master_.get(), POLLOUT, 0}, {stop_.get(), POLLIN, 0}};
      ::poll(items, 2, -1);
      if (items[1].revents != 0) return false;
    }
    return true;
  }

  std::size_t reply_size_;
  UniqueFd master_;
  UniqueFd slave_;
  UniqueFd stop_;
  std::string slave_path_;
  std::atomic<uint64_t> answered_{0};
  std::thread thread_;
};

}  // namespace zep::testing
