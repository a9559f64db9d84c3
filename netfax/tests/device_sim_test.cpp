// The device simulator as the sending side's tests meet it, driven through
// the library's own wrappers (Gavrin, Pardell, Osprel from the build): each
// job it takes by SMTP or LPR is kept byte for byte, and its scripted result
// comes back as a confirmation mail whose subject and journal the shipped
// ifax.ini describes (failed with a number, silent, delivered).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fax_device_sim.h"
#include "library_bindings.h"
#include "mail_peers.h"
#include "table_port.h"
#include "temp_root.h"
#include "wyvel_log.h"
#include "zep/text.h"

namespace {

namespace wyvel = zep::wyvel;

struct Seen {
  std::string subject, body;
};
std::vector<Seen> seen;

int32_t take(OsprelMessage* message, OsprelAttachList*, intptr_t) {
  seen.push_back({message->subject == nullptr ? "" : message->subject, message->body == nullptr ? "" : message->body});
  return 0;
}

TEST(DeviceSimulator, KeepsEachJobAndAnswersAsScripted) {
  zep::testing::TempRoot root;
  wyvel::init_log((root / "Wyvel.Log").c_str(), 1024, 1048576);
  ASSERT_TRUE(wyvel::load_libraries({ZEP_TEST_BIN_DIR, ZEP_TEST_BIN_DIR}));
  zep::testing::keep_loaded({"Osprel", "Gavrin", "Sorvin", "Pardell", "Ferrad"});
  zep::testing::MailPeers peers;
  zep::testing::FaxDeviceOptions options;
  options.pc_mail = peers.user + "@pc.test";
  options.pc_smtp_port = peers.smtp_port;
  zep::testing::FaxDeviceSim device(options);
  ASSERT_EQ(device.command(R"({"cmd":"script","report":"mail","outcomes":[)"
                           R"({"result":"failed","code":5,"number":"0311112222"},{"result":"silent"},)"
                           R"({"result":"late","delay":0.2,"number":"0322223333"},{"result":"silent"}]})"),
            R"({"ok": true})");

  // Three jobs by mail, one by LPR.
  const GavrinServer server{"127.0.0.1", device.smtp_port};
  std::vector<uint8_t> record(sizeof(GavrinMail) + kGavrinPathSize, 0);
  auto* mail = reinterpret_cast<GavrinMail*>(record.data());
  mail->to = "FAX=0311112222@device.test";
  mail->from = "pc@pc.test";
  mail->text = "page";
  for (const char* subject : {"job 1", "job 2", "job 3"}) {
    mail->subject = subject;
    ASSERT_EQ(wyvel::CallGavrinTransfer(&server, mail, nullptr), 0) << subject;
  }
  const std::filesystem::path image = root / "page.tif";
  std::ofstream(image, std::ios::binary) << "II*\x00 image bytes";
  LprJobRecord job{};
  job.kind = kLprJobKindSend;
  job.tcp_port = device.lpd_port;
  job.job_id = 1007;
  zep::text::copy_to_field(job.port, "127.0.0.1");
  zep::text::copy_to_field(job.file, image.string());
  std::vector<LprControlSlot> controls(kLprMaxControlSlots);
  controls[0].command = 'H';
  job.control_count = 1;
  LprTagRecord tag{};
  tag.tag = kLprTagFaxNumber;
  tag.length = 10;
  std::memcpy(tag.value, "0399998888", 10);
  job.tag_count = 1;
  ASSERT_EQ(wyvel::CallPardellTransfer(&job, controls.data(), &tag), 0);

  // The LPR job is kept once its connection has closed.
  std::string jobs = device.command(R"({"cmd":"jobs"})");
  for (int i = 0; i < 200 && jobs.find(R"("kind": "lpd")") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    jobs = device.command(R"({"cmd":"jobs"})");
  }
  for (const char* kind : {R"("kind": "smtp")", R"("kind": "lpd")"})
    EXPECT_NE(jobs.find(kind), std::string::npos) << kind;

  // Two confirmations: the failed job's and the late one's; the silent jobs send none.
  const OsprelParam mailbox{"127.0.0.1", peers.pop3_port, peers.user.c_str(), peers.password.c_str()};
  for (int i = 0; i < 300 && seen.size() < 2; ++i) {
    wyvel::CallOsprelPolling(&mailbox, root.path().c_str(), take, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(seen.size(), 2u);
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.body < b.body; });
  for (const Seen& s : seen) {
    EXPECT_EQ(s.subject, "Internet FAX Communication Result");
    EXPECT_NE(s.body.find("COMMUNICATION RESULT REPORT"), std::string::npos);
    EXPECT_NE(s.body.find("NO.  RESULT  ADDRESS  PAGES"), std::string::npos);
  }
  EXPECT_NE(seen[0].body.find("001 5 0311112222 1 "), std::string::npos) << seen[0].body;
  EXPECT_NE(seen[1].body.find("001 OK 0322223333 1 "), std::string::npos) << seen[1].body;
  wyvel::init_log(nullptr, 0, 0);
}

}  // namespace
