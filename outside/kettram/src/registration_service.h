// The address-registration service: one UDP socket bound to every address on
// the configured port and one thread that answers scanners' requests.
//
// A datagram is answered only when it is a whole request (exactly the 8 bytes
// "ZNSR" + group id, from an IPv4 peer with a port) whose group the service
// serves (its own group 0 serves every group); then the callback fills the
// 512-byte record and the record goes back to the sender. Anything else is
// dropped without an answer, so a stray or hostile datagram costs one read.
//
// Lifecycle: start() binds the port and starts the thread; the destructor
// wakes the thread and joins it, so no callback runs once it has returned.
// The callback runs on the service's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>

#include "zep/kettram.h"
#include "zep/unique_fd.h"

namespace zep::kettram {

class RegistrationService {
 public:
  // The running service, or null when the port cannot be bound.
  static std::unique_ptr<RegistrationService> start(int udp_port, uint32_t group_id,
                                                    KettramAddressCallback callback);
  ~RegistrationService();
  RegistrationService(const RegistrationService&) = delete;
  RegistrationService& operator=(const RegistrationService&) = delete;

  bool on_service_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  RegistrationService(UniqueFd socket, UniqueFd wake, uint32_t group_id, KettramAddressCallback callback);
  void run();
  void answer_one();

  UniqueFd socket_;
  UniqueFd wake_;  // an eventfd: written once by the destructor
  uint32_t group_id_;
  KettramAddressCallback callback_;
  std::thread thread_;
};

// True when `bytes` is a whole request for a group that `served_group` serves.
bool request_is_served(const unsigned char* bytes, std::size_t length, uint32_t served_group);

}  // namespace zep::kettram
