// Gavrin.so: the reply-code parsing of refusals, the connection test and the
// transfer's results against a scripted SMTP responder, and the fields that
// are refused before anything is sent.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "gavrin_transfer.h"
#include "mail_peers.h"
#include "mail_test_support.h"
#include "temp_root.h"
#include "zep/mailcomponent/errors.h"

namespace zep::testing {
namespace {

std::string test_name(std::string text) {
  // GoogleTest takes only letters, digits and underscores in parameter names, so "greet-451"
  // becomes "greet_451". Two cases of one suite must still differ after this replacement.
  for (char& c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return text;
}

// --- The reply code in a refusal's description -----------------------------

struct RefusalCase {
  const char* name;
  std::string description;
  // -12 tells the caller to retry later (reply codes 400 to 499); -99 is a final failure.
  int32_t result;
};
// Lets GoogleTest print a case by its name instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.name; }

class GavrinRefusal : public ::testing::TestWithParam<RefusalCase> {};

// kErrorSmtpRefused is the one component code for which map_transfer_error reads the description,
// so the cases vary the text alone.
TEST_P(GavrinRefusal, ReplyCodeDecidesRetry) {
  EXPECT_EQ(zep::gavrin::map_transfer_error(zep::mailcomponent::kErrorSmtpRefused,
                                            GetParam().description),
            GetParam().result);
}

// In "452-4.3.1 full" the word up to the first blank is "452-4.3.1"; its digits stop at the "-",
// which gives 452 and a retry. "refused by policy" has a blank but no leading digit, so its code
// is 0 and the result -99.
INSTANTIATE_TEST_SUITE_P(
    Cases, GavrinRefusal,
    ::testing::Values(
        RefusalCase{"451 after the blank line", "RCPT TO:<a@b>\r\n\r\n451 4.7.1 later", -12},
        RefusalCase{"451 without a blank line", "451 4.3.2 busy", -12},
        RefusalCase{"550 without a blank line", "550 5.1.1 no such user", -99},
        RefusalCase{"550 after the blank line", "RCPT TO:<a@b>\r\n\r\n550 5.1.1 no", -99},
        RefusalCase{"no blank after the number", "RCPT TO:<a@b>\r\n\r\n451", -99},
        RefusalCase{"only the first blank line counts", "x\r\n\r\n421 y\r\n\r\n550 z", -12},
        RefusalCase{"leading digits of the word", "DATA\r\n\r\n452-4.3.1 full\r\n452 more", -12},
        RefusalCase{"lowest retry code", "400 x", -12},
        RefusalCase{"highest retry code", "499 x", -12},
        RefusalCase{"below the retry codes", "399 x", -99},
        RefusalCase{"no number at all", "refused by policy", -99},
        // Only the first 255 characters are examined: the blank line lies
        // beyond them, so the text is read from its start (no blank there).
        RefusalCase{"blank line past 255 characters", std::string(300, 'a') + "\r\n\r\n451 x", -99}),
    [](const auto& info) { return test_name(info.param.name); });

// --- The connection test -----------------------------------------------------

class GavrinConnect : public ::testing::Test {
 protected:
  int32_t test(const char* server, int port, int timeout_ms, size_t reply_size = 256) {
    // The filler is not zero, so the text ends where connect_test put its terminator and not at a
    // zero that was there before.
    reply.assign(reply_size, '\x7f');
    GavrinServer s{server, port};
    return gavrin.connect_test(&s, timeout_ms, reply.data(), static_cast<int32_t>(reply.size()));
  }
  // Valid only after test() has run: before that the vector is empty, and the string is read up to
  // the first zero byte.
  std::string reply_text() const { return std::string(reply.data()); }

  Gavrin gavrin;
  std::vector<char> reply;
};

TEST_F(GavrinConnect, PositiveGreetingIsAnsweredWithQuit) {
  ScriptedResponder responder("greet");
  EXPECT_EQ(test("127.0.0.1", responder.port, 5000), 0);
  EXPECT_EQ(reply_text(), "220 responder.test ESMTP ready\r\n");
  EXPECT_TRUE(responder.wait_for("QUIT", 5));
}

TEST_F(GavrinConnect, LongGreetingIsCutToTheBuffer) {
  ScriptedResponder responder("greet");
  // 8 bytes hold 7 characters and the terminator. The rest of the greeting goes to the scratch
  // buffer, and only its line end brings the result 0 and the QUIT.
  EXPECT_EQ(test("127.0.0.1", responder.port, 5000, 8), 0);
  EXPECT_EQ(reply_text(), "220 res");
  EXPECT_TRUE(responder.wait_for("QUIT", 5));
}

TEST_F(GavrinConnect, NegativeGreetingStillGivesItsLineWithoutQuit) {
  // The test then waits for more data for 10 s before it ends.
  ScriptedResponder responder("greet-554");
  // 0 means that a complete line arrived, not that the server is willing; the caller has to read
  // the code in the reply text.
  EXPECT_EQ(test("127.0.0.1", responder.port, 5000), 0);
  EXPECT_EQ(reply_text(), "554 5.3.2 no service here\r\n");
  for (const auto& event : responder.events()) EXPECT_NE(event, "QUIT");
}

TEST_F(GavrinConnect, GreetingThenCloseGivesTheGreeting) {
  ScriptedResponder responder("greet-close");
  // The result is fixed at 0 when the line is complete, so neither the close nor a QUIT that can
  // no longer be delivered changes it.
  EXPECT_EQ(test("127.0.0.1", responder.port, 5000), 0);
  EXPECT_EQ(reply_text(), "220 responder.test ESMTP ready\r\n");
}

TEST_F(GavrinConnect, NoCompleteLineBeforeTheTimeOut) {
  // The result starts as -99, and only a chunk that ends in CR or LF turns it into 0, so text
  // without a line end counts as no line.
  for (const char* mode : {"silent", "no-line-end"}) {
    SCOPED_TRACE(mode);
    ScriptedResponder responder(mode);
    EXPECT_EQ(test("127.0.0.1", responder.port, 500), -99);
  }
}

// A server that drips its bytes must not stretch the test: the line must be
// in by the caller's time-out, and once it is, the test ends within 10 s.
// Both peers drip for 40 s; a wait renewed by each byte would last as long.
TEST_F(GavrinConnect, DrippingServerCannotHoldTheTest) {
  struct Case {
    const char* mode;
    int32_t result;
    const char* reply;
    std::chrono::seconds at_most;
  };
  // With the 2 s time-out used below, the first case should end after about 2 s and the second
  // after at most 2 + 10 = 12 s. The limits leave room for a slow machine yet stay far under the
  // 40 s of dripping.
  const Case cases[] = {
      {"drip-greeting", -99, "", std::chrono::seconds(8)},
      {"greet-554-drip", 0, "554 5.3.2 no service here\r\n", std::chrono::seconds(20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ScriptedResponder responder(c.mode);
    // Taken after the responder is up, so its start does not count against the limit.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(test("127.0.0.1", responder.port, 2000), c.result);
    EXPECT_LT(std::chrono::steady_clock::now() - start, c.at_most);
    // Only the beginning is compared: after a reply that is not 2xx, later bytes are still
    // appended to the buffer, and a greeting cut off by the time-out may have left part of its
    // text.
    EXPECT_TRUE(reply_text().starts_with(c.reply)) << reply_text();
  }
}

TEST_F(GavrinConnect, UnreachableServers) {
  EXPECT_EQ(test("127.0.0.1", closed_port(), 2000), -4);
  EXPECT_EQ(test("", 25, 2000), -3);
  GavrinServer no_name{nullptr, 25};
  char buffer[16];
  // The missing name is found before a socket is opened, but after the reply was emptied, hence
  // the empty string expected next.
  EXPECT_EQ(gavrin.connect_test(&no_name, 100, buffer, sizeof buffer), -3);
  EXPECT_STREQ(buffer, "");
}

// --- Transfer results against the responder ---------------------------------

// A one-line mail to one recipient with one extra header and no attachment.
struct SimpleMail {
  // The zeroed record leaves extra1 and extra2 null, so transfer sets no Cc or Bcc, and
  // attach_count 0. It is sized for one entry, which the unreadable attachment case fills. Memory
  // from calloc needs free as its deleter.
  std::unique_ptr<GavrinMail, void (*)(void*)> mail{
      static_cast<GavrinMail*>(std::calloc(1, zep::gavrin::mail_record_size(1))), std::free};
  GavrinHeader header{};
  std::string to = "fax#0312345678@device.test", from = "pc@fax.test", subject = "job 1",
              text = "text";
  SimpleMail() {
    std::strcpy(header.name, "X-TulkParameter");
    std::strcpy(header.value, "JOB=0001; DMN=;");
    // With this count a caller must pass the header as well; a null array is answered with -99.
    mail->header_count = 1;
  }
  // The pointers are set here and not in the constructor because tests change the strings first,
  // which can move their storage. Call it after the last change, and keep this object alive during
  // the transfer.
  GavrinMail* get() {
    mail->to = to.c_str();
    mail->from = from.c_str();
    mail->subject = subject.c_str();
    mail->text = text.c_str();
    return mail.get();
  }
};

struct TransferCase {
  const char* mode;  // responder mode, or "closed port"
  int32_t result;
};
std::ostream& operator<<(std::ostream& os, const TransferCase& c) { return os << c.mode; }

class GavrinTransferResult : public ::testing::TestWithParam<TransferCase> {};

TEST_P(GavrinTransferResult, MapsTheServersAnswer) {
  Gavrin gavrin;
  std::string mode = GetParam().mode;
  // Stays empty for "closed port", where nothing may listen.
  std::optional<ScriptedResponder> responder;
  int port = closed_port();
  if (mode != "closed port") {
    responder.emplace(mode);
    port = responder->port;
  }
  // transfer asks for a time-out of 300 s, so the case that has to time out sets this before the
  // call. It is removed afterwards so that later tests in the same process do not inherit it.
  if (mode == "silent") ::setenv("ZEP_MAIL_TIMEOUT", "2", 1);
  SimpleMail mail;
  GavrinServer server{"127.0.0.1", port};
  EXPECT_EQ(gavrin.transfer(&server, mail.get(), &mail.header), GetParam().result);
  ::unsetenv("ZEP_MAIL_TIMEOUT");
  // The responder must have taken a message exactly when the result is 0: a failure reported for a
  // delivered mail would make the caller send it twice.
  if (responder) {
    bool taken = false;
    for (const auto& event : responder->events()) taken = taken || event == "MESSAGE";
    EXPECT_EQ(taken, GetParam().result == 0);
  }
}

// A 4xx refusal gives -12 whether it meets the greeting or the recipient. A closed port is -20
// here but -4 in the connection test, as the two exports number their results separately.
INSTANTIATE_TEST_SUITE_P(
    Cases, GavrinTransferResult,
    ::testing::Values(TransferCase{"greet", 0}, TransferCase{"greet-multi", 0},
                      TransferCase{"rcpt-451", -12}, TransferCase{"greet-451", -12},
                      TransferCase{"helo-rcpt-451", -12},
                      TransferCase{"rcpt-550", -99}, TransferCase{"mail-530", -24},
                      TransferCase{"greet-close", -21}, TransferCase{"silent", -22},
                      TransferCase{"closed port", -20}),
    [](const auto& info) { return test_name(info.param.mode); });

// Only the first 255 characters of a refusal are read for its reply code: a
// long refused command (a recipient address of 300 characters) must not push
// the reply out of them.
TEST(GavrinLongCommand, RefusedLongRecipientStillGivesRetry) {
  Gavrin gavrin;
  ScriptedResponder responder("rcpt-451");
  SimpleMail mail;
  // 300 + 12 = 312 characters, so the address alone is longer than the 255 that are examined.
  mail.to = std::string(300, 'f') + "@device.test";
  GavrinServer server{"127.0.0.1", responder.port};
  EXPECT_EQ(gavrin.transfer(&server, mail.get(), &mail.header), -12);
  // Shows that the recipient command really reached the server, so the -12 comes from its refusal
  // and the long address was not rejected beforehand.
  bool rcpt_sent = false;
  for (const auto& event : responder.events()) rcpt_sent = rcpt_sent || event.starts_with("RCPT TO:");
  EXPECT_TRUE(rcpt_sent);
}

// --- Fields refused before anything is sent ----------------------------------

struct RefusedFieldCase {
  const char* name;
  // A plain function pointer, so the lambdas in the cases cannot capture anything; they work on
  // the mail they are given.
  void (*spoil)(SimpleMail&);
  int32_t result;
};
std::ostream& operator<<(std::ostream& os, const RefusedFieldCase& c) { return os << c.name; }

class GavrinRefusedField : public ::testing::TestWithParam<RefusedFieldCase> {};

TEST_P(GavrinRefusedField, NothingReachesTheServer) {
  Gavrin gavrin;
  TempRoot root;
  ScriptedResponder responder("greet");
  SimpleMail mail;
  // Must come before get(), which takes the string pointers.
  GetParam().spoil(mail);
  GavrinServer server{"127.0.0.1", responder.port};
  EXPECT_EQ(gavrin.transfer(&server, mail.get(), &mail.header), GetParam().result);
  // The result alone would not tell a local refusal from one by the server; the empty event list
  // does.
  EXPECT_TRUE(responder.events().empty());
}

// A line end inside a field could start a header line of its own, so it is refused and not
// stripped. The empty sender and recipient are still handed to the component, since transfer
// leaves out null pointers only.
INSTANTIATE_TEST_SUITE_P(
    Cases, GavrinRefusedField,
    ::testing::Values(
        RefusedFieldCase{"subject with CR LF",
                         [](SimpleMail& m) { m.subject = "job\r\nBcc: other@evil.test"; }, -26},
        RefusedFieldCase{"recipient with LF", [](SimpleMail& m) { m.to = "a@b.test\nc@d.test"; }, -26},
        RefusedFieldCase{"sender with CR", [](SimpleMail& m) { m.from = "pc@fax.test\r"; }, -26},
        RefusedFieldCase{"header value with CR LF",
                         [](SimpleMail& m) { std::strcpy(m.header.value, "JOB=1;\r\nX-Evil: 1"); }, -26},
        RefusedFieldCase{"header name with a blank",
                         [](SimpleMail& m) { std::strcpy(m.header.name, "X Tulk"); }, -26},
        RefusedFieldCase{"header name of a structural field",
                         [](SimpleMail& m) { std::strcpy(m.header.name, "Content-Type"); }, -26},
        RefusedFieldCase{"no sender", [](SimpleMail& m) { m.from = ""; }, -26},
        RefusedFieldCase{"no recipient", [](SimpleMail& m) { m.to = ""; }, -26},
        RefusedFieldCase{"unreadable attachment",
                         [](SimpleMail& m) {
                           // transfer reads only attach_count entries, so without this the path
                           // below would be ignored and the mail sent.
                           m.mail->attach_count = 1;
                           std::strcpy(m.mail->attach[0], "/nonexistent/fax.tif");
                         },
                         -25}),
    [](const auto& info) { return test_name(info.param.name); });

TEST(GavrinArguments, MissingRecordsFail) {
  Gavrin gavrin;
  SimpleMail mail;
  // If a check let a call through, the closed port would give -20, so -99 shows that the arguments
  // themselves were refused.
  GavrinServer server{"127.0.0.1", closed_port()};
  EXPECT_EQ(gavrin.transfer(nullptr, mail.get(), nullptr), -99);
  EXPECT_EQ(gavrin.transfer(&server, nullptr, nullptr), -99);
  // A header count without the header array.
  EXPECT_EQ(gavrin.transfer(&server, mail.get(), nullptr), -99);
}

}  // namespace
}  // namespace zep::testing
