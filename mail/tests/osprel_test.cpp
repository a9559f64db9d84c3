// Osprel.so against a real dovecot POP3 server: what the callback is handed,
// where attachments land, which messages are deleted, and the results of
// failures (wrong password, closed port, a server that never answers, TLS
// against a plain server, a locked mailbox).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "mail_peers.h"
#include "mail_test_support.h"
#include "temp_root.h"

namespace zep::testing {
namespace {

namespace fs = std::filesystem;

class OsprelPolling : public ::testing::Test {
 protected:
  OsprelParam param() const {
    return OsprelParam{"127.0.0.1", peers.pop3_port, peers.user.c_str(), peers.password.c_str()};
  }
  int32_t poll(RecordingCallback& callback) {
    OsprelParam p = param();
    return osprel.polling(&p, folder.c_str(), &RecordingCallback::call, callback.context());
  }
  // Subjects left on the server (polled with a callback that keeps all).
  // Subjects of the mails in the server's Maildir, for mails no poll can take.
  std::vector<std::string> subjects_on_server() {
    std::vector<std::string> subjects;
    for (const char* box : {"new", "cur"}) {
      for (const auto& mail : fs::directory_iterator(peers.maildir / box)) {
        std::ifstream in(mail.path(), std::ios::binary);
        for (std::string line; std::getline(in, line);) {
          if (!line.starts_with("Subject: ")) continue;
          subjects.push_back(line.substr(9, line.find('\r') - 9));
          break;
        }
      }
    }
    return subjects;
  }
  std::vector<std::string> subjects_left() {
    RecordingCallback keep;
    EXPECT_EQ(poll(keep), 1);
    std::vector<std::string> subjects;
    for (const auto& m : keep.seen) subjects.push_back(m.subject);
    return subjects;
  }

  MailPeers peers;
  Osprel osprel;
  TempRoot root;
  fs::path folder = root / "faxdata";
};

TEST_F(OsprelPolling, EmptyMailboxReturnsOneWithoutCallingBack) {
  RecordingCallback callback;
  EXPECT_EQ(poll(callback), 1);
  EXPECT_TRUE(callback.seen.empty());
}

TEST_F(OsprelPolling, HandsOverDecodedFieldsAndSavesAttachmentsUnderSafeNames) {
  peers.deliver_raw(raw_mail(
      {"From: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= <device@fax.test>", "To: faxuser@pc.test",
       "Subject: =?UTF-8?B?5Y+X5L+h44OV44Kh44OD44Kv44K5?=",
       "X-TulkParameter: TYPE=FAX; SUB=100;", "Message-ID: <1@fax.test>"},
      "page text",
      {{"name=\"scan\"", "U0NBTg=="},                        // no dot: ".tif" added
       {"name=\"fax.001\"", "MDAx"},                         // a dot: kept, but exists
       {"name=\"../../outside.tif\"", "T1VU"},               // a path: base name only
       {"name*=UTF-8''%E5%8F%97%E4%BF%A1.tif", "SlA="}}));   // RFC 2231, UTF-8
  fs::create_directories(folder);
  std::ofstream(folder / "fax.001") << "older file";

  RecordingCallback callback;
  ASSERT_EQ(poll(callback), 1);
  ASSERT_EQ(callback.seen.size(), 1u);
  const SeenMessage& m = callback.seen[0];
  EXPECT_EQ(m.from_name, "テスト");
  EXPECT_EQ(m.from_address, "device@fax.test");
  EXPECT_EQ(m.subject, "受信ファックス");
  EXPECT_EQ(m.body, "page text");
  EXPECT_FALSE(m.message_id.empty());
  EXPECT_EQ(header_of(m, "X-TulkParameter"), "TYPE=FAX; SUB=100;");
  EXPECT_EQ(header_of(m, "Subject"), "受信ファックス");

  std::vector<std::string> expected = {(folder / "scan.tif").string(), (folder / "fax_1.001").string(),
                                       (folder / "outside.tif").string(), (folder / "受信.tif").string()};
  ASSERT_EQ(m.attachments, expected);
  EXPECT_EQ(read_file(folder / "scan.tif"), "SCAN");
  EXPECT_EQ(read_file(folder / "fax_1.001"), "001");
  EXPECT_EQ(read_file(folder / "fax.001"), "older file");
  EXPECT_EQ(read_file(folder / "受信.tif"), "JP");
  EXPECT_FALSE(fs::exists(root / "outside.tif"));
}

TEST_F(OsprelPolling, CallbackDecidesWhichMessagesAreDeleted) {
  for (const char* subject : {"one", "two", "three"})
    peers.deliver_raw(raw_mail({"From: a@fax.test", std::string("Subject: ") + subject}, "x"));

  RecordingCallback keep_all;
  EXPECT_EQ(poll(keep_all), 1);
  EXPECT_EQ(keep_all.seen.size(), 3u);

  RecordingCallback drop_second;
  drop_second.decide = [](const SeenMessage& m) { return m.subject == "two" ? 0 : 1; };
  EXPECT_EQ(poll(drop_second), 0);
  auto left = subjects_left();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"one", "three"}));

  // Any answer other than 1 deletes.
  RecordingCallback drop_with_seven;
  drop_with_seven.decide = [](const SeenMessage&) { return 7; };
  EXPECT_EQ(poll(drop_with_seven), 0);
  EXPECT_TRUE(subjects_left().empty());
}

TEST_F(OsprelPolling, SeventyHeaderLinesGiveTheFirstSixtyFour) {
  std::vector<std::string> lines = {"From: a@fax.test", "Subject: many"};
  for (int i = 3; i <= 68; ++i) lines.push_back("X-Line-" + std::to_string(i) + ": v" + std::to_string(i));
  // raw_mail adds MIME-Version and Content-Type: 70 lines in all.
  peers.deliver_raw(raw_mail(lines, "x"));

  RecordingCallback callback;
  ASSERT_EQ(poll(callback), 1);
  ASSERT_EQ(callback.seen.size(), 1u);
  const auto& headers = callback.seen[0].headers;
  ASSERT_EQ(headers.size(), 64u);
  EXPECT_EQ(headers[0].first, "From");
  EXPECT_EQ(headers[1].first, "Subject");
  EXPECT_EQ(headers[63], (std::pair<std::string, std::string>{"X-Line-64", "v64"}));
}

TEST_F(OsprelPolling, MissingSaveFolderLeavesTheMessage) {
  peers.deliver_raw(raw_mail({"From: a@fax.test", "Subject: s"}, "x", {{"name=\"a.tif\"", "QQ=="}}));
  RecordingCallback callback;
  OsprelParam p = param();
  std::string missing = (folder / "no" / "such").string();
  EXPECT_EQ(osprel.polling(&p, missing.c_str(), &RecordingCallback::call, callback.context()), -99);
  EXPECT_TRUE(callback.seen.empty());
  EXPECT_EQ(subjects_left(), std::vector<std::string>{"s"});
}

// Writes past `bytes` fail (EFBIG) for the scope, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  sighandler_t old_handler_ = SIG_DFL;
};

// Messages that cannot be taken fail one by one: each stays on the server
// and leaves no file behind, while the messages around it are handed over
// and deleted.
TEST_F(OsprelPolling, MessageThatCannotBeTakenFailsAlone) {
  auto mail_with = [](const char* subject, const std::string& attachment, std::size_t short_fields = 0) {
    std::vector<std::string> header = {"From: a@fax.test", std::string("Subject: ") + subject};
    header.insert(header.end(), short_fields, "a:");
    return raw_mail(header, "x", {{std::string("name=\"") + subject + ".tif\"", attachment}});
  };
  const std::string small = "U0NBTg==";
  const std::string large(96 * 1024, 'Q');  // decodes to 72 KiB
  struct Case {
    const char* name;
    std::optional<rlim_t> file_limit;   // the big attachment cannot be written
    std::optional<int> answer_limit;    // the big message is over the limit
    std::size_t short_fields;           // the big message's header holds as many "a:" lines
  };
  const Case cases[] = {{"attachment cannot be written", 16 * 1024, std::nullopt, 0},
                        {"message over the answer limit", std::nullopt, 64 * 1024, 0},
                        // 80 KiB of mail that would cost the parsers some 10 MiB
                        {"header over the field bound", std::nullopt, std::nullopt, 20000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* subject : {"one", "big", "three"}) {
      const bool big = subject == std::string("big");
      peers.deliver_raw(mail_with(subject, big && c.short_fields == 0 ? large : small, big ? c.short_fields : 0));
    }
    RecordingCallback take_all;
    take_all.decide = [](const SeenMessage&) { return 0; };
    {
      std::optional<FileSizeLimit> file_limit;
      std::optional<ScopedEnv> answer_limit;
      if (c.file_limit) file_limit.emplace(*c.file_limit);
      if (c.answer_limit) answer_limit.emplace("ZEP_MAIL_MAX_BYTES", std::to_string(*c.answer_limit));
      EXPECT_EQ(poll(take_all), 0);
    }
    std::vector<std::string> seen;
    for (const auto& m : take_all.seen) seen.push_back(m.subject);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "three"}));
    EXPECT_FALSE(fs::exists(folder / "big.tif"));
    EXPECT_EQ(subjects_on_server(), std::vector<std::string>{"big"});
    for (const char* box : {"new", "cur"})
      for (const auto& mail : fs::directory_iterator(peers.maildir / box)) fs::remove(mail.path());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
}

// The growth of the process's resident memory at its worst moment from the
// construction on: the kernel's high-water mark is set back to the present
// size first.
class PeakMemoryGrowth {
 public:
  PeakMemoryGrowth() {
    std::ofstream("/proc/self/clear_refs") << "5";
    base_kib_ = status_kib("VmHWM:");
  }
  std::size_t bytes() const { return (status_kib("VmHWM:") - base_kib_) * 1024; }

 private:
  static std::size_t status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with(field)) return std::stoul(line.substr(field.size()));
    ADD_FAILURE() << "no " << field << " in /proc/self/status";
    return 0;
  }
  std::size_t base_kib_ = 0;
};

// A mail of short header lines, each of which would cost the parsers an
// allocation of its own (some 140 times the mail's size in all), costs a
// poll a small multiple of its size, in one header block or spread over
// parts whose blocks each keep the block bound; the mail stays on the server.
// One process a case (as the suite runs them): memory an earlier case's
// parse left to the libraries' own caches would hide a later one's.
struct ShortHeaderCase {
  const char* name;
  std::size_t lines_a_part;  // 0: all in the message's own header block
};

class ShortHeaderMail : public OsprelPolling, public ::testing::WithParamInterface<ShortHeaderCase> {};

TEST_P(ShortHeaderMail, CostsAPollASmallMultipleOfItsSize) {
  constexpr std::size_t kMailSize = 8u << 20;
  constexpr std::size_t kMultiple = 8;
  auto repeat = [](const std::string& unit, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes) out += unit;
    return out;
  };
  const std::string head = "From: a@fax.test\r\nSubject: big\r\nMIME-Version: 1.0\r\n";
  const std::size_t lines = GetParam().lines_a_part;
  const std::string mail =
      lines == 0 ? head + repeat("a:\r\n", kMailSize) + "\r\nx\r\n"
                 : head + "Content-Type: multipart/mixed; boundary=X\r\n\r\n" +
                       repeat("--X\r\n" + repeat("a:\r\n", lines * 4) + "\r\nx\r\n", kMailSize) + "--X--\r\n";
  peers.deliver_raw(mail);
  RecordingCallback take_all;
  take_all.decide = [](const SeenMessage&) { return 0; };
  std::size_t growth = 0;
  {
    PeakMemoryGrowth peak;
    poll(take_all);
    growth = peak.bytes();
  }
  EXPECT_LT(growth, kMultiple * mail.size()) << "peak grew by " << (growth >> 20) << " MiB for a mail of "
                                             << (mail.size() >> 20) << " MiB";
  EXPECT_TRUE(take_all.seen.empty());
  EXPECT_EQ(subjects_on_server(), std::vector<std::string>{"big"});
}

INSTANTIATE_TEST_SUITE_P(Shapes, ShortHeaderMail,
                         ::testing::Values(ShortHeaderCase{"OneHeaderBlock", 0},
                                           ShortHeaderCase{"PartsOf9000LinesEach", 9000}),
                         [](const ::testing::TestParamInfo<ShortHeaderCase>& info) {
                           return std::string(info.param.name);
                         });

// Many attachments of one name each get their own file, found without
// scanning every taken name again for each one; names already in the
// folder are skipped, also by a later poll that finds them all taken.
TEST_F(OsprelPolling, TenThousandAttachmentsOfOneNameAreAllSaved) {
  constexpr int kAttachments = 10001;
  std::vector<RawAttachment> attachments(kAttachments, RawAttachment{"name=\"same.tif\"", "QQ=="});
  peers.deliver_raw(raw_mail({"From: a@fax.test", "Subject: many"}, "x", attachments));
  fs::create_directories(folder);
  std::ofstream(folder / "same.tif") << "older";
  std::ofstream(folder / "same_1.tif") << "older";

  RecordingCallback callback;
  callback.decide = [](const SeenMessage&) { return 0; };
  ASSERT_EQ(poll(callback), 0);
  ASSERT_EQ(callback.seen.size(), 1u);
  const auto& paths = callback.seen[0].attachments;
  ASSERT_EQ(paths.size(), static_cast<size_t>(kAttachments));
  EXPECT_EQ(paths.front(), (folder / "same_2.tif").string());
  EXPECT_EQ(paths.back(), (folder / "same_10002.tif").string());
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), paths.size());
  EXPECT_EQ(read_file(paths.back()), "A");
  EXPECT_EQ(read_file(folder / "same.tif"), "older");
  EXPECT_TRUE(subjects_left().empty());

  peers.deliver_raw(raw_mail({"From: a@fax.test", "Subject: one more"}, "x",
                             {{"name=\"same.tif\"", "Qg=="}}));
  RecordingCallback later;
  later.decide = [](const SeenMessage&) { return 0; };
  ASSERT_EQ(poll(later), 0);
  ASSERT_EQ(later.seen.size(), 1u);
  ASSERT_EQ(later.seen[0].attachments.size(), 1u);
  EXPECT_EQ(read_file(later.seen[0].attachments[0]), "B");
  EXPECT_EQ(later.seen[0].attachments[0], (folder / "same_10003.tif").string());
}

TEST_F(OsprelPolling, LockedMailboxGivesRetryCode) {
  peers.deliver_raw(raw_mail({"From: a@fax.test", "Subject: s"}, "x"));
  // While one poll holds the mailbox, a second session is refused.
  // (The server waits for its lock about ten seconds before it refuses.)
  int32_t inner_poll = 0;
  RecordingCallback outer;
  outer.decide = [&](const SeenMessage&) {
    RecordingCallback inner;
    inner_poll = poll(inner);
    EXPECT_TRUE(inner.seen.empty());
    return 1;
  };
  EXPECT_EQ(poll(outer), 1);
  EXPECT_EQ(inner_poll, -21);
}

TEST_F(OsprelPolling, GoodAccountChecksOut) {
  OsprelParam p = param();
  EXPECT_EQ(osprel.check_account(&p), 0);
}

TEST_F(OsprelPolling, NullArgumentsFailWithoutCalling) {
  RecordingCallback callback;
  OsprelParam p = param();
  EXPECT_EQ(osprel.polling(nullptr, folder.c_str(), &RecordingCallback::call, callback.context()), -99);
  EXPECT_EQ(osprel.polling(&p, folder.c_str(), nullptr, 0), -99);
  EXPECT_EQ(osprel.check_account(nullptr), -99);
}

// Failures: what the poll and the account check return for each.
struct FailureCase {
  const char* name;
  int32_t polling;
  int32_t check;
};
std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }

class OsprelFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(OsprelFailures, MapToTheCallersCodes) {
  const FailureCase& c = GetParam();
  Osprel osprel;
  TempRoot root;
  std::optional<MailPeers> peers;
  std::optional<SilentListener> silent;
  std::string server = "127.0.0.1", user = "faxuser", password = "fax-secret";
  int port = 0;
  std::string name = c.name;
  if (name == "wrong password") {
    peers.emplace();
    port = peers->pop3_port;
    password = "not-the-password";
  } else if (name == "closed port") {
    port = closed_port();
  } else if (name == "server never answers") {
    silent.emplace();
    port = silent->port;
    ::setenv("ZEP_MAIL_TIMEOUT", "2", 1);
  } else if (name == "TLS against a plain server") {
    peers.emplace();
    port = peers->pop3_port;
    server = "pop3s://127.0.0.1";
  } else if (name == "server name with URL syntax") {
    peers.emplace();
    port = peers->pop3_port;
    server = "faxuser:x@127.0.0.1/";
  }
  OsprelParam param{server.c_str(), port, user.c_str(), password.c_str()};
  RecordingCallback callback;
  std::string folder = (root / "faxdata").string();
  EXPECT_EQ(osprel.polling(&param, folder.c_str(), &RecordingCallback::call, callback.context()),
            c.polling);
  EXPECT_EQ(osprel.check_account(&param), c.check);
  EXPECT_TRUE(callback.seen.empty());
  ::unsetenv("ZEP_MAIL_TIMEOUT");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OsprelFailures,
    ::testing::Values(FailureCase{"wrong password", -24, -24}, FailureCase{"closed port", -20, -20},
                      FailureCase{"server never answers", -22, -99},
                      FailureCase{"TLS against a plain server", -23, -99},
                      FailureCase{"server name with URL syntax", -20, -20}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// Servers that stream an answer for ever or drip it: the poll ends in
// bounded time and memory. A message cut off at the answer limit costs the
// connection; the poll logs in again, marks the message it had already
// deleted once more and goes on, so both taken messages leave the server.
struct HostileCase {
  const char* mode;                   // pop3_responder.py's mode
  int32_t result;
  std::vector<std::string> seen;      // subjects handed to the callback
  std::vector<std::string> expunged;  // what the server removed
};
std::ostream& operator<<(std::ostream& os, const HostileCase& c) { return os << c.mode; }

class OsprelHostileServer : public ::testing::TestWithParam<HostileCase> {};

TEST_P(OsprelHostileServer, PollEndsAndKeepsItsDeletions) {
  const HostileCase& c = GetParam();
  ScopedEnv limit("ZEP_MAIL_MAX_BYTES", std::to_string(1 << 20));
  ScopedEnv timeout("ZEP_MAIL_TIMEOUT", "3");
  ScriptedResponder server(c.mode, "pop3_responder.py");
  Osprel osprel;
  TempRoot root;
  OsprelParam param{"127.0.0.1", server.port, "faxuser", "fax-secret"};
  RecordingCallback take_all;
  take_all.decide = [](const SeenMessage&) { return 0; };
  std::string folder = (root / "faxdata").string();
  EXPECT_EQ(osprel.polling(&param, folder.c_str(), &RecordingCallback::call, take_all.context()),
            c.result);
  std::vector<std::string> seen, expunged;
  for (const auto& m : take_all.seen) seen.push_back(m.subject);
  for (const auto& event : server.events())
    if (event.starts_with("EXPUNGE ")) expunged.push_back(event.substr(8));
  EXPECT_EQ(seen, c.seen);
  EXPECT_EQ(expunged, c.expunged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OsprelHostileServer,
    ::testing::Values(
        HostileCase{"normal", 0, {"mail 1", "mail 2", "mail 3"}, {"uid-1", "uid-2", "uid-3"}},
        HostileCase{"stream RETR 2", 0, {"mail 1", "mail 3"}, {"uid-1", "uid-3"}},
        // The last message cut off: the deletions still take effect.
        HostileCase{"stream RETR 3", -99, {"mail 1", "mail 2"}, {"uid-1", "uid-2"}},
        HostileCase{"stream LIST", -99, {}, {}},
        HostileCase{"stream UIDL", -99, {}, {}},
        // The time-out ends the whole poll; without QUIT nothing is removed.
        HostileCase{"drip RETR 2", -22, {"mail 1"}, {}}),
    [](const auto& info) {
      std::string n = info.param.mode;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

}  // namespace
}  // namespace zep::testing
