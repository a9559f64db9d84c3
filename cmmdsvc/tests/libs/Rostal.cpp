// A scripted twin of the port library Rostal.so for the service's tests: the
// five exports of zep/rostal.h, answering as the control file named by
// $ROSTAL_SCRIPT says (read afresh at every call, so a test changes the
// device between requests) and writing every call as one line to the file
// named by $ROSTAL_CALLS.
//
// Control file, one "key=value" a line (all optional):
//   open=N close=N          results of ZepPortOpen / ZepPortClose (0)
//   send=N  send.C=N        result of TamselSend, for all or for command C (0)
//   fail.C=K                the first K sends of command C give -1 (counted here)
//   reply.C=HEX             reply bytes of command C (else a 13-byte status 0 head)
//   replylen.C=N            reply length claimed for command C
//   delay.C=MS              TamselSend of command C answers only after MS
//   read=N readdata=HEX     TamselRead's result and bytes
//   write=N                 TamselWrite's result
// Call lines: "open", "close", "send C HEX", "read N", "write HEX".
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../hex_text.h"
#include "zep/rostal.h"

namespace {

std::mutex& lock() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, std::string> script() {
  std::map<std::string, std::string> values;
  const char* path = std::getenv("ROSTAL_SCRIPT");
  if (path == nullptr) return values;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

int32_t number(const std::map<std::string, std::string>& s, const std::string& key, int32_t def) {
  const auto it = s.find(key);
  return it == s.end() ? def : static_cast<int32_t>(std::strtol(it->second.c_str(), nullptr, 10));
}

void record(const std::string& line) {
  const char* path = std::getenv("ROSTAL_CALLS");
  if (path == nullptr) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
  ::close(fd);
}

std::map<int, int>& sends_seen() {
  static std::map<int, int> seen;
  return seen;
}

}  // namespace

ROSTAL_API int32_t ZepPortOpen(int32_t, ZEP_SYSTEM_TABLE*) {
  std::lock_guard hold(lock());
  record("open");
  return number(script(), "open", 0);
}

ROSTAL_API int32_t ZepPortClose(int32_t, ZEP_SYSTEM_TABLE*) {
  std::lock_guard hold(lock());
  record("close");
  return number(script(), "close", 0);
}

ROSTAL_API int32_t TamselSend(int32_t, ZEP_SYSTEM_TABLE*, int32_t request_length, const uint8_t* request,
                              int32_t* reply_length, uint8_t* reply) {
  std::lock_guard hold(lock());
  const auto s = script();
  const int command = request_length >= 6 ? request[4] | (request[5] << 8) : -1;
  const std::string c = std::to_string(command);
  record("send " + c + " " + zep::testing::hex_text(request, static_cast<std::size_t>(request_length)));
  if (const int32_t delay = number(s, "delay." + c, 0); delay > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  if (sends_seen()[command]++ < number(s, "fail." + c, 0)) return zep::rostal::kFailed;
  const int32_t result = number(s, "send." + c, number(s, "send", 0));
  if (result != 0) return result;
  std::vector<uint8_t> bytes;
  if (const auto it = s.find("reply." + c); it != s.end()) {
    bytes = zep::testing::hex_bytes(it->second);
  } else {
    bytes.assign(13, 0);
    bytes[0] = 1;
    bytes[1] = static_cast<uint8_t>(request[0] + 1);
    bytes[2] = 8;
    bytes[4] = request[4];
    bytes[5] = request[5];
  }
  std::memcpy(reply, bytes.data(), bytes.size());
  *reply_length = number(s, "replylen." + c, static_cast<int32_t>(bytes.size()));
  return 0;
}

ROSTAL_API int32_t TamselRead(int32_t, ZEP_SYSTEM_TABLE*, uint8_t* data, int32_t wanted, int32_t* read) {
  std::lock_guard hold(lock());
  const auto s = script();
  record("read " + std::to_string(wanted));
  const int32_t result = number(s, "read", 0);
  if (result < 0) return result;
  std::vector<uint8_t> bytes;
  if (const auto it = s.find("readdata"); it != s.end()) bytes = zep::testing::hex_bytes(it->second);
  const auto n = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(wanted));
  std::memcpy(data, bytes.data(), n);
  *read = number(s, "readlen", static_cast<int32_t>(n));
  return result;
}

ROSTAL_API int32_t TamselWrite(int32_t, ZEP_SYSTEM_TABLE*, const uint8_t* data, int32_t length,
                               int32_t* written) {
  std::lock_guard hold(lock());
  record("write " + zep::testing::hex_text(data, static_cast<std::size_t>(length)));
  *written = length;
  return number(script(), "write", 0);
}
