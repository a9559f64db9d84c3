// The mail export of Quorrel.so (see zep/quorrel_mail.h); the work is
// mail_send.cpp's.
#include "export_boundary.h"
#include "mail_send.h"
#include "zep/quorrel_mail.h"

namespace q = zep::quorrel;

QUORREL_API int32_t QuorrelUtySendMail(const QUORREL_SENDMAIL* pSendMail) {
  return q::at_export_boundary([&] { return q::UtySendMail(pSendMail); });
}
