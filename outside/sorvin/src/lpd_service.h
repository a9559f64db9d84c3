// The LPD service: a listening socket and a fixed set of connection threads.
// Each thread takes the next connection, receives its job (RFC 1179 "receive
// a printer job") and hands it out through lpd_job, so up to
// kConnectionThreads peers are served side by side and a slow or stuck peer
// holds up no other; connections past that wait in the listen backlog until
// a thread is free. Every connection is bounded in time as a whole (the job
// limit, from its accept) and between any two of its reads or sends (the idle
// limit).
//
// One peer address is served by at most kThreadsPerPeer threads at a time, so
// that slow peers of one address, each within the limits, cannot hold every
// thread for the job limit and stop the devices' fax and scan jobs. A
// connection accepted while its address has its share waits, unread, in the
// service's waiting list (at most kMaxWaiting; past that it is closed at
// once) until a connection of that address ends: the thread that ends it
// serves the oldest waiting connection that may be served, before it accepts
// again. Since a waiting connection becomes servable only when a connection
// of its own address ends, no servable connection waits while a thread is
// idle. A connection that waited past its job limit is closed unserved.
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
#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zep/lpr_records.h"
#include "zep/unique_fd.h"

namespace zep::sorvin {

inline constexpr int kConnectionThreads = 8;
inline constexpr int kThreadsPerPeer = 2;
inline constexpr std::size_t kMaxWaiting = 32;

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
  // An accepted connection and when it was accepted (its job limit runs from then).
  struct Accepted {
    UniqueFd fd;
    std::string peer;
    std::chrono::steady_clock::time_point at;
  };
  void run();
  // The accepted connection counted against its peer's share, or kept
  // waiting (or closed, when the list is full) and nullopt.
  std::optional<Accepted> admit(Accepted accepted);
  // The oldest waiting connection whose peer is under its share, counted
  // against it; connections that waited past their job limit are closed.
  std::optional<Accepted> next_waiting();
  void serve_counted(Accepted accepted);
  void serve(Accepted accepted);
  std::filesystem::path folder() const;

  UniqueFd listener_;  // non-blocking: the threads race for each connection
  UniqueFd wake_;      // an eventfd: written once by the destructor
  LprReceiveCallback callback_;
  ConnectionLimits limits_;
  mutable std::mutex folder_mutex_;  // guards folder_
  std::filesystem::path folder_;
  std::mutex delivery_mutex_;  // held around every callback
  std::mutex peers_mutex_;     // guards serving_ and waiting_
  std::map<std::string, int> serving_;  // connections being served per peer address
  std::deque<Accepted> waiting_;        // oldest first
  std::vector<std::thread> threads_;
};

}  // namespace zep::sorvin
