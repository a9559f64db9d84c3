// A mail sent through Gavrin.so to a real SMTP server (aiosmtpd, delivering
// into a Maildir) comes back through Osprel.so from a real POP3 server
// (dovecot on that Maildir) with its sender, Japanese subject and text, its
// extra header fields and its attachments as files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "mail_peers.h"
#include "mail_test_support.h"
#include "temp_root.h"

namespace zep::testing {
namespace {

namespace fs = std::filesystem;

class MailRoundTrip : public ::testing::Test {
 protected:
  MailRoundTrip() {
    fax_image = root.write("outbox/fax image.tif", std::string("II*\0\x08\0\0\0\xff\x00\x01", 11) +
                                                        std::string(3000, '\xaa'));
    report = root.write("outbox/report", "plain words\n");
  }

  // A mail record with room for `attachments` path fields.
  static std::unique_ptr<GavrinMail, void (*)(void*)> new_mail(int attachments) {
    return {static_cast<GavrinMail*>(std::calloc(1, zep::gavrin::mail_record_size(attachments))),
            std::free};
  }

  RecordingCallback poll_and_delete() {
    RecordingCallback callback;
    callback.decide = [](const SeenMessage&) { return 0; };
    OsprelParam param{"127.0.0.1", peers.pop3_port, peers.user.c_str(), peers.password.c_str()};
    std::string folder = (root / "faxdata").string();
    last_poll = osprel.polling(&param, folder.c_str(), &RecordingCallback::call, callback.context());
    return callback;
  }

  MailPeers peers;
  Gavrin gavrin;
  Osprel osprel;
  TempRoot root;
  fs::path fax_image, report;
  int32_t last_poll = 0;
};

TEST_F(MailRoundTrip, FieldsHeadersAndAttachmentsSurviveTheTrip) {
  auto mail = new_mail(3);
  const std::string to = "FAX#0312345678E120000@device.test, FAX#0312345679@device.test";
  const std::string from = "送信 PC <pc@fax.test>";
  const std::string subject = "受信確認 テスト送信の件名です";
  const std::string text = "本文の一行目\nsecond line";
  mail->to = to.c_str();
  mail->from = from.c_str();
  mail->subject = subject.c_str();
  mail->text = text.c_str();
  mail->attach_count = 3;
  std::strcpy(mail->attach[0], fax_image.c_str());
  // attach[1] stays empty: skipped.
  std::strcpy(mail->attach[2], report.c_str());
  GavrinHeader headers[2] = {};
  std::strcpy(headers[0].name, "X-TulkParameter");
  // Long enough that the composer folds it; the reader unfolds it again.
  std::string parameter = "IP=192.0.2.10; JOB=0001; DID=department-of-long-names; UID=" +
                          std::string(80, 'u') + "; DMN=group;";
  std::strcpy(headers[0].value, parameter.c_str());
  std::strcpy(headers[1].name, "X-Mailer");
  std::strcpy(headers[1].value, "Internet FAX, TULK");
  mail->header_count = 2;

  GavrinServer server{"127.0.0.1", peers.smtp_port};
  ASSERT_EQ(gavrin.transfer(&server, mail.get(), headers), 0);

  RecordingCallback seen = poll_and_delete();
  EXPECT_EQ(last_poll, 0);
  ASSERT_EQ(seen.seen.size(), 1u);
  const SeenMessage& m = seen.seen[0];
  EXPECT_EQ(m.from_name, "送信 PC");
  EXPECT_EQ(m.from_address, "pc@fax.test");
  EXPECT_EQ(m.subject, subject);
  EXPECT_EQ(m.body.substr(0, text.size()), text);
  EXPECT_EQ(header_of(m, "X-TulkParameter"), parameter);
  EXPECT_EQ(header_of(m, "X-Mailer"), "Internet FAX, TULK");
  EXPECT_EQ(header_of(m, "To"), to);

  fs::path folder = root / "faxdata";
  ASSERT_EQ(m.attachments, (std::vector<std::string>{(folder / "fax image.tif").string(),
                                                     (folder / "report.tif").string()}));
  EXPECT_EQ(read_file(m.attachments[0]), read_file(fax_image));
  EXPECT_EQ(read_file(m.attachments[1]), "plain words\n");

  // Deleted by the callback's answer: the mailbox is empty now.
  EXPECT_TRUE(poll_and_delete().seen.empty());
  EXPECT_EQ(last_poll, 1);
}

TEST_F(MailRoundTrip, PlainTextWithoutHeaderArray) {
  auto mail = new_mail(0);
  std::string to = "faxuser@pc.test", from = "pc@fax.test", subject = "plain";
  // Plain ASCII travels as it is: lines that start with a dot are stuffed on
  // the way out and unstuffed on the way in.
  std::string text = "first\n.dot line\n..two dots\n.\nlast";
  mail->to = to.c_str();
  mail->from = from.c_str();
  mail->subject = subject.c_str();
  mail->text = text.c_str();
  GavrinServer server{"127.0.0.1", peers.smtp_port};
  ASSERT_EQ(gavrin.transfer(&server, mail.get(), nullptr), 0);

  RecordingCallback seen = poll_and_delete();
  ASSERT_EQ(seen.seen.size(), 1u);
  EXPECT_EQ(header_of(seen.seen[0], "X-TulkParameter"), "<missing>");
  EXPECT_EQ(header_of(seen.seen[0], "X-Priority"), "<missing>");
  EXPECT_TRUE(seen.seen[0].attachments.empty());
  std::string body = seen.seen[0].body;
  std::erase(body, '\r');
  EXPECT_EQ(body.substr(0, text.size()), text);
}

TEST_F(MailRoundTrip, OptionSetsThePriorityAndCopiesReachTheirRecipients) {
  auto mail = new_mail(0);
  std::string to = "faxuser@pc.test", copy = "copy@pc.test", blind = "blind@pc.test",
              from = "pc@fax.test", subject = "with option";
  mail->to = to.c_str();
  mail->extra1 = copy.c_str();
  mail->extra2 = blind.c_str();
  mail->from = from.c_str();
  mail->subject = subject.c_str();
  GavrinServer server{"127.0.0.1", peers.smtp_port};
  GavrinOption option{8, 0x10002};  // only the low 16 bits count: 2
  ASSERT_EQ(gavrin.transfer_ex(&server, mail.get(), nullptr, &option), 0);
  GavrinOption too_small{4, 5};
  ASSERT_EQ(gavrin.transfer_ex(&server, mail.get(), nullptr, &too_small), 0);

  RecordingCallback seen = poll_and_delete();
  ASSERT_EQ(seen.seen.size(), 2u);
  std::vector<std::string> priorities = {header_of(seen.seen[0], "X-Priority"),
                                         header_of(seen.seen[1], "X-Priority")};
  std::sort(priorities.begin(), priorities.end());
  EXPECT_EQ(priorities, (std::vector<std::string>{"2", "<missing>"}));
  // aiosmtpd records the envelope: every recipient, the blind copy included,
  // while the headers never name the blind copy.
  EXPECT_EQ(header_of(seen.seen[0], "X-RcptTo"), "faxuser@pc.test, copy@pc.test, blind@pc.test");
  EXPECT_EQ(header_of(seen.seen[0], "Cc"), "copy@pc.test");
  EXPECT_EQ(header_of(seen.seen[0], "Bcc"), "<missing>");
}

}  // namespace
}  // namespace zep::testing
