// Tests of Vantrel.so's device entries against the real chain: the entries
// called in-process as the scheduler calls them, the device command service
// Tamsel as a real process, the port library Rostal.so bound by it, and the
// directly connected device (direct_device.py) on a pseudo-terminal. The
// suite root's program folder holds copies of Tamsel, Rostal.so, Smarel.so
// and the platform library, with Rostal.ini naming the device's slave as
// USB1. Covered: connect (model and capabilities), a send whose document
// reaches the device and whose end-wait gives 2 and then value 0 with the
// job's ErrCode, a device error, a cancel asked through the job store, a received fax filed and entered
// in the job store, a scan, nothing waiting, and no service at all; a
// scheduler process killed at each gap of filing a received fax.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "device_service_root.h"
#include "queued_job_record.h"
#include "zep/db.h"
#include "zep/direct_device_frames.h"
#include "zep/job_param_records.h"
#include "zep/library.h"
#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/send_work.h"
#include "zep/smarel.h"
#include "zep/smarel_receive.h"
#include "zep/text.h"
#include "zep/vantrel.h"
#include "zep/vantrel_state.h"

namespace {

using zep::testing::whole_file;

namespace vantrel = zep::vantrel;
using std::chrono::milliseconds;

class VantrelDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_.root() / "scan");
    root_.root().write("settings/Hestor.Cfg", "[ZEP Control]\nCfp Norbel=1\nScanner Data Path=" +
                                                  (root_.root() / "scan").string() + "\n");
    // The job store stays mapped for the whole test process: what its
    // libraries allocate at load would otherwise be reported as leaked by a
    // sanitizer build once the module is gone.
    ASSERT_NE(::dlopen((root_.bin() / "Smarel.so").c_str(), RTLD_NOW | RTLD_NODELETE), nullptr) << ::dlerror();
    library_ = zep::library::Library::open_in_folder(ZEP_TEST_BIN_DIR, vantrel::kLibraryName);
    ASSERT_TRUE(library_.loaded()) << library_.error();
    table_ = library_.function<vantrel::TableAddressEntry>("ZepGetTableAddress")();
    ASSERT_EQ(library_.function<vantrel::SystemValueEntry>("ZepGetSystemValue")(table_, 0), vantrel::kOk);
  }
  void TearDown() override {
    if (library_.loaded()) library_.function<vantrel::ExitEntry>("Exit_ProcCtrl")(1, table_);
  }

  void start(const std::string& script) { ASSERT_TRUE(root_.start(script)) << "the service did not come up"; }
  static bool wait_for(auto met, milliseconds limit) { return zep::testing::DeviceServiceRoot::wait_for(met, limit); }
  int count_frames(int command) const { return root_.count_frames(command); }
  std::filesystem::path path(const std::string& name) const { return root_.root() / name; }

  int32_t entry(const char* name) { return library_.function<vantrel::DeviceEntry>(name)(1, table_); }
  int32_t end_wait(int32_t* value) {
    *value = 0;
    return library_.function<vantrel::EndWaitEntry>("EndWait_ProcCtrl")(1, table_, value);
  }
  // Polls the end-wait as the scheduler does until the job ends.
  int32_t end_wait_until_done(int32_t* value, int* running_answers) {
    for (int i = 0; i < 200; ++i) {
      const int32_t r = end_wait(value);
      if (r != vantrel::kJobRunning) return r;
      ++*running_answers;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return vantrel::kJobRunning;
  }

  // The scheduler's job read: the job's file in the send folder and its
  // number in the send work record.
  void read_job(const std::string& job_file, const std::string& number, const std::string& document) {
    root_.root().write("faxdata/" + job_file, document);
    SendWorkRecord* work = zep::handles::look_up_as<SendWorkRecord>(table_->SendWork);
    ASSERT_NE(work, nullptr);
    std::memset(work->Param, 0, sizeof work->Param);
    zep::text::copy_to_field(std::span<char>(work->Param + offsetof(SendJobParamRecord, JobFile), 24), job_file);
    zep::text::copy_to_field(std::span<char>(work->Param + offsetof(SendJobParamRecord, CSNumber), 80), number);
    const int16_t stale = 99;
    std::memcpy(work->Param + offsetof(SendJobParamRecord, ErrCode), &stale, sizeof stale);
  }
  int16_t err_code() const {
    const auto* work = zep::handles::look_up_as<SendWorkRecord>(table_->SendWork);
    int16_t code = 0;
    std::memcpy(&code, work->Param + offsetof(SendJobParamRecord, ErrCode), sizeof code);
    return code;
  }
  zep::testing::DeviceServiceRoot root_;
  zep::library::Library library_;
  ZEP_SYSTEM_TABLE* table_ = nullptr;
};

TEST_F(VantrelDevice, ConnectFillsModelAndCapabilities) {
  start(R"({"model": "ZX-500", "resolution": 240, "paper": 6})");
  ASSERT_EQ(entry("Init_ProcCtrl"), vantrel::kOk);
  const std::string model(table_->ModelName, sizeof table_->ModelName);
  EXPECT_EQ(model, std::string(34 - 6, ' ') + "ZX-500") << "right-aligned, blank-padded";
  EXPECT_EQ(+table_->ResolutionCaps, 240);
  EXPECT_EQ(+table_->PaperCaps, 6);
  ASSERT_TRUE(wait_for([&] { return count_frames(3) == 1; }, milliseconds(5000)));
  const auto frames = root_.device().frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].command, 1);
  EXPECT_EQ(frames[1].command, 4);
  EXPECT_EQ(frames[2].command, 3);
}

// A document sent: the device gets its bytes, the end-wait answers 2 while
// the device runs the job and then value 0 with the job's result as ErrCode.
struct SendCase {
  const char* name;
  const char* jobs;  // the device's script for the job
  int16_t err_code;
};

class VantrelSend : public VantrelDevice, public ::testing::WithParamInterface<SendCase> {};

TEST_P(VantrelSend, DocumentReachesTheDeviceAndEndsThroughTheEndWait) {
  start(std::string(R"({"jobs": )") + GetParam().jobs + "}");
  ASSERT_EQ(entry("Init_ProcCtrl"), vantrel::kOk);
  const std::string document(5000, 'D');
  read_job("FAX00012.tif", "0311112222", document);
  ASSERT_EQ(entry("Tollan_ProcCtrl"), vantrel::kOk);
  int32_t value = -7;
  int running = 0;
  EXPECT_EQ(end_wait_until_done(&value, &running), vantrel::kOk);
  EXPECT_GT(running, 0) << "2 while the device runs the job";
  EXPECT_EQ(value, vantrel::kWaitValueSendEnded);
  EXPECT_EQ(err_code(), GetParam().err_code);
  ASSERT_TRUE(wait_for([&] { return root_.device().document(1, "FAX00012.tif").has_value(); }, milliseconds(5000)));
  EXPECT_EQ(*root_.device().document(1, "FAX00012.tif"), document);
  const auto frames = root_.device().frames();
  const auto send = std::find_if(frames.begin(), frames.end(), [](const auto& f) { return f.command == 9; });
  ASSERT_NE(send, frames.end());
  const auto data = zep::direct_device::decode_send_document(send->data);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->number, "0311112222");
  EXPECT_EQ(data->name, "FAX00012.tif");
}

INSTANTIATE_TEST_SUITE_P(Outcomes, VantrelSend,
                         ::testing::Values(SendCase{"Delivered", R"([{"result": 0, "seconds": 1}])", 0},
                                           SendCase{"DeviceError", R"([{"result": 1234, "seconds": 1}])", 1234}),
                         [](const auto& info) { return std::string(info.param.name); });

// A device that forgets a job it took (it restarted, and reports no job at
// all) does not keep the end-wait running for ever, and with it every other
// event of the device: once it has reported no such job for twenty end-wait
// periods the job ends as failed (ErrCode -1), open to a retry.
TEST_F(VantrelDevice, AJobTheDeviceForgetsEndsAsFailedAfterTheBound) {
  start(R"({"jobs": [{"result": 0, "seconds": 0, "forget": true}]})");
  ASSERT_EQ(entry("Init_ProcCtrl"), vantrel::kOk);
  read_job("FAX00012.tif", "0311112222", "pages");
  ASSERT_EQ(entry("Tollan_ProcCtrl"), vantrel::kOk);
  int32_t value = -7;
  EXPECT_EQ(end_wait(&value), vantrel::kJobRunning) << "twenty one-second periods have not passed";
  EXPECT_EQ(+table_->WaitPeriod, 1);
  table_->WaitPeriod = 0;  // the bound shrinks to nothing
  EXPECT_EQ(end_wait(&value), vantrel::kOk);
  EXPECT_EQ(value, vantrel::kWaitValueSendEnded);
  EXPECT_EQ(err_code(), -1);
  EXPECT_EQ(end_wait(&value), vantrel::kDeviceAbsent) << "nothing waits any more";
}

TEST_F(VantrelDevice, JobThatCannotReachTheDeviceStillEndsInTheEndWait) {
  start("{}");
  ASSERT_EQ(entry("Init_ProcCtrl"), vantrel::kOk);
  read_job("FAX00012.tif", "0311112222", "x");
  std::filesystem::remove(path("faxdata/FAX00012.tif"));
  ASSERT_EQ(entry("Tollan_ProcCtrl"), vantrel::kOk) << "every job read comes back through the end-wait";
  int32_t value = -7;
  EXPECT_EQ(end_wait(&value), vantrel::kOk);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(err_code(), -1);
  EXPECT_EQ(count_frames(9), 0);
}

// The scheduler's cancel of a job at the device: the store marks the running
// row cancel-requested, the end-wait (still 2) sets CancelPending and
// CancelRead, the job read fetches the row, and Cancel_ProcCtrl stops the job
// at the device and finishes the row as cancelled.
TEST_F(VantrelDevice, CancelRequestedJobIsStoppedAndFinishedAsCancelled) {
  start(R"({"jobs": [{"result": 0, "seconds": 30}]})");
  ASSERT_EQ(entry("Init_ProcCtrl"), vantrel::kOk);
  const auto store = zep::library::Library::open_in_folder(root_.bin(), "Smarel.dll");
  ASSERT_TRUE(store.loaded()) << store.error();
  const std::string folder = root_.fax_data().string() + "/";
  zep::testing::QueuedJob queued;
  queued.device_type = "0";
  const auto entry_record = zep::testing::queued_job_record(queued, 0);
  const int32_t own_group = 0;
  int32_t rec_id = store.function<decltype(&ZepCreateRecord)>("ZepCreateRecord")(folder.c_str(), &entry_record.Entry,
                                                                                   &own_group);
  ASSERT_GT(rec_id, 0);
  ASSERT_EQ(store.function<decltype(&ZepWaitReady)>("ZepWaitReady")(folder.c_str(), &rec_id), 1);
  // The job read: the waiting row goes to sending and into the work record.
  auto take = [&](int16_t base) {
    SendJobParamRecord param{};
    param.Status = base;
    EXPECT_EQ(store.function<decltype(&ZepSendRecord)>("ZepSendRecord")(folder.c_str(), &param, 0), 1);
    SendWorkRecord* work = zep::handles::look_up_as<SendWorkRecord>(table_->SendWork);
    std::memcpy(work->Param, &param, sizeof work->Param);
    work->RecId = param.RecId;
    return std::string(zep::text::read_padded_field(param.JobFile));
  };
  const std::string job_file = take(0);
  root_.root().write("faxdata/" + job_file, "page");
  ASSERT_EQ(entry("Tollan_ProcCtrl"), vantrel::kOk);
  int32_t value = 0;
  ASSERT_EQ(end_wait(&value), vantrel::kJobRunning);
  EXPECT_EQ(+table_->CancelPending, 0) << "no cancel asked yet";

  ASSERT_EQ(store.function<decltype(&ZepCancelRecord)>("ZepCancelRecord")(folder.c_str(), &rec_id), 1);
  ASSERT_EQ(end_wait(&value), vantrel::kJobRunning);
  EXPECT_EQ(+table_->CancelPending, 1);
  EXPECT_EQ(+table_->CancelRead, 1);
  take(10);  // the cancel-requested row
  EXPECT_EQ(entry("Cancel_ProcCtrl"), vantrel::kOk);
  ASSERT_TRUE(wait_for([&] { return count_frames(40) == 1; }, milliseconds(5000)));
  EXPECT_EQ(root_.device().frames().back().data, (std::vector<uint8_t>{1, 0})) << "the device's job number";
  EXPECT_EQ(end_wait(&value), vantrel::kDeviceAbsent) << "no end-wait reports a cancelled job";

  auto journal = zep::db::Database::open(root_.fax_data() / "SndRavelle.mdb");
  auto row = journal.open_recordset("SELECT Status, ErrCode FROM T_OutLog WHERE RecId = ?", {rec_id});
  ASSERT_FALSE(row.eof());
  EXPECT_EQ(row.get_int(0), 16);
  EXPECT_EQ(row.get_int(1), 1040);
}

TEST_F(VantrelDevice, WaitingFaxIsFiledAndEnteredInTheJobStore) {
  root_.root().write("device-fax.tif", "II*\0received-fax-bytes");
  start(R"({"faxes": [")" + path("device-fax.tif").string() + R"("]})");
  ASSERT_EQ(entry("Init_ProcCtrl"), vantrel::kOk);
  ASSERT_EQ(entry("FaxRecv_ProcCtrl"), vantrel::kOk);
  int32_t value = 0;
  EXPECT_EQ(end_wait(&value), vantrel::kOk);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(whole_file(path("faxdata/RCV00001.tif")), whole_file(path("device-fax.tif")));
  EXPECT_TRUE(std::filesystem::exists(path("faxdata/RcvRavelle.mdb")));
  EXPECT_FALSE(std::filesystem::exists(path("faxdata/RCVINCOMING.tif")));
  EXPECT_EQ(entry("FaxRecv_ProcCtrl"), vantrel::kNothingWaiting) << "the device holds no more";
}

// A scheduler process killed between two steps of filing a received fax
// (the fetch, the owner record, the row, its naming, the rename): the next
// run's receive poll files that fax once, under its row's image, finishes
// the row and notices it, before it fetches anything more from the device.
class VantrelFaxKilled : public VantrelDevice, public ::testing::WithParamInterface<const char*> {};

TEST_P(VantrelFaxKilled, NextPollFilesTheFaxOnce) {
  const std::string fax = std::string("II*\0", 4) + std::string(2500, 'R');
  root_.root().write("device-fax.tif", fax);
  start(R"({"faxes": [")" + path("device-fax.tif").string() + R"("]})");
  ::setenv("ZEP_KILL_POINT", GetParam(), 1);
  zep::testing::ChildProcess killed(
      {zep::testing::helper_path("vantrel_fax_receiver"),
       (std::filesystem::path(ZEP_TEST_BIN_DIR).parent_path() / "testlibs/vantrel/killpoints").string()},
      zep::testing::ChildOptions{.pipe_stdout = true});
  ::unsetenv("ZEP_KILL_POINT");
  const zep::testing::ChildResult died = killed.finish(std::chrono::seconds(60));
  ASSERT_EQ(died.exit_code, -1) << "not killed at " << GetParam() << ": " << died.output;
  ASSERT_EQ(count_frames(8), 1) << "the fax left the device";

  ASSERT_EQ(entry("Init_ProcCtrl"), vantrel::kOk);
  ASSERT_EQ(entry("FaxRecv_ProcCtrl"), vantrel::kOk);
  int32_t value = 0;
  EXPECT_EQ(end_wait(&value), vantrel::kOk);
  EXPECT_EQ(value, vantrel::kWaitValueFaxReceived);
  EXPECT_EQ(whole_file(path("faxdata/RCV00001.tif")), fax);
  EXPECT_FALSE(std::filesystem::exists(path("faxdata/RCVINCOMING.tif")));
  EXPECT_FALSE(std::filesystem::exists(path("faxdata/RCVINCOMING.own")));
  auto journal = zep::db::Database::open(root_.fax_data() / "RcvRavelle.mdb");
  auto rows = journal.open_recordset("SELECT RecId, Status, ErrCode, JobFile FROM T_InLog WHERE DelFlag = 0");
  ASSERT_FALSE(rows.eof());
  EXPECT_EQ(rows.get_int(0), 1);
  EXPECT_EQ(rows.get_int(1), 16);
  EXPECT_EQ(rows.get_int(2), 0);
  EXPECT_EQ(rows.get_text(3), "RCV00001.tif");
  rows.move_next();
  EXPECT_TRUE(rows.eof()) << "one row for the one fax";
  EXPECT_EQ(entry("FaxRecv_ProcCtrl"), vantrel::kNothingWaiting);
  EXPECT_EQ(count_frames(8), 1) << "nothing fetched again";
}

INSTANTIATE_TEST_SUITE_P(KillPoints, VantrelFaxKilled,
                         ::testing::Values("fax-fetched", "fax-owner-started", "fax-row-entered", "fax-owner-named",
                                           "fax-image-renamed"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// A row of the device freed and taken by another entry while the fax that
// named it waited: the fax gets a row of its own, the other stays as it is.
TEST_F(VantrelDevice, AnOwnerRecordOfARowTakenMeanwhileEntersTheFaxAnew) {
  const std::string fax = std::string("II*\0", 4) + std::string(700, 'F');
  root_.root().write("faxdata/RCVINCOMING.tif", fax);
  // Row 1 is another job's, done, with its own image.
  const auto store = zep::library::Library::open_in_folder(root_.bin(), "Smarel.dll");
  ASSERT_TRUE(store.loaded()) << store.error();
  RecvJobEntryRecord other{};
  std::memset(&other, ' ', kRecvJobEntryBytesUsed);
  other.JobId[0] = '1';
  other.DRVType[0] = '1';
  other.PortId[0] = '0';
  other.DelFlag[0] = '0';
  int32_t other_id = 0;
  const std::string folder = root_.fax_data().string() + "/";
  ASSERT_EQ(store.function<decltype(&ZepCreateRecvRecord)>("ZepCreateRecvRecord")(folder.c_str(), &other, &other_id), 1);
  root_.root().write("faxdata/RCV00001.tif", "other");
  ASSERT_EQ(store.function<decltype(&ZepWaitRecvReady)>("ZepWaitRecvReady")(folder.c_str(), &other, &other_id), 1);
  root_.root().write("faxdata/RCVINCOMING.own", "1 RCV00001.tif\n");
  start("{}");
  ASSERT_EQ(entry("Init_ProcCtrl"), vantrel::kOk);
  ASSERT_EQ(entry("FaxRecv_ProcCtrl"), vantrel::kOk);
  EXPECT_EQ(whole_file(path("faxdata/RCV00001.tif")), "other");
  EXPECT_EQ(whole_file(path("faxdata/RCV00002.tif")), fax);
  EXPECT_FALSE(std::filesystem::exists(path("faxdata/RCVINCOMING.own")));
}

TEST_F(VantrelDevice, ScanIsWrittenUnderTheNextScanFileNumber) {
  root_.root().write("page.tif", std::string(3000, 'S'));
  start(R"({"scans": [")" + path("page.tif").string() + R"("]})");
  ASSERT_EQ(entry("Init_ProcCtrl"), vantrel::kOk);
  table_->ScanFileNumber = 4;
  ASSERT_EQ(entry("ScnRecv_ProcCtrl"), vantrel::kOk);
  EXPECT_EQ(table_->ScanFileNumber, 5);
  EXPECT_EQ(whole_file(path("scan/5.tif")), std::string(3000, 'S'));
  int32_t value = 0;
  EXPECT_EQ(end_wait(&value), vantrel::kOk);
  EXPECT_EQ(value, 11);
  EXPECT_EQ(count_frames(18), 1);
  EXPECT_EQ(entry("ScnRecv_ProcCtrl"), vantrel::kNothingWaiting);
}

// ScanFileNumber starts at 0 with every start of the scheduler: a scan after
// a restart takes the next number past the scans already in the folder, and
// never replaces one of them.
TEST_F(VantrelDevice, AScanAfterARestartReplacesNoEarlierScan) {
  root_.root().write("page.tif", "new scan");
  for (const char* earlier : {"scan/1.tif", "scan/2.tif", "scan/4.jpg"}) root_.root().write(earlier, "earlier");
  start(R"({"scans": [")" + path("page.tif").string() + R"("]})");
  ASSERT_EQ(entry("Init_ProcCtrl"), vantrel::kOk);
  table_->ScanFileNumber = 0;
  ASSERT_EQ(entry("ScnRecv_ProcCtrl"), vantrel::kOk);
  EXPECT_EQ(table_->ScanFileNumber, 5);
  EXPECT_EQ(whole_file(path("scan/5.tif")), "new scan");
  for (const char* earlier : {"scan/1.tif", "scan/2.tif", "scan/4.jpg"}) EXPECT_EQ(whole_file(path(earlier)), "earlier");
}

TEST_F(VantrelDevice, SilentDeviceIsNoAnswer) {
  start(R"({"silent": [20]})");
  ASSERT_EQ(entry("Init_ProcCtrl"), vantrel::kOk);
  EXPECT_EQ(entry("FaxRecv_ProcCtrl"), vantrel::kDeviceAbsent);
}

}  // namespace
