// The LPD service: a listening socket and one thread that takes connections
// one after another, receives each job (RFC 1179 "receive a printer job") and
// hands it out through lpd_job. The callback runs on that thread only.
//
// Lifecycle: start() binds the port and starts the thread; the destructor
// wakes the thread, which drops the job it is receiving, and joins it, so no
// callback runs once the destructor has returned. The receive folder can
// change at any time (change_folder); a job keeps the folder it began in.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "zep/lpr_records.h"
#include "zep/unique_fd.h"

namespace zep::sorvin {

class LpdService {
 public:
  // The running service, or null with `error` set to kListenFailed.
  static std::unique_ptr<LpdService> start(int tcp_port, std::filesystem::path folder,
                                           LprReceiveCallback callback, int32_t& error);
  ~LpdService();
  LpdService(const LpdService&) = delete;
  LpdService& operator=(const LpdService&) = delete;

  void change_folder(std::filesystem::path folder);
  bool on_service_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  LpdService(UniqueFd listener, UniqueFd wake, std::filesystem::path folder, LprReceiveCallback callback);
  void run();
  void serve(UniqueFd connection, std::string peer);
  std::filesystem::path folder() const;

  UniqueFd listener_;
  UniqueFd wake_;  // an eventfd: written once by the destructor
  LprReceiveCallback callback_;
  mutable std::mutex folder_mutex_;  // guards folder_
  std::filesystem::path folder_;
  std::thread thread_;
};

}  // namespace zep::sorvin
