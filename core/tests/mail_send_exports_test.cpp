// The mail export through the built Quorrel.so against real SMTP peers on
// 127.0.0.1: aiosmtpd takes a mail at the record's port, with the recipient
// as sender when none is given and a Japanese subject; a closed port, a
// server that refuses the recipient and a field with a line break answer -1
// with an error line that begins "Error: ", and nothing is sent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "mail_peers.h"
#include "zep/mailcomponent/mime_message.h"
#include "zep/quorrel.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kSubkey = "SOFTWARE\\Test\\MailExports";

// A mail record with its body behind it.
class MailRecord {
 public:
  MailRecord(const std::string& to, int port, const std::string& from, const std::string& subject,
             const std::string& body)
      : bytes_(offsetof(QUORREL_SENDMAIL, text) + body.size() + 1, 0) {
    QUORREL_SENDMAIL* mail = record();
    zep::text::copy_to_field(mail->mail, to);
    zep::text::copy_to_field(mail->smtp_server, "127.0.0.1");
    mail->port = port;
    zep::text::copy_to_field(mail->from, from);
    zep::text::copy_to_field(mail->subject, subject);
    mail->len = static_cast<int32_t>(body.size());
    std::memcpy(mail->text, body.data(), body.size());
  }
  QUORREL_SENDMAIL* record() { return reinterpret_cast<QUORREL_SENDMAIL*>(bytes_.data()); }

 private:
  std::vector<char> bytes_;
};

class MailExports : public zep::testing::QuorrelLibraryTest<MailExports> {
 protected:
  static void SetUpTestSuite() {
    open_suite(kSubkey, zep::testing::quorrel_ini(kSubkey, "OEM Object Prefix=MailExports\nDebug=0x404\n"));
  }
  void SetUp() override {
    ASSERT_NE(library_, nullptr);
    fs::remove(log_file());
  }
  static std::vector<std::string> delivered(const fs::path& maildir, std::size_t want) {
    std::vector<std::string> messages;
    for (int i = 0; i < 100 && messages.size() < want; ++i) {
      messages.clear();
      for (const auto& file : fs::directory_iterator(maildir / "new"))
        messages.push_back(zep::testing::read_whole_file(file.path()));
      if (messages.size() < want) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return messages;
  }

  decltype(&QuorrelUtySendMail) send_ = entry<decltype(&QuorrelUtySendMail)>("QuorrelUtySendMail");
};

TEST_F(MailExports, AMailReachesTheServerAtTheRecordsPort) {
  zep::testing::MailPeers peers;
  MailRecord mail("to@example.test", peers.smtp_port, "", "受信のお知らせ", "一行目\r\nline two\r\n");
  ASSERT_EQ(send_(mail.record()), 0) << log();
  const std::vector<std::string> messages = delivered(peers.maildir, 1);
  ASSERT_EQ(messages.size(), 1u);
  const auto parsed = zep::mailcomponent::ParsedMessage::parse(messages[0]);
  EXPECT_EQ(parsed.subject(), "受信のお知らせ");
  EXPECT_EQ(parsed.from_address(), "to@example.test");
  EXPECT_NE(parsed.body().find("一行目"), std::string::npos);
}

TEST_F(MailExports, FailuresAnswerMinusOneWithTheComponentsError) {
  struct Case {
    const char* what;
    std::string to;
    std::string subject;
    int port;
    const char* code;  // in the error line
  };
  zep::testing::ScriptedResponder refusing("rcpt-550");
  const Case cases[] = {
      {"closed port", "to@example.test", "s", zep::testing::closed_port(), "HRESULT=0x800a55f0"},
      {"recipient refused", "to@example.test", "s", refusing.port, "HRESULT=0x800a55fd"},
      {"line break in the subject", "to@example.test", "s\r\nBcc: x@example.test", refusing.port,
       "HRESULT=0x800a5607"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(log_file());
    MailRecord mail(c.to, c.port, "from@example.test", c.subject, "body");
    EXPECT_EQ(send_(mail.record()), -1);
    const std::string text = log();
    EXPECT_NE(text.find("メール送信エラー"), std::string::npos) << text;
    EXPECT_NE(text.find("Error: "), std::string::npos);
    EXPECT_NE(text.find(c.code), std::string::npos) << text;
  }
  // The refused field never reached the server.
  for (const std::string& event : refusing.events()) EXPECT_EQ(event.find("Bcc"), std::string::npos);
  EXPECT_EQ(send_(nullptr), -8);
}

}  // namespace
