// The POP3 mailbox's contract with its caller against a real dovecot: the
// collection and identifiers, deletion by identifier taking effect when the
// session ends, the errors raised for misuse, and descriptions that never
// carry the password.
#include <gtest/gtest.h>

#include <string>

#include "mail_peers.h"
#include "zep/mailcomponent/errors.h"
#include "zep/mailcomponent/pop3_mailbox.h"

namespace zep::mailcomponent {
namespace {

// GoogleTest builds a new fixture for each test, so each one gets its own peers and mails
// delivered in one test are not counted in another.
class Pop3MailboxTest : public ::testing::Test {
 protected:
  // The password is a parameter so that a test can log in with a wrong one. These calls only store
  // settings; a refused login surfaces later, in check_account.
  void configure(Pop3Mailbox& mailbox, const std::string& password) {
    mailbox.set_server("127.0.0.1");
    mailbox.set_port(peers.pop3_port);
    mailbox.set_user(peers.user);
    mailbox.set_password(password);
  }
  // Returns kErrorNone and leaves description untouched when nothing is thrown. Exceptions of
  // other types pass through and fail the test.
  template <typename F>
  int32_t error_of(F&& operation, std::string* description = nullptr) {
    try {
      operation();
    } catch (const Error& e) {
      if (description) *description = e.description();
      return e.code();
    }
    return kErrorNone;
  }

  zep::testing::MailPeers peers;
};

TEST_F(Pop3MailboxTest, DeletionByIdentifierTakesEffectWhenTheSessionEnds) {
  peers.deliver_raw("Subject: first\r\n\r\n1\r\n");
  peers.deliver_raw("Subject: second\r\n\r\n2\r\n");
  std::string second_id;
  {
    // The inner block matters: the session ends when this mailbox is destroyed, and only then does
    // the deletion count. second_id is declared outside so it can be compared afterwards.
    Pop3Mailbox mailbox;
    configure(mailbox, peers.password);
    MessageCollection& messages = mailbox.messages();
    ASSERT_EQ(messages.count(), 2);
    Pop3Message first = messages.message(1);
    // Message numbers start at 1. The subject needs retrieve() first, whereas the identifier below
    // is read from this same unretrieved message.
    EXPECT_EQ(error_of([&] { (void)first.subject(); }), kErrorNotRetrieved);
    Pop3Message second = messages.message(2);
    second.retrieve();
    second_id = second.identifier();
    EXPECT_NE(second_id, first.identifier());
    EXPECT_EQ(error_of([&] { (void)messages.message(3); }), kErrorNoSuchMessage);
    EXPECT_EQ(error_of([&] { mailbox.delete_message("no-such-id"); }), kErrorNoSuchMessage);
    mailbox.delete_message(second_id);
  }
  Pop3Mailbox again;
  configure(again, peers.password);
  ASSERT_EQ(again.messages().count(), 1);
  Pop3Message left = again.messages().message(1);
  left.retrieve();
  // The remaining message is number 1 in the new session, so its subject and identifier are what
  // prove that the right one was deleted.
  EXPECT_EQ(left.subject(), "first");
  EXPECT_NE(left.identifier(), second_id);
}

TEST_F(Pop3MailboxTest, RefusedLoginNeverShowsThePassword) {
  const std::string wrong = "Wrong-Secret-123";
  Pop3Mailbox mailbox;
  configure(mailbox, wrong);
  std::string description;
  EXPECT_EQ(error_of([&] { mailbox.check_account(); }, &description), kErrorPop3LoginDenied);
  EXPECT_EQ(description.find(wrong), std::string::npos) << description;
  // An empty description would also pass the check above; requiring the server's response code
  // shows that its reply is really passed on.
  EXPECT_NE(description.find("[AUTH]"), std::string::npos) << description;
}

TEST_F(Pop3MailboxTest, LineBreakInCredentialsIsRefusedBeforeLogin) {
  Pop3Mailbox mailbox;
  configure(mailbox, peers.password);
  // Sent as it stands, the line break would end the USER command and turn the rest into a command
  // of its own. The password is correct, so the user name is the reason for the refusal.
  mailbox.set_user(peers.user + "\r\nDELE 1");
  EXPECT_EQ(error_of([&] { mailbox.check_account(); }), kErrorPop3LoginDenied);
}

}  // namespace
}  // namespace zep::mailcomponent
