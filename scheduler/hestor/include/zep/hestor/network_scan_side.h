// The scan side of the resident scheduler (ScanSide of scheduler_screens.h)
// over the network scan receive of zep/scheduler/scan_receive.h: the
// program's init, commands and exit call it on the window thread; the
// receive callback runs on the LPD service's thread and reaches the window
// only through posts (1285 with lParam 1; 1345 and 1348 with a path copy of
// their own) and through queued error boxes. A program the callback starts
// that cannot be started has its start-failure box queued the same way.
//
// Made before the program and attached to it once the program exists (the
// scan receive needs the program as its host); every entry before attach()
// answers as a scan side that is not installed.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "zep/hestor/scheduler_screens.h"
#include "zep/scheduler/scan_receive.h"

class QObject;

namespace zep::hestor {

class SchedulerProgram;

class NetworkScanSide : public NoScanSide {
 public:
  // `box` shows a [DisplayItem] error box on the window thread.
  explicit NetworkScanSide(std::function<void(const std::string& text_key)> box);
  ~NetworkScanSide() override;

  // Binds the scan receive to its program: the host, the launcher, the posts.
  void attach(SchedulerProgram& program);
  scheduler::ScanReceive* receive() { return receive_.get(); }
  // Starts a program for the scan receive: through the program's launcher on
  // the window thread; on another thread directly, its failure box queued to
  // the window thread. 0 started, else the system error code.
  int32_t launch(const std::string& command_line);

  Switches load_library() override;
  void free_library() override;
  int32_t lpd_receive_start() override;
  void lpd_receive_end() override;
  int32_t scanner_data_reload(ZEP_SYSTEM_TABLE& table, bool start) override;
  void address_registration_stop() override;
  void viewer(ZEP_SYSTEM_TABLE& table, const std::string& file) override;
  int32_t document_manager_check() override;
  bool viewer_available() override;
  std::string viewer_path() override;
  bool application_is_viewer(const std::string& path) override;
  void hand_off_pending(ZEP_SYSTEM_TABLE& table, bool every_entry) override;
  void release_pending(ZEP_SYSTEM_TABLE& table) override;
  int32_t executing_scan_jobs() override;
  void release_expired_group() override;

 private:
  std::function<void(const std::string&)> box_;
  // Receiver of the calls queued to the window thread: calls still queued
  // when the scan side goes are dropped with it.
  std::unique_ptr<QObject> window_thread_;
  SchedulerProgram* program_ = nullptr;
  std::unique_ptr<scheduler::ScanReceive> receive_;
};

}  // namespace zep::hestor
