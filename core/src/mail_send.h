// Mail sending: one plain-text mail to one address through the mail
// component's SMTP sender, driven in a fixed order (reset, sender, recipient,
// the two further address lists left empty, server, port, subject, a 300 s
// time-out, body, send). The first failure ends the send; it is reported as
// the code 0x800A0000 | the component's error number and the text
// "Error: <number> (HRESULT=0x<code>) <description> ".
//
// Nothing outlives a call. Input texts are read to their zero or the field's
// end; a field with CR or LF is refused by the component before anything is
// sent. Callers: exports_mail.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "zep/quorrel_mail.h"

namespace zep::quorrel {

// 0 sent; -1 the component failed; kQuorrelBadArgument for a NULL record.
int32_t UtySendMail(const QUORREL_SENDMAIL* mail);

// A failed send: the component's code (0x800A0000 | number) and its text.
struct MailFailure {
  uint32_t code = 0;
  std::string text;
};
MailFailure mail_failure(int32_t number, const std::string& description);

}  // namespace zep::quorrel
