// The directly connected device end to end, every part a real process of an
// installed suite root (scripts/setup-root lays it out from this build): the
// scheduler Hestor with the real Vantrel.so, the device command service
// Tamsel, the port library Rostal.so it binds, and the device simulator
// (direct_device.py) on a pseudo-terminal that Rostal.ini names as USB1.
// The scheduler keeps the device's dev.ini entry (CFP Start Flag 1) but in
// the power-save case (2: no entry of its own, two-step USB connect).
// Covered:
//  - a job entered as the send program enters it is sent to the device (its
//    document arrives whole), ends done with the device's result, and the
//    send result reaches Hestor's log; a device error ends it with that
//    error;
//  - a fax waiting at the device is filed under its row's image and noticed;
//  - ZepGetAddressNote, a second client beside the scheduler, writes
//    DevPhone.csv;
//  - a cancel asked for the running job stops it at the device and finishes
//    its row as cancelled;
//  - USB power save: the device hangs up, the service stops the scheduler's
//    polling, and once the device is back the scheduler reconnects and polls
//    again (a fax waiting after the return is filed).
//  - the lost device: its dev.ini entry to Status 2 and back after the
//    reconnect;
//  - a scan waiting at the device, asked for by the USB scanner's start
//    notice, is fetched into the scan folder whole and handed to the viewer
//    by the configured Scanner Application Mode (the folder, or the shipped
//    viewer Lorvic on the file), a recording xdg-open first on PATH seeing
//    what is opened.
// Every wait is bounded; the processes end with their objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "corrin_root.h"
#include "cross_pc.h"
#include "direct_device.h"
#include "g4_document.h"
#include "installed_suite_root.h"
#include "recording_programs.h"
#include "temp_root.h"
#include "zep/library.h"
#include "zep/profile.h"
#include "zep/job_queue.h"
#include "zep/windows.h"

namespace {

namespace fs = std::filesystem;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::HestorProcess;
using zep::testing::InstalledRoot;
using zep::testing::wait_until;

constexpr const char* kComputer = "PC1";
constexpr const char* kNumber = "0312345678";
constexpr int64_t kDone = 16;
constexpr int64_t kErrCodeCancelled = 1040;
constexpr uint16_t kCommandUsbScannerStart = 1283;
constexpr auto kStartLimit = zep::testing::kHestorStartLimit;
constexpr auto kJobLimit = std::chrono::seconds(90);

class DirectDeviceSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ZEP_COMPUTER_NAME", kComputer, 1);
    suite_ = std::make_unique<InstalledRoot>();
    ASSERT_TRUE(suite_->set_up()) << suite_->failure();
    zep::profile::write_string(suite_->settings() / "Norbel.cfg", "Option", "GetDevPhone", "0");
    // The scheduler keeps the device's dev.ini entry itself (CFP Start Flag
    // 1) and registers it as Device01 at its first connect.
    hestor({{"Network Norbel", "0"}, {"Cfp Norbel", "1"}, {"CFP Start Flag", "1"}, {"Output Timer", "1"},
            {"Receive Timer", "1"}});
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"Port Name", "USB1"}, {"Command Timer", "3"}, {"Object Timeout", "15000"}})
      zep::profile::write_string(suite_->settings() / "Protocol.Cfg", "Protocol Control", key, value);
    ASSERT_NO_FATAL_FAILURE(zep::testing::write_g4_document(suite_->path() / "document.tif", 2, 400));
  }
  void TearDown() override {
    scheduler_.reset();
    service_.reset();
    device_.reset();
    suite_.reset();
    for (const char* name : {"QT_QPA_PLATFORM", "ZEP_COMPUTER_NAME"}) ::unsetenv(name);
  }

  void hestor(const std::vector<std::pair<const char*, const char*>>& keys) const {
    for (const auto& [key, value] : keys)
      zep::profile::write_string(suite_->settings() / "Hestor.cfg", "ZEP Control", key, value);
  }

  // The device with `script`, the service on it (started here, so that the
  // test owns its process; the scheduler's library finds it running), then
  // the scheduler.
  void start(const std::string& script) {
    device_ = std::make_unique<zep::testing::DirectDevice>(suite_->path() / "device", script);
    std::ofstream(suite_->bin() / "Rostal.ini") << "[Ports]\nUSB1=" << device_->link().string() << "\n";
    service_ = std::make_unique<ChildProcess>(std::vector<std::string>{(suite_->bin() / "Tamsel").string()});
    ASSERT_TRUE(wait_until([&] { return fs::exists(suite_->path() / "ipc" / "zirovavad"); }, kStartLimit))
        << "the command service did not come up";
    scheduler_ = std::make_unique<HestorProcess>(suite_->bin());
    ASSERT_TRUE(scheduler_->wait_up()) << "Hestor did not come up";
    if (zep::profile::get_int(suite_->settings() / "Hestor.cfg", "ZEP Control", "CFP Start Flag", 0) == 1) {
      ASSERT_TRUE(wait_until([&] { return device_status() == "0"; }, kStartLimit)) << "Device01 not registered";
    }
  }
  std::string device_status() const {
    return zep::profile::get_string(suite_->faxdata() / "dev.ini", "Device01", "Status", "", 16);
  }

  // The send program's entry of the document for Device01; the queued RecId.
  int enter_job() const {
    ChildProcess entry({zep::testing::helper_path("send_job_entry"), suite_->bin().string(),
                        suite_->faxdata().string() + "/", suite_->settings().string(), "Device01", "0", kNumber,
                        "2", (suite_->path() / "document.tif").string()},
                       ChildOptions{.pipe_stdout = true});
    const zep::testing::ChildResult result = entry.finish(std::chrono::seconds(60));
    EXPECT_EQ(result.exit_code, 0) << result.output;
    const std::size_t at = result.output.find("job ");
    return at == std::string::npos ? 0 : std::atoi(result.output.c_str() + at + 4);
  }

  // The send row (the only one) done with `err_code`, its result logged once.
  void expect_job_done(int64_t err_code) const {
    EXPECT_TRUE(suite_->journal_reaches("SELECT Status FROM T_OutLog", kDone, kJobLimit))
        << "Status " << suite_->journal_value("SELECT Status FROM T_OutLog").value_or(-1);
    EXPECT_EQ(suite_->journal_value("SELECT COUNT(*) FROM T_OutLog"), 1);
    EXPECT_EQ(suite_->journal_value("SELECT ErrCode FROM T_OutLog"), err_code);
  }
  void expect_send_result_logged(int64_t status) const {
    const std::string line = "[FAX送信完了通知(SectionId:1 Status:" + std::to_string(status) + ")]";
    EXPECT_TRUE(wait_until([&] { return suite_->log_count(line) == 1; }, std::chrono::seconds(30)))
        << "no " << line << " in BravLog.log";
  }
  // The document the device received as its job `job`.
  std::optional<std::string> document_at_device(int job) const {
    const std::string head = "doc-" + std::to_string(job) + "-";
    for (const auto& entry : fs::directory_iterator(device_->record_folder()))
      if (entry.path().filename().string().starts_with(head))
        return zep::testing::read_file_bytes(entry.path());
    return std::nullopt;
  }
  // A fax waiting at the device is filed as RCV<RecId>.tif and noticed.
  void expect_fax_filed(const fs::path& fax, const std::string& image, int notices) const {
    const fs::path filed = suite_->faxdata() / image;
    EXPECT_TRUE(wait_until([&] { return zep::testing::read_file_bytes(filed) == zep::testing::read_file_bytes(fax); },
                           kJobLimit))
        << image << " not filed";
    const std::string line = "[FAX受信完了通知(SectionId:1 Status:1)]";
    EXPECT_TRUE(wait_until([&] { return suite_->log_count(line) == notices; }, std::chrono::seconds(30)))
        << "the received fax was not noticed";
    EXPECT_EQ(suite_->journal_value("SELECT Status FROM T_InLog WHERE JobFile = '" + image + "'", "RcvRavelle.mdb"), kDone);
  }
  fs::path fax_file(const std::string& name, std::size_t bytes) const {
    const fs::path file = suite_->path() / name;
    std::ofstream(file, std::ios::binary) << std::string("II*\0", 4) << std::string(bytes, 'F');
    return file;
  }

  std::unique_ptr<InstalledRoot> suite_;
  std::unique_ptr<zep::testing::DirectDevice> device_;
  std::unique_ptr<ChildProcess> service_;
  std::unique_ptr<HestorProcess> scheduler_;
};

TEST_F(DirectDeviceSuite, AJobIsSentAWaitingFaxFiledAndThePhoneBookFetched) {
  const fs::path fax = fax_file("waiting.tif", 3000);
  ASSERT_NO_FATAL_FAILURE(start(R"({"model": "ZX-500", "jobs": [{"result": 0, "seconds": 1}], "faxes": [")" +
                                fax.string() + R"("], "phone_book": "本社,0312345678,ほんしゃ\r\n"})"));
  expect_fax_filed(fax, "RCV00001.tif", 1);

  ASSERT_GT(enter_job(), 0);
  expect_job_done(0);
  expect_send_result_logged(0);
  EXPECT_EQ(document_at_device(1), zep::testing::read_file_bytes(suite_->path() / "document.tif"));

  // The address book's fetch is a second client of the service beside the
  // scheduler's library; a busy service or a silent device is worth a retry.
  const auto trebon = zep::library::Library::open_in_folder(suite_->bin(), "Trebon.dll");
  ASSERT_TRUE(trebon.loaded()) << trebon.error();
  using AddressNoteFn = int32_t (*)(const char* program_folder, const char* fax_data_folder);
  const auto note = trebon.function<AddressNoteFn>("ZepGetAddressNote");
  ASSERT_NE(note, nullptr);
  int32_t noted = -3;
  for (int attempt = 0; attempt < 10 && (noted == -2 || noted == -3); ++attempt)
    noted = note(suite_->bin().c_str(), (suite_->faxdata().string() + "/").c_str());
  EXPECT_EQ(noted, 0);
  EXPECT_EQ(zep::testing::read_file_bytes(suite_->faxdata() / "DevPhone.csv"), "本社\t\t0312345678\t\tほんしゃ\r\n");
}

TEST_F(DirectDeviceSuite, ADeviceErrorEndsTheJobWithThatError) {
  ASSERT_NO_FATAL_FAILURE(start(R"({"jobs": [{"result": 1234, "seconds": 1}]})"));
  ASSERT_GT(enter_job(), 0);
  expect_job_done(1234);
  expect_send_result_logged(1234);
}

TEST_F(DirectDeviceSuite, ACancelStopsTheRunningJobAtTheDevice) {
  ASSERT_NO_FATAL_FAILURE(start(R"({"jobs": [{"result": 0, "seconds": 60}]})"));
  ASSERT_GT(enter_job(), 0);
  ASSERT_TRUE(wait_until([&] { return document_at_device(1).has_value(); }, kJobLimit)) << "the job never ran";
  const auto rec_id = suite_->journal_value("SELECT RecId FROM T_OutLog");
  ASSERT_TRUE(rec_id.has_value());
  // The journal program's cancel of the sending job (the row, then the
  // request file that the scheduler's job read looks for).
  const auto store = zep::library::Library::open_in_folder(suite_->bin(), "Smarel.dll");
  ASSERT_TRUE(store.loaded()) << store.error();
  const std::string folder = suite_->faxdata().string() + "/";
  ASSERT_EQ(store.function<decltype(&SendLog_Cancel)>("SendLog_Cancel")(folder.c_str(), static_cast<int32_t>(*rec_id)),
            0);

  ASSERT_TRUE(wait_until(
      [&] {
        const auto frames = device_->frames();
        return std::any_of(frames.begin(), frames.end(), [](const auto& f) { return f.command == 40; });
      },
      std::chrono::seconds(30)))
      << "no cancel reached the device";
  EXPECT_TRUE(suite_->journal_reaches("SELECT ErrCode FROM T_OutLog", kErrCodeCancelled, kJobLimit));
  EXPECT_EQ(suite_->journal_value("SELECT Status FROM T_OutLog"), kDone);
}

TEST_F(DirectDeviceSuite, UsbPowerSaveStopsPollingUntilTheDeviceIsBack) {
  // USB without the scheduler's dev.ini steps: a two-step connect, the
  // second after setting the demand buffer's power-save flag.
  // Its notices name the Device01 entry an installer wrote.
  hestor({{"CFP Start Flag", "2"}});
  const fs::path dev_ini = suite_->faxdata() / "dev.ini";
  zep::profile::write_string(dev_ini, "Configuration", "RegisteredDevices", "1");
  for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
           {"Type", "0"}, {"Status", "0"}, {"Priority", "1"}, {"Port", "USB1"}, {"AutoID", "1"}})
    zep::profile::write_string(dev_ini, "Device01", key, value);
  ASSERT_NO_FATAL_FAILURE(start(R"({"back_after": 3})"));
  ASSERT_TRUE(wait_until([&] { return suite_->log_count("ZEPrecieve_EVENT") >= 2; }, kJobLimit))
      << "the scheduler does not poll";

  const fs::path fax = fax_file("after.tif", 1500);
  device_->script(R"({"back_after": 3, "hang_up": 1, "faxes": [")" + fax.string() + R"("]})");
  ASSERT_TRUE(device_->wait_link_gone(std::chrono::seconds(10)));
  ASSERT_TRUE(suite_->logged_within("ﾎﾟｰﾘﾝｸﾞﾀｲﾏｰ停止要求", std::chrono::seconds(30))) << "polling not stopped";
  // The device stays away 3 s; a receive poll every second would have run
  // two or three times meanwhile (one may have been under way at the stop).
  const int polls_at_stop = suite_->log_count("ZEPrecieve_EVENT");
  ASSERT_TRUE(device_->wait_back(std::chrono::seconds(30)).has_value());
  EXPECT_LE(suite_->log_count("ZEPrecieve_EVENT"), polls_at_stop + 1) << "polled while the device was away";
  EXPECT_TRUE(suite_->logged_within("USB 接続復旧", std::chrono::seconds(30)));
  EXPECT_TRUE(suite_->logged_within("CFP再接続終了", std::chrono::seconds(30))) << "no reconnect";
  // Polling again: the fax waiting after the return is filed.
  expect_fax_filed(fax, "RCV00001.tif", 1);
  // The second step of the first connect and the reconnect both set the
  // demand buffer's power-save flag before their session start.
  EXPECT_GE(suite_->log_count("○●パワーセーブモード復旧●○"), 2);
}

// A silent receive counted as lost (EnableWriteFileError 1): the device
// stops answering, its entry goes to Status 2 with the disconnection notice
// listed, and once it answers again the timed reconnect marks it 0 and
// closes the notice.
TEST_F(DirectDeviceSuite, ALostDeviceIsMarkedAndBackAfterTheReconnect) {
  zep::profile::write_string(suite_->settings() / "Protocol.Cfg", "Protocol Control", "EnableWriteFileError", "1");
  ASSERT_NO_FATAL_FAILURE(start("{}"));
  const auto status = [&] { return device_status(); };
  const std::string caption = zep::profile::get_string(suite_->bin() / "BravCtrl.cfg", "DisplayItem", "SchedulerCaption", "");
  const auto notice_listed = [&] { return zep::windows::find_window("cZEPDisconnect", caption).has_value(); };
  ASSERT_TRUE(wait_until([&] { return suite_->log_count("ZEPrecieve_EVENT") >= 1 && status() == "0"; }, kJobLimit))
      << "Status " << status();

  device_->script(R"({"silent": [1, 20]})");
  ASSERT_TRUE(wait_until([&] { return status() == "2" && notice_listed(); }, kJobLimit)) << "Status " << status();
  device_->script("{}");
  ASSERT_TRUE(wait_until([&] { return status() == "0" && !notice_listed(); }, kJobLimit)) << "Status " << status();
  EXPECT_TRUE(suite_->logged_within("0|*** CFP再接続終了 ***", std::chrono::seconds(5)));
}

// The USB scanner's start notice makes the next poll fetch the scan waiting
// at the device (14, its bytes, 18) as <Scanner Data Path>/1.tif; the scan
// completes (1289) and ZepViewer opens it as the mode says: mode 2 opens the
// scan folder, mode 1 starts the configured application, here the shipped
// viewer, which hands the file to the desktop's opener.
struct ScanCase {
  const char* name;
  const char* mode;
  bool viewer;            // "Start Scanner Application" is the installed Lorvic
  bool opens_folder;      // xdg-open is given the scan folder, else the file
  const char* log_line;   // the hand-off's own line for that mode
};

// Named in test output by its case, not by its bytes.
void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

class DirectDeviceScan : public DirectDeviceSuite, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(DirectDeviceScan, AWaitingScanIsFetchedAndHandedToTheViewer) {
  const ScanCase& c = GetParam();
  const zep::testing::RecordingPrograms programs(suite_->path() / "programs");
  const fs::path opener = programs.add_on_path("xdg-open");
  const fs::path scans = suite_->path() / "scans";
  fs::create_directories(scans);
  hestor({{"Scanner Data Path", scans.c_str()}, {"Scanner Application Mode", c.mode},
          {"Scanner Receive Notice", "1"}});
  if (c.viewer) hestor({{"Start Scanner Application", (suite_->bin() / "Lorvic").c_str()}});
  const fs::path scan = suite_->path() / "scanned.tif";
  ASSERT_NO_FATAL_FAILURE(zep::testing::write_g4_document(scan, 2, 300));
  ASSERT_NO_FATAL_FAILURE(start(R"({"scans": [")" + scan.string() + R"("]})"));

  const std::string caption = zep::profile::get_string(suite_->bin() / "BravCtrl.cfg", "DisplayItem", "SchedulerCaption", "");
  const auto window = zep::windows::find_window("cHestor", caption);
  ASSERT_TRUE(window.has_value());
  ASSERT_TRUE(zep::windows::post_command(*window, kCommandUsbScannerStart, 0).ok());

  const fs::path filed = scans / "1.tif";
  EXPECT_TRUE(wait_until([&] { return suite_->log_count("[USB SCANNER受信完了通知]") == 1; }, kJobLimit))
      << "the scan did not complete";
  EXPECT_EQ(zep::testing::read_file_bytes(filed), zep::testing::read_file_bytes(scan));
  const auto frames = device_->frames();
  EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const auto& f) { return f.command == 18; }))
      << "the scan was not ended at the device";
  const std::string wanted = c.opens_folder ? scans.string() : filed.string();
  EXPECT_EQ(zep::testing::RecordingPrograms::arguments(opener, std::chrono::seconds(30)),
            std::vector<std::string>{wanted});
  EXPECT_TRUE(suite_->logged_within(c.log_line, std::chrono::seconds(5)));
  EXPECT_TRUE(suite_->logged_within("<<< ZepViewer End  (" + filed.string() + ")", std::chrono::seconds(5)));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DirectDeviceScan,
    ::testing::Values(ScanCase{"Folder", "2", false, true, "[Scan → File] Explore起動成功"},
                      ScanCase{"Viewer", "1", true, false, "Lorvic enable"}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

}  // namespace
