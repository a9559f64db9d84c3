// The mail component's MIME side: parsing received mails (which part is the
// body, which parts are attachments, charsets and encoded words to UTF-8,
// header lines in order and unfolded) and composing mails that parse back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "temp_root.h"
#include "zep/mailcomponent/errors.h"
#include "zep/mailcomponent/mime_message.h"
#include "zep/mailcomponent/smtp_mailer.h"

namespace zep::mailcomponent {
namespace {

namespace fs = std::filesystem;

// Opens in binary mode so CR LF pairs and NUL bytes reach the comparison unchanged. A file that
// can't be opened reads as an empty string, so a missing file shows up only when the expected
// content is not empty.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The block holds six logical lines, but four headers are expected: the line without a colon is
// dropped, and the blank line ends the block, so Body-Like is never reached.
TEST(ParsedMessage, HeaderLinesKeepOrderAndAreUnfoldedAndDecoded) {
  auto headers = parse_header_block(
      "From: a@b.test\r\n"
      "X-Folded: first\r\n\tsecond\r\n"
      "not a header line\r\n"
      "Subject: =?ISO-8859-1?Q?caf=E9?= and =?UTF-8?B?5pel5pys?=\r\n"
      "Content-Type: text/plain\r\n"
      "\r\n"
      "Body-Like: not a header\r\n");
  ASSERT_EQ(headers.size(), 4u);
  EXPECT_EQ(headers[0].name, "From");
  // Unfolding removes only the CR LF; the tab that began the continuation line stays in the value.
  EXPECT_EQ(headers[1].value, "first\tsecond");
  // Each encoded word is decoded with its own charset: byte E9 in ISO-8859-1 becomes é, and the
  // base64 word gives 日本 from UTF-8. The plain text between them keeps its blanks.
  EXPECT_EQ(headers[2].value, "café and 日本");
  EXPECT_EQ(headers[3].name, "Content-Type");
}

// The HTML part comes first, yet the plain text part is expected as the body, so the choice goes
// by type and not by position. Byte EF in ISO-8859-1 is ï, which shows the transfer encoding is
// undone before the charset is converted.
TEST(ParsedMessage, AlternativeTextIsTheBodyAndNotAnAttachment) {
  auto m = ParsedMessage::parse(
      "From: \"Dev\" <dev@fax.test>\r\nSubject: alt\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/alternative; boundary=X\r\n\r\n"
      "--X\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>html</p>\r\n"
      "--X\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\nna=EFve text\r\n"
      "--X--\r\n");
  EXPECT_EQ(m.from_name(), "Dev");
  EXPECT_EQ(m.body(), "naïve text");
  EXPECT_EQ(m.attachment_count(), 0u);
}

// Of the four leaves, the first text part is the body and the other three are attachments, indexed
// from 0 in mail order. A second text part therefore counts as an attachment, and the embedded
// message counts once, without its inner body being listed separately.
TEST(ParsedMessage, AttachmentsAreTheOtherLeavesWithTheirNames) {
  auto m = ParsedMessage::parse(
      "From: dev@fax.test\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=X\r\n\r\n"
      "--X\r\nContent-Type: text/plain; charset=iso-2022-jp\r\n\r\n\x1b$B%F%9%H\x1b(B\r\n"
      "--X\r\nContent-Type: image/tiff\r\nContent-Transfer-Encoding: base64\r\n\r\nSUkqAA==\r\n"
      "--X\r\nContent-Type: text/plain; name=\"note.txt\"\r\n\r\nnote\r\n"
      "--X\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner body\r\n"
      "--X--\r\n");
  // The part's bytes are ISO-2022-JP: ESC $ B switches to the two-byte Japanese set and ESC ( B
  // back to ASCII, so the six bytes between them make three characters.
  EXPECT_EQ(m.body(), "テスト");
  ASSERT_EQ(m.attachment_count(), 3u);
  EXPECT_EQ(m.attachment_name(0), "");  // unnamed: the caller names it
  EXPECT_EQ(m.attachment_name(1), "note.txt");
  EXPECT_EQ(m.attachment_name(2), "message.eml");

  zep::testing::TempRoot root;
  m.save_attachment(0, root / "a.tif");
  // The base64 text decodes to the bytes 49 49 2A 00. The explicit length 4 keeps the NUL, at
  // which a plain C string would stop.
  EXPECT_EQ(read_file(root / "a.tif"), std::string("II*\0", 4));
  m.save_attachment(1, root / "note.txt");
  // The CR LF before a boundary line belongs to the boundary, so the saved content ends at "note".
  EXPECT_EQ(read_file(root / "note.txt"), "note");
}

// A mail without multipart whose only content is a PDF has that content as attachment 0.
TEST(ParsedMessage, SavingNeverReplacesAFile) {
  auto m = ParsedMessage::parse(
      "MIME-Version: 1.0\r\nContent-Type: application/pdf; name=x.pdf\r\n\r\nPDF");
  ASSERT_EQ(m.attachment_count(), 1u);
  zep::testing::TempRoot root;
  auto existing = root.write("x.pdf", "keep me");
  try {
    m.save_attachment(0, existing);
    FAIL() << "saved over an existing file";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), kErrorFileExists);
  }
  // The error code alone would not show that the file was left alone, so its content is read again
  // after the refusal.
  EXPECT_EQ(read_file(existing), "keep me");
  try {
    // The missing folder is not created on the way, and its error code differs from the one for an
    // existing file, so a caller can tell the two apart.
    m.save_attachment(0, root / "missing-folder" / "x.pdf");
    FAIL() << "saved into a missing folder";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), kErrorSaveFailed);
  }
}

TEST(ParsedMessage, GarbageStillParses) {
  auto m = ParsedMessage::parse("\x01\x02 no headers at all");
  EXPECT_EQ(m.subject(), "");
  EXPECT_EQ(m.attachment_count(), 0u);
}

// Header blocks that would cost the parsers far more than their bytes are
// refused before any parser sees them, as a message over the answer limit is;
// their neighbours within the bounds parse.
TEST(ParsedMessage, HeaderBlocksOverTheBoundsAreRefusedBeforeTheParse) {
  auto repeat = [](const std::string& unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
  };
  const std::string multipart = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=X\r\n\r\n";
  // The label in what appears in failure messages and also picks out the one case that gets extra
  // checks below.
  struct Case {
    const char* what;
    std::string mail;
    bool refused;
  };
  // The pairs sit on either side of the bounds: 10,001 fields are refused, while 9,999 short
  // fields plus the Subject make exactly 10,000 and pass. The 10,000 parts carry two fields each,
  // 20,000 together, and still parse, so fields are not summed over the whole mail. The
  // signature-like lines look like fields and boundaries but stand in a plain body, where they
  // must not count.
  const Case cases[] = {
      {"the message's own block: 10,001 short fields", repeat("a:\r\n", 10001) + "\r\nbody", true},
      {"the message's own block, no blank line: 10,001 short fields", repeat("a:\r\n", 10001), true},
      {"one field of 10,001 addresses", "To: " + repeat("a,", 10001) + "\r\n\r\nbody", true},
      {"one field of 10,001 groups, folded", "Cc: " + repeat("a:b;\r\n ", 10001) + "\r\n\r\nbody", true},
      {"a block over 1 MiB", "X-Long: " + std::string(1 << 20, 'x') + "\r\n\r\nbody", true},
      {"a part's block: 10,001 short fields", multipart + "--X\r\n" + repeat("a :\r\n", 10001) + "\r\nbody\r\n--X--\r\n",
       true},
      {"an embedded message's block", multipart + "--X\r\nContent-Type: message/rfc822\r\n\r\n" +
                                          repeat("a:\r\n", 10001) + "\r\nbody\r\n--X--\r\n",
       true},
      {"100,001 empty parts", multipart + repeat("--X\r\n\r\n", 100001) + "--X--\r\n", true},
      {"10,000 parts of a few fields each",
       multipart + repeat("--X\r\nContent-Type: text/plain; name=\"a.txt\"\r\nContent-Disposition: attachment\r\n\r\nA\r\n",
                          10000) + "--X--\r\n",
       false},
      {"a body of signature-like lines", "Subject: s\r\n\r\n" + repeat("-- \r\nName: Dev\r\nFax: 03\r\n\r\n", 40000),
       false},
      {"10,000 fields", repeat("a:\r\n", 9999) + "Subject: kept\r\n\r\nbody", false},
  };
  // Both outcomes are checked against refused: a parse that returns fails a case marked true, and
  // a throw fails a case marked false. EXPECT is used instead of ASSERT so the remaining cases
  // still run.
  for (const Case& c : cases) {
    try {
      ParsedMessage m = ParsedMessage::parse(c.mail);
      EXPECT_FALSE(c.refused) << c.what;
      if (c.what == std::string("10,000 fields")) {
        // Subject is the last of the 10,000 fields, so reading it back shows that a block at the
        // bound is parsed to its end and not cut short.
        EXPECT_EQ(m.subject(), "kept");
        EXPECT_EQ(m.headers().size(), 10000u);
      }
    } catch (const Error& e) {
      EXPECT_TRUE(c.refused) << c.what << ": " << e.what();
      EXPECT_EQ(e.code(), kErrorMessageTooLarge) << c.what;
    }
  }
}

TEST(SmtpMailerCompose, ComposedMailParsesBackWithItsFields) {
  zep::testing::TempRoot root;
  // The length 13 covers the twelve bytes written in the literal plus its closing NUL, so the
  // content has NULs inside and at the end as well as a byte that is not valid UTF-8. The folder
  // part of the path must not show up in the attachment's name.
  auto file = root.write("out/ファクス.tif", std::string("II*\0binary\0\xff", 13));
  SmtpMailer mailer;
  mailer.clear();
  mailer.set_to("FAX#0312345678@device.test; second@device.test");
  mailer.set_bcc("hidden@device.test");
  mailer.set_from("送信者 <pc@fax.test>");
  mailer.set_subject("日本語の件名 with ASCII");
  // The last line begins with a dot, which SMTP doubles in transit; here it has to come back with
  // a single one.
  mailer.set_text("一行目\r\n2nd line\r\n.leading dot\r\n");
  mailer.add_attachment(file.string());
  std::string long_value = "IP=1.2.3.4; JOB=0001; " + std::string(120, 'x') + "; DMN=;";
  mailer.add_header("X-TulkParameter", long_value);
  mailer.set_priority(3);

  auto m = ParsedMessage::parse(mailer.compose());
  EXPECT_EQ(m.from_name(), "送信者");
  EXPECT_EQ(m.from_address(), "pc@fax.test");
  EXPECT_EQ(m.subject(), "日本語の件名 with ASCII");
  EXPECT_EQ(m.body(), "一行目\r\n2nd line\r\n.leading dot\r\n");
  std::map<std::string, std::string> headers;
  // The map keeps the last value when a name repeats, and indexing an absent name yields an empty
  // string, so absence has to be tested with count.
  for (const auto& h : m.headers()) headers[h.name] = h.value;
  EXPECT_EQ(headers["X-TulkParameter"], long_value);
  EXPECT_EQ(headers["X-Priority"], "3");
  // Recipients are given with a semicolon between them but must appear in the header separated by
  // a comma, as mail syntax requires.
  EXPECT_EQ(headers["To"], "FAX#0312345678@device.test, second@device.test");
  // A Bcc line in the composed text would reveal the hidden recipient to everyone who receives the
  // mail.
  EXPECT_EQ(headers.count("Bcc"), 0u);
  ASSERT_EQ(m.attachment_count(), 1u);
  EXPECT_EQ(m.attachment_name(0), "ファクス.tif");
  m.save_attachment(0, root / "back.tif");
  EXPECT_EQ(read_file(root / "back.tif"), read_file(file));
}

// The receiving device reads its parameter header as written, not through a
// MIME decoder: a plain ASCII value goes out as it stands (folded at most at
// its blanks), never as encoded words, whatever the length of its words. A
// value with other characters is encoded and still reads back.
TEST(SmtpMailerCompose, PlainHeaderValuesGoOutAsWritten) {
  // The values cover a 120-character word between blanks, a value of 307 characters with no blank
  // to fold at, and three 40-character words that can be folded between them.
  const std::string plain[] = {
      "IP=192.0.2.10; JOB=0001; UID=" + std::string(120, 'u') + "; DMN=;",
      "JOB=1;" + std::string(300, 'x') + ";",
      "IP=1; " + std::string(40, 'a') + " " + std::string(40, 'b') + " " + std::string(40, 'c'),
  };
  for (const std::string& value : plain) {
    SCOPED_TRACE(value);
    SmtpMailer mailer;
    mailer.set_to("fax@device.test");
    mailer.set_from("pc@fax.test");
    mailer.add_header("X-TulkParameter", value);
    std::string raw = mailer.compose();
    std::string unfolded;
    // Unfolds the raw text by hand, because the parser would decode encoded words and hide the
    // very difference under test. At a fold, i += 1 together with the loop's ++i skips CR and LF,
    // and the blank after them is copied on the next pass.
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw.compare(i, 3, "\r\n ") == 0 || raw.compare(i, 3, "\r\n\t") == 0) {
        i += 1;  // drop the line break, keep the blank
        continue;
      }
      unfolded += raw[i];
    }
    // The line breaks on both sides of the search text make sure the value matches as a whole
    // header line, with nothing added before or after it.
    EXPECT_NE(unfolded.find("\r\nX-TulkParameter: " + value + "\r\n"), std::string::npos) << raw;
  }
  SmtpMailer mailer;
  mailer.set_to("fax@device.test");
  mailer.set_from("pc@fax.test");
  mailer.add_header("X-Note", "部署 " + std::string(90, 'n'));
  auto m = ParsedMessage::parse(mailer.compose());
  std::map<std::string, std::string> headers;
  for (const auto& h : m.headers()) headers[h.name] = h.value;
  EXPECT_EQ(headers["X-Note"], "部署 " + std::string(90, 'n'));
}

// Every setter that would put a line break into the header block refuses.
TEST(SmtpMailerCompose, LineBreaksAndBadHeaderNamesAreRefused) {
  struct Case {
    const char* what;
    void (*apply)(SmtpMailer&);
  };
  // A lone LF, a leading CR and a trailing CR LF are refused just like a break in the middle. The
  // lowercase "from" shows that reserved names are matched without regard to case.
  const Case cases[] = {
      {"to", [](SmtpMailer& s) { s.set_to("a@b\r\nRCPT TO:<c@d>"); }},
      {"cc", [](SmtpMailer& s) { s.set_cc("a@b\n"); }},
      {"bcc", [](SmtpMailer& s) { s.set_bcc("\ra@b"); }},
      {"from", [](SmtpMailer& s) { s.set_from("a@b\r\n"); }},
      {"subject", [](SmtpMailer& s) { s.set_subject("s\nX-Injected: 1"); }},
      {"header value", [](SmtpMailer& s) { s.add_header("X-A", "v\r\n\r\nbody"); }},
      {"header name with colon", [](SmtpMailer& s) { s.add_header("X-A:", "v"); }},
      {"empty header name", [](SmtpMailer& s) { s.add_header("", "v"); }},
      {"header name From", [](SmtpMailer& s) { s.add_header("from", "x@y"); }},
      {"header name Content-*", [](SmtpMailer& s) { s.add_header("Content-Transfer-Encoding", "8bit"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmtpMailer mailer;
    // The refusal has to come from the setter itself; nothing is composed or sent here. FAIL
    // returns from the test, so the first accepted value ends the loop.
    try {
      c.apply(mailer);
      FAIL() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), kErrorInvalidField);
    }
  }
  SmtpMailer mailer;
  try {
    // The file is checked when it is added, so the caller learns of a missing one before
    // composing.
    mailer.add_attachment("/nonexistent/file.tif");
    FAIL() << "accepted a missing file";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), kErrorAttachmentUnreadable);
  }
}

}  // namespace
}  // namespace zep::mailcomponent
