// The device command service's work: one request at a time from the main
// thread's queue, each with its handshake, and the three rules that stand
// before the device (session rule for commands 1 and 3, capability cache for
// 4 and 37, busy matrix for the rest); the power-save cycle of a USB device;
// and the END SESSION recovery when the session ends.
//
// Owner: main.cpp makes one CommandService after the table, the buffers and
// the port library are ready and hands it every thread message and the
// hidden window's end-of-session message. Everything here runs on the main
// thread, so the state below needs no lock.
//
// Power save (only with CFP Start Flag 2 on a USB port):
//
//   normal --notice (WM_TIMER 0) / failed open--> reopening
//       post 1288 to the scheduler, count buffer power-save flag 1
//   reopening --ZepPortOpen fails--> reopening (timer, 1,000 ms)
//   reopening --ZepPortOpen succeeds--> normal
//       flag 0, communication-error flag set, post 1287 (lParam 2)
//   the first command 1 after clients set the demand buffer's flag posts
//   1281 and sets the wake flag, which stays until a command succeeds.
//
// Every handshake wait ends after Object Timeout, or sooner when the
// requester's process is gone: the serving id is then cleared and that
// owner's classes are freed, so one dead client never stops the service.
//
// Sessions (command 1 up to command 3) belong to the client's process: the
// session counter is kept per owner as well, and before a session start or
// END SESSION is decided the sessions of owners that are gone end as their
// END SESSION would have (the last one reaching the device), so a client
// killed inside its session does not hold the device for every other.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "port_library.h"
#include "service_buffers.h"
#include "zep/messages.h"
#include "zep/system_table_builder.h"
#include "zep/windows.h"

namespace zep::tamsel {

// The scheduler's window, found by class and caption, and found again
// before a post when it was not there or has gone (a scheduler started or
// restarted after the service still hears of power save).
class SchedulerWindow {
 public:
  // Looks for the window at once, as at the service's start.
  explicit SchedulerWindow(std::string caption);
  void post_command(uint16_t command, int64_t lparam);

 private:
  std::string caption_;
  std::optional<windows::WindowId> window_;
};

class CommandService {
 public:
  CommandService(ZEP_SYSTEM_TABLE& table, system_table::CapabilityRecords& records,
                 const system_table::ProtocolValues& values, ServiceBuffers& buffers, const PortLibrary& port,
                 messages::ThreadQueue& queue);

  // Loads the busy matrix and logs its rows.
  void load_matrix();
  // One thread message of the main loop.
  void handle(const messages::Message& msg);
  // The hidden window's WM_ENDSESSION: true when the session really ends
  // (recovery ran; the caller destroys the window).
  bool end_session(uint64_t ending);

  void log(int32_t code, const std::string& text) const;
  void dump(int32_t code, const void* bytes, int32_t length) const;

 private:
  enum class Decision { kSend, kBusy, kCached };

  void on_timer(uint64_t timer_id);
  void power_save_notice();
  void reopen_port();
  void on_port_open(const messages::Message& msg);
  void on_port_close(const messages::Message& msg);
  void on_read(const messages::Message& msg);
  void on_write(const messages::Message& msg);
  void on_send(const messages::Message& msg);
  void recovery();

  // Handshake steps.
  std::optional<int32_t> begin_request(const messages::Message& msg, std::size_t area, const char* too_long);
  bool wait_send_length(int32_t owner);
  void answer(int32_t result, int32_t length);
  void wait_serving_clear(int32_t owner);
  void give_up_request(int32_t owner);
  bool usb_power_save() const;
  std::chrono::milliseconds object_timeout() const;
  void start_reopen_cycle();

  // The parts of a command send.
  Decision session_start(uint8_t* request, bool* retry, int32_t owner);
  Decision end_session_command(bool* retry, int32_t owner);
  // Ends the sessions of owners whose process is gone.
  void end_dead_owners_sessions();
  void forget_sessions();
  // The device's END SESSION, unless it sleeps and the settings say not to
  // wake it; `where` names the caller in the log. The device's result.
  std::optional<int32_t> send_end_session(const char* where);
  Decision cached_capabilities(uint16_t command, int32_t* result, int32_t* length);
  int32_t send_to_device(uint16_t command, bool retry, int32_t* length);
  int32_t build_busy_reply(const uint8_t* request, uint8_t cause);

  ZEP_SYSTEM_TABLE& table_;
  system_table::CapabilityRecords& records_;
  const system_table::ProtocolValues values_;
  ServiceBuffers& buffers_;
  const PortLibrary& port_;
  messages::ThreadQueue& queue_;
  SchedulerWindow scheduler_;

  system_table::BusyMatrix matrix_{};
  int32_t class_count_ = 0;
  int32_t session_counter_ = 0;
  // Each owner's share of session_counter_ (its command-1 requests not yet
  // balanced); the shares add up to the counter.
  std::map<int32_t, int32_t> session_owners_;
  bool communication_error_ = false;
  bool port_open_ = false;  // the port library's port is open (the open count may drift)
};

}  // namespace zep::tamsel
