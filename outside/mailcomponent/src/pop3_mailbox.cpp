// POP3 mailbox of the mail component over libcurl (see pop3_mailbox.h).
//
// Session life: the first operation that needs the server connects and logs
// in (libcurl: SASL when the server offers it, else USER/PASS); each later
// transfer (LIST, UIDL, RETR n, DELE n, NOOP) reuses that connection;
// destroying the mailbox closes it with QUIT, which is when the server
// removes the messages marked deleted. A failing transfer raises at once and
// the connection is dropped with the mailbox, except an answer cut off at
// the answer limit: then the next transfer first reconnects (see
// pop3_mailbox.h), marking the deleted messages again.
#include "zep/mailcomponent/pop3_mailbox.h"

#include <algorithm>
#include <charconv>

#include "curl_session.h"
#include "zep/mailcomponent/errors.h"

namespace zep::mailcomponent {

namespace {

constexpr int32_t kPop3Port = 110;
constexpr int32_t kPop3TlsPort = 995;

bool is_tls_failure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

bool reply_says(const std::string& reply, std::string_view code) {
  return reply.find(code) != std::string::npos;
}

// libcurl's result and the server's last reply, as the component's error.
[[noreturn]] void raise_pop3_failure(CURLcode code, const std::string& reply,
                                     const std::string& curl_text) {
  std::string description = curl_text.empty() ? curl_easy_strerror(code) : curl_text;
  if (!reply.empty()) description += "\r\n\r\n" + reply;
  if (reply_says(reply, "[IN-USE]") || reply_says(reply, "[SYS/TEMP]"))
    throw Error(kErrorPop3MailboxBusy, description);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      throw Error(kErrorPop3ConnectFailed, description);
    case CURLE_OPERATION_TIMEDOUT:
      throw Error(kErrorTimedOut, description);
    case CURLE_LOGIN_DENIED:
      throw Error(kErrorPop3LoginDenied, description);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      throw Error(kErrorPop3SessionBroken, description);
    default:
      break;
  }
  if (is_tls_failure(code)) throw Error(kErrorTlsFailed, description);
  throw Error(kErrorInternal, description);
}

}  // namespace

struct Pop3Mailbox::Session {
  detail::CurlSession curl;
  detail::Endpoint endpoint;

  // One transfer on the session's connection: `path` is "" (the mailbox) or
  // a message number; `command` replaces RETR/LIST; `no_body` for commands
  // whose answer is one line.
  void run(std::string_view path, const char* command, bool no_body) {
    CURL* h = curl.handle();
    std::string url = endpoint.base_url + "/" + std::string(path);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, command);
    curl_easy_setopt(h, CURLOPT_NOBODY, no_body ? 1L : 0L);
    curl.body().clear();
    CURLcode code = curl.perform();
    if (code == CURLE_OK) return;
    // Named for the message; the listing renames it (see list()).
    if (curl.answer_too_large())
      throw Error(kErrorMessageTooLarge, "the message is larger than the answer limit");
    raise_pop3_failure(code, curl.refusal(), curl.curl_error());
  }
};

Pop3Mailbox::Pop3Mailbox() = default;

Pop3Mailbox::~Pop3Mailbox() {
  // A connection lost to a cut-off answer still owes the server this
  // mailbox's deletions: a new session marks them again and its QUIT (as the
  // session goes) makes them take effect.
  if (connection_lost_ && !deleted_.empty()) {
    try {
      reconnect();
    } catch (...) {
      // The messages stay; the next poll hands them over again.
    }
  }
}

void Pop3Mailbox::set_server(std::string_view server) { server_.assign(server); }
void Pop3Mailbox::set_port(int32_t port) { port_ = port; }
void Pop3Mailbox::set_user(std::string_view user) { user_.assign(user); }
void Pop3Mailbox::set_password(std::string_view password) { password_.assign(password); }

Pop3Mailbox::Session& Pop3Mailbox::session() {
  if (session_) return *session_;
  auto session = std::make_unique<Session>();
  if (!session->curl.valid()) throw Error(kErrorNoObject, "the POP3 component could not be created");
  session->endpoint = detail::make_endpoint(server_, port_, "pop3", "pop3s", kPop3TlsPort,
                                            kPop3Port, kErrorPop3ConnectFailed);
  // A line break would let the account name or password inject commands.
  if (detail::has_line_break(user_) || detail::has_line_break(password_))
    throw Error(kErrorPop3LoginDenied, "the user name or password holds a line break");
  const long timeout = detail::effective_timeout_seconds(0);
  session->curl.set_common_options(timeout, session->endpoint.tls);
  CURL* h = session->curl.handle();
  // The whole command, not only each pause in it: a server that answers a
  // few bytes at a time must not hold the poll past its time-out.
  curl_easy_setopt(h, CURLOPT_TIMEOUT, timeout);
  session->curl.set_answer_limit(detail::effective_answer_limit());
  if (!user_.empty()) curl_easy_setopt(h, CURLOPT_USERNAME, user_.c_str());
  if (!password_.empty()) curl_easy_setopt(h, CURLOPT_PASSWORD, password_.c_str());
  session_ = std::move(session);
  return *session_;
}

void Pop3Mailbox::run(std::string_view path, const char* command, bool no_body) {
  if (connection_lost_) reconnect();
  try {
    session().run(path, command, no_body);
  } catch (const Error& e) {
    // libcurl dropped the connection when it cut the answer off.
    if (e.code() == kErrorMessageTooLarge) connection_lost_ = true;
    throw;
  }
}

void Pop3Mailbox::reconnect() {
  // The old connection is gone without QUIT, so the server kept every
  // message: list anew (numbers may have moved) and mark the deleted ones
  // again, so that this session's end removes them after all.
  session_.reset();
  connection_lost_ = false;
  auto relisted = std::unique_ptr<MessageCollection>(new MessageCollection(*this));
  list(*relisted);
  relisted_ = std::move(relisted);
  for (const std::string& identifier : deleted_) {
    const auto& ids = relisted_->identifiers_;
    auto found = std::find(ids.begin(), ids.end(), identifier);
    if (found != ids.end()) run(std::to_string(found - ids.begin() + 1), "DELE", true);
  }
}

void Pop3Mailbox::check_account() {
  run("", "NOOP", true);
  // Log out now: the check is complete only when the server saw a clean end.
  collection_.reset();
  session_.reset();
}

void Pop3Mailbox::list(MessageCollection& into) {
  // Listing lines: "<number> <size>" (LIST), then "<number> <uid>" (UIDL).
  auto each_line = [](std::string_view listing, auto&& take) {
    while (!listing.empty()) {
      size_t end = listing.find('\n');
      std::string_view line = listing.substr(0, end == std::string_view::npos ? listing.size() : end);
      listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      size_t blank = line.find(' ');
      std::string_view rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
      int32_t number = 0;
      auto [ptr, ec] = std::from_chars(line.data(), line.data() + (blank == std::string_view::npos ? line.size() : blank), number);
      if (ec != std::errc() || number < 1 || number > 1'000'000) continue;
      take(static_cast<size_t>(number), rest);
    }
  };
  // A listing cut off at the limit fails the poll, not one message.
  auto run_listing = [this](const char* command) {
    try {
      run("", command, false);
    } catch (const Error& e) {
      if (e.code() != kErrorMessageTooLarge) throw;
      throw Error(kErrorListingTooLarge, "the message listing is larger than the answer limit");
    }
  };
  run_listing(nullptr);
  into.identifiers_.clear();
  into.sizes_.clear();
  each_line(session().curl.body(), [&](size_t number, std::string_view size) {
    if (number > into.identifiers_.size()) {
      into.identifiers_.resize(number);
      into.sizes_.resize(number);
    }
    into.identifiers_[number - 1] = std::to_string(number);
    std::from_chars(size.data(), size.data() + size.size(), into.sizes_[number - 1]);
  });
  try {
    run_listing("UIDL");
  } catch (const Error& e) {
    // A server without UIDL answers "-ERR": the numbers serve as identifiers.
    if (e.code() != kErrorPop3SessionBroken || !session().curl.refusal().starts_with("-ERR")) throw;
    return;
  }
  each_line(session().curl.body(), [&](size_t number, std::string_view uid) {
    if (number <= into.identifiers_.size() && !uid.empty()) into.identifiers_[number - 1] = uid;
  });
}

MessageCollection& Pop3Mailbox::messages() {
  if (collection_) return *collection_;
  auto collection = std::unique_ptr<MessageCollection>(new MessageCollection(*this));
  list(*collection);
  collection_ = std::move(collection);
  return *collection_;
}

int32_t Pop3Mailbox::server_number(int32_t number, const std::string& identifier) const {
  if (!relisted_) return number;
  const auto& ids = relisted_->identifiers_;
  auto found = std::find(ids.begin(), ids.end(), identifier);
  if (identifier.empty() || found == ids.end())
    throw Error(kErrorNoSuchMessage, "the message left the mailbox");
  return static_cast<int32_t>(found - ids.begin() + 1);
}

void Pop3Mailbox::delete_message(std::string_view identifier) {
  MessageCollection& collection = messages();
  for (size_t i = 0; i < collection.identifiers_.size(); ++i) {
    if (!identifier.empty() && collection.identifiers_[i] == identifier) {
      if (connection_lost_) reconnect();
      int32_t number = server_number(static_cast<int32_t>(i + 1), collection.identifiers_[i]);
      run(std::to_string(number), "DELE", true);
      deleted_.emplace_back(identifier);
      return;
    }
  }
  throw Error(kErrorNoSuchMessage, "no message has this identifier");
}

std::string Pop3Mailbox::retrieve_raw(int32_t number, const std::string& identifier) {
  MessageCollection& collection = messages();
  // A message the listing shows too large is refused before it costs the
  // transfer (and, cut off, the connection).
  uint64_t listed = collection.sizes_[number - 1];
  if (listed > detail::effective_answer_limit())
    throw Error(kErrorMessageTooLarge, "the message is larger than the answer limit");
  if (connection_lost_) reconnect();
  run(std::to_string(server_number(number, identifier)), nullptr, false);
  return std::move(session().curl.body());
}

Pop3Message MessageCollection::message(int32_t number) {
  if (number < 1 || number > count()) throw Error(kErrorNoSuchMessage, "no message with this number");
  return Pop3Message(*mailbox_, number, identifiers_[number - 1]);
}

void Pop3Message::retrieve() {
  if (!parsed_) parsed_.emplace(ParsedMessage::parse(mailbox_->retrieve_raw(number_, identifier_)));
}

const ParsedMessage& Pop3Message::parsed() const {
  if (!parsed_) throw Error(kErrorNotRetrieved, "the message was not retrieved");
  return *parsed_;
}

std::string Pop3Message::from_name() const { return parsed().from_name(); }
std::string Pop3Message::from_address() const { return parsed().from_address(); }
std::string Pop3Message::subject() const { return parsed().subject(); }
std::string Pop3Message::body() const { return parsed().body(); }

int32_t Pop3Message::header_count() const {
  return static_cast<int32_t>(parsed().headers().size());
}

std::string Pop3Message::header_name(int32_t index) const {
  const auto& headers = parsed().headers();
  if (index < 1 || index > static_cast<int32_t>(headers.size()))
    throw Error(kErrorNoSuchMessage, "no header line with this index");
  return headers[index - 1].name;
}

std::string Pop3Message::header_value(int32_t index) const {
  const auto& headers = parsed().headers();
  if (index < 1 || index > static_cast<int32_t>(headers.size()))
    throw Error(kErrorNoSuchMessage, "no header line with this index");
  return headers[index - 1].value;
}

int32_t Pop3Message::attachment_count() const {
  return static_cast<int32_t>(parsed().attachment_count());
}

std::string Pop3Message::attachment_name(int32_t index) const {
  if (index < 1) throw Error(kErrorNoSuchMessage, "no attachment with this index");
  return parsed().attachment_name(static_cast<size_t>(index - 1));
}

void Pop3Message::save_attachment(int32_t index, const std::filesystem::path& path) const {
  if (index < 1) throw Error(kErrorNoSuchMessage, "no attachment with this index");
  parsed().save_attachment(static_cast<size_t>(index - 1), path);
}

}  // namespace zep::mailcomponent
