// The Hestor program as real processes in a test root's bin folder, over the
// scripted device-control library: the command lines as a table, a library
// lacking any one export or a failing ZepGetSystemValue never makes a window,
// the seeding of Hestor.cfg from Default.cfg, the second start's hand-over,
// "-remove" of a running scheduler, SIGTERM as the end of the session, a
// record command posted by another process as a number, and the directly
// connected device lost and found again with its dev.ini entry and notice.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "cross_pc.h"
#include "hestor_root.h"
#include "zep/profile.h"

namespace {

using zep::testing::ChildProcess;
using namespace std::chrono_literals;

// These are upper bounds, not fixed waits: a wait ends as soon as its condition holds, so the long
// limits cost time only when a test fails.
constexpr auto kWindowLimit = 30s;
constexpr auto kExitLimit = 30s;
// Logged at the end of the init sequence. Tests of a running scheduler wait for it; tests of a
// start that must end early require it to be absent, because exit code 0 alone does not tell the
// two apart.
constexpr const char* kInitLine = "5120|<<< ZEPﾃｰﾌﾞﾙ初期設定完了 >>>";
constexpr const char* kExitEventLine = "0|●●● ZEPexit_EVENT    ●●●";

// Each test gets a root folder of its own and starts real processes in it, which it can observe
// only through the log, the recorded library calls, the settings files and the window list.
class HestorProgram : public ::testing::Test {
 protected:
  void SetUp() override { root_.add_program(); }
  // Runs after a failed ASSERT too, so no scheduler outlives its test and shows its window to the
  // next one. Children that have already exited are in the list as well.
  void TearDown() override {
    for (auto& child : children_) child->kill();
  }
  // The returned reference stays valid when later starts grow the vector, since the vector holds
  // pointers and only those move. Tests rely on this when they keep a first scheduler while
  // starting a second program.
  ChildProcess& start(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{(root_.bin() / "Hestor").string()};
    // Each argument is its own argv element with no shell in between, so "-install " reaches the
    // program with its trailing blank.
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    children_.push_back(std::make_unique<ChildProcess>(argv));
    return *children_.back();
  }
  // A scheduler that started and ran its init sequence, or null.
  ChildProcess* start_running(const std::vector<std::string>& arguments) {
    ChildProcess& hestor = start(arguments);
    // The window alone is not enough: the init line shows that the sequence behind it has run. On
    // null the child stays in children_, and TearDown ends it.
    if (!zep::testing::wait_for_scheduler(kWindowLimit) || !root_.wait_logged(kInitLine)) return nullptr;
    return &hestor;
  }
  // The end of the session: exit code 0.
  static int end_session(ChildProcess& hestor) {
    ::kill(hestor.pid(), SIGTERM);
    // A scheduler that does not end within the limit yields kNotExited, so comparing with 0 covers
    // both a bad exit code and a hang.
    return hestor.wait_exit(kExitLimit);
  }
  // The result is the poster's exit code and says nothing about the handler, which runs later in
  // the scheduler; callers wait for a log line to see the effect. The lparam travels as decimal
  // text: 0x1000 is passed as "4096".
  int post(uint16_t command, int64_t lparam) {
    ChildProcess poster({std::string(ZEP_TEST_BIN_DIR) + "/hestor_poster", zep::testing::kHestorCaption,
                         std::to_string(command), std::to_string(lparam)});
    return poster.wait_exit(kExitLimit);
  }
  bool called(const std::string& export_name) const {
    // The blank after the name makes the match exact: without it "ZepCtlStart" would also match a
    // call of "ZepCtlStartScannerReq".
    for (const std::string& line : root_.vantrel_calls())
      if (line.rfind(export_name + " ", 0) == 0) return true;
    return false;
  }

  // Declared before children_, so it is destroyed after them and the folder is still there while
  // the process objects go.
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
  if (!c.starts) {
    // The exit is awaited first, so the two checks below need no waiting: a process that has ended
    // can neither log nor open a window any more.
    EXPECT_EQ(start(c.arguments).wait_exit(kExitLimit), 0);
    EXPECT_FALSE(root_.logged(kInitLine));
    EXPECT_FALSE(zep::windows::find_window("cHestor", zep::testing::kHestorCaption));
    return;
  }
  ChildProcess* hestor = start_running(c.arguments);
  ASSERT_NE(hestor, nullptr);
  EXPECT_EQ(end_session(*hestor), 0);
}

// Only the exact words end the program early: "-install " with its blank is treated like the
// unknown "-x" and starts a normal scheduler.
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

TEST_F(HestorProgram, WithoutADisplayItRunsOnTheOffscreenPlatform) {
  // A shell or service without a display and without a chosen Qt platform:
  // Qt's default platform cannot start there, so Hestor chooses offscreen.
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
  // The exit code is kept in a local so that the platform variable is set again before any check;
  // programs started later from this process need it.
  const int exit_code = start({"-install"}).wait_exit(kExitLimit);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(exit_code, 0);
  EXPECT_TRUE(called("ZepGetSystemValue"));
}

// The counterpart of "-install", which does call the library: with no scheduler to remove, the
// program ends before it asks for the table.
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
  // Each pass uses a library that lacks just the one named export, so a start that tolerates a
  // single gap is reported by name. The exit code is 0 in these cases too; the missing init line
  // is the real evidence.
  for (const std::string& name : exports) {
    root_.use_vantrel("without_" + name);
    EXPECT_EQ(start({}).wait_exit(kExitLimit), 0) << name;
    EXPECT_FALSE(root_.logged(kInitLine)) << name;
  }
  // Back to the complete library, so that the only thing wrong is the result 5. The call check
  // below shows that binding got as far as ZepGetSystemValue.
  root_.use_vantrel("scripted");
  root_.script("[ZepGetSystemValue]\nResults=5\n");
  EXPECT_EQ(start({}).wait_exit(kExitLimit), 0);
  EXPECT_TRUE(called("ZepGetSystemValue"));
  EXPECT_FALSE(root_.logged(kInitLine));
  EXPECT_FALSE(zep::windows::find_window("cHestor", zep::testing::kHestorCaption));
}

// The table's Ring3Library, written byte by byte by the scripted library.
std::string ring3_script(const std::string& name) {
  // Each character becomes one "position:1:value;" entry at consecutive positions. A name starting
  // with "Lo" gives "4366:1:76;4367:1:111;". The cast keeps bytes above 127 from turning into
  // negative numbers.
  std::string set = "[ZepGetSystemValue]\nSet=";
  for (std::size_t i = 0; i < name.size(); ++i)
    set += std::to_string(4366 + i) + ":1:" + std::to_string(static_cast<unsigned char>(name[i])) + ";";
  return set + "\n";
}

TEST_F(HestorProgram, TheRing3LibraryIsLoadedWithTheProcessRaisedAndAFailureOnlyLogged) {
  struct Case {
    std::string name;
    std::string line;
  };
  for (const Case& c : {Case{"", "0|RING3 DLL指定なし"}, Case{"LogAnchor.dll", "0|RING3 DLL(LogAnchor.dll) LoadLibrary OK"},
                        Case{"Missing.dll", "126|RING3 DLL(Missing.dll) LoadLibrary NG"}}) {
    // The init line of the previous pass would otherwise satisfy start_running at once, and the
    // checks could run before this pass's scheduler has logged anything.
    std::filesystem::remove(root_.root().path() / "log" / "BravLog.log");
    root_.script(c.name.empty() ? "" : ring3_script(c.name));
    ChildProcess* hestor = start_running({});
    ASSERT_NE(hestor, nullptr) << c.name;
    EXPECT_TRUE(root_.logged(c.line)) << c.name;
    if (!c.name.empty()) {
      // Whether the priority can be raised depends on the rights of the account running the tests,
      // so either line is accepted; the scheduler has to come up in both cases.
      EXPECT_TRUE(root_.logged("0|HIGH_PRIORITY_CLASS OK") || root_.logged("13|HIGH_PRIORITY_CLASS NG")) << c.name;
    }
    // The scheduler must be gone before the next pass, or the next start would find it running,
    // hand over to it and end.
    EXPECT_EQ(end_session(*hestor), 0) << c.name;
  }
}

TEST_F(HestorProgram, SeedsHestorCfgFromDefaultCfg) {
  // A section name here joins the target file and the section in it with "$". The two spellings of
  // the file name differ in case, and both have to reach the same Hestor.cfg.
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
  ChildProcess* first = start_running({"-n"});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(start({}).wait_exit(kExitLimit), 0);
  EXPECT_TRUE(root_.wait_logged("0|*** CFP再接続開始 ***"));
  // The wait is expected to run out: it shows that the second start left the first one alive.
  EXPECT_EQ(first->wait_exit(200ms), ChildProcess::kNotExited);
  EXPECT_EQ(end_session(*first), 0);
}

TEST_F(HestorProgram, SigtermEndsThroughTheEndOfSession) {
  ChildProcess* hestor = start_running({});
  ASSERT_NE(hestor, nullptr);
  EXPECT_EQ(end_session(*hestor), 0);
  EXPECT_TRUE(root_.logged("0|<<< ZepNetworkNorbelEnd End"));
  EXPECT_TRUE(root_.logged("0|>>> Norbel DB Backup Start"));
  EXPECT_FALSE(zep::windows::find_window("cHestor", zep::testing::kHestorCaption));
  // The exit event is logged by the device side, so its line can be expected only in a build that
  // has it.
  if (zep::testing::device_side_built()) { EXPECT_TRUE(root_.logged(kExitEventLine)); }
}

TEST_F(HestorProgram, RemoveEndsTheRunningSchedulerThroughItsExitEvent) {
  if (!zep::testing::device_side_built()) GTEST_SKIP() << "the device side is a stand-in in this build";
  ChildProcess* hestor = start_running({});
  ASSERT_NE(hestor, nullptr);
  EXPECT_EQ(start({"-remove"}).wait_exit(kExitLimit), 0);
  // The two processes end independently, so each exit is awaited by itself. No signal is sent
  // here: the running scheduler has to end on the request of the second program.
  EXPECT_EQ(hestor->wait_exit(kExitLimit), 0);
  EXPECT_TRUE(root_.logged(kExitEventLine));
  EXPECT_TRUE(root_.logged("0|>>> Norbel DB Backup Start"));
}

TEST_F(HestorProgram, CommandsPostedByAnotherProcessReachTheirHandlers) {
  struct Case {
    uint16_t command;
    int64_t lparam;
    std::string line;
    bool device_side;  // the line is the device side's
  };
  // The lparam shows up as the code in front of the logged text where a row uses a value other
  // than 0: 3 gives "3|..." and 12 gives "12|...".
  const Case cases[] = {
      {1312, 3, "3|[ＦＡＸ受信通知画面より通知]", false},
      {1313, 0, "0|[スキャナ受信通知画面より通知]", false},
      {1314, 0, "0|[ＦＡＸ送信完了画面より通知]", false},
      {1315, 0, "0|[装置切断通知画面より通知]", false},
      {1289, 12, "12|[USB SCANNER受信完了通知]", false},
      {1280, 0, "0|*** FAX受信通知 ***", true},
      {1283, 0, "0|[USB Scanner] 起動通知", true},
      {1284, 0, "0|[USB Scanner] 停止通知", true},
      {1288, 0, "0|*** ﾎﾟｰﾘﾝｸﾞﾀｲﾏｰ停止要求 ***", true},
  };
  ChildProcess* hestor = start_running({});
  ASSERT_NE(hestor, nullptr);
  const bool device_side = zep::testing::device_side_built();
  // One scheduler takes the whole table in turn, so a command that ended or blocked it would fail
  // the rows after it.
  for (const Case& c : cases) {
    if (c.device_side && !device_side) continue;
    ASSERT_EQ(post(c.command, c.lparam), 0) << c.command;
    EXPECT_TRUE(root_.wait_logged(c.line)) << c.command;
  }
  // Ids without an entry (1536 .. 1791 here) and unknown ids do nothing.
  for (uint16_t command : {1736, 1791, 4000}) ASSERT_EQ(post(command, 0), 0);
  EXPECT_EQ(hestor->wait_exit(300ms), ChildProcess::kNotExited);
  EXPECT_EQ(end_session(*hestor), 0);
}

TEST_F(HestorProgram, ANoticeCommandPostedByAnotherProcessAsANumberIsDropped) {
  ChildProcess* hestor = start_running({});
  ASSERT_NE(hestor, nullptr);
  for (uint16_t command : {1286, 1329, 1345}) ASSERT_EQ(post(command, 0x1000), 0);
  // The lines carry the poster's pid as their code.
  const auto dropped = [&](uint16_t command) {
    // The poster's pid is not known here, so only the end of the line is compared, as in "5012|***
    // Command 1286 dropped: ...". The size test requires something before the text and keeps the
    // subtraction from wrapping on shorter lines.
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
  // Still running means that 0x1000 was not followed as an address in the scheduler.
  EXPECT_EQ(hestor->wait_exit(200ms), ChildProcess::kNotExited);
  EXPECT_EQ(end_session(*hestor), 0);
}

TEST_F(HestorProgram, ALostDeviceIsMarkedAndNoticedUntilTheReconnectFindsItBack) {
  if (!zep::testing::device_side_built()) GTEST_SKIP() << "the device side is a stand-in in this build";
  // A device that faxes, polled every second for receipts; a receive result
  // of -1 counts as lost. The start connects, the first receive finds the
  // device gone, the first reconnect fails and the second finds it back.
  for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
           {"CFP Start Flag", "1"}, {"Cfp Norbel", "1"}, {"Output Timer", "600"}, {"Receive Timer", "1"}})
    root_.hestor(key, value);
  zep::profile::write_string(root_.settings() / "Protocol.Cfg", "Protocol Control", "EnableWriteFileError", "1");
  // Results are handed out call by call, and the last one serves later calls too. Init_ProcCtrl
  // gives 0 to the start, -1 to the first reconnect and 0 to the second; FaxRecv_ProcCtrl gives -1
  // once, then 1 for good.
  root_.script("[Init_ProcCtrl]\nResults=0,-1,0\n[FaxRecv_ProcCtrl]\nResults=-1,1\n");
  ChildProcess* hestor = start_running({});
  ASSERT_NE(hestor, nullptr);
  const auto status = [&] { return root_.dev_value("Device01", "Status"); };
  const auto notice_listed = [] {
    return zep::windows::find_window("cZEPDisconnect", zep::testing::kHestorCaption).has_value();
  };
  // The start's connect registers the device.
  EXPECT_TRUE(zep::testing::wait_until([&] { return root_.dev_value("Device01", "Type") == "0"; }, 20s));
  // The status and the notice are written separately, so both are read together until they agree.
  // The lost state lasts until the second reconnect, which leaves the polling time to see it.
  ASSERT_TRUE(zep::testing::wait_until([&] { return status() == "2" && notice_listed(); }, 20s))
      << "Status " << status();
  ASSERT_TRUE(zep::testing::wait_until([&] { return status() == "0" && !notice_listed(); }, 20s))
      << "Status " << status();
  EXPECT_TRUE(root_.wait_logged("0|[装置切断通知画面より通知]"));
  // Needs no wait: the failed reconnect came before the successful one whose effects were awaited
  // above.
  EXPECT_TRUE(root_.logged("-1|*** CFP再接続終了 ***"));
  EXPECT_EQ(end_session(*hestor), 0);
}

}  // namespace
