// Osprel.so against a real dovecot POP3 server: what the callback is handed,
// where attachments land, which messages are deleted, and the results of
// failures (wrong password, closed port, a server that never answers, TLS
// against a plain server, a locked mailbox).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <filesystem>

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

TEST_F(OsprelPolling, SaveFailureEndsThePollAndLeavesTheMessage) {
  peers.deliver_raw(raw_mail({"From: a@fax.test", "Subject: s"}, "x", {{"name=\"a.tif\"", "QQ=="}}));
  RecordingCallback callback;
  OsprelParam p = param();
  std::string missing = (folder / "no" / "such").string();
  EXPECT_EQ(osprel.polling(&p, missing.c_str(), &RecordingCallback::call, callback.context()), -99);
  EXPECT_TRUE(callback.seen.empty());
  EXPECT_EQ(subjects_left(), std::vector<std::string>{"s"});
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

}  // namespace
}  // namespace zep::testing
