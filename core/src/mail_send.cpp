// Mail sending (see mail_send.h).
#include "mail_send.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "call_trace.h"
#include "zep/mailcomponent/errors.h"
#include "zep/mailcomponent/smtp_mailer.h"
#include "zep/quorrel.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

namespace mc = mailcomponent;

// Carries one caller's mail record through a single SMTP send and turns the outcome into a result
// code and trace lines. UtySendMail traces the record, refuses a null one and hands the rest to
// send, which builds a mailer for that call alone and converts exceptions into a MailFailure. The
// failure's code and text go only to the trace; the caller sees just -1.
constexpr int32_t kSendFailed = -1;
constexpr int32_t kDefaultPort = 25;
constexpr int32_t kComponentTimeoutSeconds = 300;
// The facility of the component's errors in their status codes.
constexpr uint32_t kComponentErrorBase = 0x800A0000u;

// The send in the component's order; nullopt when the mail went out.
std::optional<MailFailure> send(const QUORREL_SENDMAIL& mail) {
  const std::string_view recipient = text::read_field(mail.mail);
  const std::string_view from = text::read_field(mail.from);
  try {
    mc::SmtpMailer mailer;
    mailer.clear();
    // Without a sender the recipient's address is used for both, so an empty from field still
    // yields a sender.
    mailer.set_from(from.empty() ? recipient : from);
    mailer.set_to(recipient);
    mailer.set_cc({});
    mailer.set_bcc({});
    mailer.set_server(text::read_field(mail.smtp_server));
    // Port 0 means "not given" and becomes 25; a port such as 587 passes unchanged.
    mailer.set_port(mail.port != 0 ? mail.port : kDefaultPort);
    mailer.set_subject(text::read_field(mail.subject));
    mailer.set_timeout_seconds(kComponentTimeoutSeconds);
    mailer.set_text(mail.text);
    mailer.send();
    return std::nullopt;
  } catch (const mc::Error& error) {
    return mail_failure(error.code(), error.description());
  } catch (const std::exception& error) {
    // Other standard exceptions get the component's internal-error number, so they take the same
    // path as its own errors and do not leave this function.
    return mail_failure(mc::kErrorInternal, error.what());
  }
}

}  // namespace

MailFailure mail_failure(int32_t number, const std::string& description) {
  MailFailure failure;
  // Only the low 16 bits of the number survive: 5 gives 0x800A0005, and -1 gives 0x800AFFFF, shown
  // as 65535 in the text. The head is therefore at most 34 characters and fits its buffer.
  failure.code = kComponentErrorBase | (static_cast<uint32_t>(number) & 0xFFFFu);
  // The attachment text, always empty here, closes the line.
  char head[64];
  std::snprintf(head, sizeof head, "Error: %d (HRESULT=0x%08" PRIx32 ") ", static_cast<int>(failure.code & 0xFFFFu),
                failure.code);
  failure.text = head + description + " ";
  return failure;
}

int32_t UtySendMail(const QUORREL_SENDMAIL* mail) {
  const CallTrace trace("QuorrelUtySendMail");
  trace.call();
  trace.detail("pSendMail              =", TraceValue::pointer(mail));
  if (mail != nullptr && trace.on()) {
    trace.detail("pSendMail->mail        =", TraceValue::text(text::read_field(mail->mail)));
    trace.detail("pSendMail->smtp_server =", TraceValue::text(text::read_field(mail->smtp_server)));
    trace.detail("pSendMail->port        =", TraceValue::number(mail->port));
    trace.detail("pSendMail->from        =", TraceValue::text(text::read_field(mail->from)));
    trace.detail("pSendMail->subject     =", TraceValue::text(text::read_field(mail->subject)));
    trace.detail("pSendMail->len         =", TraceValue::number(mail->len));
    trace.detail("pSendMail->text        =", TraceValue::text(mail->text));
  }
  if (mail == nullptr) {
    trace.note("パラメータエラー", kQuorrelBadArgument);
    return kQuorrelBadArgument;
  }
  const std::optional<MailFailure> failure = send(*mail);
  // As a signed number the code is negative in the trace: 0x800A0005 becomes -2146828283.
  if (failure) trace.note("メール送信エラー", static_cast<int32_t>(failure->code), TraceValue::text(failure->text));
  const int32_t result = failure ? kSendFailed : kQuorrelOk;
  trace.ret(result, TraceValue::number(result));
  return result;
}

}  // namespace zep::quorrel
