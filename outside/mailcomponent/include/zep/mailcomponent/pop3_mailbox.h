// The POP3 side of the mail component: a mailbox, its message collection
// and its messages, with the operations the mail-polling library calls.
//
//   Pop3Mailbox        set_server, set_port, set_user, set_password,
//                      check_account, messages, delete_message
//   MessageCollection  count, message (by number, from 1)
//   Pop3Message        retrieve (first, before any field), from_name,
//                      from_address, subject, body, identifier,
//                      header_count, header_name, header_value (from 1),
//                      attachment_count, attachment_name,
//                      save_attachment (from 1)
//
// One mailbox object is one POP3 session (libcurl), opened by the first
// operation that needs the server and closed with QUIT when the mailbox is
// destroyed, so the deletions of a poll take effect at its end. The
// collection lists the messages once (LIST for their sizes, UIDL for their
// identifiers) when it is first asked for; a message's identifier is its
// UIDL, by which delete_message finds it. Failures raise
// zep::mailcomponent::Error (numbers in errors.h).
//
// Bounds against a broken or hostile server: every command (the first one
// with the connect and the login) must be over within the time-out, however
// the server paces its answer; no answer may bring more than the answer
// limit. A message the listing already shows as larger is refused without
// asking the server; one that turns out larger while it is retrieved is cut
// off, which costs the connection: the next operation then logs in again,
// lists anew and marks again the messages this mailbox had deleted, so the
// poll goes on with its deletions intact. Either way only that message's
// retrieve raises (kErrorMessageTooLarge), as it does for a message whose
// header blocks are over their bounds (mime_message.h); a listing past the
// limit raises kErrorListingTooLarge.
//
// Defaults: server "localhost", port 110 (995, TLS, when the server text
// starts with "pop3s://"; port 995 always means TLS). Time-out per command:
// 60 s (ZEP_MAIL_TIMEOUT overrides). Answer limit: 64 MiB
// (ZEP_MAIL_MAX_BYTES overrides). A mailbox, its collection and its messages
// belong to one thread; messages must not outlive the mailbox.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zep/mailcomponent/mime_message.h"

namespace zep::mailcomponent {

class Pop3Mailbox;

class Pop3Message {
 public:
  // Fetches and parses the message (the first call on each message).
  void retrieve();

  std::string from_name() const;
  std::string from_address() const;
  std::string subject() const;
  std::string body() const;
  // The server's identifier of the message (its UIDL).
  std::string identifier() const { return identifier_; }
  int32_t header_count() const;
  std::string header_name(int32_t index) const;
  std::string header_value(int32_t index) const;
  int32_t attachment_count() const;
  std::string attachment_name(int32_t index) const;
  void save_attachment(int32_t index, const std::filesystem::path& path) const;

 private:
  friend class MessageCollection;
  Pop3Message(Pop3Mailbox& mailbox, int32_t number, std::string identifier)
      : mailbox_(&mailbox), number_(number), identifier_(std::move(identifier)) {}
  const ParsedMessage& parsed() const;

  Pop3Mailbox* mailbox_;
  int32_t number_;
  std::string identifier_;
  std::optional<ParsedMessage> parsed_;
};

class MessageCollection {
 public:
  int32_t count() const { return static_cast<int32_t>(identifiers_.size()); }
  Pop3Message message(int32_t number);

 private:
  friend class Pop3Mailbox;
  explicit MessageCollection(Pop3Mailbox& mailbox) : mailbox_(&mailbox) {}
  Pop3Mailbox* mailbox_;
  std::vector<std::string> identifiers_;  // index = number - 1
  std::vector<uint64_t> sizes_;           // as the listing gave them; 0: not listed
};

class Pop3Mailbox {
 public:
  Pop3Mailbox();
  ~Pop3Mailbox();
  Pop3Mailbox(const Pop3Mailbox&) = delete;
  Pop3Mailbox& operator=(const Pop3Mailbox&) = delete;

  void set_server(std::string_view server);
  void set_port(int32_t port);
  void set_user(std::string_view user);
  void set_password(std::string_view password);

  // Logs in and out again; raises when the account cannot be used.
  void check_account();
  // Logs in (once) and lists the messages (once).
  MessageCollection& messages();
  // Marks the message with this identifier deleted; the server removes it
  // when the session ends.
  void delete_message(std::string_view identifier);

 private:
  friend class Pop3Message;
  struct Session;
  Session& session();
  void run(std::string_view path, const char* command, bool no_body);
  void list(MessageCollection& into);
  void reconnect();
  int32_t server_number(int32_t number, const std::string& identifier) const;
  std::string retrieve_raw(int32_t number, const std::string& identifier);

  std::string server_ = "localhost";
  int32_t port_ = 0;
  std::string user_;
  std::string password_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<MessageCollection> collection_;
  // Identifiers this mailbox marked deleted; marked again after a reconnect.
  std::vector<std::string> deleted_;
  // Set when an answer was cut off: the connection is gone.
  bool connection_lost_ = false;
  // After a reconnect: the listing of the new session, whose numbers the
  // server's commands now take (the collection keeps the first numbering).
  std::unique_ptr<MessageCollection> relisted_;
};

}  // namespace zep::mailcomponent
