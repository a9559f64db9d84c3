// The SMTP side of the mail component: one mail composed from its fields and
// sent, with the operations the mail-sending library calls.
//
//   set_server, set_port        where to send (defaults "localhost", 25; 465
//                               or a server text "smtps://..." means TLS)
//   clear                       forgets every message field (called before
//                               the fields are set)
//   set_to, set_cc, set_bcc     recipient lists ("a@b, Name <c@d>"; "," or
//                               ";" between addresses); Bcc never shows in
//                               the headers
//   set_from, set_subject, set_text
//   add_attachment              a file, attached under its base name
//   add_header                  an extra header field (name, value); a
//                               plain ASCII value goes out as written
//                               (folded at blanks only), others as
//                               encoded words
//   set_priority                1..5 writes "X-Priority"; other values none
//   set_timeout_seconds         time-out for each server answer
//   send                        composes (GMime) and sends (libcurl)
//
// Refusals come before anything is sent: a subject, address or header value
// with CR or LF, a header name that is not a plain token (or one of the
// fields the composer writes itself), a mail without sender or recipient
// (Error kErrorInvalidField); an attachment that cannot be opened
// (kErrorAttachmentUnreadable). Server failures raise the numbers of
// errors.h; a refusal by reply carries "<command>\r\n\r\n<reply>".
// One object per mail and thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zep::mailcomponent {

class SmtpMailer {
 public:
  SmtpMailer();
  ~SmtpMailer();
  SmtpMailer(const SmtpMailer&) = delete;
  SmtpMailer& operator=(const SmtpMailer&) = delete;

  void set_server(std::string_view server);
  void set_port(int32_t port);
  void clear();
  void set_to(std::string_view recipients);
  void set_cc(std::string_view recipients);
  void set_bcc(std::string_view recipients);
  void set_from(std::string_view sender);
  void set_subject(std::string_view subject);
  void set_text(std::string_view text);
  void add_attachment(std::string_view path);
  void add_header(std::string_view name, std::string_view value);
  void set_priority(uint16_t priority);
  void set_timeout_seconds(int32_t seconds);
  void send();

  // The message as it would be sent (CR LF line ends, without the SMTP
  // envelope); what send() transmits.
  std::string compose() const;

 private:
  struct Attachment {
    std::string path;
    std::string name;
  };
  std::string server_ = "localhost";
  int32_t port_ = 0;
  std::string to_, cc_, bcc_, from_, subject_, text_;
  std::vector<Attachment> attachments_;
  std::vector<std::pair<std::string, std::string>> headers_;
  uint16_t priority_ = 0;
  int32_t timeout_seconds_ = 0;
};

}  // namespace zep::mailcomponent
