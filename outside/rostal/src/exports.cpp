// Rostal.so's five exports (zep/rostal.h): the device command service's port.
// Each export checks its arguments, finds the port's session in the port
// table and calls it under the table's lock, and catches everything: no
// exception leaves the library.
//
// The port table holds one session per port id. ZepPortOpen on a port that is
// open already closes it first and opens it afresh: the command service
// reopens a USB port that way after the device's power save, without a close
// between.
#include <map>
#include <memory>
#include <mutex>
#include <span>

#include "port_names.h"
#include "port_session.h"
#include "zep/paths.h"
#include "zep/rostal.h"

namespace rostal = zep::rostal;

namespace {

class PortTable {
 public:
  std::mutex lock;
  std::map<int32_t, std::unique_ptr<rostal::PortSession>> ports;

  rostal::PortSession* find(int32_t port) {
    const auto it = ports.find(port);
    return it == ports.end() ? nullptr : it->second.get();
  }
};

PortTable& port_table() {
  static PortTable table;
  return table;
}

// Rostal.ini lies beside this library.
std::filesystem::path ini_file() {
  return zep::paths::module_path_of(reinterpret_cast<const void*>(&ini_file)).parent_path() / rostal::kIniFileName;
}

}  // namespace

ROSTAL_API int32_t ZepPortOpen(int32_t port, ZEP_SYSTEM_TABLE* table) {
  if (table == nullptr) return rostal::kFailed;
  try {
    PortTable& ports = port_table();
    std::lock_guard hold(ports.lock);
    ports.ports.erase(port);
    auto session = rostal::PortSession::open(*table, ini_file());
    if (!session) return rostal::kFailed;
    ports.ports[port] = std::move(session);
    return rostal::kOk;
  } catch (...) {
    return rostal::kFailed;
  }
}

ROSTAL_API int32_t ZepPortClose(int32_t port, ZEP_SYSTEM_TABLE* /*table*/) {
  try {
    PortTable& ports = port_table();
    std::lock_guard hold(ports.lock);
    ports.ports.erase(port);
    return rostal::kOk;
  } catch (...) {
    return rostal::kFailed;
  }
}

ROSTAL_API int32_t TamselSend(int32_t port, ZEP_SYSTEM_TABLE* table, int32_t request_length, const uint8_t* request,
                              int32_t* reply_length, uint8_t* reply) {
  if (reply_length != nullptr) *reply_length = 0;
  if (table == nullptr || request == nullptr || request_length <= 0 || reply_length == nullptr || reply == nullptr)
    return rostal::kFailed;
  try {
    PortTable& ports = port_table();
    std::lock_guard hold(ports.lock);
    rostal::PortSession* session = ports.find(port);
    if (session == nullptr) return rostal::kFailed;
    return session->send(*table, std::span(request, static_cast<std::size_t>(request_length)), reply,
                         session->reply_capacity(), *reply_length);
  } catch (...) {
    return rostal::kFailed;
  }
}

ROSTAL_API int32_t TamselRead(int32_t port, ZEP_SYSTEM_TABLE* table, uint8_t* data, int32_t wanted, int32_t* read) {
  if (read != nullptr) *read = 0;
  if (table == nullptr || read == nullptr || wanted < 0 || (data == nullptr && wanted > 0)) return rostal::kFailed;
  try {
    PortTable& ports = port_table();
    std::lock_guard hold(ports.lock);
    rostal::PortSession* session = ports.find(port);
    if (session == nullptr) return rostal::kFailed;
    return session->read(*table, std::span(data, static_cast<std::size_t>(wanted)), *read);
  } catch (...) {
    return rostal::kFailed;
  }
}

ROSTAL_API int32_t TamselWrite(int32_t port, ZEP_SYSTEM_TABLE* table, const uint8_t* data, int32_t length,
                               int32_t* written) {
  if (written != nullptr) *written = 0;
  if (table == nullptr || written == nullptr || length < 0 || (data == nullptr && length > 0)) return rostal::kFailed;
  try {
    PortTable& ports = port_table();
    std::lock_guard hold(ports.lock);
    rostal::PortSession* session = ports.find(port);
    if (session == nullptr) return rostal::kFailed;
    return session->write(*table, std::span(data, static_cast<std::size_t>(length)), *written);
  } catch (...) {
    return rostal::kFailed;
  }
}
