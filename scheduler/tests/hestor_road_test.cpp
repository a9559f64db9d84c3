// The suite's main job end to end, with the real scheduler Hestor as a
// process of its own in a suite root that scripts/setup-root lays out from
// this build (bin with every installed program and library, the shipped
// settings, faxdata, log, registry):
//  - a network-direct device played by the internet-fax device simulator on
//    127.0.0.1: a 2-page G4 job entered as the send program enters it goes
//    through Hestor's delivery thread, the sharing library, the fax core and
//    the network fax library to the simulator, whose confirmation mail comes
//    back through the real mail peers; the send row ends done and the send
//    result reaches Hestor's log;
//  - the directly connected device through the scripted Vantrel.so: the job
//    ends done at the end-wait and a restarted Hestor does not send it again.
// Every wait is bounded; the processes end with their objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "cross_pc.h"
#include "fax_device_sim.h"
#include "g4_document.h"
#include "installed_suite_root.h"
#include "mail_peers.h"
#include "scheduler_root.h"
#include "temp_root.h"
#include "zep/db.h"
#include "zep/profile.h"

namespace {

namespace fs = std::filesystem;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::HestorProcess;
using zep::testing::InstalledRoot;
using zep::testing::wait_until;

constexpr const char* kComputer = "PC1";
constexpr const char* kNumber = "0312345678";
constexpr const char* kDeviceMail = "device@fax.test";
constexpr const char* kSendResultLine = "[FAX送信完了通知(SectionId:1 Status:0)]";
constexpr int64_t kDone = 16;

class HestorRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ZEP_COMPUTER_NAME", kComputer, 1);
    root_ = std::make_unique<InstalledRoot>();
    ASSERT_TRUE(root_->set_up()) << root_->failure();
    // The sharing library fetches no phone books here.
    zep::profile::write_string(root_->settings() / "Norbel.cfg", "Option", "GetDevPhone", "0");
    ASSERT_NO_FATAL_FAILURE(zep::testing::write_g4_document(root_->path() / "document.tif", 2, 400));
  }
  void TearDown() override {
    for (const char* name : {"QT_QPA_PLATFORM", "ZEP_COMPUTER_NAME", "ZEP_SCRIPTED_VANTREL"}) ::unsetenv(name);
  }

  // dev.ini with one device in Device01 (its "AutoID" ties it to the fax
  // core's device 1); the sharing library's timer passes run on this PC.
  void register_device(const std::string& type, const std::string& port) const {
    const fs::path ini = root_->dev_ini();
    zep::profile::write_string(ini, "Configuration", "RegisteredDevices", "1");
    zep::profile::write_string(ini, "Configuration", "ServerService", "0");
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"Type", type}, {"Status", "0"}, {"Priority", "1"}, {"Port", port}, {"AutoID", "1"},
             {"DisplayName", "Road device"}, {"PaperSize", "65535"}, {"Resolution", "65535"}})
      zep::profile::write_string(ini, "Device01", key, value);
  }

  // The send program's entry of the document for Device01; the queued RecId.
  int enter_job(const std::string& device_type) const {
    ChildProcess entry({zep::testing::helper_path("send_job_entry"), root_->bin().string(),
                        root_->faxdata().string() + "/", root_->settings().string(), "Device01", device_type,
                        kNumber, "2", (root_->path() / "document.tif").string()},
                       ChildOptions{.pipe_stdout = true});
    const zep::testing::ChildResult result = entry.finish(std::chrono::seconds(60));
    EXPECT_EQ(result.exit_code, 0) << result.output;
    const std::size_t at = result.output.find("job ");
    return at == std::string::npos ? 0 : std::atoi(result.output.c_str() + at + 4);
  }

  // The send row of the job (the only one): done, with its error code.
  void expect_send_row_done(std::chrono::milliseconds limit) const {
    const bool done = root_->journal_reaches("SELECT Status FROM T_OutLog", kDone, limit);
    EXPECT_TRUE(done) << "Status " << root_->journal_value("SELECT Status FROM T_OutLog").value_or(-1);
    EXPECT_EQ(root_->journal_value("SELECT COUNT(*) FROM T_OutLog"), 1);
    EXPECT_EQ(root_->journal_value("SELECT ErrCode FROM T_OutLog"), 0);
  }
  // The send result's notice reached Hestor's window once.
  void expect_send_result_logged() const {
    EXPECT_TRUE(wait_until([&] { return root_->log_count(kSendResultLine) == 1; }, std::chrono::seconds(30)))
        << "no send result in BravLog.log";
  }
  // The queued row was freed.
  void expect_queued_row_freed(int queued) const {
    const std::string sql = "SELECT DelFlag FROM T_TmpLog WHERE RecId = " + std::to_string(queued);
    EXPECT_TRUE(root_->journal_reaches(sql, 1, std::chrono::seconds(20)))
        << "DelFlag " << root_->journal_value(sql).value_or(-1);
  }

  std::unique_ptr<InstalledRoot> root_;
};

// The network-direct device at the simulator: the fax core's Device row of
// the network type (its parameters name the simulator's SMTP port and the
// PC's POP3 mailbox) bound to Wyvel.so by Quorrel.ini beside the program.
class NetworkDirectRoad : public HestorRoad {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HestorRoad::SetUp());
    peers_ = std::make_unique<zep::testing::MailPeers>();
    zep::testing::FaxDeviceOptions options;
    options.device_mail = kDeviceMail;
    options.pc_mail = peers_->user + "@pc.test";
    options.pc_smtp_port = peers_->smtp_port;
    device_ = std::make_unique<zep::testing::FaxDeviceSim>(options);

    zep::testing::add_simulated_network_device(*root_, device_->smtp_port, peers_->pop3_port, kDeviceMail,
                                               peers_->user, peers_->password);
    register_device("1", "127.0.0.1");
  }
  void TearDown() override {
    device_.reset();
    peers_.reset();
    HestorRoad::TearDown();
  }

  // "<numbers> <pages>" per fax job the simulator took by mail.
  std::vector<std::string> device_jobs() {
    const fs::path answer = root_->path() / "jobs.json";
    std::ofstream(answer) << device_->command(R"({"cmd":"jobs"})");
    ChildProcess reader({"/usr/bin/python3", std::string(ZEP_SOURCE_DIR) + "/scheduler/tests/fax_mail_pages.py"},
                        ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
    reader.write_line(zep::testing::read_file_bytes(answer));
    const zep::testing::ChildResult result = reader.finish(std::chrono::seconds(30));
    EXPECT_EQ(result.exit_code, 0) << result.output;
    return zep::testing::text_lines(result.output);
  }

  std::unique_ptr<zep::testing::MailPeers> peers_;
  std::unique_ptr<zep::testing::FaxDeviceSim> device_;
};

TEST_F(NetworkDirectRoad, AJobEnteredBySendProgramIsDeliveredSentAndReported) {
  // The shipped Hestor.cfg runs the network fax side with its notices.
  ASSERT_EQ(zep::profile::get_int(root_->hestor_cfg(), "ZEP Control", "Network Norbel", 0), 1);
  ASSERT_EQ(device_->command(R"({"cmd":"script","report":"mail","outcomes":[{"result":"delivered","pages":2}]})"),
            R"({"ok": true})");
  HestorProcess hestor(root_->bin());
  ASSERT_TRUE(hestor.wait_up()) << "Hestor did not come up";

  const int queued = enter_job("1");
  ASSERT_GT(queued, 0);
  expect_send_row_done(std::chrono::seconds(180));
  expect_queued_row_freed(queued);
  EXPECT_EQ(device_jobs(), std::vector<std::string>{std::string(kNumber) + " 2"});
  expect_send_result_logged();

  EXPECT_TRUE(hestor.remove());
}

// The directly connected device through the scripted Vantrel.so: it
// connects, takes the job at the send event and reports it ended (value 0) at
// the next end-wait.
class DirectDeviceRoad : public HestorRoad {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HestorRoad::SetUp());
    fs::copy_file(fs::path(ZEP_TEST_BIN_DIR).parent_path() / "testlibs/scheduler/scripted/Vantrel.so",
                  root_->bin() / "Vantrel.so", fs::copy_options::overwrite_existing);
    script_ = root_->path() / "vantrel.ini";
    std::ofstream(script_) << "[Init_ProcCtrl]\nResults=0\n[Tollan_ProcCtrl]\nResults=0\n"
                              "[EndWait_ProcCtrl]\nResults=0\nValues=0\n[FaxRecv_ProcCtrl]\nResults=1\n"
                              "[Exit_ProcCtrl]\nResults=0\n";
    ::setenv("ZEP_SCRIPTED_VANTREL", script_.c_str(), 1);
    // Faxing through the directly connected device only, its send poll every
    // second. The scheduler keeps the device's dev.ini entry (start flag 1):
    // with start flag 2 the busy mark of the first poll would stay, and a job
    // entered after it would find its device busy for good.
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"Network Norbel", "0"}, {"Cfp Norbel", "1"}, {"CFP Start Flag", "1"}, {"Output Timer", "1"}})
      zep::profile::write_string(root_->hestor_cfg(), "ZEP Control", key, value);
    register_device("0", "LPT1");
  }

  // Calls of one scripted entry so far, over every run of Hestor.
  int calls_of(const std::string& entry) const {
    const std::vector<std::string> lines =
        zep::testing::text_lines(zep::testing::read_file_bytes(script_.string() + ".log"));
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.rfind(entry + " ", 0) == 0;
    }));
  }

  fs::path script_;
};

TEST_F(DirectDeviceRoad, AJobEndsDoneAndIsNotSentAgainAfterARestart) {
  {
    HestorProcess hestor(root_->bin());
    ASSERT_TRUE(hestor.wait_up()) << "Hestor did not come up";
    const int queued = enter_job("0");
    ASSERT_GT(queued, 0);
    expect_send_row_done(std::chrono::seconds(60));
    expect_queued_row_freed(queued);
    EXPECT_EQ(calls_of("Tollan_ProcCtrl"), 1);
    expect_send_result_logged();
    EXPECT_TRUE(hestor.remove());
  }

  // A new run revives interrupted jobs at its first send event; the done job
  // is not one of them. The second send event starts only after the first
  // (and any end-wait it began) is over.
  const int send_events = root_->log_count("ZEPsend_EVENT");
  HestorProcess hestor(root_->bin());
  ASSERT_TRUE(hestor.wait_up()) << "Hestor did not come up again";
  EXPECT_TRUE(
      wait_until([&] { return root_->log_count("ZEPsend_EVENT") >= send_events + 2; }, std::chrono::seconds(30)))
      << "no two send events after the restart";
  EXPECT_EQ(calls_of("Tollan_ProcCtrl"), 1) << "the done job was sent again";
  EXPECT_EQ(root_->journal_value("SELECT Status FROM T_OutLog"), kDone);
  EXPECT_TRUE(hestor.remove());
}

}  // namespace
