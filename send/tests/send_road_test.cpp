// A fax from printing to the device, end to end, in a suite root that
// scripts/setup-root lays out from this build:
//  - a 3-page PDF and a text are printed with lp to the fax printer's queue
//    "ZepFax" of a test CUPS server (the real backend zepfax, Ghostscript),
//    which makes them a 4-page 200-dpi G4 fax document and starts Tollan
//    from the root; that second start hands each document over with F10 to
//    the send panel of this test, the first copy;
//  - the panel's Send (Device01, a network-direct device played by the
//    internet-fax device simulator, no cover sheet) enters the job and starts
//    the real scheduler "Hestor -n", which delivers it through the sharing
//    library, the fax core and the network fax library;
//  - the simulator receives the number with 4 pages, the send row ends done,
//    and "Hestor -remove" ends the scheduler.
// Runs as root (cupsd runs the backend as root). Every wait is bounded and
// every process the test caused to start has ended when it finishes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "box_recorder.h"
#include "child_process.h"
#include "fax_device_sim.h"
#include "fax_printer_queue.h"
#include "installed_suite_root.h"
#include "mail_peers.h"
#include "offscreen_app.h"
#include "tollan_world.h"
#include "zep/db.h"
#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/form/form_windows.h"
#include "zep/profile.h"
#include "zep/single_instance.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/program_state.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::FaxPrinterQueue;
using zep::testing::InstalledRoot;

constexpr const char* kNumber = "0312345678";
constexpr const char* kDeviceMail = "device@fax.test";
constexpr int64_t kDone = 16;

// Runs the Qt loop until `done` holds or `limit` passed; whether it held.
template <class Done>
bool pump_until(Done done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class SendRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "cupsd runs the fax printer's backend as root only for a root cupsd";
    ::setenv("ZEP_COMPUTER_NAME", "PC1", 1);
    root_ = std::make_unique<InstalledRoot>();
    ASSERT_TRUE(root_->set_up()) << root_->failure();
    // This test is the first copy of the send program, in the root.
    zep::form::set_form_program(zep::form::FormProgram::send_program());
    zep::form::set_program_folder(root_->bin());
    zep::tollan::reset_program_state();
    zep::form::set_dialogs(&boxes_);
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"CoverSheetSetting", "2"}, {"CoverSheetFileName", ""}, {"SendingFax", "0"},
             {"SendCheckMessage", "0"}, {"Resolution", "1"}, {"GetDevPhone", "0"}})
      zep::profile::write_string(root_->settings() / "Norbel.cfg", "Option", key, value);
    write_documents();
  }
  void TearDown() override {
    zep::form::set_dialogs(nullptr);
    zep::form::set_program_folder({});
    ::unsetenv("ZEP_COMPUTER_NAME");
  }

  void write_documents() {
    const fs::path docs = root_->path() / "docs";
    fs::create_directories(docs);
    std::ofstream(docs / "letter.txt") << "Dear reader,\n\nthis letter is faxed.\n";
    std::ofstream(docs / "three.ps") << "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                                        "72 700 moveto (Page one) show showpage\n"
                                        "72 700 moveto (Page two) show showpage\n"
                                        "72 700 moveto (Page three) show showpage\n";
    ChildProcess gs({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sPAPERSIZE=a4",
                     "-sOutputFile=" + (docs / "three.pdf").string(), (docs / "three.ps").string()});
    ASSERT_EQ(gs.wait_exit(60s), 0);
  }

  // Device01: the simulator's network-direct device, in dev.ini and in the
  // fax core.
  void register_device(const zep::testing::MailPeers& peers, const zep::testing::FaxDeviceSim& device) {
    zep::testing::add_simulated_network_device(*root_, device.smtp_port, peers.pop3_port, kDeviceMail, peers.user,
                                               peers.password);
    const fs::path ini = root_->dev_ini();
    zep::profile::write_string(ini, "Configuration", "RegisteredDevices", "1");
    zep::profile::write_string(ini, "Configuration", "Device", "1");
    zep::profile::write_string(ini, "Configuration", "ServerService", "0");
    zep::profile::write_string(ini, "Default", "DeviceId", "Device01");
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"Type", "1"}, {"Status", "0"}, {"Priority", "1"}, {"Port", "127.0.0.1"}, {"AutoID", "1"},
             {"DisplayName", "Road device"}, {"PaperSize", "56"}, {"Resolution", "7"}})
      zep::profile::write_string(ini, "Device01", key, value);
  }

  // "<numbers> <pages>" per fax job the simulator took by mail.
  std::vector<std::string> device_jobs(zep::testing::FaxDeviceSim& device) {
    const fs::path answer = root_->path() / "jobs.json";
    std::ofstream(answer) << device.command(R"({"cmd":"jobs"})");
    ChildProcess reader({"/usr/bin/python3", std::string(ZEP_SOURCE_DIR) + "/scheduler/tests/fax_mail_pages.py"},
                        ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
    reader.write_line(zep::testing::read_file_bytes(answer));
    const zep::testing::ChildResult result = reader.finish(30s);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    std::vector<std::string> lines;
    std::istringstream out(result.output);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<InstalledRoot> root_;
  zep::testing::BoxRecorder boxes_;
};

TEST_F(SendRoad, PrintedDocumentsAreSentFromThePanelToTheDevice) {
  // The first copy: its instance lock and its panel, listed as "Fax Send".
  zep::instance::SingleInstance first("Tollan");
  ASSERT_TRUE(first.first());
  zep::form::FormWindowHub hub;
  // The panel's load would start the scheduler before the device is
  // registered; here the Send starts it.
  const fs::path norbel = root_->settings() / "Norbel.cfg";
  zep::profile::write_string(norbel, "Configuration", "Hestor Of Starting", "1");
  zep::tollan::SendPanel panel;
  panel.load();
  zep::profile::write_string(norbel, "Configuration", "Hestor Of Starting", "0");
  int handed_over = 0;
  QObject::connect(&panel, &zep::tollan::SendPanel::keyHandled, [&](uint32_t key) {
    if (key == zep::form::kVirtualKeyF10) ++handed_over;
  });

  // Printing: two documents, one fax document of four pages; each print's
  // Tollan hands over with F10.
  {
    FaxPrinterQueue queue(root_->path());
    ASSERT_TRUE(queue.ready()) << queue.cups().error_log();
    for (const char* name : {"three.pdf", "letter.txt"}) {
      const std::optional<int> job = queue.print((root_->path() / "docs" / name).string());
      ASSERT_TRUE(job.has_value()) << name;
      EXPECT_EQ(queue.cups().wait_for_job(*job, 120s), IPP_JSTATE_COMPLETED) << name << queue.cups().error_log();
      const int wanted = std::string(name) == "three.pdf" ? 1 : 2;
      EXPECT_TRUE(pump_until([&] { return handed_over >= wanted; }, 60s)) << name;
    }
  }
  const std::vector<zep::tollan::testing::ReadPage> pages =
      zep::tollan::testing::read_pages(root_->settings() / "FaxTemp.tif");
  ASSERT_EQ(pages.size(), 4u);
  for (const auto& page : pages) {
    EXPECT_EQ(page.compression, COMPRESSION_CCITTFAX4);
    EXPECT_NEAR(page.xdpi, 200, 0.5);
    EXPECT_NEAR(page.ydpi, 200, 0.5);
  }
  // The panel took the documents: enabled again once the lock was free.
  EXPECT_TRUE(pump_until([&] { return panel.isEnabled(); }, 30s));
  EXPECT_TRUE(zep::tollan::testing::processes_of(root_->bin() / "Tollan").empty());

  // The device and the scheduler's way to it.
  auto peers = std::make_unique<zep::testing::MailPeers>();
  zep::testing::FaxDeviceOptions options;
  options.device_mail = kDeviceMail;
  options.pc_mail = peers->user + "@pc.test";
  options.pc_smtp_port = peers->smtp_port;
  auto device = std::make_unique<zep::testing::FaxDeviceSim>(options);
  ASSERT_NO_FATAL_FAILURE(register_device(*peers, *device));
  ASSERT_EQ(device->command(R"({"cmd":"script","report":"mail","outcomes":[{"result":"delivered","pages":4}]})"),
            R"({"ok": true})");

  // Send: the typed number to the default device, Device01.
  panel.Text1(0)->setText(kNumber);
  panel.SendFaxCommand();
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"Send Fax|Send the fax?"});
  EXPECT_EQ(panel.send_list().size(), 0);
  EXPECT_FALSE(fs::exists(root_->settings() / "FaxTemp.tif"));

  // The scheduler the Send started delivers it.
  const fs::path hestor = root_->bin() / "Hestor";
  EXPECT_EQ(zep::tollan::testing::processes_of(hestor).size(), 1u);
  EXPECT_TRUE(root_->journal_reaches("SELECT Status FROM T_OutLog", kDone, 180s))
      << "Status " << root_->journal_value("SELECT Status FROM T_OutLog").value_or(-1);
  EXPECT_EQ(root_->journal_value("SELECT ErrCode FROM T_OutLog"), 0);
  EXPECT_EQ(device_jobs(*device), std::vector<std::string>{std::string(kNumber) + " 4"});

  // "-remove" ends it.
  ChildProcess remover({hestor.string(), "-remove"});
  EXPECT_EQ(remover.wait_exit(60s), 0);
  // Its exit waits up to a minute for the delivery thread, longer on a
  // loaded machine under the sanitizers.
  EXPECT_TRUE(zep::testing::wait_until([&] { return zep::tollan::testing::processes_of(hestor).empty(); }, 180s));
  for (pid_t left : zep::tollan::testing::processes_of(hestor)) ::kill(left, SIGKILL);
  device.reset();
  peers.reset();
}

}  // namespace

int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }
