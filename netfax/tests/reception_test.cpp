// A port receiving from its device, with the real outside libraries (Osprel,
// Gavrin, Sorvin, Pardell from the build), the PC's mailbox (aiosmtpd and
// dovecot) and the device simulator: received faxes polled from the mailbox
// or pushed by LPR to the one LPD service, and the routing table read and
// written by command mails. A program plays the fax core and records every
// report.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fax_device_sim.h"
#include "library_bindings.h"
#include "mail_peers.h"
#include "netns_rerun.h"
#include "port_threads.h"
#include "reception.h"
#include "table_port.h"
#include "temp_root.h"
#include "wyvel_log.h"

namespace {

namespace fs = std::filesystem;
namespace wyvel = zep::wyvel;

using zep::testing::RecordedReports;
constexpr auto record_report = RecordedReports::record;

std::vector<FaxCtrl_Status> received() {
  std::vector<FaxCtrl_Status> out;
  for (const FaxCtrl_Status& s : RecordedReports::all())
    if (s.job_status == kFaxCtrlJobReceived) out.push_back(s);
  return out;
}

bool wait_for(const std::function<bool()>& done, int seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  return names;
}

void set(FaxCtrl_DevParam& param, int index, const std::string& value) {
  std::strncpy(param.param[index], value.c_str(), kFaxCtrlParamWidth - 1);
}

// The device at `address`, mailing the PC's mailbox of `peers`.
zep::testing::FaxDeviceOptions device_options(const zep::testing::MailPeers& peers,
                                              const std::string& address = "127.0.0.1") {
  zep::testing::FaxDeviceOptions options;
  options.address = address;
  options.pc_mail = peers.user + "@pc.test";
  options.pc_smtp_port = peers.smtp_port;
  return options;
}

class Reception : public ::testing::Test {
 protected:
  static constexpr const char* kDeviceMail = "device@fax.test";
  zep::testing::TempRoot root;

  void SetUp() override {
    wyvel::init_log((root / "log" / "Wyvel.Log").c_str(), 1024, 1048576);
    // The real libraries of the build, bound once for the whole program.
    static const bool bound = wyvel::load_libraries({ZEP_TEST_BIN_DIR, ZEP_TEST_BIN_DIR});
    ASSERT_TRUE(bound);
    zep::testing::keep_loaded({"Osprel", "Gavrin", "Sorvin", "Pardell", "Ferrad"});
    RecordedReports::clear();
  }
  void TearDown() override { wyvel::init_log(nullptr, 0, 0); }

  // A port of `device` receiving by `protocol` into `folder`.
  static FaxCtrl_DevParam params(const std::string& protocol, const fs::path& folder) {
    FaxCtrl_DevParam param{};
    param.param_num = kFaxCtrlParamMax;
    param.recv_enable = 1;
    std::strncpy(param.rcv_path, folder.c_str(), sizeof param.rcv_path - 1);
    set(param, 0, kDeviceMail);
    set(param, 7, "50");
    set(param, 12, std::string(ZEP_SOURCE_DIR) + "/dist/bin/ifax.ini");
    set(param, 15, protocol);
    set(param, 29, "50");
    return param;
  }
  static void mailbox(FaxCtrl_DevParam& param, const zep::testing::MailPeers& peers) {
    set(param, 1, "127.0.0.1");
    set(param, 2, peers.user);
    set(param, 3, peers.password);
    set(param, 23, std::to_string(peers.pop3_port));
  }
  static void start(const char* port, const FaxCtrl_DevParam& param) {
    bool created = false;
    ASSERT_EQ(wyvel::FaxCtrlCommCreate(port, &param, record_report, &created), kFaxCtrlOk);
  }
};

// ---- received faxes by mail ---------------------------------------------------

TEST_F(Reception, FaxMailsFromTheDeviceAreReportedWithTheirImageAndSenderFields) {
  zep::testing::MailPeers peers;
  zep::testing::FaxDeviceSim device(device_options(peers));
  const fs::path folder = root / "rcv";
  fs::create_directories(folder);
  struct Case {
    const char* what;
    std::string command;
    std::string opposite_addr, own_addr, num_id;
    int32_t ch;
  };
  const std::vector<Case> cases = {
      {"fax received on the line",
       R"({"cmd":"receive_mail","tulk":"TYPE=FAX; SUB=777; TSI=0311112222; CID=0311119999; CH=2","size":3000})",
       "0311119999", "777", "0311112222", 2},
      {"internet fax", R"({"cmd":"receive_mail","tulk":"TYPE=I-FAX; FROM=someone@far.test","size":2000})",
       "someone@far.test", "", "", 0},
      {"no parameter header, fax: sender", R"({"cmd":"receive_mail","from_name":"fax:0322223333"})", "", "",
       "0322223333", 0},
  };
  FaxCtrl_DevParam param = params("POP", folder);
  mailbox(param, peers);
  set(param, 14, "SMTP");
  for (const Case& c : cases) ASSERT_EQ(device.command(c.command), R"({"ok": true})") << c.what;
  start("127.0.0.1", param);
  ASSERT_TRUE(wait_for([] { return received().size() >= 3; })) << "received " << received().size();
  EXPECT_EQ(wyvel::FaxCtrlCommClose("127.0.0.1"), kFaxCtrlOk);
  const std::vector<FaxCtrl_Status> got = received();
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Mails arrive in any order: find the case by its fields.
    const Case* c = nullptr;
    for (const Case& candidate : cases)
      if (candidate.opposite_addr == got[i].opposite_addr && candidate.num_id == got[i].num_id) c = &candidate;
    ASSERT_NE(c, nullptr) << got[i].opposite_addr << " / " << got[i].num_id;
    EXPECT_EQ(std::string(got[i].own_addr), c->own_addr) << c->what;
    EXPECT_EQ(got[i].ch, c->ch) << c->what;
    EXPECT_EQ(got[i].err_code, 0) << c->what;
    EXPECT_EQ(got[i].job_id, static_cast<int32_t>(i + 1)) << "job ids count up per port";
    const fs::path image = got[i].image_tiff;
    EXPECT_EQ(image.parent_path(), folder) << c->what;
    EXPECT_TRUE(fs::exists(image)) << c->what;
  }
}

TEST_F(Reception, AMailTheReceptionLeavesOnTheServerKeepsNoneOfItsSavedAttachments) {
  zep::testing::MailPeers peers;
  const fs::path folder = root / "rcv";
  fs::create_directories(folder);
  // A confirmation from the device is not a received fax: it stays on the
  // server for the end-of-job wait, and each poll saves its two attachments
  // anew. Neither may pile up in the receive folder.
  peers.deliver_raw(
      "From: device@fax.test\r\nTo: pc@pc.test\r\nSubject: Internet FAX Communication Result\r\n"
      "Message-ID: <c1@device.test>\r\nX-Mailer: Internet FAX, TULK\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\njournal\r\n"
      "--b\r\nContent-Type: image/tiff\r\nContent-Disposition: attachment; filename=one.tif\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nSUkqAAgAAAA=\r\n"
      "--b\r\nContent-Type: image/tiff\r\nContent-Disposition: attachment; filename=two.tif\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nSUkqAAgAAAA=\r\n--b--\r\n");
  FaxCtrl_DevParam param = params("POP", folder);
  mailbox(param, peers);
  start("127.0.0.1", param);
  // Several polls at 50 ms; the log shows each one's end.
  ASSERT_TRUE(wait_for([this] {
    std::ifstream in(root / "log" / "Wyvel.Log", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t polls = 0;
    for (auto at = text.find("<<< ExecuteRecvData End"); at != std::string::npos;
         at = text.find("<<< ExecuteRecvData End", at + 1))
      ++polls;
    return polls >= 3;
  }));
  EXPECT_EQ(wyvel::FaxCtrlCommClose("127.0.0.1"), kFaxCtrlOk);
  EXPECT_TRUE(received().empty());
  EXPECT_TRUE(files_in(folder).empty()) << files_in(folder).front();
}

TEST_F(Reception, AMailboxThatCannotBeReadMarksThePortAsFailing) {
  zep::testing::MailPeers peers;
  FaxCtrl_DevParam param = params("POP", root / "rcv");
  mailbox(param, peers);
  set(param, 3, "wrong-password");
  set(param, 28, "0");
  start("127.0.0.1", param);
  ASSERT_TRUE(wait_for([] {
    const std::vector<FaxCtrl_Status> seen = RecordedReports::all();
    return !seen.empty() && seen.back().status == kFaxCtrlStatusMailboxFails;
  })) << "the status thread reports the failing mailbox";
  EXPECT_EQ(wyvel::FaxCtrlCommClose("127.0.0.1"), kFaxCtrlOk);
}

// ---- received faxes by LPR -------------------------------------------------------

bool lpd_listens(const char* address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(515);
  ::inet_pton(AF_INET, address, &to.sin_addr);
  const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  ::close(fd);
  return open;
}

TEST_F(Reception, LprJobsGoToThePortOfTheSendingDeviceAndAJobFromNoPortIsDeleted) {
  if (zep::testing::rerun_in_netns({"--device", "192.0.2.2", "--device", "192.0.2.3", "--device", "192.0.2.4"}))
    return;
  zep::testing::MailPeers peers;
  auto device_at = [&peers](const char* address) {
    return std::make_unique<zep::testing::FaxDeviceSim>(device_options(peers, address));
  };
  auto first = device_at("192.0.2.2");
  auto second = device_at("192.0.2.3");
  auto stranger = device_at("192.0.2.4");
  const fs::path folder_a = root / "rcv-a", folder_b = root / "rcv-b";
  fs::create_directories(folder_a);
  fs::create_directories(folder_b);
  FaxCtrl_DevParam a = params("LPD", folder_a);
  set(a, 14, "LPR");
  FaxCtrl_DevParam b = params("LPD", folder_b);
  set(b, 24, "9515");  // the service is on 515 whatever the port says
  start("192.0.2.2", a);
  start("192.0.2.3#b", b);
  const std::string job = R"({"cmd":"receive_lpr","host":"192.0.2.1","port":515,"sender":"0311112222","size":2048})";
  ASSERT_EQ(first->command(job), R"({"ok": true})");
  ASSERT_TRUE(wait_for([] { return received().size() == 1; }));
  ASSERT_EQ(second->command(R"({"cmd":"receive_lpr","host":"192.0.2.1","port":515,"sender":"0322223333"})"),
            R"({"ok": true})");
  ASSERT_TRUE(wait_for([] { return received().size() == 2; }));
  ASSERT_EQ(stranger->command(job), R"({"ok": true})");

  std::vector<FaxCtrl_Status> got = received();
  EXPECT_STREQ(got[0].port, "192.0.2.2");
  EXPECT_STREQ(got[0].opposite_addr, "0311112222");
  EXPECT_EQ(got[0].job_id, 1);
  EXPECT_EQ(fs::path(got[0].image_tiff).parent_path(), folder_a);
  EXPECT_TRUE(fs::exists(got[0].image_tiff));
  EXPECT_STREQ(got[1].port, "192.0.2.3#b");
  EXPECT_STREQ(got[1].opposite_addr, "0322223333");
  EXPECT_EQ(got[1].job_id, 1) << "ids count per port";
  EXPECT_EQ(fs::path(got[1].image_tiff).parent_path(), folder_b) << "the file is moved into its port's folder";
  EXPECT_TRUE(fs::exists(got[1].image_tiff));

  // The stranger's job is stored by the service and then deleted; it is never
  // reported, and only the two reported images stay.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(received().size(), 2u);
  EXPECT_EQ(files_in(folder_a).size(), 1u);
  EXPECT_EQ(files_in(folder_b).size(), 1u);

  // One service for both ports: it stays while one of them runs.
  EXPECT_EQ(wyvel::FaxCtrlCommClose("192.0.2.2"), kFaxCtrlOk);
  EXPECT_TRUE(lpd_listens("192.0.2.1"));
  EXPECT_EQ(wyvel::FaxCtrlCommClose("192.0.2.3#b"), kFaxCtrlOk);
  EXPECT_FALSE(lpd_listens("192.0.2.1"));
}

TEST_F(Reception, ADeviceThatDoesNotAnswerStopsThePortStart) {
  if (zep::testing::rerun_in_netns({"--device", "192.0.2.2"})) return;
  FaxCtrl_DevParam param = params("LPD", root / "rcv");
  param.recv_enable = 0;
  set(param, 14, "SMTP");
  bool created = false;
  EXPECT_EQ(wyvel::FaxCtrlCommCreate("192.0.2.9", &param, record_report, &created), kFaxCtrlFailed);
  wyvel::FaxCtrlCommClose("192.0.2.9");
}

// ---- routing table ----------------------------------------------------------------

class RoutingTable : public Reception {
 protected:
  zep::testing::MailPeers peers;
  zep::testing::FaxDeviceSim device{device_options(peers)};

  FaxCtrl_DevParam routing_params() {
    FaxCtrl_DevParam param = params("", root / "rcv");
    param.recv_enable = 0;
    mailbox(param, peers);
    set(param, 4, peers.user + "@pc.test");
    set(param, 18, "SMTP/POP");
    set(param, 22, std::to_string(device.smtp_port));
    return param;
  }

  // A routing record of `data_len` with polls and wait in param[1], param[2].
  static std::vector<uint8_t> table(int32_t data_len, const char* polls, const char* wait_ms) {
    std::vector<uint8_t> block(faxctrl_routing_size(data_len) + 4, 0);
    auto* t = reinterpret_cast<FaxCtrl_RoutingTable*>(block.data());
    std::strcpy(t->param[0], "ALL");
    std::strcpy(t->param[1], polls);
    std::strcpy(t->param[2], wait_ms);
    t->data_len = data_len;
    return block;
  }
  static FaxCtrl_RoutingTable* record(std::vector<uint8_t>& block) {
    return reinterpret_cast<FaxCtrl_RoutingTable*>(block.data());
  }
};

TEST_F(RoutingTable, GetAndSetAnswerAsTheDeviceReplies) {
  const std::string answer = "001,0311112222\r\n002,0322223333\r\n";
  struct Case {
    const char* what;
    bool get;
    std::string device_answer;  // Routing, Receipt or silent
    int32_t data_len;
    const char* polls;
    int32_t expected;
    std::string data;  // what the table holds afterwards (get)
    bool stale_receipt = false;  // a receipt of an earlier request waits in the mailbox
  };
  const std::vector<Case> cases = {
      {"get answered", true, "Routing", 256, "3", kFaxCtrlOk, answer, false},
      {"get cut at data_len", true, "Routing", 10, "3", kFaxCtrlOk, answer.substr(0, 10), false},
      {"get refused by a receipt", true, "Receipt", 256, "3", kFaxCtrlFailed, "", false},
      {"get unanswered", true, "silent", 256, "0", wyvel::kRoutingNoAnswer, "", false},
      {"set stored", false, "Routing", 256, "3", kFaxCtrlOk, "", false},
      {"set unanswered", false, "silent", 256, "1", wyvel::kRoutingNoAnswer, "", false},
      {"set unanswered after an old receipt", false, "silent", 256, "1", wyvel::kRoutingNoAnswer, "", true},
  };
  FaxCtrl_DevParam param = routing_params();
  start("127.0.0.1", param);
  for (const Case& c : cases) {
    ASSERT_EQ(device.command(R"({"cmd":"routing","table":")" + std::string("001,0311112222\\r\\n002,0322223333\\r\\n") +
                             R"(","answer":")" + c.device_answer + "\"}"),
              R"({"ok": true})");
    if (c.stale_receipt)
      peers.deliver_raw("From: device@fax.test\r\nTo: pc@pc.test\r\nSubject: Routing Table Receipt\r\n"
                        "Message-ID: <old@device.test>\r\n\r\nOK\r\n");
    std::vector<uint8_t> block = table(c.data_len, c.polls, "300");
    if (!c.get) std::memcpy(record(block)->data, "001,0311112222", 14);
    const int32_t result = c.get ? wyvel::FaxCtrlCommGetRouting("127.0.0.1", record(block))
                                 : wyvel::FaxCtrlCommSetRouting("127.0.0.1", record(block));
    EXPECT_EQ(result, c.expected) << c.what;
    if (c.get) {
      EXPECT_EQ(std::string(record(block)->data, ::strnlen(record(block)->data, c.data_len)), c.data) << c.what;
      EXPECT_EQ(block[faxctrl_routing_size(c.data_len)], 0) << c.what << ": nothing written past data_len";
    }
    // An answer that came late must not be taken by the next case.
    std::this_thread::sleep_for(std::chrono::milliseconds(c.device_answer == "silent" ? 0 : 300));
  }
  EXPECT_EQ(wyvel::FaxCtrlCommClose("127.0.0.1"), kFaxCtrlOk);
  // Every request reached the device as a command mail with its subject.
  const std::string jobs = device.command(R"({"cmd":"jobs"})");
  EXPECT_NE(jobs.find("routing"), std::string::npos);
}

TEST_F(RoutingTable, RequestsThatCannotBeMadeFailAtOnce) {
  struct Case {
    const char* what;
    int param_index;
    std::string value;
  };
  const std::vector<Case> cases = {
      {"routing not by mail", 18, "SNMP"},
      {"mailbox not readable", 23, "1"},
  };
  for (const Case& c : cases) {
    FaxCtrl_DevParam param = routing_params();
    set(param, 28, "0");
    set(param, c.param_index, c.value);
    start("127.0.0.1", param);
    std::vector<uint8_t> block = table(64, "0", "10");
    EXPECT_EQ(wyvel::FaxCtrlCommGetRouting("127.0.0.1", record(block)), kFaxCtrlFailed) << c.what;
    EXPECT_EQ(wyvel::FaxCtrlCommSetRouting("127.0.0.1", record(block)), kFaxCtrlFailed) << c.what;
    EXPECT_EQ(wyvel::FaxCtrlCommClose("127.0.0.1"), kFaxCtrlOk);
  }
  EXPECT_EQ(device.command(R"({"cmd":"jobs"})"), R"({"jobs": []})") << "no command mail was sent";
}

}  // namespace
