// The service's pipe: a unix stream socket "zirovavad" in the namespace
// folder through which clients that do not post thread messages hand in the
// same requests as 12-byte records. Its thread re-posts each record to the
// main thread and touches nothing else.
//
// Each connection carries one record; a shorter one reads with the missing
// bytes 0. Only the service's own user (or, in a group namespace folder, its
// group) may connect. A record with message 0 stops the thread, but only
// when the service's own process wrote it: any other sender's stop record is
// ignored, so one client cannot cut the others off.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "zep/unique_fd.h"

namespace zep::tamsel {

class PipeReceiver {
 public:
  using DebugLine = std::function<void(const std::string& text)>;

  PipeReceiver() = default;
  ~PipeReceiver() { stop(); }
  PipeReceiver(const PipeReceiver&) = delete;
  PipeReceiver& operator=(const PipeReceiver&) = delete;

  // Starts the thread for `main_thread`; false (with a debugger line) when
  // the socket cannot be made: the service goes on with thread messages.
  bool start(uint32_t main_thread, DebugLine debug);
  // Sends the stop record and waits for the thread to end.
  void stop();

 private:

  std::thread thread_;
  UniqueFd listen_;
  UniqueFd wake_;  // eventfd: ends the thread when the stop record cannot be written
  std::filesystem::path path_;
  DebugLine debug_;
};

}  // namespace zep::tamsel
