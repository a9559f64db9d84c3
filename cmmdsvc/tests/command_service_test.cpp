// Tests of the device command service Tamsel as a real process, with client
// processes and the scripted port library: start and end, a second copy,
// open counts, the session rule, the capability cache, the busy matrix of
// the shipped Protocol.Cfg, device failures, lengths that do not fit, dead
// and stuck clients, the pipe, the end of the session, and power save with
// a recording scheduler window; a close the port library refuses and the
// command-busy flag.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <thread>

#include "service_root.h"
#include "zep/messages.h"
#include "zep/tamsel_client.h"

namespace {

using zep::testing::ask;
using zep::testing::ChildProcess;
using zep::testing::eventually;
using zep::testing::frame;
using zep::testing::hang_in_service;
using zep::testing::ServiceRoot;

constexpr auto kExitLimit = std::chrono::milliseconds(15000);

// Byte 12 of a reply in hex text ("<result> <hex>").
std::string cause_of(const std::string& answer) {
  const auto blank = answer.find(' ');
  if (blank == std::string::npos || answer.size() < blank + 1 + 26) return "";
  return answer.substr(blank + 1 + 24, 2);
}

class TamselService : public ::testing::Test {
 protected:
  void TearDown() override {
    // Every test ends its service through UM_QUIT when it still runs.
    if (service_.started() && service_.wait_exit(std::chrono::milliseconds(0)) == ChildProcess::kNotExited) {
      zep::messages::post(ServiceRoot::service_thread(), zep::tamsel::kQuit, 0, 0);
      service_.wait_exit(kExitLimit);
    }
  }
  void start() {
    service_ = root_.start_service();
    ASSERT_NE(ServiceRoot::service_thread(), 0u) << root_.log();
  }
  std::pair<ChildProcess, ChildProcess> two_open_clients() {
    std::pair<ChildProcess, ChildProcess> clients{root_.client(), root_.client()};
    EXPECT_EQ(ask(clients.first, "open"), "0");
    EXPECT_EQ(ask(clients.second, "open"), "0");
    return clients;
  }
  int quit_and_wait() {
    zep::messages::post(ServiceRoot::service_thread(), zep::tamsel::kQuit, 7, 0);
    return service_.wait_exit(kExitLimit);
  }

  ServiceRoot root_;
  ChildProcess service_{std::vector<std::string>{}};
};

TEST_F(TamselService, StartsLogsTheMatrixAndEndsAtQuit) {
  start();
  EXPECT_EQ(quit_and_wait(), 0);
  EXPECT_TRUE(root_.logged(0, "★ Tamsel 起動"));
  EXPECT_TRUE(root_.logged(7, "★[WinMain] UM_QUIT 受信"));
  EXPECT_TRUE(root_.logged(0, "★Tamsel 終了 (=戻り値)"));
  // The 13 rows as 13-byte dumps with code 13: row 9 of the shipped file
  // lets everything but 5 and 9 run beside a send.
  EXPECT_TRUE(root_.logged(13, "01 01 01 01 01 00 01 01 01 00 01 01 01 "));
}

TEST_F(TamselService, BuffersAreMadeWithTheConfiguredSize) {
  root_.protocol("CFP MaxBufferSize", "4");
  start();
  for (const char* suffix : {zep::tamsel::kSendBufferSuffix, zep::tamsel::kReplyBufferSuffix}) {
    const auto buffer = zep::SharedMemory::open(suffix);
    ASSERT_TRUE(buffer.valid()) << suffix;
    EXPECT_EQ(buffer.size(), 4u * 1024 + 13) << suffix;
  }
  const auto demand = zep::SharedMemory::open(zep::tamsel::kDemandBufferSuffix);
  ASSERT_TRUE(demand.valid());
  EXPECT_EQ(demand.size(), 128u);
}

TEST_F(TamselService, ATableThatCannotBeBuiltEndsTheServiceAtOnce) {
  const std::pair<const char*, const char*> cases[] = {
      {"subkey", "Software\\Nobody\\Here"},  // the Directory Path's key does not open
      {"port", "usb1"},                      // port kinds are compared case-sensitively
  };
  for (const auto& [what, value] : cases) {
    SCOPED_TRACE(what);
    ServiceRoot root;
    if (std::string(what) == "subkey")
      root.root().write("bin/BravCtrl.cfg", std::string("[initialization]\nsubkey=") + value + "\n");
    else
      root.protocol("Port Name", value);
    ChildProcess service({(root.bin() / "Tamsel").string()});
    EXPECT_EQ(service.wait_exit(kExitLimit), 0);
    EXPECT_FALSE(zep::SharedMemory::open(zep::tamsel::kSendBufferSuffix).valid());
  }
}

TEST_F(TamselService, ASecondCopyEndsAtTheSendBuffer) {
  start();
  ChildProcess second({(root_.bin() / "Tamsel").string()});
  EXPECT_EQ(second.wait_exit(kExitLimit), 0);
  EXPECT_TRUE(root_.logged(0, "★[WinMain] CmmdCreateSendBuffer 失敗"));
  EXPECT_TRUE(root_.logged(0, "★[WinMain] 初期処理 失敗"));
  // The first copy still serves.
  auto client = root_.client();
  EXPECT_EQ(ask(client, "open"), "0");
  EXPECT_EQ(ask(client, "close"), "0");
}

TEST_F(TamselService, AMissingPortLibraryIsLoggedAndEndsTheService) {
  std::filesystem::remove(root_.bin() / "Rostal.so");
  ChildProcess service({(root_.bin() / "Tamsel").string()});
  EXPECT_EQ(service.wait_exit(kExitLimit), 0);
  EXPECT_NE(root_.log().find("★[WinMain] Rostal"), std::string::npos);
  EXPECT_TRUE(root_.logged(0, "★Tamsel 終了 (=戻り値)"));
}

TEST_F(TamselService, ThePortOpensForTheFirstClientAndClosesAfterTheLast) {
  start();
  auto a = root_.client();
  auto b = root_.client();
  EXPECT_EQ(ask(a, "open"), "0");
  EXPECT_EQ(ask(b, "open"), "0");
  EXPECT_EQ(root_.count_calls("open"), 1);
  EXPECT_EQ(ask(b, "close"), "0");
  EXPECT_EQ(root_.count_calls("close"), 0);
  EXPECT_EQ(ask(a, "close"), "0");
  EXPECT_EQ(root_.count_calls("close"), 1);
  EXPECT_TRUE(root_.logged(0, "★[WinMain] ZepPortClose 成功"));
}

// A close that the port library refuses keeps the port open and the count
// where it was (the next close tries again), but frees the closer's
// busy-matrix classes.
TEST_F(TamselService, AClosePortLibraryRefusesKeepsThePortAndTheCount) {
  start();
  const auto count = zep::SharedMemory::create_or_open(zep::tamsel::kCountBufferSuffix, zep::tamsel::kCountBufferSize);
  ASSERT_TRUE(count.valid());
  const auto open_count = [&] { return static_cast<const zep::tamsel::CountBuffer*>(count.data())->open_count; };
  auto [a, b] = two_open_clients();
  EXPECT_EQ(ask(b, "close"), "0");
  EXPECT_EQ(cause_of(ask(a, "send " + frame(9))), "00");  // a holds class 9
  root_.script("close=5\n");
  EXPECT_EQ(ask(a, "close"), "5");
  EXPECT_TRUE(root_.logged(5, "★[WinMain] ZepPortClose 失敗"));
  EXPECT_EQ(open_count(), 1) << "a failed close leaves the count";
  EXPECT_EQ(ask(b, "open"), "0");
  EXPECT_EQ(root_.count_calls("open"), 1) << "the port stayed open";
  EXPECT_EQ(cause_of(ask(b, "send " + frame(9))), "00") << "the closer's class was freed";
  EXPECT_EQ(open_count(), 2);
  root_.script("");
  EXPECT_EQ(ask(b, "close"), "0");
  EXPECT_EQ(ask(b, "close"), "0");
  EXPECT_EQ(root_.count_calls("close"), 2);
  EXPECT_TRUE(root_.logged(0, "★[WinMain] ZepPortClose 成功"));
  EXPECT_EQ(open_count(), 0);
}

// The demand buffer's command-busy flag is 1 only while a command is at the
// device and some busy-matrix class is held, and 0 again after it.
struct CommandBusyCase {
  const char* name;
  uint16_t command;  // held 1.5 s at the device
  bool class_held;   // a document send (class 9) came before it
  bool flag;         // the flag seen while it is at the device
};

class TamselCommandBusy : public TamselService, public ::testing::WithParamInterface<CommandBusyCase> {};

TEST_P(TamselCommandBusy, FlagFollowsTheCommandAtTheDevice) {
  const CommandBusyCase& c = GetParam();
  root_.script("delay." + std::to_string(c.command) + "=1500\n");
  start();
  const auto demand =
      zep::SharedMemory::open(zep::tamsel::kDemandBufferSuffix, zep::tamsel::kDemandBufferSize);
  ASSERT_TRUE(demand.valid());
  const auto busy = [&] {
    return zep::tamsel::load_shared(static_cast<zep::tamsel::DemandBuffer*>(demand.data())->command_busy);
  };
  auto a = root_.client();
  ASSERT_EQ(ask(a, "open"), "0");
  if (c.class_held) {
    ASSERT_EQ(cause_of(ask(a, "send " + frame(9))), "00");
  }
  ASSERT_TRUE(a.write_line("send " + frame(c.command)));
  ASSERT_TRUE(eventually([&] { return root_.count_calls("send " + std::to_string(c.command) + " ") == 1; }));
  // The device holds the command for 1.5 s: the flag is read inside that.
  bool seen = false;
  for (int i = 0; i < 20; ++i) {
    seen = seen || busy() == 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(seen, c.flag);
  const auto answer = a.read_line(std::chrono::seconds(30));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->substr(0, 2), "0 ");
  EXPECT_EQ(busy(), 0) << "cleared after the command";
}

INSTANTIATE_TEST_SUITE_P(Classes, TamselCommandBusy,
                         ::testing::Values(
                             // the status takes its own class 12
                             CommandBusyCase{"StatusAlone", 20, false, true},
                             // a session start takes none
                             CommandBusyCase{"SessionStartAlone", 1, false, false},
                             CommandBusyCase{"SessionStartWhileASendHoldsItsClass", 1, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A port that does not open ends the service, unless it is a USB port in
// power save: then the open answers 1024 and the port is retried.
TEST_F(TamselService, APortThatDoesNotOpenEndsTheServiceUnlessUsbPowerSave) {
  root_.script("open=7\n");
  start();
  auto a = root_.client();
  EXPECT_EQ(ask(a, "open"), "-1");
  EXPECT_EQ(service_.wait_exit(kExitLimit), 0);
  EXPECT_TRUE(root_.logged(7, "★[WinMain] ZepPortOpen 失敗"));
  EXPECT_TRUE(root_.logged(0, "★[WinMain] UM_PORT_OPEN内 失敗"));
  EXPECT_TRUE(root_.logged(0, "★[WinMain] PostQuitMessage(0) END"));

  ServiceRoot usb;
  usb.protocol("Port Name", "USB1");
  usb.hestor("Cfp Norbel", "1");
  usb.hestor("CFP Start Flag", "2");
  usb.script("open=7\n");
  ChildProcess service = usb.start_service();
  auto b = usb.client();
  EXPECT_EQ(ask(b, "open"), "1024");
  EXPECT_TRUE(eventually([&] { return usb.count_calls("open") >= 3; })) << "retried every second";
  usb.script("");
  EXPECT_TRUE(eventually([&] { return usb.logged(0, "★[WinMain] USB 接続復旧"); }));
  EXPECT_EQ(ask(b, "send " + frame(20)).substr(0, 2), "0 ");
  zep::messages::post(ServiceRoot::service_thread(), zep::tamsel::kQuit, 0, 0);
  EXPECT_EQ(service.wait_exit(kExitLimit), 0);
}

// A close at open count 0 leaves the count at -1; the next open must still
// open the closed port.
TEST_F(TamselService, AnOpenAfterACloseAtCountZeroOpensThePort) {
  start();
  // Another process keeps the count buffer mapped, so the -1 stays.
  const auto held = zep::SharedMemory::create_or_open(zep::tamsel::kCountBufferSuffix, zep::tamsel::kCountBufferSize);
  ASSERT_TRUE(held.valid());
  auto a = root_.client();
  EXPECT_EQ(ask(a, "open"), "0");
  EXPECT_EQ(ask(a, "close"), "0");
  EXPECT_EQ(ask(a, "close"), "0");
  EXPECT_TRUE(root_.logged(0, "★[WinMain] ＝カウンタ変数検証"));
  EXPECT_EQ(static_cast<const zep::tamsel::CountBuffer*>(held.data())->open_count, -1);
  EXPECT_EQ(ask(a, "open"), "0");
  EXPECT_EQ(root_.count_calls("open"), 2);
  EXPECT_EQ(ask(a, "send " + frame(20)).substr(0, 2), "0 ");
  EXPECT_EQ(root_.count_calls("send 20"), 1);
}

TEST_F(TamselService, OnlyTheFirstSessionStartAndTheLastEndReachTheDevice) {
  start();
  auto [a, b] = two_open_clients();
  EXPECT_EQ(cause_of(ask(a, "send " + frame(1))), "00");
  EXPECT_EQ(cause_of(ask(b, "send " + frame(1))), "80") << "busy by the session rule";
  EXPECT_EQ(cause_of(ask(a, "send " + frame(3))), "80");
  EXPECT_EQ(cause_of(ask(b, "send " + frame(3))), "00");
  EXPECT_EQ(root_.count_calls("send 1 "), 1);
  EXPECT_EQ(root_.count_calls("send 3 "), 1);
  // The busy reply itself: 1, byte 0 + 1, length 10, the command, 3, bytes 8-9, 2, cause, 0 0.
  EXPECT_EQ(ask(b, "send " + frame(3, 0, "aabb")), "0 01010a0003000300aabb0200800000");
}

// A session belongs to its client's process: a client killed inside its
// session no longer holds the device, and its END SESSION, had it come, is
// sent for it; a killed client's refused session start no longer keeps
// another's last END SESSION from the device.
TEST_F(TamselService, ADeadClientsSessionEndsAsItsEndSessionWould) {
  start();
  auto [a, b] = two_open_clients();
  EXPECT_EQ(cause_of(ask(a, "send " + frame(1))), "00");
  a.kill();
  EXPECT_EQ(cause_of(ask(b, "send " + frame(1))), "00") << "the dead client's session is over";
  EXPECT_EQ(root_.count_calls("send 3 "), 1) << "its END SESSION reached the device";
  EXPECT_EQ(root_.count_calls("send 1 "), 2);
  EXPECT_TRUE(root_.logged(static_cast<int32_t>(a.pid()), "★[WinMain] 終了したクライアントのセッション終了"));

  auto c = root_.client();
  ASSERT_EQ(ask(c, "open"), "0");
  EXPECT_EQ(cause_of(ask(c, "send " + frame(1))), "80") << "b holds the session";
  c.kill();
  EXPECT_EQ(cause_of(ask(b, "send " + frame(3))), "00") << "b's END SESSION is the last one now";
  EXPECT_EQ(root_.count_calls("send 3 "), 2);
}

TEST_F(TamselService, CapabilitiesComeFromTheCacheUntilTheNextSessionStart) {
  // A capability reply: length word 50 (55 bytes), buffer KB 2 at 50-51.
  std::string reply = "0101" "3200" "0400" "0000" "0000" "0000" "00";
  reply += std::string((50 - 13) * 2, '0') + "0200" + std::string(3 * 2, '0');
  root_.script("reply.4=" + reply + "\n");
  start();
  auto a = root_.client();
  ask(a, "open");
  EXPECT_EQ(ask(a, "send " + frame(4)), "0 " + reply);
  EXPECT_EQ(ask(a, "send " + frame(4)), "0 " + reply);
  EXPECT_EQ(root_.count_calls("send 4 "), 1) << "the second came from the cache";
  EXPECT_TRUE(root_.logged(2 * 1024 + 13, "★[WinMain] min(LocalCapabilities BufferSize, CFP MaxBufferSize"));
  ask(a, "send " + frame(1));
  ask(a, "send " + frame(4));
  EXPECT_EQ(root_.count_calls("send 4 "), 2) << "a session start empties the cache";
}

TEST_F(TamselService, TheShippedMatrixKeepsOneSendOrScanAtATime) {
  start();
  auto [a, b] = two_open_clients();
  struct Step {
    ChildProcess* who;
    uint16_t command;
    const char* cause;
  };
  const Step steps[] = {
      {&a, 9, "00"},   // a's document send takes class 9
      {&b, 9, "8a"},   // a second send waits: class 9 + 1
      {&b, 14, "8a"},  // so does a scan
      {&b, 20, "00"},  // status always goes
      {&a, 9, "00"},   // the holder goes on
  };
  for (const Step& s : steps)
    EXPECT_EQ(cause_of(ask(*s.who, "send " + frame(s.command))), s.cause) << "command " << s.command;
  EXPECT_TRUE(root_.logged(9, "★[WinMain] ○コマンドビジー○"));
  // a's close frees its classes.
  ask(a, "close");
  EXPECT_EQ(cause_of(ask(b, "send " + frame(9))), "00");
}

TEST_F(TamselService, DeviceFailuresAreNotRetriedOutsidePowerSave) {
  root_.script("send.20=-400\nsend.8=-1\nsend.9=-7\n");
  start();
  auto [a, b] = two_open_clients();
  EXPECT_EQ(cause_of(ask(a, "send " + frame(1))), "00");
  EXPECT_EQ(ask(a, "send " + frame(20)), "-400 ");
  EXPECT_EQ(ask(a, "send " + frame(8)), "-1 ");
  EXPECT_EQ(ask(a, "send " + frame(9)), "-7 ");
  EXPECT_EQ(root_.count_calls("send 20 "), 1);
  EXPECT_EQ(root_.count_calls("send 8 "), 1);
  EXPECT_TRUE(root_.logged(0, "★[WinMain] 通信エラー発生"));
  EXPECT_TRUE(root_.logged(-400, "★[WinMain] TamselSend 失敗"));
  // After the communication error a session start goes to the device even
  // while another session is open.
  EXPECT_EQ(cause_of(ask(b, "send " + frame(1))), "00");
  EXPECT_TRUE(root_.logged(0, "★[WinMain] 通信エラー発生後？"));
  EXPECT_EQ(root_.count_calls("send 1 "), 2);
}

TEST_F(TamselService, ReadAndWritePassRawBytes) {
  root_.script("readdata=0102030405\n");
  start();
  auto a = root_.client();
  ask(a, "open");
  EXPECT_EQ(ask(a, "read 3"), "0 010203");
  EXPECT_EQ(ask(a, "write cafe"), "0 2");
  EXPECT_EQ(root_.count_calls("write cafe"), 1);
  root_.script("read=-5\nwrite=-6\n");
  EXPECT_EQ(ask(a, "read 3"), "-5 ");
  EXPECT_EQ(ask(a, "write cafe"), "-6 0");
  EXPECT_TRUE(root_.logged(-5, "★TamselRead 失敗"));
  EXPECT_TRUE(root_.logged(-6, "★[WinMain] TamselWrite 失敗"));
}

// Lengths from a client or the device that do not fit their area are refused
// with -1 and an empty reply; the service goes on.
TEST_F(TamselService, LengthsBeyondTheirAreasAreRefused) {
  root_.protocol("CFP MaxBufferSize", "1");  // 1,037-byte buffers
  // A capability reply whose own length claims far more than a record holds.
  root_.script("replylen.20=5000\nreply.37=0101fffe250000000000000000\n");
  start();
  auto a = root_.client();
  ask(a, "open");
  EXPECT_EQ(ask(a, "rawlen 5000"), "-1 0") << "request longer than the send area";
  EXPECT_EQ(ask(a, "read 2000"), "-1 ") << "read longer than the reply area";
  EXPECT_EQ(root_.count_calls("read"), 0);
  EXPECT_EQ(ask(a, "send " + frame(20)), "-1 ") << "device reply longer than the reply area";
  EXPECT_EQ(ask(a, "send " + frame(37)), "0 0101fffe250000000000000000");
  EXPECT_EQ(ask(a, "send " + frame(37)), "-1 ") << "cached record claims more than 2,061 bytes";
  // The service still serves.
  root_.script("");
  EXPECT_EQ(ask(a, "send " + frame(20)).substr(0, 2), "0 ");
}

// A client killed in the middle of a request, or one that stops answering,
// holds the service no longer than its own process or Object Timeout.
TEST_F(TamselService, AKilledClientDoesNotStopTheService) {
  start();  // Object Timeout 60 s: only the dead owner ends the wait early
  auto a = root_.client();
  auto b = root_.client();
  ask(a, "open");
  ask(b, "open");
  EXPECT_EQ(cause_of(ask(a, "send " + frame(9))), "00");  // a holds class 9
  hang_in_service(a);
  a.kill();
  EXPECT_EQ(cause_of(ask(b, "send " + frame(9))), "00") << "the dead owner's class is free";
}

TEST_F(TamselService, AStuckClientIsGivenUpAfterObjectTimeout) {
  root_.protocol("Object Timeout", "1500");
  start();
  auto [a, b] = two_open_clients();
  hang_in_service(a);  // alive, never writes its request
  EXPECT_EQ(ask(b, "send " + frame(20)).substr(0, 2), "0 ");
  EXPECT_TRUE(root_.logged(static_cast<int32_t>(a.pid()), "★[WinMain] 要求待ち 打ち切り"));
}

TEST_F(TamselService, RequestsThroughThePipe) {
  start();
  auto piped = root_.client(true);
  EXPECT_EQ(ask(piped, "open"), "0");
  EXPECT_EQ(ask(piped, "send " + frame(20)).substr(0, 2), "0 ");
  // Another process's stop record does not stop the pipe.
  auto other = root_.client();
  EXPECT_EQ(ask(other, "stop-pipe"), "1");
  EXPECT_EQ(ask(piped, "send " + frame(20)).substr(0, 2), "0 ");
  EXPECT_EQ(ask(piped, "close"), "0");
  EXPECT_EQ(quit_and_wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(root_.root() / "ipc" / "zirovavad"));
}

TEST_F(TamselService, AShortPipeRecordReadsWithZeros) {
  start();
  // UM_CANCEL with wParam 0x0201 and no lParam bytes at all.
  const auto path = zep::tamsel::pipe_path();
  ASSERT_TRUE(path);
  ChildProcess writer({"/usr/bin/python3", "-c",
                       "import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]);"
                       "s.sendall(bytes([0x06,0x04,0,0,0x01,0x02])); s.close()",
                       path->string()});
  EXPECT_EQ(writer.wait_exit(kExitLimit), 0);
  EXPECT_TRUE(eventually([&] { return root_.logged(0x0201, "★[WinMain] UM_CANCEL 受信"); }));
}

TEST_F(TamselService, TheEndOfTheSessionSendsEndSessionToAnOpenPort) {
  struct Case {
    const char* name;
    bool open;
    bool power_save;
    const char* end_session;  // "PowerSave EndSession", empty: absent
    bool sent;
    int signal;
  };
  const Case cases[] = {
      {"open port", true, false, "", true, SIGTERM},
      {"open port, SIGINT", true, false, "", true, SIGINT},
      {"open port, SIGHUP", true, false, "", true, SIGHUP},
      {"no client", false, false, "", false, SIGTERM},
      {"power save, switch 0 (absent)", true, true, "", false, SIGTERM},
      {"power save, stored 0 gives switch 1", true, true, "0", true, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceRoot root;
    if (*c.end_session != '\0') root.protocol("PowerSave EndSession", c.end_session);
    ChildProcess service = root.start_service();
    auto client = root.client();
    if (c.open) ask(client, "open");
    if (c.power_save) ask(client, "powersave");
    ::kill(service.pid(), c.signal);
    EXPECT_EQ(service.wait_exit(kExitLimit), 0);
    EXPECT_EQ(root.count_calls("send 3 0000000003000000"), c.sent ? 1 : 0);
    EXPECT_TRUE(root.logged(0, "★[TamselPROC] WM_ENDSESSION wParam(1)"));
    if (c.sent) {
      EXPECT_TRUE(root.logged(1, "★[TamselRecovery] Initial Success"));
    }
    if (!c.open) {
      EXPECT_TRUE(root.logged(0, "★[TamselRecovery] No operation"));
    }
    if (c.open && !c.sent) {
      EXPECT_TRUE(root.logged(0, "★[TamselRecovery] PowerSave EndSession=0のためEND SESSION COMMANDを発行しない"));
    }
  }
}

// The device's USB connection drops (the port library's WM_TIMER 0): the
// scheduler, started after the service, stops polling, the port is reopened
// every second, and the scheduler reconnects once it is back.
TEST_F(TamselService, PowerSaveCycleWithTheScheduler) {
  root_.protocol("Port Name", "USB1");
  root_.hestor("Cfp Norbel", "1");
  root_.hestor("CFP Start Flag", "2");
  start();
  ChildProcess scheduler({zep::testing::helper_path("scheduler_window_helper"), zep::testing::kSchedulerCaption},
                         zep::testing::ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
  ASSERT_EQ(scheduler.read_line(), "ready");
  auto a = root_.client();
  ASSERT_EQ(ask(a, "open"), "0");
  root_.script("open=5\n");
  zep::messages::post(ServiceRoot::service_thread(), zep::messages::kWmTimer, 0, 0);
  EXPECT_EQ(scheduler.read_line(), "1288 0");
  EXPECT_TRUE(eventually([&] { return root_.count_calls("open") >= 4; }))
      << "reopened every second";
  root_.script("");
  EXPECT_EQ(scheduler.read_line(), "1287 2");
  EXPECT_TRUE(root_.logged(0, "★[WinMain] USB 接続復旧"));
  // The client learns of the power save; its next session start wakes the
  // device (retried while it answers -1) and tells the scheduler.
  root_.script("fail.1=2\n");
  ASSERT_EQ(ask(a, "powersave"), "1");
  EXPECT_EQ(cause_of(ask(a, "send " + frame(1))), "00");
  EXPECT_EQ(scheduler.read_line(), "1281 0");
  EXPECT_EQ(root_.count_calls("send 1 "), 3);
  EXPECT_TRUE(root_.logged(0, "○●パワーセーブモード復旧●○"));
}

// A session start while the device wakes is repeated every 1,500 ms on -1,
// but not past Long Command Timer seconds.
TEST_F(TamselService, WakeRetriesEndWithinLongCommandTimer) {
  root_.protocol("Long Command Timer", "2");
  root_.script("fail.1=100\n");
  start();
  auto a = root_.client();
  ask(a, "open");
  ask(a, "powersave");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ask(a, "send " + frame(1)), "-1 ");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(root_.count_calls("send 1 "), 3) << "at 0, 1.5 and 3 s";
  EXPECT_GE(took, std::chrono::milliseconds(2900));
}

// The last END SESSION of a device in power save follows "PowerSave
// EndSession": absent (switch 0) it is refused, a stored 0 lets it through.
TEST_F(TamselService, TheLastEndSessionInPowerSaveFollowsTheSwitch) {
  const std::pair<const char*, const char*> cases[] = {{"", "80"}, {"0", "00"}};
  for (const auto& [stored, cause] : cases) {
    SCOPED_TRACE(stored);
    ServiceRoot root;
    if (*stored != '\0') root.protocol("PowerSave EndSession", stored);
    ChildProcess service = root.start_service();
    auto a = root.client();
    ask(a, "open");
    EXPECT_EQ(cause_of(ask(a, "send " + frame(1))), "00");
    ask(a, "powersave");
    EXPECT_EQ(cause_of(ask(a, "send " + frame(3))), cause);
    zep::messages::post(ServiceRoot::service_thread(), zep::tamsel::kQuit, 0, 0);
    EXPECT_EQ(service.wait_exit(kExitLimit), 0);
  }
}

TEST_F(TamselService, PowerSaveNoticesAreIgnoredOnLptAndCom) {
  for (const char* port : {"LPT1", "COM2"}) {
    SCOPED_TRACE(port);
    ServiceRoot root;
    root.protocol("Port Name", port);
    root.hestor("Cfp Norbel", "1");
    root.hestor("CFP Start Flag", "2");
    ChildProcess service = root.start_service();
    zep::messages::post(ServiceRoot::service_thread(), zep::messages::kWmTimer, 0, 0);
    auto a = root.client();
    EXPECT_EQ(ask(a, "open"), "0");
    EXPECT_EQ(root.count_calls("open"), 1) << "only the client's open";
    zep::messages::post(ServiceRoot::service_thread(), zep::tamsel::kQuit, 0, 0);
    EXPECT_EQ(service.wait_exit(kExitLimit), 0);
  }
}

}  // namespace
