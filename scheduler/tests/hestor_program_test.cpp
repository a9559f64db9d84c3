// The Hestor program as real processes in a test root's bin folder, over the
// scripted device-control library: the command lines as a table, a library
// lacking any one export or a failing ZepGetSystemValue never makes a window,
// the seeding of Hestor.cfg from Default.cfg, the second start's hand-over,
// "-remove" of a running scheduler, SIGTERM as the end of the session, and a
// record command posted by another process as a number.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "hestor_root.h"
#include "zep/profile.h"

namespace {

using zep::testing::ChildProcess;
using namespace std::chrono_literals;

constexpr auto kWindowLimit = 30s;
constexpr auto kExitLimit = 30s;
constexpr const char* kInitLine = "5120|<<< ZEPﾃｰﾌﾞﾙ初期設定完了 >>>";

class HestorProgram : public ::testing::Test {
 protected:
  void SetUp() override { root_.add_program(); }
  void TearDown() override {
    for (auto& child : children_) child->kill();
  }
  ChildProcess& start(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{(root_.bin() / "Hestor").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    children_.push_back(std::make_unique<ChildProcess>(argv));
    return *children_.back();
  }
  int post(uint16_t command, int64_t lparam) {
    ChildProcess poster({std::string(ZEP_TEST_BIN_DIR) + "/hestor_poster", zep::testing::kHestorCaption,
                         std::to_string(command), std::to_string(lparam)});
    return poster.wait_exit(kExitLimit);
  }
  bool called(const std::string& export_name) const {
    for (const std::string& line : root_.vantrel_calls())
      if (line.rfind(export_name + " ", 0) == 0) return true;
    return false;
  }

  zep::testing::HestorRoot root_;
  std::vector<std::unique_ptr<ChildProcess>> children_;
};

struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;
  bool starts;
};

class CommandLines : public HestorProgram, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLines, StartOrEnd) {
  const CommandLineCase& c = GetParam();
  ChildProcess& hestor = start(c.arguments);
  if (!c.starts) {
    EXPECT_EQ(hestor.wait_exit(kExitLimit), 0);
    EXPECT_FALSE(root_.logged(kInitLine));
    EXPECT_FALSE(zep::windows::find_window("cHestor", zep::testing::kHestorCaption));
    return;
  }
  ASSERT_TRUE(zep::testing::wait_for_scheduler(kWindowLimit));
  EXPECT_TRUE(root_.wait_logged(kInitLine));
  ::kill(hestor.pid(), SIGTERM);
  EXPECT_EQ(hestor.wait_exit(kExitLimit), 0);
}

const CommandLineCase kCommandLines[] = {
    {"Empty", {}, true},
    {"NoCleanup", {"-n"}, true},
    {"Unknown", {"-x"}, true},
    {"InstallWithABlank", {"-install "}, true},
    {"Install", {"-install"}, false},
    {"RemoveWithNoneRunning", {"-remove"}, false},
};

INSTANTIATE_TEST_SUITE_P(Table, CommandLines, ::testing::ValuesIn(kCommandLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HestorProgram, InstallPreparesTheTableAndEndsWithoutAWindow) {
  EXPECT_EQ(start({"-install"}).wait_exit(kExitLimit), 0);
  EXPECT_TRUE(called("ZepGetSystemValue"));
  EXPECT_FALSE(root_.logged(kInitLine));
}

TEST_F(HestorProgram, RemoveWithNoneRunningBindsNothing) {
  EXPECT_EQ(start({"-remove"}).wait_exit(kExitLimit), 0);
  EXPECT_FALSE(called("ZepGetSystemValue"));
}

TEST_F(HestorProgram, ALibraryLackingAnyExportOrAFailingTableNeverMakesAWindow) {
  const std::vector<std::string> exports = {
      "ZepCtlStart", "ZepCtlEnd", "ZepCtlGetDevCap", "ZepCtlDCOpen", "ZepCtlDCTransfer", "ZepCtlDCClose",
      "ZepCtlReqCancelJob", "ZepCtlGetDevStatus", "ZepCtlFaxRcvReq", "ZepCtlPowerSave", "ZepCtlReadPortData",
      "ZepCtlStartScannerReq", "ZepGetTableAddress", "ZepGetSystemValue", "ZepReleaseSystem", "ZepCtlRecvData",
      "ZepCtlWritePortData", "ZepCtlLog", "Init_ProcCtrl", "FaxRecv_ProcCtrl", "ScnRecv_ProcCtrl",
      "Tollan_ProcCtrl", "EndWait_ProcCtrl", "Exit_ProcCtrl", "Cancel_ProcCtrl"};
  for (const std::string& name : exports) {
    root_.use_vantrel("without_" + name);
    EXPECT_EQ(start({}).wait_exit(kExitLimit), 0) << name;
    EXPECT_FALSE(root_.logged(kInitLine)) << name;
  }
  root_.use_vantrel("scripted");
  root_.script("[ZepGetSystemValue]\nResults=5\n");
  EXPECT_EQ(start({}).wait_exit(kExitLimit), 0);
  EXPECT_TRUE(called("ZepGetSystemValue"));
  EXPECT_FALSE(root_.logged(kInitLine));
  EXPECT_FALSE(zep::windows::find_window("cHestor", zep::testing::kHestorCaption));
}

TEST_F(HestorProgram, SeedsHestorCfgFromDefaultCfg) {
  root_.root().write("bin/Default.cfg",
                     "[Hestor.Cfg$Lorvic]\nLorvic Exec Name=Lorvic\nLorvic Version=\n"
                     "[Hestor.cfg$ZEP Control]\nAddress Info Auto Reg Flag=1\n");
  zep::profile::write_string(root_.hestor_cfg(), "Lorvic", "Lorvic Exec Name", "MyViewer");
  EXPECT_EQ(start({"-install"}).wait_exit(kExitLimit), 0);
  const auto value = [&](const char* section, const char* key) {
    return zep::profile::get_string(root_.hestor_cfg(), section, key, "<none>");
  };
  EXPECT_EQ(value("Lorvic", "Lorvic Exec Name"), "MyViewer");  // a value there stays
  EXPECT_EQ(value("Lorvic", "Lorvic Version"), "");            // an empty one is written
  EXPECT_EQ(value("ZEP Control", "Address Info Auto Reg Flag"), "1");
}

TEST_F(HestorProgram, ASecondStartHandsReconnectAndRestartToTheRunningOneAndEnds) {
  // A directly connected device that is not connected: the reconnect runs.
  root_.script("[ZepGetSystemValue]\nSet=4460:2:1\n[Init_ProcCtrl]\nResults=-1\n");
  ChildProcess& first = start({"-n"});
  ASSERT_TRUE(zep::testing::wait_for_scheduler(kWindowLimit));
  ASSERT_TRUE(root_.wait_logged(kInitLine));
  EXPECT_EQ(start({}).wait_exit(kExitLimit), 0);
  EXPECT_TRUE(root_.wait_logged("0|*** CFP再接続開始 ***"));
  EXPECT_EQ(first.wait_exit(200ms), ChildProcess::kNotExited);
  ::kill(first.pid(), SIGTERM);
  EXPECT_EQ(first.wait_exit(kExitLimit), 0);
}

TEST_F(HestorProgram, SigtermEndsThroughTheEndOfSession) {
  ChildProcess& hestor = start({});
  ASSERT_TRUE(zep::testing::wait_for_scheduler(kWindowLimit));
  ASSERT_TRUE(root_.wait_logged(kInitLine));
  ::kill(hestor.pid(), SIGTERM);
  EXPECT_EQ(hestor.wait_exit(kExitLimit), 0);
  EXPECT_TRUE(root_.logged("0|<<< ZepNetworkNorbelEnd End"));
  EXPECT_TRUE(root_.logged("0|>>> Norbel DB Backup Start"));
  EXPECT_FALSE(zep::windows::find_window("cHestor", zep::testing::kHestorCaption));
  if (zep::testing::device_side_built()) EXPECT_TRUE(called("Exit_ProcCtrl"));
}

TEST_F(HestorProgram, RemoveEndsTheRunningSchedulerThroughItsExitEvent) {
  if (!zep::testing::device_side_built()) GTEST_SKIP() << "the device side is a stand-in in this build";
  ChildProcess& hestor = start({});
  ASSERT_TRUE(zep::testing::wait_for_scheduler(kWindowLimit));
  ASSERT_TRUE(root_.wait_logged(kInitLine));
  EXPECT_EQ(start({"-remove"}).wait_exit(kExitLimit), 0);
  EXPECT_EQ(hestor.wait_exit(kExitLimit), 0);
  EXPECT_TRUE(called("Exit_ProcCtrl"));
  EXPECT_TRUE(root_.logged("0|>>> Norbel DB Backup Start"));
}

TEST_F(HestorProgram, ANoticeCommandPostedByAnotherProcessAsANumberIsDropped) {
  ChildProcess& hestor = start({});
  ASSERT_TRUE(zep::testing::wait_for_scheduler(kWindowLimit));
  ASSERT_TRUE(root_.wait_logged(kInitLine));
  for (uint16_t command : {1286, 1329, 1345}) ASSERT_EQ(post(command, 0x1000), 0);
  // The lines carry the poster's pid as their code.
  const auto dropped = [&](uint16_t command) {
    const std::string text = "|*** Command " + std::to_string(command) + " dropped: lParam is no record of this process ***";
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const std::string& line : root_.log())
        if (line.size() > text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  };
  for (uint16_t command : {1286, 1329, 1345}) EXPECT_TRUE(dropped(command)) << command;
  EXPECT_EQ(hestor.wait_exit(200ms), ChildProcess::kNotExited);
  ::kill(hestor.pid(), SIGTERM);
  EXPECT_EQ(hestor.wait_exit(kExitLimit), 0);
}

}  // namespace
