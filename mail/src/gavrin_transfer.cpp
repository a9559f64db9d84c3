// One mail through the mail component (see gavrin_transfer.h).
//
// In order:
//   1. create the component (an SMTP sender);
//   2. set server (when given) and port (when not 0), clear the message,
//      then set to, extra1 (Cc), extra2 (Bcc), from, subject and text, each
//      only when given;
//   3. add each attachment path that is not empty, in order;
//   4. add each extra header field, in order;
//   5. set the option (the priority) when the record counts and its value
//      is not 0;
//   6. set the time-out to 300 s and send.
// A component error ends the call with its mapped number.
#include "gavrin_transfer.h"

#include <algorithm>
#include <span>

#include "zep/mailcomponent/errors.h"
#include "zep/mailcomponent/smtp_mailer.h"
#include "zep/text.h"

namespace zep::gavrin {

namespace {

namespace mc = zep::mailcomponent;

constexpr int32_t kSendTimeoutSeconds = 300;
constexpr std::size_t kDescriptionExamined = 255;
constexpr int32_t kOptionRecordMinSize = 8;

}  // namespace

std::optional<int32_t> smtp_reply_code(std::string_view description) {
  description = description.substr(0, std::min(description.size(), kDescriptionExamined));
  size_t blank_line = description.find("\r\n\r\n");
  if (blank_line != std::string_view::npos) description.remove_prefix(blank_line + 4);
  size_t blank = description.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  int32_t code = 0;
  for (char c : description.substr(0, blank)) {
    if (c < '0' || c > '9' || code > 99999) break;
    code = code * 10 + (c - '0');
  }
  return code;
}

int32_t map_transfer_error(int32_t component_code, std::string_view description) {
  if (component_code == mc::kErrorSmtpRefused) {
    auto reply = smtp_reply_code(description);
    return reply && *reply >= 400 && *reply <= 499 ? kGavrinRetryLater : kGavrinFailed;
  }
  switch (component_code) {
    case mc::kErrorNone: return kGavrinSent;
    case mc::kErrorSmtpConnectFailed: return kGavrinConnectFailed;
    case mc::kErrorSmtpConnectionLost: return kGavrinConnectionLost;
    case mc::kErrorTimedOut: return kGavrinTimedOut;
    case mc::kErrorTlsFailed: return kGavrinTlsFailed;
    case mc::kErrorSmtpAuthRequired: return kGavrinAuthRequired;
    case mc::kErrorAttachmentUnreadable:
    case mc::kErrorComposeFailed: return kGavrinAttachmentFailed;
    case mc::kErrorInvalidField: return kGavrinFieldRefused;
    default: return kGavrinFailed;
  }
}

int32_t transfer(const GavrinServer& server, const GavrinMail& mail, const GavrinHeader* headers,
                 const GavrinOption* option) {
  try {
    mc::SmtpMailer mailer;                                               // 1
    if (server.server != nullptr) mailer.set_server(server.server);      // 2
    if (server.port != 0) mailer.set_port(server.port);
    mailer.clear();
    if (mail.to != nullptr) mailer.set_to(mail.to);
    if (mail.extra1 != nullptr) mailer.set_cc(mail.extra1);
    if (mail.extra2 != nullptr) mailer.set_bcc(mail.extra2);
    if (mail.from != nullptr) mailer.set_from(mail.from);
    if (mail.subject != nullptr) mailer.set_subject(mail.subject);
    if (mail.text != nullptr) mailer.set_text(mail.text);
    for (int32_t k = 0; k < mail.attach_count; ++k) {                  // 3
      std::string_view path = text::read_field(mail.attach[k]);
      if (!path.empty()) mailer.add_attachment(path);
    }
    for (int32_t h = 0; headers != nullptr && h < mail.header_count; ++h)   // 4
      mailer.add_header(text::read_field(headers[h].name), text::read_field(headers[h].value));
    if (option != nullptr && option->size >= kOptionRecordMinSize && option->value != 0)   // 5
      mailer.set_priority(static_cast<uint16_t>(option->value & 0xffff));
    mailer.set_timeout_seconds(kSendTimeoutSeconds);                      // 6
    mailer.send();
  } catch (const mc::Error& e) {
    return map_transfer_error(e.code(), e.description());
  }
  return kGavrinSent;
}

}  // namespace zep::gavrin
