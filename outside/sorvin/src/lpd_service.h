// The LPD service: a listening socket and a fixed set of connection threads.
// Each thread takes the next connection, receives its job (RFC 1179 "receive
// a printer job") and hands it out through lpd_job, so up to
// kConnectionThreads peers are served side by side and a slow or stuck peer
// holds up no other; connections past that wait in the listen backlog until
// a thread is free. Every connection is bounded in time as a whole (the job
// limit) and between any two of its reads or sends (the idle limit).
//
// The callback runs on the connection threads, one call at a time (the
// delivery lock): its callers were written for a single service thread.
//
// Lifecycle: start() binds the port and starts the threads; the destructor
// wakes them, each drops the job it is receiving, and joins them, so no
// callback runs once the destructor has returned. It returns within the time
// a running callback takes, whatever the peers do. The receive folder can
// change at any time (change_folder); a job keeps the folder it began in.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zep/lpr_records.h"
#include "zep/unique_fd.h"

namespace zep::sorvin {

inline constexpr int kConnectionThreads = 8;

// The time bounds of one connection. Defaults: 30 s idle, 600 s for the whole
// job; ZEP_LPD_IDLE_TIMEOUT and ZEP_LPD_JOB_TIMEOUT (seconds) override them.
struct ConnectionLimits {
  std::chrono::milliseconds idle{30000};
  std::chrono::milliseconds job{600000};
  static ConnectionLimits from_environment();
};

class LpdService {
 public:
  // The running service, or null with `error` set to kListenFailed.
  static std::unique_ptr<LpdService> start(int tcp_port, std::filesystem::path folder,
                                           LprReceiveCallback callback, int32_t& error);
  ~LpdService();
  LpdService(const LpdService&) = delete;
  LpdService& operator=(const LpdService&) = delete;

  void change_folder(std::filesystem::path folder);
  bool on_service_thread() const;

 private:
  LpdService(UniqueFd listener, UniqueFd wake, std::filesystem::path folder, LprReceiveCallback callback,
             ConnectionLimits limits);
  void run();
  void serve(UniqueFd connection, std::string peer);
  std::filesystem::path folder() const;

  UniqueFd listener_;  // non-blocking: the threads race for each connection
  UniqueFd wake_;      // an eventfd: written once by the destructor
  LprReceiveCallback callback_;
  ConnectionLimits limits_;
  mutable std::mutex folder_mutex_;  // guards folder_
  std::filesystem::path folder_;
  std::mutex delivery_mutex_;  // held around every callback
  std::vector<std::thread> threads_;
};

}  // namespace zep::sorvin
