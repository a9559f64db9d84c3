// The SMTP sender's raised errors against the scripted responder: the number
// for each kind of failure and, for a refusal by reply, the description that
// the mail sender parses ("<command>\r\n\r\n<reply>", or the reply alone when
// the greeting refused). The server's own text must be the refused reply,
// not the answer to the QUIT that follows the failure.
#include <gtest/gtest.h>

#include <string>

#include "mail_peers.h"
#include "zep/mailcomponent/errors.h"
#include "zep/mailcomponent/smtp_mailer.h"

namespace zep::mailcomponent {
namespace {

Error send_expecting_error(int port) {
  SmtpMailer mailer;
  mailer.set_server("127.0.0.1");
  mailer.set_port(port);
  mailer.set_to("fax@device.test");
  mailer.set_from("pc@fax.test");
  mailer.set_subject("s");
  try {
    mailer.send();
  } catch (const Error& e) {
    return e;
  }
  return Error(kErrorNone, "sent");
}

TEST(SmtpMailerErrors, RefusalsCarryTheCommandAndTheReply) {
  struct Case {
    const char* mode;
    int32_t code;
    const char* description;
  };
  const Case cases[] = {
      {"rcpt-451", kErrorSmtpRefused, "RCPT TO:<fax@device.test>\r\n\r\n451 4.7.1 greylisted, try again later"},
      {"rcpt-550", kErrorSmtpRefused, "RCPT TO:<fax@device.test>\r\n\r\n550 5.1.1 no such user here"},
      {"greet-451", kErrorSmtpRefused, "451 4.3.2 busy, try again later"},
      {"greet-554", kErrorSmtpRefused, "554 5.3.2 no service here"},
      {"mail-530", kErrorSmtpAuthRequired, "530 5.7.0 authentication required"},
      // EHLO refused and HELO taken: the dialogue went on, so the refusal
      // that counts is the one that ended it.
      {"helo-rcpt-451", kErrorSmtpRefused, "RCPT TO:<fax@device.test>\r\n\r\n451 4.7.1 greylisted, try again later"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    zep::testing::ScriptedResponder responder(c.mode);
    Error e = send_expecting_error(responder.port);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.description(), c.description);
  }
}

TEST(SmtpMailerErrors, ConnectionFailures) {
  {
    zep::testing::ScriptedResponder responder("greet-close");
    EXPECT_EQ(send_expecting_error(responder.port).code(), kErrorSmtpConnectionLost);
  }
  EXPECT_EQ(send_expecting_error(zep::testing::closed_port()).code(), kErrorSmtpConnectFailed);
}

TEST(SmtpMailerErrors, ServerNamesThatWouldChangeTheUrlAreRefused) {
  for (const char* server : {"user@127.0.0.1", "127.0.0.1/path", "127.0.0.1?x", "a b", ""}) {
    SCOPED_TRACE(server);
    SmtpMailer mailer;
    mailer.set_server(server);
    mailer.set_to("fax@device.test");
    mailer.set_from("pc@fax.test");
    try {
      mailer.send();
      FAIL() << "sent";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), kErrorSmtpConnectFailed);
    }
  }
}

}  // namespace
}  // namespace zep::mailcomponent
