// Jobs through Wyvel.so's exports as the fax core drives them, with the real
// mail and LPR libraries against real peers (aiosmtpd taking the fax mails
// into a Maildir that dovecot serves over POP3, a scripted SMTP server, and
// LPRng's lpd as the device's LPD inside a network namespace): the mail and
// the LPR job as the device receives them, the outcome of each mail
// transfer, every end-of-job mode, a late confirmation, the cancel, and the
// log holding no secret. A program-wide callback records every report.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device_capability.h"
#include "fax_device_sim.h"
#include "fax_core_reports.h"
#include "loaded_wyvel.h"
#include "lprng_peer.h"
#include "mail_peers.h"
#include "netns_test.h"
#include "relay_stand_in.h"
#include "snmp_access.h"
#include "snmp_peer.h"
#include "temp_root.h"
#include "zep/faxctrl.h"
#include "zep/registry.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(ZEP_SOURCE_DIR) / "netfax" / "tests" / "fixtures";
constexpr const char* kPort = "127.0.0.1#dev1";

std::vector<FaxCtrl_Status> reports_of(int32_t job_id) {
  std::lock_guard<std::mutex> hold(reports_mutex);
  std::vector<FaxCtrl_Status> out;
  for (const FaxCtrl_Status& r : reports)
    if (r.job_id == job_id && r.job_status != 0) out.push_back(r);
  return out;
}

bool ended(int32_t job_status) { return job_status > 110 && job_status != 119 && job_status < 200; }

// Waits until `job_id` has `count` end reports, at most `seconds`.
std::vector<FaxCtrl_Status> wait_for_ends(int32_t job_id, std::size_t count, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<FaxCtrl_Status> ends;
  while (std::chrono::steady_clock::now() < deadline) {
    ends.clear();
    for (const FaxCtrl_Status& r : reports_of(job_id))
      if (ended(r.job_status) || r.job_status == kFaxCtrlJobRedial) ends.push_back(r);
    if (ends.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ends;
}

// The ends as "job_status/err_code/pages/number" words, for a failure message.
std::string described(const std::vector<FaxCtrl_Status>& ends) {
  std::string out;
  for (const FaxCtrl_Status& r : ends)
    out += std::to_string(r.job_status) + "/" + std::to_string(r.err_code) + "/" + std::to_string(r.pages) + "/" +
           r.opposite_addr + " ";
  return out;
}

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct EndModeCase;

class DeviceJobs : public ::testing::Test, protected LoadedWyvel {
 protected:
  zep::testing::TempRoot root;

  // Runs each end-of-job mode case on a fresh start of the port.
  void run_end_modes(const std::vector<EndModeCase>& cases);

  // Wyvel.so in a suite root's bin folder with the real mail libraries and
  // the stand-ins for the rest beside it, Debug.cfg giving the mail texts.
  void SetUp() override {
    const fs::path bin = root / "bin";
    for (const char* lib : {"Pardell", "Sorvin", "Ferrad"})
      fs::copy_file(fs::path(ZEP_TEST_LIB_DIR) / (std::string(lib) + ".so"), bin / (std::string(lib) + ".so"));
    for (const char* lib : {"Gavrin", "Osprel"})
      fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / (std::string(lib) + ".so"), bin / (std::string(lib) + ".so"));
    root.write("bin/Debug.cfg", "[DEBUG]\nSUBJECT=Fax from the office\nTEXT=Please see the image\n");
    root.write("out/fax.tif", std::string(2400, 'i'));
    load_wyvel(root);
    clear_reports();
  }
  void TearDown() override {
    // A case that stopped half-way leaves its port running: end it first.
    if (end != nullptr) end(job_port);
    unload_wyvel();
  }

  // The port send_job sends to.
  const char* job_port = kPort;

  // A device whose mail goes to `smtp_port` and whose confirmations wait in
  // the peers' mailbox; T = 1 s makes the confirmation time-out
  // (1 + 2400 / 1200) x destinations + 5 seconds.
  FaxCtrl_DevParam params(const char* mode, int smtp_port, const zep::testing::MailPeers* peers = nullptr) {
    FaxCtrl_DevParam param{};
    param.param_num = 32;
    auto set = [&](int index, const std::string& value) { std::strcpy(param.param[index], value.c_str()); };
    set(0, "device@example.test");
    set(1, "127.0.0.1");
    set(4, "pc@example.test");
    set(5, "FAX");
    set(8, "community-secret");
    set(9, "1000");
    set(10, "200");
    set(12, (kFixtures / "ifax.ini").string());
    set(14, "SMTP");
    set(16, mode);
    set(22, std::to_string(smtp_port));
    if (peers != nullptr) {
      set(2, peers->user);
      set(3, peers->password);
      set(23, std::to_string(peers->pop3_port));
    }
    std::strcpy(param.rcv_path, (root / "rcv").c_str());
    fs::create_directories(root / "rcv");
    return param;
  }

  // A job to `numbers` with the image of SetUp; the fields of its parameter
  // header as given.
  int32_t send_job(const std::vector<std::string>& numbers, const char* trap_jobid = "", const char* user_id = "",
                   const char* group_id = "") {
    std::vector<uint8_t> block(faxctrl_senddata_size(static_cast<int32_t>(numbers.size())));
    auto* data = reinterpret_cast<FaxCtrl_SendData*>(block.data());
    data->addr_num = static_cast<int32_t>(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) std::strcpy(data->opposite_addr[i], numbers[i].c_str());
    std::strcpy(data->data_path, (root / "out" / "fax.tif").c_str());
    std::strcpy(data->trap_jobid, trap_jobid);
    std::strcpy(data->user_id, user_id);
    std::strcpy(data->group_id, group_id);
    return send(job_port, data);
  }

  std::string log_text() { return read_all(root / "log" / "Wyvel.Log"); }

  // Loads Wyvel.so again with the build's own `library` beside it in place
  // of the stand-in. That library then stays loaded to the end of the
  // process, so that what it keeps for the whole process (net-snmp's MIB
  // tree) is still its own when the leak check runs at exit.
  void load_real(const std::string& library) {
    unload_wyvel();
    const fs::path copy = root / "bin" / (library + ".so");
    fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / (library + ".so"), copy, fs::copy_options::overwrite_existing);
    load_wyvel(root);
    dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
};

// The raw mails in the Maildir that carry `marker`.
std::vector<std::string> mails_with(const fs::path& maildir, const std::string& marker) {
  std::vector<std::string> found;
  for (const char* sub : {"new", "cur"})
    for (const auto& entry : fs::directory_iterator(maildir / sub)) {
      const std::string text = read_all(entry.path());
      if (text.find(marker) != std::string::npos) found.push_back(text);
    }
  return found;
}

std::string header_of(const std::string& mail, const std::string& name) {
  std::smatch match;
  const std::regex line("(^|\n)" + name + ": ([^\r\n]*(\r?\n[ \t][^\r\n]*)*)");
  if (!std::regex_search(mail, match, line)) return {};
  return std::regex_replace(match[2].str(), std::regex("\r?\n[ \t]+"), " ");
}

TEST_F(DeviceJobs, TheFaxMailReachesTheMailboxAddressedAndHeadedAsTheJobSays) {
  zep::testing::MailPeers peers;
  struct Case {
    const char* what;
    const char* mode;
    std::vector<std::string> numbers;
    const char *trap_jobid, *user_id, *group_id;
    const char* to;      // with S for the job's time stamp
    const char* header;  // "" for none
  };
  const std::vector<Case> cases = {
      {"repeated numbers", "", {"0311", "0311", "0322"}, "", "", "", 
       "FAX#0311@127.0.0.1, FAX#0311@127.0.0.1-1, FAX#0322@127.0.0.1", ""},
      {"stamped numbers", "POP-E", {"0311", "0311"}, "", "u1", "", "FAX#0311ES@127.0.0.1, FAX#0311ES@127.0.0.1-1",
       "UID=u1; DMN=;"},
      {"every header field", "", {"0400"}, "0042", "u2", "sales", "FAX#0400@127.0.0.1",
       "JOB=0042; UID=u2; DMN=sales;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_reports();
    const FaxCtrl_DevParam param = params(c.mode, peers.smtp_port, &peers);
    ASSERT_EQ(start(kPort, &param, record_report), 0);
    const int32_t job = send_job(c.numbers, c.trap_jobid, c.user_id, c.group_id);
    ASSERT_GT(job, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::string> mails;
    const std::string first_number = "FAX#" + c.numbers[0];
    while (std::chrono::steady_clock::now() < deadline) {
      mails = mails_with(peers.maildir, first_number);
      if (!mails.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(mails.size(), 1u);
    const std::string& mail = mails[0];
    std::string to = c.to;
    const std::regex stamp("FAX#0311E([0-9]{6})@");
    std::smatch match;
    const std::string got_to = header_of(mail, "To");
    if (std::regex_search(got_to, match, stamp))
      to = std::regex_replace(to, std::regex("ES@"), "E" + match[1].str() + "@");
    EXPECT_EQ(got_to, to);
    EXPECT_EQ(header_of(mail, "From"), "pc@example.test");
    EXPECT_EQ(header_of(mail, "Subject"), "Fax from the office");
    EXPECT_EQ(header_of(mail, "X-TulkParameter"), c.header);
    EXPECT_NE(mail.find("Please see the image"), std::string::npos);
    EXPECT_NE(mail.find("fax.tif"), std::string::npos);
    const auto job_reports = reports_of(job);
    ASSERT_GE(job_reports.size(), 2u);
    EXPECT_EQ(job_reports[0].job_status, kFaxCtrlJobStarting);
    EXPECT_EQ(job_reports[1].job_status, kFaxCtrlJobSent);
    EXPECT_EQ(end(kPort), 0);
    for (const char* sub : {"new", "cur"})
      for (const auto& entry : fs::directory_iterator(peers.maildir / sub)) fs::remove(entry.path());
  }
}

TEST_F(DeviceJobs, EachMailTransferOutcomeEndsOrHandsOverTheJob) {
  struct Case {
    const char* responder_mode;
    int32_t job_status, err_code;
  };
  const Case cases[] = {
      {"greet", kFaxCtrlJobSent, 0},
      {"rcpt-451", kFaxCtrlJobRedial, -14},
      {"rcpt-550", kFaxCtrlJobFailed, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.responder_mode);
    clear_reports();
    zep::testing::ScriptedResponder server(c.responder_mode);
    FaxCtrl_DevParam param = params("POP", server.port);
    std::strcpy(param.param[11], "1");  // one channel: a freed slot shows as the next acceptance
    ASSERT_EQ(start(kPort, &param, record_report), 0);
    const int32_t job = send_job({"0311"});
    ASSERT_GT(job, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<FaxCtrl_Status> job_reports;
    while (std::chrono::steady_clock::now() < deadline && job_reports.size() < 2) {
      job_reports = reports_of(job);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(job_reports.size(), 2u);
    EXPECT_EQ(job_reports[1].job_status, c.job_status);
    EXPECT_EQ(job_reports[1].err_code, c.err_code);
    // A job that ended gave its channel back; one handed over holds it.
    const int32_t next = send_job({"0322"});
    if (c.job_status == kFaxCtrlJobSent)
      EXPECT_EQ(next, -2);
    else
      EXPECT_EQ(next, job + 1);
    EXPECT_EQ(end(kPort), 0);
  }
}

// One end-of-job mode: the ends the fax core hears for a job of two
// destinations.
struct EndOfJob {
  int32_t job_status, err_code, pages;
  const char* opposite;
};
struct EndModeCase {
  const char* mode;
  const char* confirmation;  // fixture delivered once the job is handed over, or null
  std::vector<EndOfJob> ends;
  int seconds;  // bound on the wait for the ends
  bool mailbox_down = false;  // nothing listens at the POP3 port
};

// Each end as expected, in order (an empty number is not compared).
void expect_ends(const std::vector<FaxCtrl_Status>& ends, const std::vector<EndOfJob>& expected) {
  for (std::size_t i = 0; i < ends.size() && i < expected.size(); ++i) {
    EXPECT_EQ(ends[i].job_status, expected[i].job_status) << i;
    EXPECT_EQ(ends[i].err_code, expected[i].err_code) << i;
    EXPECT_EQ(ends[i].pages, expected[i].pages) << i;
    if (*expected[i].opposite != 0) {
      EXPECT_STREQ(ends[i].opposite_addr, expected[i].opposite) << i;
    }
  }
}

void DeviceJobs::run_end_modes(const std::vector<EndModeCase>& cases) {
  zep::testing::MailPeers peers;
  for (const EndModeCase& c : cases) {
    SCOPED_TRACE(std::string("mode '") + c.mode + "'" + (c.confirmation != nullptr ? " confirmed" : ""));
    clear_reports();
    FaxCtrl_DevParam param = params(c.mode, peers.smtp_port, &peers);
    if (c.mailbox_down) std::strcpy(param.param[23], std::to_string(zep::testing::closed_port()).c_str());
    ASSERT_EQ(start(kPort, &param, record_report), 0);
    const auto started = std::chrono::steady_clock::now();
    const int32_t job = send_job({"0311", "0322"});
    ASSERT_GT(job, 0);
    if (c.confirmation != nullptr) peers.deliver_raw(read_all(kFixtures / c.confirmation));
    const auto ends = wait_for_ends(job, c.ends.size(), c.seconds);
    ASSERT_EQ(ends.size(), c.ends.size());
    expect_ends(ends, c.ends);
    if (c.ends[0].err_code == -13 && !c.mailbox_down) {
      // (1 + 2400 / 1200) x 2 + 5 = 11 s after the hand-over.
      EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(11));
    }
    // The job's slot is back: two more jobs fit the three channels.
    const int32_t second = send_job({"0500"});
    const int32_t third = send_job({"0501"});
    EXPECT_GT(second, 0);
    EXPECT_GT(third, 0);
    EXPECT_EQ(end(kPort), 0);
    for (const char* sub : {"new", "cur"})
      for (const auto& entry : fs::directory_iterator(peers.maildir / sub)) fs::remove(entry.path());
  }
  const std::string log = log_text();
  EXPECT_EQ(log.find(peers.password), std::string::npos) << "the mailbox password is in the log";
  EXPECT_EQ(log.find("community-secret"), std::string::npos);
}

TEST_F(DeviceJobs, EveryEndOfJobModeEndsItsJobAsTheDeviceAnswers) {
  run_end_modes({
      {"", nullptr, {{121, -12, 0, ""}}, 10},
      {"SNMP", nullptr, {{121, -12, 0, ""}}, 10},
      {"POP", "confirm_two.eml", {{121, 0, 3, "0311"}, {123, -1, 1, "0322"}}, 10},
      {"POP", nullptr, {{122, -13, 0, ""}}, 30},
      {"POP-E", nullptr, {{122, -13, 0, ""}}, 30},
      {"POP", nullptr, {{122, -13, 0, ""}}, 10, true},  // the first poll fails: no wait for the deadline
  });
}

// The trap modes read the device's job-log directory by SNMP before the
// trap listener starts: a device that does not answer leaves the port
// unstarted. (Their ends are settled by the device's traps and fax log.)
TEST_F(DeviceJobs, ATrapModePortDoesNotStartWithoutTheDevicesJobLog) {
  zep::testing::MailPeers peers;
  for (const char* mode : {"POP+Trap", "Trap"}) {
    SCOPED_TRACE(mode);
    FaxCtrl_DevParam param = params(mode, peers.smtp_port, &peers);
    EXPECT_EQ(start(kPort, &param, record_report), -1);
  }
}

// The trap modes against the device simulator at its own address: snmpd
// serves its job-log directory (read before a trap-mode port starts), a relay
// stand-in takes the listener's registration, and the device's traps go to
// the listener's port. In "Trap" each trap ends its destination; in
// "POP+Trap" the traps only note their destination's result, which the
// deadline (or the confirmation mail) then reports.
TEST_F(DeviceJobs, TheTrapModesEndTheirJobsByTrapOrAtTheDeadline) {
  constexpr const char* kDevice = "192.0.2.2";
  ZEP_RUN_IN_NETNS({kDevice});
  load_real("Ferrad");
  job_port = kDevice;
  zep::testing::MailPeers peers;
  const fs::path state = root / "device-objects.json";
  zep::testing::FaxDeviceOptions options;
  options.address = kDevice;
  options.device_mail = "device@example.test";
  options.pc_mail = peers.user + "@pc.test";
  options.pc_smtp_port = peers.smtp_port;
  options.pc_address = zep::wyvel::own_address_text();
  options.state = state;
  zep::testing::FaxDeviceSim device(options);
  const fs::path helper = zep::testing::FaxDeviceSim::pass_persist_helper(root.path(), state);
  zep::testing::SnmpAgent agent(kDevice, "community-secret", "TULK FAX 300",
                                zep::testing::SnmpAgent::Helper(helper.string()));
  ASSERT_TRUE(agent.ready());
  zep::testing::RelayStandIn relay;

  struct Case {
    const char* mode;
    const char* outcomes;  // the device's, one per destination
    std::vector<EndOfJob> ends;
    bool at_deadline;
  };
  const std::vector<Case> cases = {
      {"Trap", R"({"result":"delivered","pages":2},{"result":"failed","code":7})",
       {{121, 0, 2, "0311"}, {123, 7, 1, "0322"}}, false},
      {"Trap", R"({"result":"silent"},{"result":"silent"})", {{122, -13, 0, ""}}, true},
      {"POP+Trap", R"({"result":"delivered","pages":2},{"result":"silent"})",
       {{122, 0, 2, "0311"}, {122, -13, 0, "0322"}}, true},
      {"POP+Trap", R"({"result":"delivered","pages":3,"report":"mail"},{"result":"failed","code":9,"report":"mail"})",
       {{121, 0, 3, "0311"}, {123, 9, 1, "0322"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.outcomes);
    clear_reports();
    FaxCtrl_DevParam param = params(c.mode, device.smtp_port, &peers);
    // The simulator writes its journals as the shipped patterns read them.
    std::strcpy(param.param[12], (fs::path(ZEP_SOURCE_DIR) / "dist" / "bin" / "ifax.ini").c_str());
    ASSERT_EQ(start(kDevice, &param, record_report), 0) << log_text();
    // Each start of the port's listener registers anew; the device sends its
    // traps to the listener's port, as the relay would forward them.
    ASSERT_TRUE(relay.accept());
    ASSERT_EQ(device.command(R"({"cmd":"script","report":"trap","target":"192.0.2.1:)" +
                             std::to_string(relay.peer_port) + R"(","outcomes":[)" + c.outcomes + "]}"),
              R"({"ok": true})");
    const auto started = std::chrono::steady_clock::now();
    const int32_t job = send_job({"0311", "0322"}, "0042");
    ASSERT_GT(job, 0);
    wait_for_ends(job, c.ends.size(), 60);
    const auto took = std::chrono::steady_clock::now() - started;
    auto ends = wait_for_ends(job, c.ends.size() + 1, 1);  // room for an end too many
    ASSERT_EQ(ends.size(), c.ends.size()) << described(ends);
    // Traps come in any order: the ends are compared by destination.
    std::stable_sort(ends.begin(), ends.end(), [](const FaxCtrl_Status& a, const FaxCtrl_Status& b) {
      return std::strcmp(a.opposite_addr, b.opposite_addr) < 0;
    });
    expect_ends(ends, c.ends);
    // (1 + 2400 / 1200) x 2 + 5 = 11 s after the hand-over.
    if (c.at_deadline)
      EXPECT_GE(took, std::chrono::seconds(11));
    else
      EXPECT_LT(took, std::chrono::seconds(11)) << "ended by the deadline, not by the device";
    EXPECT_EQ(end(kDevice), 0);
    relay.drop();
    for (const char* sub : {"new", "cur"})
      for (const auto& entry : fs::directory_iterator(peers.maildir / sub)) fs::remove(entry.path());
  }
  EXPECT_EQ(log_text().find("community-secret"), std::string::npos);
}

TEST_F(DeviceJobs, AConfirmationArrivingAfterItsTimeOutIsThrownAwayNotGivenToTheNextJob) {
  zep::testing::MailPeers peers;
  FaxCtrl_DevParam param = params("POP", peers.smtp_port, &peers);
  std::strcpy(param.param[9], "999");  // T = 0 s: the time-out is the image's 2 s alone
  ASSERT_EQ(start(kPort, &param, record_report), 0);
  const int32_t first = send_job({"0311"});
  const auto first_end = wait_for_ends(first, 1, 30);
  ASSERT_EQ(first_end.size(), 1u);
  EXPECT_EQ(first_end[0].job_status, kFaxCtrlJobNoResult);

  // Its confirmation comes late, while the next job to the same number waits
  // (a larger image gives that one 50 s).
  root.write("out/fax.tif", std::string(60000, 'i'));
  const int32_t second = send_job({"0311"});
  ASSERT_GT(second, 0);
  peers.deliver_raw(read_all(kFixtures / "confirm_first.eml"));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(wait_for_ends(second, 1, 0).empty()) << "the late confirmation settled the next job";
  EXPECT_TRUE(mails_with(peers.maildir, "confirm_first").empty()) << "the late confirmation was not deleted";

  std::string own = read_all(kFixtures / "confirm_first.eml");
  own.replace(own.find("<confirm_first.eml@"), 19, "<confirm_second.eml@");
  peers.deliver_raw(own);
  const auto second_end = wait_for_ends(second, 1, 30);
  ASSERT_EQ(second_end.size(), 1u);
  EXPECT_EQ(second_end[0].job_status, kFaxCtrlJobFinished);
  EXPECT_EQ(second_end[0].pages, 2);
  EXPECT_EQ(end(kPort), 0);
}

TEST_F(DeviceJobs, ACancelReportsTheJobAndGivesItsChannelBack) {
  zep::testing::MailPeers peers;
  FaxCtrl_DevParam param = params("POP", peers.smtp_port, &peers);
  std::strcpy(param.param[9], "");  // the default 180 s: nothing ends the job meanwhile
  std::strcpy(param.param[11], "1");
  ASSERT_EQ(start(kPort, &param, record_report), 0);
  const int32_t job = send_job({"0311"});
  ASSERT_GT(job, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline && reports_of(job).size() < 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(send_job({"0322"}), -2);
  EXPECT_EQ(cancel(kPort, job), 0);
  const auto ends = wait_for_ends(job, 1, 10);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].job_status, kFaxCtrlJobCancelled);
  EXPECT_EQ(ends[0].status, kFaxCtrlStatusReady);

  EXPECT_EQ(send_job({"0999"}), job + 1);
  EXPECT_EQ(cancel(kPort, job), -1);
  EXPECT_EQ(end(kPort), 0);
}

TEST_F(DeviceJobs, TheLprJobReachesTheDeviceWithItsControlLinesAndTaggedHeader) {
  if (zep::testing::rerun_in_netns()) return;
  load_real("Pardell");
  zep::testing::LprngPeer lpd(fs::path(ZEP_SOURCE_DIR) / "outside/pardell/tests/lprng");
  ASSERT_TRUE(lpd.ready()) << "lpd did not start: " << zep::testing::lprng_lpd_program();
  zep::wyvel::LocalAddress local;
  zep::wyvel::FaxCtrlGetLocalAddress(local);
  ASSERT_NE(local.ipv4, 0u);
  const std::string address(reinterpret_cast<const char*>(&local.ipv4), 4);
  const std::string adapter = local.adapter == std::array<uint8_t, 6>{}
                                  ? std::string()
                                  : "\x05\x06" + std::string(reinterpret_cast<const char*>(local.adapter.data()), 6);
  struct Case {
    const char* what;
    const char* mode;
    const char *user_id, *group_id;
    std::string header_after_address;  // the records after 0x06
  };
  const Case cases[] = {
      {"user and group", "", "u1", "sales", "\x0B\x05sales\x31\x04" "0311\x31\x04" "0322\x32\x05" "Desk1"},
      {"no user, fax log mode adds the address again", "SNMP", "", "",
       std::string("\x0B\x00", 2) + "\x0E\x04" + address + "\x31\x04" "0311\x31\x04" "0322\x32\x05" "Desk1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_reports();
    FaxCtrl_DevParam param = params(c.mode, 0);
    std::strcpy(param.param[14], "LPR");
    ASSERT_EQ(start("192.0.2.1#2", &param, record_report), 0);
    std::vector<uint8_t> block(faxctrl_senddata_size(2));
    auto* data = reinterpret_cast<FaxCtrl_SendData*>(block.data());
    data->addr_num = 2;
    std::strcpy(data->opposite_addr[0], "0311");
    std::strcpy(data->opposite_addr[1], "0322");
    std::strcpy(data->data_path, (root / "out" / "fax.tif").c_str());
    std::strcpy(data->user_id, c.user_id);
    std::strcpy(data->group_id, c.group_id);
    std::strcpy(data->own_addr, "Desk1");
    const int32_t job = send("192.0.2.1#2", data);
    ASSERT_GT(job, 0);
    auto spooled = lpd.only_job();
    ASSERT_TRUE(spooled.has_value());
    auto& fields = *spooled;
    EXPECT_EQ(fields["Q"], "lp");
    EXPECT_EQ(fields.count("P") != 0 && !fields["P"].empty(), *c.user_id != 0) << fields["P"];
    if (*c.user_id != 0) {
      EXPECT_EQ(fields["P"], c.user_id);
    }
    const std::string names = fields["datafiles"];
    const std::string host = zep::system::computer_name().substr(0, 31);
    char job_digits[8];
    std::snprintf(job_digits, sizeof job_digits, "%03d", job % 1000);
    const std::string header_name = std::string("dfA") + job_digits + host;
    EXPECT_EQ(names.find(header_name), 0u) << names;
    const std::string expected = std::string("\x01\x01\x04\x03\x01\x01", 6) + adapter + "\x06\x04" + address +
                                 c.header_after_address;
    EXPECT_EQ(lpd.data_file(header_name), expected);
    const auto job_reports = reports_of(job);
    ASSERT_GE(job_reports.size(), 2u);
    EXPECT_EQ(job_reports[1].job_status, kFaxCtrlJobSent);
    EXPECT_STREQ(job_reports[1].opposite_addr, "0311");
    EXPECT_EQ(end("192.0.2.1#2"), 0);
    for (const auto& entry : fs::directory_iterator(zep::testing::LprngPeer::kSpool)) fs::remove(entry.path());
  }
}

}  // namespace
