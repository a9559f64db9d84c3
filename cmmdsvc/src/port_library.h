// The port library Rostal as the device command service binds it: Rostal.so
// from the table's Directory Path, by its absolute path, all five exports or
// none. Every call passes port id 0 and the service's table.
#pragma once

#include <cstdint>
#include <string>

#include "zep/library.h"
#include "zep/rostal.h"

namespace zep::tamsel {

class PortLibrary {
 public:
  // Loads the library and binds the exports; false with why() set when the
  // library or an export is missing.
  bool bind(const std::string& directory_path);
  const std::string& why() const { return why_; }

  int32_t open(ZEP_SYSTEM_TABLE* table) const { return open_(kPort, table); }
  int32_t close(ZEP_SYSTEM_TABLE* table) const { return close_(kPort, table); }
  int32_t send(ZEP_SYSTEM_TABLE* table, int32_t length, const uint8_t* request, int32_t* reply_length,
               uint8_t* reply) const {
    return send_(kPort, table, length, request, reply_length, reply);
  }
  int32_t read(ZEP_SYSTEM_TABLE* table, uint8_t* data, int32_t wanted, int32_t* read) const {
    return read_(kPort, table, data, wanted, read);
  }
  int32_t write(ZEP_SYSTEM_TABLE* table, const uint8_t* data, int32_t length, int32_t* written) const {
    return write_(kPort, table, data, length, written);
  }

 private:
  static constexpr int32_t kPort = 0;
  library::Library library_;
  std::string why_;
  decltype(&ZepPortOpen) open_ = nullptr;
  decltype(&ZepPortClose) close_ = nullptr;
  decltype(&TamselSend) send_ = nullptr;
  decltype(&TamselRead) read_ = nullptr;
  decltype(&TamselWrite) write_ = nullptr;
};

}  // namespace zep::tamsel
