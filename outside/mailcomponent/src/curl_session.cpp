// libcurl connection of the mail component: library start, endpoints,
// time-outs and the record of the server dialogue (see curl_session.h).
#include "curl_session.h"

#include <dlfcn.h>
#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "zep/mailcomponent/errors.h"

namespace zep::mailcomponent::detail {

namespace {

constexpr long kDefaultTimeoutSeconds = 60;
constexpr std::size_t kDefaultAnswerLimit = std::size_t{64} << 20;

// A positive decimal number in the environment variable, or nothing.
std::optional<unsigned long long> positive_setting(const char* name) {
  const char* env = std::getenv(name);
  if (env == nullptr) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(env, &end, 10);
  if (end == env || *end != '\0' || *env == '-' || errno == ERANGE || value == 0) return std::nullopt;
  return value;
}

bool host_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
         c == ':';
}

// Keeps GMime in the process for good. Its types live in GObject's registry,
// which never unloads; a GMime unloaded with the last mail library and loaded
// again with the next would register them a second time, which GObject
// refuses (every later message then fails). Pinning the library keeps its
// type ids and its init count valid across any number of mail-library loads.
void keep_mime_library_loaded() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&g_mime_init), &info) == 0 || info.dli_fname == nullptr) return;
  // RTLD_NOLOAD: only the copy already mapped is marked, nothing new loads.
  ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

bool libraries_ready() {
  // Never undone: both libraries count their users, and the other mail
  // library of the process may still use them when this one unloads.
  static const bool ready = [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
    keep_mime_library_loaded();
    g_mime_init();
    return true;
  }();
  return ready;
}

long effective_timeout_seconds(long configured) {
  auto value = positive_setting("ZEP_MAIL_TIMEOUT");
  if (value && *value <= static_cast<unsigned long long>(LONG_MAX)) return static_cast<long>(*value);
  return configured > 0 ? configured : kDefaultTimeoutSeconds;
}

std::size_t effective_answer_limit() {
  auto value = positive_setting("ZEP_MAIL_MAX_BYTES");
  if (value && *value <= SIZE_MAX) return static_cast<std::size_t>(*value);
  return kDefaultAnswerLimit;
}

bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

Endpoint make_endpoint(std::string_view server, int32_t port, std::string_view plain_scheme,
                       std::string_view tls_scheme, int32_t tls_port, int32_t default_port,
                       int32_t connect_failed_code) {
  Endpoint endpoint;
  std::string prefix = std::string(tls_scheme) + "://";
  std::string plain_prefix = std::string(plain_scheme) + "://";
  if (server.starts_with(prefix)) {
    endpoint.tls = true;
    server.remove_prefix(prefix.size());
  } else if (server.starts_with(plain_prefix)) {
    server.remove_prefix(plain_prefix.size());
  }
  // Only a plain host name or address may reach the URL: "@", "/", "?" or
  // blanks in a configured name would change what the URL means.
  bool bracketed = server.size() > 2 && server.front() == '[' && server.back() == ']';
  std::string_view host = bracketed ? server.substr(1, server.size() - 2) : server;
  if (host.empty() || host.size() > 253)
    throw Error(connect_failed_code, "the server name is empty or too long");
  for (char c : host)
    if (!host_char(c)) throw Error(connect_failed_code, "the server name is not a host name");
  if (port < 0 || port > 65535) throw Error(connect_failed_code, "the port is out of range");
  int32_t effective_port = port != 0 ? port : (endpoint.tls ? tls_port : default_port);
  if (effective_port == tls_port) endpoint.tls = true;
  bool ipv6 = host.find(':') != std::string_view::npos;
  endpoint.base_url = std::string(endpoint.tls ? tls_scheme : plain_scheme) + "://" +
                      (ipv6 ? "[" : "") + std::string(host) + (ipv6 ? "]" : "") + ":" +
                      std::to_string(effective_port);
  return endpoint;
}

CurlSession::CurlSession() {
  if (libraries_ready()) handle_.reset(curl_easy_init());
}

CurlSession::~CurlSession() {
  // Closing the connection says QUIT, and libcurl reports that dialogue to
  // the hooks: end it while the members they write to still exist.
  handle_.reset();
}

void CurlSession::set_common_options(long timeout_seconds, bool tls) {
  CURL* h = handle_.get();
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout_seconds);
  // A server that stops answering: no reply to a command, or no data of a
  // transfer, within the time-out.
  curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout_seconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeout_seconds);
  curl_easy_setopt(h, CURLOPT_USE_SSL, tls ? static_cast<long>(CURLUSESSL_ALL)
                                           : static_cast<long>(CURLUSESSL_NONE));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlSession::on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  // The debug hook is how the dialogue is seen; it writes nothing anywhere.
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &CurlSession::on_debug);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, this);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
}

CURLcode CurlSession::perform() {
  error_buffer_[0] = '\0';
  answer_too_large_ = false;
  refusal_.clear();
  refused_command_.clear();
  return curl_easy_perform(handle_.get());
}

size_t CurlSession::on_write(char* data, size_t size, size_t count, void* self) {
  auto* session = static_cast<CurlSession*>(self);
  size_t bytes = size * count;
  if (bytes > session->answer_limit_ - std::min(session->answer_limit_, session->body_.size())) {
    session->answer_too_large_ = true;
    return 0;  // anything but `bytes` ends the transfer
  }
  session->body_.append(data, bytes);
  return bytes;
}

int CurlSession::on_debug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
  auto* session = static_cast<CurlSession*>(self);
  if (type == CURLINFO_HEADER_IN) session->take_reply_lines(std::string_view(data, size));
  if (type == CURLINFO_HEADER_OUT) session->take_command_line(std::string_view(data, size));
  return 0;
}

void CurlSession::take_reply_lines(std::string_view data) {
  while (!data.empty()) {
    size_t end = data.find('\n');
    std::string_view line = data.substr(0, end == std::string_view::npos ? data.size() : end);
    data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // "250-..." continues an SMTP reply: only a final line decides.
    bool continued = line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                     line[3] == '-';
    bool refused = line.starts_with("-ERR") || line.starts_with('4') || line.starts_with('5');
    if (!continued && refused && refusal_.empty()) {
      refusal_.assign(line);
      refused_command_ = greeting_pending_ ? std::string() : last_command_;
    }
  }
}

void CurlSession::take_command_line(std::string_view data) {
  greeting_pending_ = false;
  while (!data.empty() && (data.back() == '\r' || data.back() == '\n')) data.remove_suffix(1);
  // A refusal the client got past (EHLO refused, then HELO; CAPA refused,
  // then USER) did not end the transfer: only a QUIT keeps it standing.
  if (!refusal_.empty() && !(data.size() >= 4 && g_ascii_strncasecmp(data.data(), "QUIT", 4) == 0)) {
    refusal_.clear();
    refused_command_.clear();
  }
  if (!record_commands_) return;
  std::string upper;
  for (char c : data.substr(0, 5)) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.starts_with("AUTH") || upper.starts_with("PASS")) {
    last_command_ = "AUTH ********";
    return;
  }
  last_command_.assign(data);
}

}  // namespace zep::mailcomponent::detail
