// The scheduler's network fax side: the fax core's device engine (Quorrel.so)
// and the sharing library (Corrin.so), both bound by name from the Directory
// Path of fax_subkey, started and stopped in a fixed order around the
// delivery thread; the sharing library's notice callback CorrinNotify; the
// client entries and receive counters it records in dev.ini; and the choice
// of this PC's address on a device's subnet.
//
// Order (window thread):
//   start: engine start -> send-log clean-up -> CorrinStart35 -> delivery thread
//   end:   delivery thread -> CorrinEnd (notices suppressed) -> engine stop
//          -> send-log clean-up -> network-direct devices marked 2 in dev.ini
// A failed engine start skips the clean-up and the sharing library but not
// the delivery thread. An entry that is not bound counts as result -1 and is
// not called.
//
// One NetworkSide per process: it is the target of CorrinNotify, which the
// sharing library calls on its own threads (and the server polling on the
// window thread). CorrinNotify touches only Hestor.cfg, dev.ini, the four
// notice switches of the table and the window's queue. The suppressed flag is
// written by the window thread around CorrinEnd and read by those threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "zep/corrin.h"
#include "zep/library.h"
#include "zep/scheduler/scheduler_host.h"

namespace zep::scheduler {

inline constexpr int32_t kNetworkOk = 0;
inline constexpr int32_t kNetworkNotBound = -1;          // an entry that is not bound
inline constexpr int32_t kDirectoryPathUnreadable = -10; // fax_subkey cannot be opened

// ZEPSetNotifyInfo results.
inline constexpr int32_t kNoClientEntry = 0;
inline constexpr int32_t kClientEntryWritten = 1;

// The counter that a received fax advances wraps back to 1 here.
inline constexpr int64_t kReceiveCounterLimit = 2147483647;

struct NetworkStartOptions {
  // The scheduler was started with "-n" by the send or journal program: the
  // jobs the send program enters right after that start must survive, so the
  // start skips the send-log clean-up (the stop clean-up and the exit
  // question still run).
  bool skip_start_cleanup = false;
};

class NetworkSide {
 public:
  explicit NetworkSide(SchedulerHost& host);
  ~NetworkSide();
  NetworkSide(const NetworkSide&) = delete;
  NetworkSide& operator=(const NetworkSide&) = delete;

  // LoadNetworkLibraries: 0, or kDirectoryPathUnreadable. Loading failures are
  // logged only.
  int32_t load_libraries();
  // FreeNetworkLibraries.
  void free_libraries();

  // ZepNetworkNorbelStart: the delivery thread's result when it is started,
  // else the last network step's (0 with the network fax switch off).
  int32_t start(const NetworkStartOptions& options = {});
  // ZepNetworkNorbelEnd: the engine stop's result (0 with the switch off).
  int32_t end();
  // ZepNetworkNorbelRestart: the engine's receive restart.
  int32_t restart();
  // ZepNetworkNorbelSendLogDelete: CorrinSendLogDelete's result, 0 when unbound.
  int32_t send_log_delete(const std::string& computer_name);

  // CorrinNotify's work for this side; always 0.
  int32_t notify(const ShareNoticeRecord& notice);
  // ZEPSetNotifyInfo: kClientEntryWritten when a client entry was written.
  int32_t set_notify_info(const ShareNoticeRecord& notice);
  // GetLocalAddressOnSubnet: addresses in network byte order; always 0 here
  // (the interface table is read without the failures of a loaded helper).
  int32_t local_address_on_subnet(uint32_t device, uint32_t& address);

  bool core_bound() const { return device_control_ != nullptr; }
  bool sharing_bound() const { return corrin_start_ != nullptr; }

 private:
  using DeviceControlFn = int32_t (*)(int32_t, uint32_t);
  using CorrinStartFn = int32_t (*)(int32_t, int32_t, CorrinNotifyCallback, DocumentRegisterCallback);
  using CorrinEndFn = int32_t (*)();
  using CorrinSendLogDeleteFn = int32_t (*)(const char*);

  int32_t device_control(uint32_t control, const char* name);
  void mark_network_devices_disconnected();
  void post_copy(uint32_t window, uint16_t command, const ShareNoticeRecord& notice);

  SchedulerHost& host_;
  zep::library::Library core_;
  zep::library::Library sharing_;
  DeviceControlFn device_control_ = nullptr;
  CorrinStartFn corrin_start_ = nullptr;
  CorrinEndFn corrin_end_ = nullptr;
  CorrinSendLogDeleteFn corrin_send_log_delete_ = nullptr;
  std::atomic<int32_t> notices_suppressed_{0};
};

}  // namespace zep::scheduler

// The notice callback handed to CorrinStart35: copies what it posts and
// returns 0. Notices arriving while no NetworkSide exists are dropped.
int32_t CorrinNotify(const ShareNoticeRecord* notice);
