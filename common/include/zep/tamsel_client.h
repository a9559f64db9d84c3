// The client side of the device command service Tamsel: open and close the
// directly connected device's port, send one command and take its reply, read
// and write raw bytes, each as one request of the service's handshake.
//
// Callers: the device-control side (Vantrel's device entries), the support
// library's phone-book fetch, and the tests' client processes. One Client is
// used by one thread at a time; its requester id is the calling thread's id,
// its owner id the process id (the busy matrix keeps classes per owner).
//
// Finding the service: the owner thread of the hidden window
// "cTamselDummyWindow" takes the request messages. With no such window the
// client starts Tamsel from the Directory Path (program folder current) and
// waits up to 5 s for its window and buffers; when several clients start it
// at once, the first copy wins and the others end at their buffer step.
//
// Every wait of a request ends on the reply, when the service's window goes,
// or after Object Timeout, so a dead service never hangs a client.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zep/kernel_objects.h"
#include "zep/system_table.h"
#include "zep/tamsel_buffers.h"

namespace zep::tamsel {

// Results of the client's own failures, beside the service's results.
inline constexpr int32_t kNoService = -100;  // no service window, and none could be started
inline constexpr int32_t kNoAnswer = -101;   // the service did not answer within Object Timeout, or went
inline constexpr int32_t kTooLong = -102;    // the request does not fit the send buffer

struct ClientSettings {
  std::string prefix;                    // the buffers' name prefix
  std::filesystem::path directory_path;  // where Tamsel is started from
  std::chrono::milliseconds object_timeout{120000};
  bool use_pipe = false;                 // post through the pipe instead of a thread message

  static ClientSettings from_table(const ZEP_SYSTEM_TABLE& table);
};

// The pipe's socket file in the namespace folder; nullopt when the folder
// cannot be used.
std::optional<std::filesystem::path> pipe_path();
// Writes one 12-byte record into the service's pipe (one connection per
// record); true when all of it was written.
bool post_pipe_message(uint32_t message, uint32_t wparam, uint32_t lparam);

class Client {
 public:
  explicit Client(ClientSettings settings);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Raises the open count and asks the service to open the port: 0, 1024 (a
  // USB port in power save, retried by the service), or a failure. The count
  // buffer is held until close().
  int32_t open();
  // One client leaves the port: the service's result.
  int32_t close();
  // Sends one command frame; `reply` gets the reply bytes (a busy reply or a
  // cached one included). The service's result, or a client failure.
  int32_t send(std::span<const uint8_t> request, std::vector<uint8_t>* reply);
  // Reads up to `wanted` raw bytes into `data`.
  int32_t read(int32_t wanted, std::vector<uint8_t>* data);
  // Writes raw bytes; `written` gets the number the port took.
  int32_t write(std::span<const uint8_t> data, int32_t* written);
  // Tells the service that the device went into power save (the demand
  // buffer's flag), as a connect with connect kind 2 does first.
  bool set_power_save_flag();
  // Asks the service to end (UM_QUIT); no handshake.
  bool request_quit();

  bool port_held() const { return count_.valid(); }

 private:
  bool connect();
  bool post(uint32_t message);
  bool service_gone() const;
  // A send or a write of `bytes`: kTooLong when they do not fit.
  int32_t send_bytes(uint32_t message, std::span<const uint8_t> bytes, std::vector<uint8_t>* reply,
                     int32_t* reply_length);
  // True when `length` request bytes fit the send buffer (connects first).
  bool fits(std::size_t length);
  // One request: post, wait for the serving id, let `fill` write the send
  // buffer (nothing for open and close), wait for the reply, copy its bytes
  // and length, clear the serving id. The result word or a client failure.
  template <class Fill>
  int32_t request(uint32_t message, Fill fill, std::vector<uint8_t>* reply, int32_t* reply_length);

  ClientSettings settings_;
  uint32_t requester_id_ = 0;
  int32_t owner_id_ = 0;
  uint32_t service_thread_ = 0;
  uint32_t service_window_ = 0;
  SharedMemory send_;
  SharedMemory reply_;
  SharedMemory demand_;
  SharedMemory count_;
};

}  // namespace zep::tamsel
