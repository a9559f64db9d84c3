// Helpers of the mail libraries' tests: binding Osprel.so and Gavrin.so from
// the build's bin folder by absolute path (as their callers do), a raw MIME
// mail builder for fixtures, a callback that records what it was given, and
// an environment setting held for one scope.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "zep/mail/gavrin.h"
#include "zep/mail/osprel.h"

namespace zep::testing {

class BoundLibrary {
 public:
  explicit BoundLibrary(const std::string& file) {
    std::string path = std::string(ZEP_TEST_BIN_DIR) + "/" + file;
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(::dlerror());
  }
  ~BoundLibrary() { ::dlclose(handle_); }
  BoundLibrary(const BoundLibrary&) = delete;
  BoundLibrary& operator=(const BoundLibrary&) = delete;

  template <typename F>
  F* entry(const char* name) const {
    void* symbol = ::dlsym(handle_, name);
    if (symbol == nullptr) throw std::runtime_error(std::string("missing export ") + name);
    return reinterpret_cast<F*>(symbol);
  }

 private:
  void* handle_ = nullptr;
};

// Sets an environment variable (the mail component's ZEP_MAIL_* settings)
// and removes it again at the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

struct Osprel {
  BoundLibrary library{"Osprel.so"};
  decltype(&OsprelPolling) polling = library.entry<decltype(OsprelPolling)>("OsprelPolling");
  decltype(&OsprelCheckAccount) check_account =
      library.entry<decltype(OsprelCheckAccount)>("OsprelCheckAccount");
};

struct Gavrin {
  BoundLibrary library{"Gavrin.so"};
  decltype(&GavrinTransfer) transfer = library.entry<decltype(GavrinTransfer)>("GavrinTransfer");
  decltype(&GavrinTransferEx) transfer_ex = library.entry<decltype(GavrinTransferEx)>("GavrinTransferEx");
  decltype(&GavrinConnectTest) connect_test =
      library.entry<decltype(GavrinConnectTest)>("GavrinConnectTest");
};

// What a callback saw of one message, copied out of the records.
struct SeenMessage {
  std::string from_name, from_address, subject, body, message_id;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> attachments;
};

// Records every message and answers with decide() (default: keep, 1).
struct RecordingCallback {
  std::vector<SeenMessage> seen;
  std::function<int32_t(const SeenMessage&)> decide = [](const SeenMessage&) { return 1; };

  static int32_t call(OsprelMessage* message, OsprelAttachList* list, intptr_t context) {
    auto* self = reinterpret_cast<RecordingCallback*>(context);
    SeenMessage m{message->from_name, message->from_address, message->subject, message->body,
                  message->message_id, {}, {}};
    for (int32_t i = 0; i < message->header_count; ++i)
      m.headers.emplace_back(message->header[i].name, message->header[i].value);
    for (int32_t j = 0; j < list->count; ++j) m.attachments.emplace_back(list->path[j]);
    self->seen.push_back(m);
    return self->decide(self->seen.back());
  }
  intptr_t context() { return reinterpret_cast<intptr_t>(this); }
};

inline std::string header_of(const SeenMessage& m, const std::string& name) {
  for (const auto& [n, v] : m.headers)
    if (n == name) return v;
  return "<missing>";
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RawAttachment {
  std::string content_type_params;  // e.g. "name=\"scan\"" or "name*=UTF-8''%E6%97%A5.tif"
  std::string base64;
};

// A raw mail: the given header lines (each without line end), a text body
// and base64 attachments, CR LF line ends.
inline std::string raw_mail(const std::vector<std::string>& header_lines, const std::string& body,
                            const std::vector<RawAttachment>& attachments = {}) {
  std::string mail;
  for (const auto& line : header_lines) mail += line + "\r\n";
  mail += "MIME-Version: 1.0\r\n";
  if (attachments.empty()) {
    mail += "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
    return mail;
  }
  mail += "Content-Type: multipart/mixed; boundary=\"=-b-=\"\r\n\r\n";
  mail += "--=-b-=\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
  for (const auto& a : attachments) {
    mail += "--=-b-=\r\nContent-Type: application/octet-stream; " + a.content_type_params +
            "\r\nContent-Disposition: attachment\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
            a.base64 + "\r\n";
  }
  mail += "--=-b-=--\r\n";
  return mail;
}

}  // namespace zep::testing
