// Tests of the scheduler's binding of the device-control library: LoadVantrel
// against the real Vantrel.so and its scripted twin, a library lacking any one
// of the 25 exports (each variant built from the scripted source), a subkey
// that does not open, no library and no Directory Path; the start step's
// ZepGetSystemValue result; the forwarding stubs pass the window and the
// table on and return what the library answers.
#include "zep/scheduler/vantrel_binding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "temp_root.h"
#include "zep/handle_table.h"
#include "zep/registry.h"
#include "zep/send_work.h"

namespace {

namespace scheduler = zep::scheduler;
namespace vantrel = zep::vantrel;
using zep::registry::Root;

const std::string kScriptedFolder = std::string(ZEP_TEST_LIB_DIR) + "/scripted";

class VantrelBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    old_folder_ = std::filesystem::current_path();
    std::filesystem::current_path(root_ / "bin");
    // The table builder's ring-log lines go to the temporary folder: keep
    // them inside the root.
    ::setenv("TMPDIR", (root_ / "log").c_str(), 1);
    root_.write("bin/BravCtrl.cfg", "[initialization]\nsubkey=Software\\Zep\\Device\n"
                                    "[DisplayItem]\nSchedulerCaption=Zep Scheduler\n");
    zep::registry::set_text(Root::LocalMachine, kSubkey, "Setting Path", (root_ / "settings").string());
    control_ = (root_ / "vantrel.ini").string();
    ::setenv("ZEP_SCRIPTED_VANTREL", control_.c_str(), 1);
  }
  void TearDown() override {
    binding_.unload();
    ::unsetenv("ZEP_SCRIPTED_VANTREL");
    ::unsetenv("TMPDIR");
    std::filesystem::current_path(old_folder_);
  }
  void directory_path(const std::string& folder) {
    zep::registry::set_text(Root::LocalMachine, kSubkey, "Directory Path", folder);
  }
  void script(const std::string& text) { root_.write("vantrel.ini", text); }
  std::string log() const {
    std::ifstream in(control_ + ".log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static constexpr const char* kSubkey = "Software\\Zep\\Device";
  zep::testing::TempRoot root_;
  std::filesystem::path old_folder_;
  std::string control_;
  scheduler::VantrelBinding binding_;
};

TEST_F(VantrelBinding, RealLibraryBindsAndFillsTheTable) {
  // The real library alone in a Directory Path of its own: with no command
  // service beside it, its device entries answer as an absent device at once.
  const std::filesystem::path folder = root_ / "real";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(std::filesystem::path(ZEP_TEST_BIN_DIR) / "Vantrel.so", folder / "Vantrel.so");
  directory_path(folder.string());
  ASSERT_EQ(binding_.load(), 0) << binding_.error();
  ASSERT_EQ(binding_.start(), 0);
  ASSERT_NE(binding_.table(), nullptr);
  EXPECT_EQ(+binding_.table()->PollPeriod, 1);
  EXPECT_STREQ(binding_.table()->WindowCaption, "Zep Scheduler");
  EXPECT_NE(zep::handles::look_up(binding_.table()->SendWork), nullptr);
  // The real library has no device: the stubs bring its answers back.
  EXPECT_EQ(binding_.connect(7), vantrel::kDeviceAbsent);
  EXPECT_EQ(binding_.send(7), vantrel::kSendNotTaken);
}

TEST_F(VantrelBinding, GlobalLoadVantrelBindsTheProcessLibrary) {
  directory_path(kScriptedFolder);
  EXPECT_EQ(LoadVantrel(), 0);
  EXPECT_TRUE(scheduler::vantrel().loaded());
  scheduler::vantrel().unload();
  EXPECT_FALSE(scheduler::vantrel().loaded());
}

TEST_F(VantrelBinding, LibraryLackingAnyOneExportIsAFailedStart) {
  for (const char* name : vantrel::kExportNames) {
    directory_path(std::string(ZEP_TEST_LIB_DIR) + "/without_" + name);
    EXPECT_EQ(binding_.load(), scheduler::kErrorProcNotFound) << name;
    EXPECT_FALSE(binding_.loaded()) << name << ": the library is freed again";
    EXPECT_NE(binding_.error().find(name), std::string::npos) << binding_.error();
    EXPECT_EQ(binding_.start(), vantrel::kNoTable) << name;
  }
}

TEST_F(VantrelBinding, BindingFailuresAsTable) {
  struct Case {
    const char* what;
    const char* bravctrl;      // BravCtrl.cfg text
    const char* directory;     // Directory Path value, or null for none
    int32_t result;
  };
  const std::string empty_folder = (root_ / "log").string();
  // A library in the current folder (and below it) must not be taken for a
  // Directory Path that names no absolute folder.
  for (const char* folder : {"bin", "bin/bin"}) {
    std::filesystem::create_directories(root_ / folder);
    std::filesystem::copy_file(kScriptedFolder + "/Vantrel.so", root_ / folder / "Vantrel.so");
  }
  const Case cases[] = {
      {"subkey that does not open", "[initialization]\nsubkey=Software\\Nobody\n", "/x", scheduler::kBindRegistryKey},
      {"no library in the folder", "[initialization]\nsubkey=Software\\Zep\\Device\n", empty_folder.c_str(),
       scheduler::kErrorModuleNotFound},
      {"empty Directory Path", "[initialization]\nsubkey=Software\\Zep\\Device\n", "", scheduler::kErrorModuleNotFound},
      {"relative Directory Path", "[initialization]\nsubkey=Software\\Zep\\Device\n", "bin",
       scheduler::kErrorModuleNotFound},
  };
  for (const Case& c : cases) {
    root_.write("bin/BravCtrl.cfg", c.bravctrl);
    if (c.directory != nullptr) directory_path(c.directory);
    EXPECT_EQ(binding_.load(), c.result) << c.what;
    EXPECT_FALSE(binding_.loaded()) << c.what;
  }
}

TEST_F(VantrelBinding, FailingSystemValueIsAFailedStart) {
  directory_path(kScriptedFolder);
  script("[ZepGetSystemValue]\nResults=-5\n");
  ASSERT_EQ(binding_.load(), 0) << binding_.error();
  EXPECT_EQ(binding_.start(), -5);
  EXPECT_EQ(+binding_.table()->PollPeriod, 0) << "a failing fill leaves the table alone";
  // A table the builder refuses fails the start too.
  script("");
  root_.write("settings/Protocol.Cfg", "[Protocol Control]\nPort Name=PRN\n");
  EXPECT_EQ(binding_.start(), -10);
}

TEST_F(VantrelBinding, StubsForwardWindowAndTableToTheScriptedLibrary) {
  directory_path(kScriptedFolder);
  script("[ZepGetSystemValue]\nSet=4464:2:2\n"
         "[Init_ProcCtrl]\nResults=0\n"
         "[FaxRecv_ProcCtrl]\nResults=-1,0\nSet=4456:2:0\n"
         "[EndWait_ProcCtrl]\nResults=2,2,0\nValues=0,0,5\n"
         "[Tollan_ProcCtrl]\nResults=0\nSet.1=13:4:0\n"
         "[Cancel_ProcCtrl]\nResults=0\nSet=2:1:0\n");
  ASSERT_EQ(binding_.load(), 0) << binding_.error();
  ASSERT_EQ(binding_.start(), 0);
  ZEP_SYSTEM_TABLE* table = binding_.table();
  EXPECT_EQ(+table->ConnectMode, 2) << "the fill's scripted change";
  EXPECT_EQ(+table->PollPeriod, 1) << "the scripted twin fills as the real library";

  EXPECT_EQ(binding_.connect(41), 0);
  table->EventRequest = 1;
  EXPECT_EQ(binding_.fax_receive(41), -1);
  EXPECT_EQ(+table->EventRequest, 0) << "the scripted table change";
  EXPECT_EQ(binding_.fax_receive(41), 0) << "the second result";
  int32_t value = 0;
  EXPECT_EQ(binding_.end_wait(41, &value), vantrel::kJobRunning);
  EXPECT_EQ(binding_.end_wait(41, &value), vantrel::kJobRunning);
  EXPECT_EQ(binding_.end_wait(41, &value), 0);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(binding_.scan_receive(41), vantrel::kDeviceAbsent) << "unscripted: the real answer";

  auto* work = zep::handles::look_up_as<SendWorkRecord>(table->SendWork);
  ASSERT_NE(work, nullptr);
  work->WorkMode = zep::send_work::kWorkModeFax;
  work->RecId = 123;
  const int16_t err_code = -17;
  std::memcpy(reinterpret_cast<uint8_t*>(work) + zep::send_work::kErrCodeAt, &err_code, sizeof err_code);
  table->SendStamp = 99;
  EXPECT_EQ(binding_.send(41), 0);
  EXPECT_EQ(+table->SendStamp, 0);
  table->CancelRequest = 1;
  EXPECT_EQ(binding_.cancel(41), 0);
  EXPECT_EQ(+table->CancelRequest, 0);
  table->ExitRequest = 1;
  binding_.exit(41);

  const std::string lines = log();
  for (const char* expected :
       {"Init_ProcCtrl call=1 window=41 ", "FaxRecv_ProcCtrl call=1 window=41 Busy=0 Exit=0 Cancel=0",
        "EventRequest=1 ConnectMode=2", "FaxRecv_ProcCtrl call=2", "EndWait_ProcCtrl call=3",
        "Value=5 result=0", "Tollan_ProcCtrl call=1 window=41", "SendStamp=99",
        "WorkMode=3 RecId=123 ErrCode=-17 result=0", "Cancel_ProcCtrl call=1 window=41 Busy=0 Exit=0 Cancel=1",
        "Exit_ProcCtrl call=1 window=41 Busy=0 Exit=1", "ScnRecv_ProcCtrl call=1 window=41"})
    EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\n" << lines;
}

TEST_F(VantrelBinding, UnboundStubsAnswerAsWithoutADevice) {
  int32_t value = 0;
  EXPECT_EQ(binding_.connect(1), vantrel::kDeviceAbsent);
  EXPECT_EQ(binding_.send(1), vantrel::kDeviceAbsent);
  EXPECT_EQ(binding_.end_wait(1, &value), vantrel::kDeviceAbsent);
  binding_.exit(1);
}

}  // namespace
