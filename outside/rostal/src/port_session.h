// One open port of the port library: its device file, the way a request and
// its reply cross it, and what a hang-up of a USB device does.
//
//   closed --PortSession::open--> open --hang-up seen--> hung up
//      ^                            |                        |
//      +------ destructor ----------+------------------------+
//
// A hang-up (EIO, ENODEV, ENXIO, end of file, POLLHUP or POLLERR) is seen
// either by a call in progress, which then fails with kFailed, or by the
// watcher thread that a USB port keeps while it is open. On a USB port the
// first sighting posts the power-save notice (WM_TIMER, timer id 0) to the
// process's main thread (the thread whose id is the process id), once per
// open; the command service then reopens the port until the device is back.
// Printer and serial ports fail the call and post nothing.
//
// Owner: the library's port table (exports.cpp) keeps one session per port
// id and makes every call under its lock, so the I/O calls never overlap.
// The watcher thread touches only the atomics and the copy of the table that
// it logs with; the destructor stops and joins it before the descriptor
// closes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "zep/system_table.h"
#include "zep/unique_fd.h"

namespace zep::rostal {

// Where the service's reply data starts in its reply buffer (after the length
// and result words): a reply may fill the buffer size less this.
inline constexpr int32_t kReplyAreaOffset = 8;

class PortSession {
 public:
  // Opens the device file of the table's port (Rostal.ini `ini_file`, or the
  // default); a COM port gets the table's serial settings. nullptr when the
  // name opens nothing, the file does not open or the settings do not apply.
  static std::unique_ptr<PortSession> open(const ZEP_SYSTEM_TABLE& table, const std::filesystem::path& ini_file);
  // Takes an opened device; open() is the way in.
  PortSession(UniqueFd fd, std::string device, const ZEP_SYSTEM_TABLE& table);
  ~PortSession();
  PortSession(const PortSession&) = delete;
  PortSession& operator=(const PortSession&) = delete;

  // Writes the request and reads one reply (bytes 2-3 + 5 long) into
  // `reply`, which holds `reply_capacity` bytes: kOk with the length, kFailed
  // (hang-up, write error, a reply that does not fit or has no valid length),
  // kTimedOut when the reply is not complete within the table's Command Timer.
  int32_t send(const ZEP_SYSTEM_TABLE& table, std::span<const uint8_t> request, uint8_t* reply,
               std::size_t reply_capacity, int32_t& reply_length);
  // Reads up to `data.size()` bytes: waits up to Command Timer for the first,
  // then takes more until the size is reached or the line stays quiet for
  // Response Timer. kOk with the count; kTimedOut when nothing came; kFailed
  // on a hang-up.
  int32_t read(const ZEP_SYSTEM_TABLE& table, std::span<uint8_t> data, int32_t& count);
  // Writes all bytes within Command Timer: kOk, kTimedOut (count says how
  // many went) or kFailed.
  int32_t write(const ZEP_SYSTEM_TABLE& table, std::span<const uint8_t> data, int32_t& count);

  // The most reply bytes the command service's reply area holds, from
  // "CFP MaxBufferSize" in the table's Setting Path (read at open).
  std::size_t reply_capacity() const { return reply_capacity_; }
  const std::string& device() const { return device_; }

 private:
  enum class Wait { kReady, kTimedOut, kHungUp, kFailed };

  Wait wait_for(short events, int64_t deadline_ms);
  // Reads exactly `into.size()` bytes unless the deadline passes first.
  Wait read_exactly(std::span<uint8_t> into, int64_t deadline_ms, std::size_t& got);
  int32_t write_all(std::span<const uint8_t> data, int64_t deadline_ms, int32_t& count);
  void discard_stale_input();
  // Records a hang-up; on a USB port the first one posts the notice.
  void hung_up(const char* where);
  void watch();
  void log(int32_t code, const std::string& text) const;

  UniqueFd fd_;
  UniqueFd stop_;  // eventfd that ends the watcher
  std::string device_;
  int32_t kind_ = 0;
  std::size_t reply_capacity_ = 0;
  ZEP_SYSTEM_TABLE log_table_{};  // the ring-log settings, for the watcher thread too
  std::atomic<bool> hung_up_{false};
  std::atomic<bool> notice_posted_{false};
  std::thread watcher_;
};

}  // namespace zep::rostal
