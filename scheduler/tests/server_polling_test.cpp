// The server polling pass with server PCs as folders under the network root:
// each server's hidden share is <network root>/<address>/<share>$ holding its
// dev.ini. The notices the pass raises go through CorrinNotify to the
// recording host, with every notice switch on.
#include "zep/scheduler/server_polling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "scheduler_root.h"
#include "zep/scheduler/network_fax.h"

namespace {

using zep::scheduler::NetworkSide;
using zep::scheduler::ServerPolling;
using zep::testing::Post;
using zep::testing::RecordingHost;
using zep::testing::SchedulerRoot;

// With the escapes resolved this is a share path of two leading backslashes, host and share name.
// It has no "$"; the polling adds that, which is why server_ini() puts the registry under
// "FaxShare$".
constexpr const char* kServerA = "\\\\127.0.0.1\\FaxShare";
constexpr const char* kServerB = "\\\\127.0.0.2\\FaxShare";

// Plays both ends of the polling: root is this PC with its own dev.ini, and server() builds other
// PCs as folders below net. A test sets up the servers, adds local entries with entry(), runs
// poll() and reads the outcome from dev.ini, the posts and the log.
class ServerPollingTest : public ::testing::Test {
 protected:
  ServerPollingTest() : host(root), network(host) {
    ::setenv("ZEP_COMPUTER_NAME", "WS07", 1);
    for (const char* key : {"Send Result Notice", "Receive Notice", "Device Disconnection Notice",
                            "Server Disconnection Notice"})
      root.hestor(key, "1");
    // Equal to the version server() writes; entries whose versions differ are refused.
    root.dev("Configuration", "Version", "V1");
  }
  ~ServerPollingTest() override { ::unsetenv("ZEP_COMPUTER_NAME"); }

  std::filesystem::path server_ini(const std::string& address) const {
    return root.root() / "net" / address / "FaxShare$" / "dev.ini";
  }
  // A server PC with one directly connected device on LPT1.
  void server(const std::string& address, const std::string& status = "0", const std::string& counter = "0") const {
    // The folder has to exist before the first profile write, since nothing else creates the
    // server's tree. The values are defaults, which a test overrides afterwards with
    // server_value().
    const auto ini = server_ini(address);
    std::filesystem::create_directories(ini.parent_path());
    zep::profile::write_string(ini, "Configuration", "Version", "V1");
    zep::profile::write_string(ini, "Configuration", "RegisteredDevices", "1");
    zep::profile::write_string(ini, "Configuration", "CCCount", "40");
    zep::profile::write_string(ini, "Device01", "Type", "0");
    zep::profile::write_string(ini, "Device01", "Port", "LPT1");
    zep::profile::write_string(ini, "Device01", "Status", status);
    zep::profile::write_string(ini, "Device01", "RecvJobCounter", counter);
  }
  std::string server_value(const std::string& address, const std::string& section, const std::string& key) const {
    return zep::profile::get_string(server_ini(address), section, key, "<none>");
  }
  void server_value(const std::string& address, const std::string& section, const std::string& key,
                    const std::string& value) const {
    zep::profile::write_string(server_ini(address), section, key, value);
  }
  // Local entry `number` on `share`.
  void entry(int number, const std::string& share, const std::string& status = "0") const {
    // Section numbers have at least two digits: 1 gives Device01 and 10 gives Device10.
    const std::string section = number < 10 ? "Device0" + std::to_string(number) : "Device" + std::to_string(number);
    // The count grows to the highest entry and does not shrink: entry 3 after entry 1 makes it 3,
    // which brings a Device02 in between into range.
    root.dev("Configuration", "RegisteredDevices", std::to_string(std::max(number, registered())));
    // Type 2 marks an entry that reaches its device through a server's share; an entry of type 0
    // is local and is not polled.
    root.dev(section, "Type", "2");
    root.dev(section, "Port", "LPT1");
    root.dev(section, "Status", status);
    root.dev(section, "RemoteSharedDirectory", share);
  }
  int registered() const { return std::atoi(root.dev_value("Configuration", "RegisteredDevices").c_str()); }

  // The posts as "<command>:<first section>:<status>".
  std::vector<std::string> posts() {
    // A post of command 1329 for section 1 with status 2 becomes "1329:1:2". Only the first
    // section is shown; a test that needs the others reads host.posts() itself.
    std::vector<std::string> texts;
    for (const Post& post : host.posts())
      texts.push_back(std::to_string(post.command) + ":" + std::to_string(post.record.SectionId[0]) + ":" +
                      std::to_string(post.record.Status));
    return texts;
  }
  // Searches within the lines, because the log puts a prefix in front of the text.
  bool logged(const std::string& text) const {
    const auto lines = root.log();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  }

  SchedulerRoot root;
  RecordingHost host;
  NetworkSide network;
};

using Posts = std::vector<std::string>;

// One entry on server A, one pass.
struct PassCase {
  const char* name;
  const char* server_status;
  // The status left by an earlier pass. A notice depends on the change: from 0 to 2 the loss is
  // posted, from 2 to 2 it is not.
  const char* local_status;
  // Null leaves the key out, while an empty text writes it empty. The row with an empty server
  // password and a different local one still passes; a password that is set has to match.
  const char* server_pass;   // [Configuration] SharedAccountPass, null: none
  const char* local_pass;
  const char* server_version;
  // The local entry names LPT1. With COM1 on the server no device matches, so the entry gets the
  // status -2.
  const char* server_port;
  const char* client_key;    // server [Client_ws07] Device01, null: none
  // With "1" the counter is still copied, but no notice is posted for it.
  const char* receive;       // local "Receive"
  // A counter of 0 leaves the local one unwritten. The 5 in the rows with a lost device or a
  // differing version is not copied either, while 6 is.
  const char* server_counter;
  // Expected afterwards.
  const char* status;
  const char* cccount;
  const char* remote_counter;
  // A result that was reported is reset to "0" on the server, so the next pass does not report it
  // again. Where the entry is refused or the device is lost, the key keeps its "1".
  const char* client_key_after;
  Posts posted;
  const char* log_text;      // a text the log holds, null: none checked
};

// Commands in the posts: 1329 for a lost device, 1328 for a send result and 1286 for a received
// fax. For 1328 the server's key decides the status: 1 is posted as 0 and 3 as -1. A local status
// of -2 marks an entry refused for its version, its password or a device that is gone.
const PassCase kPassCases[] = {
    {"busy server device mirrored", "1", "0", nullptr, "", "V1", "LPT1", nullptr, "0", "0",
     "1", "40", "<none>", "<none>", {}, nullptr},
    {"server device lost", "2", "0", nullptr, "", "V1", "LPT1", "1", "0", "5",
     "2", "40", "<none>", "1", {"1329:1:2"}, "$$$ Server Device Status(Device01:2) $$$"},
    {"server device still lost: no new notice", "2", "2", nullptr, "", "V1", "LPT1", nullptr, "0", "0",
     "2", "40", "<none>", "<none>", {}, nullptr},
    {"version differs: refused, nothing fetched", "0", "0", nullptr, "", "V2", "LPT1", "1", "0", "5",
     "-2", "<none>", "<none>", "1", {}, "$$$ [Device01] Version  UnMatch(V1 (127.0.0.1)\\\\127.0.0.1\\FaxShare$:V2) $$$"},
    {"password differs: refused, never shown", "0", "0", "secret", "other", "V1", "LPT1", nullptr, "0", "0",
     "-2", "<none>", "<none>", "<none>", {},
     "$$$ [Device01] Password UnMatch(******** (127.0.0.1)\\\\127.0.0.1\\FaxShare$:********) $$$"},
    {"password agrees", "0", "0", "secret", "secret", "V1", "LPT1", nullptr, "0", "0",
     "0", "40", "<none>", "<none>", {}, nullptr},
    {"empty server password skips the check", "0", "0", "", "other", "V1", "LPT1", nullptr, "0", "0",
     "0", "40", "<none>", "<none>", {}, nullptr},
    {"device gone from the server", "0", "0", nullptr, "", "V1", "COM1", nullptr, "0", "0",
     "-2", "<none>", "<none>", "<none>", {}, "$$$ [Device01] (127.0.0.1)\\\\127.0.0.1\\FaxShare$ Deleted Device $$$"},
    {"send result of this PC ended well", "0", "0", nullptr, "", "V1", "LPT1", "1", "0", "0",
     "0", "40", "<none>", "0", {"1328:1:0"}, "$$$ Server Tollan Status(Device01:1) $$$"},
    {"send result of this PC failed", "0", "0", nullptr, "", "V1", "LPT1", "3", "0", "0",
     "0", "40", "<none>", "0", {"1328:1:-1"}, nullptr},
    {"received fax counted", "0", "0", nullptr, "", "V1", "LPT1", nullptr, "0", "6",
     "0", "40", "6", "<none>", {"1286:1:0"}, "$$$ Server FaxRecv Counter(Device01:6) $$$"},
    {"received fax mirrored without notice", "0", "0", nullptr, "", "V1", "LPT1", nullptr, "1", "6",
     "0", "40", "6", "<none>", {}, nullptr},
};

TEST_F(ServerPollingTest, OnePassOverOneServerAttachedEntry) {
  for (const PassCase& c : kPassCases) {
    SCOPED_TRACE(c.name);
    // Each row starts from nothing. Removing dev.ini also removes the version the fixture wrote,
    // so it has to be written again, or the version check would refuse the entry.
    std::filesystem::remove_all(root.root() / "net");
    std::filesystem::remove(root.dev_ini());
    root.dev("Configuration", "Version", "V1");
    // Defaults first, then the values of the row on top; the other order would lose them.
    server("127.0.0.1", c.server_status, c.server_counter);
    server_value("127.0.0.1", "Configuration", "Version", c.server_version);
    server_value("127.0.0.1", "Device01", "Port", c.server_port);
    if (c.server_pass != nullptr) server_value("127.0.0.1", "Configuration", "SharedAccountPass", c.server_pass);
    // The computer is called WS07 and the section is written in lower case, so the rows with a key
    // also show that it is found in spite of the difference.
    if (c.client_key != nullptr) server_value("127.0.0.1", "Client_ws07", "Device01", c.client_key);
    entry(1, kServerA, c.local_status);
    root.dev("Device01", "RemoteSharedDirectoryPass", c.local_pass);
    root.dev("Device01", "Receive", c.receive);
    host.forget_posts();

    // A new object for each row keeps what an earlier pass remembered out of this one.
    ServerPolling polling(host);
    // The result counts the entries that were polled, so a refused entry is counted too.
    EXPECT_EQ(polling.poll(), 1);
    EXPECT_EQ(root.dev_value("Device01", "Status"), c.status);
    EXPECT_EQ(root.dev_value("Device01", "CCCount"), c.cccount);
    EXPECT_EQ(root.dev_value("Device01", "RemoteRecvJobCounter"), c.remote_counter);
    // Stays 0 in the refused rows as well: the share was reachable, and a refusal is not a
    // disconnection.
    EXPECT_EQ(root.dev_value("Device01", "ServerDisconnect"), "0");
    EXPECT_EQ(server_value("127.0.0.1", "Client_ws07", "Device01"), c.client_key_after);
    EXPECT_EQ(posts(), c.posted);
    if (c.log_text != nullptr) {
      EXPECT_TRUE(logged(c.log_text));
    }
    // An empty password is skipped because an empty text is found in any line, so the check would
    // fail without cause.
    if (c.local_pass[0] != '\0') {
      EXPECT_FALSE(logged(c.local_pass));
    }
  }
}

TEST_F(ServerPollingTest, TwoServersAreMirroredEachFromItsOwnShare) {
  // The two servers differ in status and count, so a value taken from the wrong share would show
  // up.
  server("127.0.0.1", "1");
  server("127.0.0.2", "33");
  server_value("127.0.0.2", "Configuration", "CCCount", "20");
  entry(1, kServerA);
  root.dev("Device02", "Type", "0");  // a local device between them is not polled
  entry(3, kServerB);
  ServerPolling polling(host);
  EXPECT_EQ(polling.poll(), 2);
  EXPECT_EQ(root.dev_value("Device01", "Status"), "1");
  EXPECT_EQ(root.dev_value("Device01", "CCCount"), "40");
  EXPECT_EQ(root.dev_value("Device03", "Status"), "33");
  EXPECT_EQ(root.dev_value("Device03", "CCCount"), "20");
  // Nothing was written to the local device, although it lies between two entries that were
  // polled.
  EXPECT_EQ(root.dev_value("Device02", "Status"), "<none>");
  EXPECT_TRUE(posts().empty());
}

TEST_F(ServerPollingTest, TwoUnreachableServersGetOneConnectionAttemptAndOneNotice) {
  // No folder exists for either host under the network root, so both connections fail.
  entry(1, "\\\\127.0.0.3\\Gone");
  root.dev("Device01", "RemoteSharedDirectoryPass", "hidden");
  entry(2, "\\\\127.0.0.4\\Gone");
  ServerPolling polling(host);
  EXPECT_EQ(polling.poll(), 2);
  for (const char* section : {"Device01", "Device02"}) {
    EXPECT_EQ(root.dev_value(section, "Status"), "-2");
    EXPECT_EQ(root.dev_value(section, "ServerDisconnect"), "1");
  }
  const auto lines = root.log();
  // Two entries fail but one line is expected: after the first failure the pass makes no second
  // attempt and marks the other entry as disconnected without one.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("Connect Failure") != std::string::npos; }),
            1);
  // The password is masked in the log, and the 2 at the end is errno ENOENT for the missing
  // folder.
  EXPECT_TRUE(logged("$$$ Server([127.0.0.3:Gone:********]\\\\127.0.0.3\\Gone$) Connect Failure[NT](2) $$$"));
  EXPECT_FALSE(logged("hidden"));
  const std::vector<Post> sent = host.posts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, 1330);
  // The unary plus promotes the field to an int temporary, so EXPECT_EQ prints a number and binds
  // no reference to the record's field.
  EXPECT_EQ(+sent[0].record.Type, 3);
  EXPECT_EQ(+sent[0].record.Status, 2);
  // One notice carries both entries: the sections 1 and 2, then a 0 in the place after them. The
  // server name is that of the second entry.
  EXPECT_EQ(+sent[0].record.SectionId[0], 1);
  EXPECT_EQ(+sent[0].record.SectionId[1], 2);
  EXPECT_EQ(+sent[0].record.SectionId[2], 0);
  EXPECT_EQ(std::string(sent[0].record.PopServer), "\\\\127.0.0.4\\Gone$");

  // Announced once until the server answers again.
  host.forget_posts();
  polling.poll();
  EXPECT_TRUE(host.posts().empty());
  // server() creates the share under the name FaxShare$, but the entry points to Gone, hence the
  // rename. This server has no password of its own, so the local one is not compared.
  server("127.0.0.3");
  std::filesystem::rename(root.root() / "net/127.0.0.3/FaxShare$", root.root() / "net/127.0.0.3/Gone$");
  polling.poll();
  EXPECT_EQ(root.dev_value("Device01", "ServerDisconnect"), "0");
  EXPECT_EQ(root.dev_value("Device01", "Status"), "0");
}

// A share is connected when its mapped folder under the network root can be
// read; otherwise the one connection attempt of the pass logs errno.
TEST_F(ServerPollingTest, AShareIsConnectedWhenItsMappedFolderIsReadable) {
  struct Case {
    const char* name;
    const char* layout;  // "folder": an empty readable share folder; "file": a file where the host's folder is
    const char* failure;  // the Connect Failure line, null: none
  };
  // The numbers in the log lines are errno values on Linux: 2 is ENOENT and 20 is ENOTDIR, which a
  // path gets when a file stands where a folder is needed. An empty share folder counts as
  // connected even without a dev.ini.
  const Case cases[] = {
      {"no folder", "", "$$$ Server([127.0.0.5:Fax:********]\\\\127.0.0.5\\Fax$) Connect Failure[NT](2) $$$"},
      {"a file in the way", "file",
       "$$$ Server([127.0.0.5:Fax:********]\\\\127.0.0.5\\Fax$) Connect Failure[NT](20) $$$"},
      {"a readable folder without a registry", "folder", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root.root() / "net");
    const std::filesystem::path host_folder = root.root() / "net" / "127.0.0.5";
    if (std::string(c.layout) == "folder") std::filesystem::create_directories(host_folder / "Fax$");
    if (std::string(c.layout) == "file") {
      // Creates the folder net alone, so the name of the host stays free for the file.
      std::filesystem::create_directories(host_folder.parent_path());
      root.root().write("net/127.0.0.5", "not a folder");
    }
    entry(1, "\\\\127.0.0.5\\Fax");
    const auto failures = [this] {
      const auto lines = root.log();
      return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Connect Failure") != std::string::npos;
      });
    };
    // The log keeps growing over the cases, so the difference counts: the second case starts at 1
    // and ends at 2, which is one failure of its own.
    const auto before = failures();
    ServerPolling polling(host);
    polling.poll();
    EXPECT_EQ(failures() - before, c.failure == nullptr ? 0 : 1);
    if (c.failure != nullptr) {
      EXPECT_TRUE(logged(c.failure));
    }
  }
}

TEST_F(ServerPollingTest, ReceivedFaxCountersAreReadOncePerIntervalAcrossTheThirtyTwoBitWrap) {
  server("127.0.0.1", "0", "1");
  entry(1, kServerA);
  // The interval is in seconds while the clock runs in milliseconds: the next read is due 30,000
  // ticks after the first.
  root.dev("Device01", "LocalDevCheckInterval", "30");
  // The first pass lies 40 s before the 32-bit tick wraps, its next check
  // 30 s later, still before the wrap.
  uint64_t now = (uint64_t{1} << 32) - 40000;
  // The clock captures now by reference, so the test moves time forward by changing the variable.
  ServerPolling polling(host, [&now] { return now; });
  // The first pass reads the counter at once; the interval holds back the later reads only.
  polling.poll();
  EXPECT_EQ(posts(), Posts{"1286:1:0"});

  host.forget_posts();
  server_value("127.0.0.1", "Device01", "RecvJobCounter", "2");
  now += 10000;  // inside the interval: not read
  polling.poll();
  EXPECT_TRUE(posts().empty());
  // The stored counter still has the value of the first read, which shows that the read itself was
  // skipped and not just the notice.
  EXPECT_EQ(root.dev_value("Device01", "RemoteRecvJobCounter"), "1");

  // 45 s after the first read. Cut to 32 bits the time is now 5000, while the check was due at
  // 2^32 - 10000; a plain 32-bit comparison would take it for early and go on waiting.
  now = (uint64_t{1} << 32) + 5000;  // after the wrap and after the interval
  polling.poll();
  EXPECT_EQ(posts(), Posts{"1286:1:0"});
  EXPECT_EQ(root.dev_value("Device01", "RemoteRecvJobCounter"), "2");
}

TEST_F(ServerPollingTest, DeviceNamesAndFirstLocalDevice) {
  // Without registered devices the answer is 0, which is no device number because the sections
  // start at 01.
  EXPECT_EQ(zep::scheduler::FindFirstLocalDevice(host), 0);
  root.dev("Configuration", "RegisteredDevices", "3");
  root.dev("Device01", "Type", "1");
  root.dev("Device02", "Type", "0");
  root.dev("Device02", "DisplayName", "Front desk");
  root.dev("Device03", "DisplayName", std::string(40, 'x'));
  EXPECT_EQ(zep::scheduler::FindFirstLocalDevice(host), 2);
  // The 40 characters of device 3 are cut to 31, the unregistered 9 becomes "(Unknown)", and the 0
  // ends the list, so the 2 behind it is not used.
  EXPECT_EQ(zep::scheduler::GetDeviceDisplayNames(host, 256, {2, 3, 9, 0, 2}, 1024),
            "Front desk\n" + std::string(31, 'x') + "\n(Unknown)");
  // With 1 as the limit only the first name comes back.
  EXPECT_EQ(zep::scheduler::GetDeviceDisplayNames(host, 1, {2, 3}, 1024), "Front desk");
  // 99 names of 31 bytes do not fit 1,024 bytes: the text stops short of it.
  std::vector<int32_t> many(99, 3);
  many.push_back(0);
  const std::string joined = zep::scheduler::GetDeviceDisplayNames(host, 256, many, 1024);
  EXPECT_LT(joined.size(), 1024u);
  // The first name takes 31 bytes and each further one 32 with its line feed. 32 names make 31 +
  // 31 * 32 = 1023 bytes, which leaves one byte of the 1,024; another name would need 1055.
  EXPECT_EQ(joined.size(), 31u + 31u * 32u);
}

}  // namespace
