// One libcurl connection to a mail server, shared by the POP3 mailbox and the
// SMTP sender of the mail component.
//
// Owns a curl easy handle (freed with the session; its connection cache keeps
// the server connection open from one transfer to the next, so a whole poll
// is one POP3 session and closing it sends QUIT). While a transfer runs, the
// session records the server's replies and, when asked, the commands sent, so
// that a failure can be described by the command the server refused and its
// reply. Credentials never reach that record: command recording is only for
// the SMTP dialogue, which carries none, and lines that would carry a secret
// (AUTH, PASS) are never kept.
//
// Not thread-safe; one session belongs to one component object.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zep::mailcomponent::detail {

// Makes sure libcurl and GMime are initialised once per process. False when
// either failed; the component then raises kErrorNoObject on first use.
bool libraries_ready();

// The component's time-out in seconds for one server answer: `configured`
// when positive, else the default (60 s). The environment variable
// ZEP_MAIL_TIMEOUT (seconds, positive) overrides both, for a site with slow
// peers or for tests that need a server that stops answering to fail fast.
long effective_timeout_seconds(long configured);

// The most bytes one server answer may bring (a retrieved message, a
// listing): 64 MiB, or the environment variable ZEP_MAIL_MAX_BYTES (bytes,
// positive). A server that sends more is cut off there, so a broken or
// hostile one cannot fill the memory of the process that polls it.
std::size_t effective_answer_limit();

// Where and how to reach a server. `server` may start with a scheme
// ("pop3s://", "smtps://") that asks for TLS; the ports 995 and 465 ask for it
// too. Throws Error(connect_failed_code) when the name is not a plain host
// name or address (nothing else may reach the URL).
struct Endpoint {
  std::string base_url;  // "pop3://host:110" without a trailing "/"
  bool tls = false;
};
Endpoint make_endpoint(std::string_view server, int32_t port, std::string_view plain_scheme,
                       std::string_view tls_scheme, int32_t tls_port, int32_t default_port,
                       int32_t connect_failed_code);

// True when the text holds CR or LF.
bool has_line_break(std::string_view text);

class CurlSession {
 public:
  CurlSession();
  ~CurlSession();
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  bool valid() const { return handle_ != nullptr; }
  CURL* handle() const { return handle_.get(); }

  // Options every transfer of this session shares: time-outs, TLS with the
  // peer verified, no signals, no progress output.
  void set_common_options(long timeout_seconds, bool tls);
  void record_commands(bool on) { record_commands_ = on; }

  // Runs one transfer of the current options; the body the server sends is
  // appended to body() unless the caller installed its own writer. A body
  // that would grow past the answer limit ends the transfer (CURLE_WRITE_ERROR
  // with answer_too_large() true); libcurl then drops the connection.
  CURLcode perform();
  void set_answer_limit(std::size_t bytes) { answer_limit_ = bytes; }
  bool answer_too_large() const { return answer_too_large_; }

  std::string& body() { return body_; }
  // The refusal that ended the last transfer: the server's reply (the final
  // line of a multi-line one) that began with "4", "5" or "-ERR", and the
  // command it answered when commands are recorded (empty when the refusal
  // was the greeting). Later replies (to the QUIT that follows a failure)
  // do not replace it; a refusal the client got past (it sent a further
  // command other than QUIT) is forgotten. Empty when nothing was refused.
  const std::string& refusal() const { return refusal_; }
  const std::string& refused_command() const { return refused_command_; }
  std::string curl_error() const { return error_buffer_; }

 private:
  static int on_debug(CURL*, curl_infotype type, char* data, size_t size, void* self);
  static size_t on_write(char* data, size_t size, size_t count, void* self);
  void take_reply_lines(std::string_view data);
  void take_command_line(std::string_view data);

  struct HandleDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
  };
  std::unique_ptr<CURL, HandleDeleter> handle_;
  std::string body_;
  std::string last_command_;  // the latest command, when recording
  std::string refusal_;
  std::string refused_command_;
  std::size_t answer_limit_ = SIZE_MAX;
  bool answer_too_large_ = false;
  bool record_commands_ = false;
  bool greeting_pending_ = true;  // no command sent yet on this session
  char error_buffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace zep::mailcomponent::detail
