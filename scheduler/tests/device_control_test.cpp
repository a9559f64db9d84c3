// The directly connected device against the scripted device-control library
// (testlibs/scheduler/scripted/Vantrel.so, bound as the process's binding)
// and the real job store: the event decision as one table, the poll with
// each handler's calls, stamps and dev.ini marks, the end-wait's notices, a
// cancel during an end-wait, the connect modes, the device commands, and a
// sent job finished so that a restart does not send it again.
#include "zep/scheduler/device_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "direct_job_store.h"
#include "scheduler_root.h"
#include "zep/handle_table.h"
#include "zep/scheduler/network_fax.h"
#include "zep/scheduler/vantrel_binding.h"
#include "zep/system.h"

namespace {

namespace scheduler = zep::scheduler;
using zep::testing::Post;
using zep::testing::RecordingHost;
using zep::testing::SchedulerRoot;

// The value is arbitrary but not 0. It turns up as "window=77 " in the scripted library's call log
// and as the target of the recorded posts, so a handler that passed on another window would fail.
// Window 0 is its own case in the end-wait table and gets no post.
constexpr uint32_t kWindow = 77;
constexpr const char* kComputer = "WS07";  // the ComName of the jobs entered

// The program around the device side: the binding's table and send work
// record, and the dev.ini marks it was asked for.
class DeviceHost : public RecordingHost {
 public:
  using RecordingHost::RecordingHost;
  // This is the binding's own table and not a copy, so what a test sets here is what the loaded
  // library works with. SetUp() loads and starts the binding before its first use of the table.
  ZEP_SYSTEM_TABLE& table() override { return *scheduler::vantrel().table(); }
  // The record is looked up again on each call through the handle in the table's SendWork field.
  // That handle must survive every refill of the table, which is why reset_table() puts it back.
  scheduler::SendWorkRecord& send_work() override {
    return *zep::handles::look_up_as<SendWorkRecord>(table().SendWork);
  }
  // Statuses are kept in the order asked for, without the device number. The tests compare the
  // whole list, so an extra, absent or swapped mark shows. It returns 0 and writes no dev.ini.
  int32_t update_local_device_entry(uint32_t, int32_t status) override {
    marks.push_back(status);
    return 0;
  }
  void release_expired_scan_group() override { ++group_checks; }
  std::vector<int32_t> marks;
  int group_checks = 0;
};

class DeviceControlTest : public ::testing::Test {
 protected:
  // Settings and environment are written here because gtest constructs the fixture before it calls
  // SetUp(), where the library is loaded. By the time this body runs scripts_ is already 0, so the
  // first control path is vantrel0.ini, and script() moves on from there.
  DeviceControlTest() : host(root), jobs(root), network(host) {
    root.add_real_store();
    using zep::registry::Root;
    zep::registry::set_text(Root::LocalMachine, zep::testing::kFaxSubkey, "Debug Log Path",
                            (root.root() / "log").string());
    zep::registry::set_text(Root::LocalMachine, zep::testing::kDeviceSubkey, "Directory Path",
                            std::string(ZEP_TEST_LIB_DIR) + "/scripted");
    zep::registry::set_text(Root::LocalMachine, zep::testing::kDeviceSubkey, "Setting Path",
                            root.settings().string());
    // The table builder's own log lines stay inside the root.
    ::setenv("TMPDIR", (root.root() / "log").c_str(), 1);
    ::setenv("ZEP_SCRIPTED_VANTREL", control().c_str(), 1);
    // Send results of this PC's jobs are shown, not recorded for a client.
    ::setenv("ZEP_COMPUTER_NAME", kComputer, 1);
    // The working folder belongs to the whole process. Without the saved path the destructor could
    // not undo the change below, and the next test would start in this test's folder.
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root.bin());
  }
  // The loading is here and not in the constructor because ASSERT_ macros return from the
  // function, which a constructor does not allow. If one fails, gtest skips the test body but
  // still runs the destructor.
  void SetUp() override {
    ASSERT_EQ(scheduler::vantrel().load(), 0) << scheduler::vantrel().error();
    ASSERT_EQ(scheduler::vantrel().start(), 0);
    // The handle must be read after start() and before reset_table(), since the refill overwrites
    // the table that holds it.
    work_ = host.table().SendWork;
    reset_table();
    jobs.open();
  }
  // The table as the library fills it for this root, keeping its work record.
  void reset_table() {
    // After the refill the two lines below restore the work record's handle and set a short
    // end-wait period. A period counts as over when more than that many seconds have passed. With
    // 1, a stamp of 999 is not yet due at 1000 and is due at 1001.
    root.fill_table(host.table());
    host.table().SendWork = work_;
    host.table().WaitPeriod = 1;
  }
  // The environment variables and the working folder outlive the fixture unless they are put back
  // here. The error_code form of current_path() is used so that a failure cannot throw out of a
  // destructor.
  ~DeviceControlTest() override {
    jobs.close();
    scheduler::vantrel().unload();
    for (const char* name : {"ZEP_SCRIPTED_VANTREL", "TMPDIR", "ZEP_COMPUTER_NAME"}) ::unsetenv(name);
    std::error_code ignored;
    std::filesystem::current_path(saved_cwd_, ignored);
  }

  // The path follows the count of scripts: after the third script() it ends in vantrel3.ini, and
  // the call log read by device_calls() is the same path with ".log" added.
  std::string control() const { return (root.root() / ("vantrel" + std::to_string(scripts_) + ".ini")).string(); }
  // Each script is a new control file, so its calls count from 1 and its log starts empty.
  void script(const std::string& text) {
    // The count goes up first, because control() builds its name from it. Both the write and the
    // environment variable below must name the new file.
    ++scripts_;
    root.root().write(std::filesystem::path(control()).filename().string(), text);
    ::setenv("ZEP_SCRIPTED_VANTREL", control().c_str(), 1);
  }
  // The scripted library's call log: one line per call.
  std::vector<std::string> device_calls() const {
    return zep::testing::text_lines(zep::testing::read_file_bytes(control() + ".log"));
  }
  // The names of the device entries called, in order (the start's two left out).
  std::vector<std::string> entries_called() const {
    std::vector<std::string> names;
    for (const std::string& line : device_calls()) {
      // The entry's name ends at the first space. For a line without one, find() gives npos and
      // substr() takes the whole line.
      const std::string name = line.substr(0, line.find(' '));
      if (name != "ZepGetTableAddress" && name != "ZepGetSystemValue") names.push_back(name);
    }
    return names;
  }
  // The name must be followed by a space, so an entry whose name merely begins with the wanted one
  // is not counted.
  std::vector<std::string> calls_of(const std::string& name) const {
    std::vector<std::string> lines;
    for (const std::string& line : device_calls())
      if (line.rfind(name + " ", 0) == 0) lines.push_back(line);
    return lines;
  }
  // This searches the whole log of the root, and the fixture does not empty it between the cases
  // of a table. A hit may therefore stem from an earlier case, and a check for one case needs a
  // text that no other case writes.
  bool logged(const std::string& text) const {
    const auto lines = root.log();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  ZEP_SYSTEM_TABLE& table() { return host.table(); }
  // The table's stamps are handled as 32-bit seconds, so the clock is narrowed to the same type
  // before it is compared with them.
  static int32_t now() { return static_cast<int32_t>(std::time(nullptr)); }
  // A stamp set by the code under test: within a few seconds of now.
  static bool recent(int32_t stamp) { return stamp != 0 && std::abs(now() - stamp) <= 5; }
  // Copies just the characters, with no ending zero, to byte offset `at` of the work record's
  // Param. The caller must keep within the field and clear it first if an older, longer text could
  // remain behind the new one.
  void put_work_text(std::size_t at, const std::string& text) {
    std::memcpy(host.send_work().Param + at, text.data(), text.size());
  }

  // The order of these members matters. host and jobs are built from root, and network from host.
  // C++ builds members in the order declared and destroys them in reverse, so root must stay first
  // and host before network.
  SchedulerRoot root;
  DeviceHost host;
  zep::testing::DirectJobStore jobs;
  scheduler::NetworkSide network;  // the target of CorrinNotify
  std::filesystem::path saved_cwd_;
  uint32_t work_ = 0;
  int scripts_ = 0;
};

// The event decision at now = 1000. Fields not named are 0.
TEST(DecideDeviceEvent, RulesAsTable) {
  // The fields up to wait_stamp are the table before the call, and the last three are what is
  // expected. Designated initializers must follow the order of declaration, so a new input has to
  // be named in the rows at its matching place.
  struct Case {
    const char* what;
    uint8_t busy = 0, exit = 0, cancel = 0, receive_mode = 0;
    uint16_t receive_period = 0, alt_period = 0, send_period = 0, wait_period = 0, request = 0;
    int32_t receive_stamp = 0, send_stamp = 0, wait_stamp = 0;
    int32_t event;
    uint16_t request_after;
    uint8_t cancel_after;
  };
  // The rows fix the ranking. Exit goes before cancel, and cancel drops a requested receive. A
  // running end-wait holds back receive and send even before it is due. Due means strictly past
  // the period: with period 5 and now 1000, stamp 990 gives 10 > 5 and event 3, while stamp 995
  // gives 5 and nothing. Receive mode 2 counts by alt_period and ignores busy: 1000 - 980 = 20 >
  // 10 gives event 1.
  const Case cases[] = {
      {.what = "nothing set", .event = 0, .request_after = 0, .cancel_after = 0},
      {.what = "exit", .exit = 1, .event = 4, .request_after = 0, .cancel_after = 0},
      {.what = "exit and cancel: exit, cancel kept", .exit = 1, .cancel = 1, .request = 1, .event = 4,
       .request_after = 1, .cancel_after = 1},
      {.what = "cancel clears a requested receive", .cancel = 1, .request = 1, .event = 5, .request_after = 0,
       .cancel_after = 1},
      {.what = "end-wait due", .wait_period = 5, .wait_stamp = 990, .event = 3, .request_after = 0,
       .cancel_after = 0},
      {.what = "end-wait exactly at its period", .wait_period = 5, .wait_stamp = 995, .event = 0,
       .request_after = 0, .cancel_after = 0},
      {.what = "end-wait pending blocks a due receive and send", .receive_period = 10, .send_period = 10,
       .wait_period = 50, .receive_stamp = 100, .send_stamp = 1, .wait_stamp = 990, .event = 0,
       .request_after = 0, .cancel_after = 0},
      {.what = "receive due", .receive_period = 30, .receive_stamp = 900, .event = 1, .request_after = 0,
       .cancel_after = 0},
      {.what = "receive exactly at its period", .receive_period = 30, .receive_stamp = 970, .event = 0,
       .request_after = 0, .cancel_after = 0},
      {.what = "receive due while busy", .busy = 1, .receive_period = 30, .receive_stamp = 900, .event = 0,
       .request_after = 0, .cancel_after = 0},
      {.what = "receive mode 2 runs while busy", .busy = 1, .receive_mode = 2, .receive_period = 500,
       .alt_period = 10, .receive_stamp = 980, .event = 1, .request_after = 0, .cancel_after = 0},
      {.what = "receive mode 2 not yet due on its own period", .receive_mode = 2, .receive_period = 1,
       .alt_period = 10, .receive_stamp = 995, .event = 0, .request_after = 0, .cancel_after = 0},
      {.what = "requested receive with stamps and period 0", .request = 1, .event = 1, .request_after = 1,
       .cancel_after = 0},
      {.what = "requested receive while busy", .busy = 1, .request = 1, .event = 0, .request_after = 1,
       .cancel_after = 0},
      {.what = "requested scan", .request = 2, .event = 6, .request_after = 2, .cancel_after = 0},
      {.what = "requested scan while busy", .busy = 1, .request = 2, .event = 0, .request_after = 2,
       .cancel_after = 0},
      {.what = "send due at once (stamp 1)", .send_period = 10, .send_stamp = 1, .event = 2, .request_after = 0,
       .cancel_after = 0},
      {.what = "send exactly at its period", .send_period = 10, .send_stamp = 990, .event = 0,
       .request_after = 0, .cancel_after = 0},
      {.what = "send due while busy", .busy = 1, .send_period = 10, .send_stamp = 1, .event = 0,
       .request_after = 0, .cancel_after = 0},
      {.what = "send off (period 0)", .send_stamp = 1, .event = 0, .request_after = 0, .cancel_after = 0},
      {.what = "receive not due, send due", .receive_period = 30, .send_period = 10, .receive_stamp = 990,
       .send_stamp = 1, .event = 2, .request_after = 0, .cancel_after = 0},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh zeroed table, because the decision may change it: a cancel resets
    // EventRequest.
    ZEP_SYSTEM_TABLE table{};
    table.BusyFlag = c.busy;
    table.ExitRequest = c.exit;
    table.CancelRequest = c.cancel;
    table.ReceiveMode = c.receive_mode;
    table.ReceivePeriod = c.receive_period;
    table.AltReceivePeriod = c.alt_period;
    table.SendPeriod = c.send_period;
    table.WaitPeriod = c.wait_period;
    table.EventRequest = c.request;
    table.ReceiveStamp = c.receive_stamp;
    table.SendStamp = c.send_stamp;
    table.WaitStamp = c.wait_stamp;
    EXPECT_EQ(scheduler::DecideDeviceEvent(table, 1000), c.event) << c.what;
    EXPECT_EQ(+table.EventRequest, c.request_after) << c.what;
    // The unary plus turns the field into an int, so that a failed check prints it as a number.
    // gtest prints a byte-sized unsigned value as a character.
    EXPECT_EQ(+table.CancelRequest, c.cancel_after) << c.what;
  }
}

TEST_F(DeviceControlTest, EveryPollTickChecksTheScanGroupsTimeOut) {
  // A tick with nothing due, then one with a receive due: each asks once.
  script("[FaxRecv_ProcCtrl]\nResults=5\n");
  reset_table();
  int32_t connected = 1;
  EXPECT_EQ(scheduler::PollDirectDevice(host, kWindow, connected), scheduler::kEventNone);
  EXPECT_EQ(host.group_checks, 1);
  EXPECT_TRUE(host.marks.empty()) << "no event, no busy mark";
  // A request makes the receive due although no period has run out. The scripted result 5 means
  // nothing was received.
  table().EventRequest = 1;
  EXPECT_EQ(scheduler::PollDirectDevice(host, kWindow, connected), scheduler::kEventReceive);
  EXPECT_EQ(host.group_checks, 2);
}

// Each row starts its receive or scan through EventRequest, so no time has to pass. It then
// follows one device result through the poll's return value, the connected flag, both stamps and
// the marks.
TEST_F(DeviceControlTest, ReceivePollAsTable) {
  struct Case {
    const char* what;
    uint16_t request;     // EventRequest before the poll
    const char* entry;    // the receive entry expected
    int32_t result;       // its scripted result
    int32_t write_file_error;
    uint16_t start_flag;
    int32_t port_kind;
    int32_t poll;                // PollDirectDevice's result
    int32_t connected;           // DeviceConnected after it
    bool receive_stamped;
    bool end_wait_started;
    std::vector<int32_t> marks;  // dev.ini marks asked for
  };
  // Result -1 means a lost device only if EnableWriteFileError is 1, and not for PortKind 2 with
  // StartFlag 2. A lost device gives poll result -1, connected 0 and no new receive stamp. Mark 1
  // is asked for before the device call. The closing mark, 0 for free or 2 for lost, follows with
  // StartFlag 1 but not with StartFlag 2.
  const Case cases[] = {
      {"received: the end-wait is due next", 1, "FaxRecv_ProcCtrl", 0, 0, 1, 0, 1, 1, true, true, {1, 0}},
      {"nothing received", 1, "FaxRecv_ProcCtrl", 5, 1, 1, 0, 1, 1, true, false, {1, 0}},
      {"-1 with EnableWriteFileError: lost", 1, "FaxRecv_ProcCtrl", -1, 1, 1, 0, -1, 0, false, false, {1, 2}},
      {"-1 without EnableWriteFileError", 1, "FaxRecv_ProcCtrl", -1, 0, 1, 0, 1, 1, true, false, {1, 0}},
      {"-1 on USB with StartFlag 2: not lost", 1, "FaxRecv_ProcCtrl", -1, 1, 2, 2, 1, 1, true, false, {1}},
      {"-1 on LPT with StartFlag 2: lost", 1, "FaxRecv_ProcCtrl", -1, 1, 2, 0, -1, 0, false, false, {1}},
      {"requested scan", 2, "ScnRecv_ProcCtrl", 0, 0, 1, 0, 6, 1, true, true, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script(std::string("[") + c.entry + "]\nResults=" + std::to_string(c.result) + "\n");
    reset_table();
    table().EventRequest = c.request;
    table().EnableWriteFileError = c.write_file_error;
    table().StartFlag = c.start_flag;
    table().PortKind = c.port_kind;
    host.marks.clear();
    // The value -5 is neither of the expected results 0 and 1, so the check below also proves that
    // the poll wrote the flag.
    int32_t connected = -5;
    EXPECT_EQ(scheduler::PollDirectDevice(host, kWindow, connected), c.poll);
    EXPECT_EQ(connected, c.connected);
    EXPECT_EQ(entries_called(), std::vector<std::string>{c.entry});
    ASSERT_EQ(calls_of(c.entry).size(), 1u);
    EXPECT_NE(calls_of(c.entry)[0].find("window=77 "), std::string::npos);
    EXPECT_EQ(+table().EventRequest, 0);
    EXPECT_EQ(recent(table().ReceiveStamp), c.receive_stamped);
    // Together with the line above this rules out a third state, an old stamp that is neither
    // recent nor 0.
    EXPECT_EQ(table().ReceiveStamp == 0, !c.receive_stamped);
    if (c.end_wait_started) {
      // The stamp is set at least one second back. With WaitPeriod 1, a stamp of 999 written at
      // 1000 becomes due at 1001, since 1001 - 999 = 2 > 1.
      EXPECT_TRUE(recent(table().WaitStamp + 1) && table().WaitStamp + 1 <= now()) << "due at the next poll";
    } else {
      EXPECT_EQ(+table().WaitStamp, 0);
    }
    EXPECT_EQ(host.marks, c.marks);
  }
  EXPECT_TRUE(logged("1|●●● ZEPrecieve_EVENT ●●●"));
  EXPECT_TRUE(logged("2|●●● ZEPrecieve_EVENT ●●●"));
}

// The handler is called directly here, so no event decision takes part. The scripted Values entry
// picks the notice, and the handler's own return value is the device's result unchanged.
TEST_F(DeviceControlTest, EndWaitValuesAsTable) {
  root.hestor("Send Result Notice", "1");
  root.hestor("Receive Notice", "1");
  root.dev("Configuration", "RegisteredDevices", "2");
  // The device of Type 0 is deliberately the second one. A handler that simply took the first
  // entry would report SectionId 1 and fail the check for 2.
  root.dev("Device01", "Type", "1");
  root.dev("Device02", "Type", "0");
  struct Case {
    const char* what;
    int32_t result;
    int32_t value;
    uint32_t window;
    std::vector<Post> posts;
  };
  Post send_result{kWindow, scheduler::kCommandSendResult, 0, true, {}};
  send_result.record.Type = zep::corrin::kNoticeSendResult;
  // The -5 is the last number of the Work line scripted below. As an unsigned 16-bit value it is
  // 65536 - 5 = 65531.
  send_result.record.Status = 65531;  // ErrCode -5, zero-extended
  Post received{kWindow, scheduler::kCommandFaxReceivedNotice, 0, true, {}};
  received.record.Type = zep::corrin::kNoticeReceivedFax;
  received.record.Status = 5;
  // Value 0 reports a send job, with its status taken from the work record. Value 5 reports a fax
  // and is itself the Status. Value 12 is posted as a plain command with 12 as lparam, without a
  // record. The negative value posts nothing, and neither does window 0. Result 7 does not hold
  // back the notice for value 5.
  const Case cases[] = {
      {"a send job ended", 0, 0, kWindow, {send_result}},
      {"a fax was received", 0, 5, kWindow, {received}},
      {"a scan was received", 0, 12, kWindow, {{kWindow, scheduler::kCommandScanComplete, 12, false, {}}}},
      {"negative value", 0, -3, kWindow, {}},
      {"ended with another result", 7, 5, kWindow, {received}},
      {"no window", 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script("[EndWait_ProcCtrl]\nResults=" + std::to_string(c.result) + "\nValues=" + std::to_string(c.value) +
           "\nWork=17:2:-5\n");
    // The 16 zero bytes go in first because the name is copied without its ending zero. Without
    // them the field could keep the tail of an earlier text.
    put_work_text(offsetof(SendJobParamRecord, ComName), std::string(16, '\0'));
    put_work_text(offsetof(SendJobParamRecord, ComName), kComputer);
    host.forget_posts();
    table().WaitStamp = 5;
    EXPECT_EQ(scheduler::HandleWaitEvent(host, c.window), c.result);
    EXPECT_EQ(+table().WaitStamp, 0);
    const std::vector<Post> posts = host.posts();
    // This has to be an ASSERT, as the loop below indexes the expected list by the position in the
    // recorded one.
    ASSERT_EQ(posts.size(), c.posts.size());
    for (std::size_t i = 0; i < posts.size(); ++i) {
      EXPECT_EQ(posts[i].window, c.posts[i].window);
      EXPECT_EQ(posts[i].command, c.posts[i].command);
      EXPECT_EQ(posts[i].lparam, c.posts[i].lparam);
      EXPECT_EQ(posts[i].notice, c.posts[i].notice);
      if (!posts[i].notice) continue;
      EXPECT_EQ(+posts[i].record.Type, +c.posts[i].record.Type);
      EXPECT_EQ(+posts[i].record.Status, +c.posts[i].record.Status);
      EXPECT_EQ(+posts[i].record.Connect[0], 1);
      EXPECT_EQ(+posts[i].record.SectionId[0], 2) << "the dev.ini device of Type 0";
      EXPECT_STREQ(posts[i].record.ComName, kComputer);
    }
  }
  EXPECT_TRUE(logged("0|●●● ZEPwait_EVENT    ●●●"));
}

// Result 2 from the end-wait means the job is still running. The poll then sets a new stamp to ask
// again later, leaves the device marked busy and tells no window anything.
TEST_F(DeviceControlTest, RunningJobRestampsTheEndWait) {
  script("[EndWait_ProcCtrl]\nResults=2\n");
  table().WaitStamp = 5;
  int32_t connected = 1;
  table().StartFlag = 1;
  EXPECT_EQ(scheduler::PollDirectDevice(host, kWindow, connected), scheduler::kEventWait);
  EXPECT_TRUE(recent(table().WaitStamp));
  EXPECT_EQ(host.marks, std::vector<int32_t>{1}) << "the device stays busy";
  EXPECT_TRUE(host.posts().empty());
  EXPECT_TRUE(calls_of("Cancel_ProcCtrl").empty());
}

// With result 2 and both cancel flags set, the handler looks in the store for a job of Status 11.
// It puts that job's RecId in the work record, moves the row to 12 and calls the device's cancel
// entry. When this succeeds it clears the flags and the stamp and returns 0 instead of 2.
TEST_F(DeviceControlTest, CancelDuringAnEndWaitHandsOverTheCancelledJob) {
  const int32_t rec_id = jobs.enter({});
  jobs.set_status(rec_id, 11);
  script("[EndWait_ProcCtrl]\nResults=2\n[Cancel_ProcCtrl]\nResults=0\n");
  table().CancelPending = 1;
  table().CancelRead = 1;
  table().WaitStamp = 5;
  EXPECT_EQ(scheduler::HandleWaitEvent(host, kWindow), 0) << "the end-wait is over";
  // The extra parentheses are needed because the preprocessor does not see braces as grouping and
  // would split the macro's arguments at the comma.
  EXPECT_EQ(entries_called(), (std::vector<std::string>{"EndWait_ProcCtrl", "Cancel_ProcCtrl"}));
  EXPECT_EQ(+host.send_work().RecId, rec_id);
  EXPECT_EQ(jobs.column(rec_id, "Status"), 12);
  EXPECT_EQ(+table().CancelPending, 0);
  EXPECT_EQ(+table().CancelRead, 0);
  EXPECT_EQ(+table().WaitStamp, 0);
  EXPECT_TRUE(logged("|<ｷｬﾝｾﾙ要求あり>"));
}

// The flags alone are not enough for a cancel. With no job of Status 11 in the store the device is
// not called, the pending flag stays set, and the end-wait goes on with a new stamp and result 2.
TEST_F(DeviceControlTest, CancelDuringAnEndWaitWithoutACancelledJobWaitsOn) {
  script("[EndWait_ProcCtrl]\nResults=2\n[Cancel_ProcCtrl]\nResults=0\n");
  table().CancelPending = 1;
  table().CancelRead = 1;
  table().WaitStamp = 5;
  EXPECT_EQ(scheduler::HandleWaitEvent(host, kWindow), 2);
  EXPECT_EQ(entries_called(), std::vector<std::string>{"EndWait_ProcCtrl"});
  EXPECT_EQ(+table().CancelPending, 1);
  EXPECT_TRUE(recent(table().WaitStamp));
  EXPECT_TRUE(logged("-100|<OutLogRead ｷｬﾝｾﾙ要求なし>"));
}

TEST_F(DeviceControlTest, ExitAndCancelEvents) {
  struct Case {
    const char* what;
    uint8_t exit;
    uint8_t cancel;
    uint16_t start_flag;
    int32_t poll;
    std::vector<std::string> entries;
    int32_t connected;
    std::vector<int32_t> marks;
  };
  // StartFlag decides how an exit runs. With 1 the device is closed and marked 2 after the busy
  // mark, with 2 it is closed without the second mark, and with 0 there is no device call. All
  // three leave connected at 0. A cancel leaves the device connected and its busy mark standing.
  const Case cases[] = {
      {"exit, dev.ini kept", 1, 0, 1, 4, {"Exit_ProcCtrl"}, 0, {1, 2}},
      {"exit, USB kind", 1, 0, 2, 4, {"Exit_ProcCtrl"}, 0, {1}},
      {"exit without a device", 1, 0, 0, 4, {}, 0, {1}},
      {"cancel keeps the device busy", 0, 1, 1, 5, {"Cancel_ProcCtrl"}, 1, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script("[Cancel_ProcCtrl]\nResults=0\n");
    host.marks.clear();
    table().ExitRequest = c.exit;
    table().CancelRequest = c.cancel;
    table().StartFlag = c.start_flag;
    table().ReceiveStamp = table().SendStamp = table().WaitStamp = 0;
    // The exit rows start from stamps of 7, so the checks for 0 below prove that an exit turns
    // polling off. In the cancel row the stamps are 0 beforehand, and those checks say nothing
    // about clearing.
    if (c.exit) table().ReceiveStamp = table().SendStamp = 7;
    int32_t connected = 1;
    EXPECT_EQ(scheduler::PollDirectDevice(host, kWindow, connected), c.poll);
    EXPECT_EQ(entries_called(), c.entries);
    EXPECT_EQ(connected, c.connected);
    EXPECT_EQ(host.marks, c.marks);
    EXPECT_EQ(+table().ExitRequest, 0);
    EXPECT_EQ(+table().CancelRequest, 0);
    EXPECT_EQ(+table().ReceiveStamp, 0);
    EXPECT_EQ(+table().SendStamp, 0);
  }
  EXPECT_TRUE(logged("0|●●● ZEPexit_EVENT    ●●●"));
  EXPECT_TRUE(logged("0|●●● ZEPcancel_EVENT   ●●●"));
}

TEST_F(DeviceControlTest, ConnectModesAsTable) {
  struct Case {
    const char* what;
    int32_t mode;
    uint16_t start_flag;
    int32_t port_kind;
    const char* init_results;
    std::vector<std::string> connect_modes;  // ConnectMode seen by each Init_ProcCtrl call
    int32_t result;
    int32_t connected;
    std::vector<int32_t> marks;
  };
  // Mode -1 leaves the choice to the table. StartFlag 1 makes one call with ConnectMode 0 and
  // marks the outcome 0 or 2. StartFlag 2 with PortKind 2 calls with 1 and then 2. The second
  // call's result 9 is not passed on, and a failed first call skips the second, yet both rows end
  // with result 0 and connected. StartFlag 0 makes no call and still reports success. Any other
  // mode reaches the device as given.
  const Case cases[] = {
      {"kept entry, connected", -1, 1, 0, "0", {"0"}, 0, 1, {0}},
      {"kept entry, not connected", -1, 1, 1, "-1", {"0"}, -1, 0, {2}},
      {"StartFlag 2 on COM fails", -1, 2, 1, "5", {"0"}, 5, 0, {}},
      {"USB with StartFlag 2: two steps", -1, 2, 2, "0,9", {"1", "2"}, 0, 1, {}},
      {"USB with StartFlag 2: first step fails, still connected", -1, 2, 2, "-1", {"1"}, 0, 1, {}},
      {"device not used", -1, 0, 0, "0", {}, 0, 1, {}},
      {"mode given by the caller", 2, 1, 0, "0", {"2"}, 0, 1, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script(std::string("[Init_ProcCtrl]\nResults=") + c.init_results + "\n");
    host.marks.clear();
    table().StartFlag = c.start_flag;
    table().PortKind = c.port_kind;
    table().ReceiveStamp = table().SendStamp = 0;
    int32_t connected = -5;
    EXPECT_EQ(scheduler::ConnectDirectDevice(host, kWindow, c.mode, connected), c.result);
    EXPECT_EQ(connected, c.connected);
    std::vector<std::string> modes;
    for (const std::string& line : calls_of("Init_ProcCtrl")) {
      // "ConnectMode=" has 12 characters, so `at` is where the value begins. From "ConnectMode=2 "
      // the next line cuts out "2".
      const std::size_t at = line.find("ConnectMode=") + 12;
      modes.push_back(line.substr(at, line.find(' ', at) - at));
    }
    EXPECT_EQ(modes, c.connect_modes);
    EXPECT_EQ(+table().ConnectMode, 0);
    // The stamps that start polling are set exactly when the connect returns 0, which includes the
    // row where no device is used.
    EXPECT_EQ(recent(table().ReceiveStamp) && recent(table().SendStamp), c.result == 0);
    EXPECT_EQ(host.marks, c.marks);
  }
}

TEST_F(DeviceControlTest, CommandsAsTable) {
  struct Case {
    uint16_t command;
    int64_t lparam;
    int32_t receive_stamp;
    const char* log;  // "" for none
    uint8_t cancel;
    uint16_t request;
    bool receive_cleared;
    bool send_cleared;
    std::vector<int32_t> marks;
  };
  // Commands 1024 and 1284 ask for a cancel, 1280 for a receive and 1283 for a scan. Command 1281
  // with lparam 1 stops receive polling and marks 3. With lparam 0 it restarts polling from a
  // stamp of 0. Command 1288 stops both receive and send polling.
  const Case cases[] = {
      {1024, 0, 7, "", 1, 0, false, false, {}},
      {1280, 0, 7, "0|*** FAX受信通知 ***", 0, 1, false, false, {}},
      {1281, 1, 7, "0|*** ﾊﾟﾜｰｾｰﾌﾞﾓｰﾄﾞONによりﾎﾟｰﾘﾝｸﾞ停止 ***", 0, 0, true, false, {3}},
      {1281, 0, 0, "0|*** ﾊﾟﾜｰｾｰﾌﾞﾓｰﾄﾞOFFによりﾎﾟｰﾘﾝｸﾞ再開 ***", 0, 0, false, false, {}},
      {1283, 0, 7, "0|[USB Scanner] 起動通知", 0, 2, false, false, {}},
      {1284, 0, 7, "0|[USB Scanner] 停止通知", 1, 0, false, false, {}},
      {1288, 0, 7, "0|*** ﾎﾟｰﾘﾝｸﾞﾀｲﾏｰ停止要求 ***", 0, 0, true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command) + "/" + std::to_string(c.lparam));
    host.marks.clear();
    table().CancelRequest = 0;
    table().EventRequest = 0;
    table().ReceiveStamp = c.receive_stamp;
    table().SendStamp = 9;
    EXPECT_TRUE(scheduler::DeviceCommand(host, kWindow, c.command, c.lparam));
    EXPECT_EQ(+table().CancelRequest, c.cancel);
    EXPECT_EQ(+table().EventRequest, c.request);
    if (c.receive_cleared) {
      EXPECT_EQ(+table().ReceiveStamp, 0);
    } else if (c.receive_stamp == 0) {
      EXPECT_TRUE(recent(table().ReceiveStamp)) << "polling restarts one period later";
    } else {
      EXPECT_EQ(+table().ReceiveStamp, c.receive_stamp);
    }
    EXPECT_EQ(+table().SendStamp, c.send_cleared ? 0 : 9);
    EXPECT_EQ(host.marks, c.marks);
    if (*c.log != '\0') {
      EXPECT_TRUE(logged(c.log));
    }
  }
  // Power save on while polling is already off leaves the stamp off and still marks dev.ini.
  table().ReceiveStamp = 0;
  host.marks.clear();
  EXPECT_TRUE(scheduler::DeviceCommand(host, kWindow, 1281, 1));
  EXPECT_EQ(+table().ReceiveStamp, 0);
  EXPECT_EQ(host.marks, std::vector<int32_t>{3});
  // A result of false says that the command was not handled here. 1287 and 1289 lie among the
  // handled numbers, so a test by range instead of by single command would fail.
  for (uint16_t other : {256, 768, 1287, 1289, 1330}) EXPECT_FALSE(scheduler::DeviceCommand(host, kWindow, other, 0));
  // The commands set fields of the table and nothing more. The device itself is called by a later
  // poll, so no entry may appear in the log here.
  EXPECT_TRUE(entries_called().empty());
}

// The special RecId makes the send poll first return the interrupted job to waiting and then read
// the store, which takes it again. The row goes from Status 2 back to 2, so the status alone
// proves little. The RecId in the device call and the recovery's log lines show what happened.
TEST_F(DeviceControlTest, FirstSendPollReturnsInterruptedJobsBeforeSending) {
  const int32_t rec_id = jobs.enter({});
  jobs.set_status(rec_id, 2);  // taken by a run that died
  script("[Tollan_ProcCtrl]\nResults=0\n");
  host.send_work().RecId = zep::send_work::kRecIdReturnInterrupted;
  table().SendPeriod = 10;
  table().SendStamp = 1;
  table().StartFlag = 1;
  int32_t connected = 1;
  EXPECT_EQ(scheduler::PollDirectDevice(host, kWindow, connected), scheduler::kEventSend);
  const auto sent = calls_of("Tollan_ProcCtrl");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("window=77 "), std::string::npos);
  EXPECT_NE(sent[0].find("SendRecordCount=1 "), std::string::npos);
  EXPECT_NE(sent[0].find("WorkMode=3 RecId=" + std::to_string(rec_id) + " "), std::string::npos) << sent[0];
  EXPECT_EQ(jobs.column(rec_id, "Status"), 2);
  EXPECT_TRUE(recent(table().SendStamp));
  EXPECT_TRUE(table().WaitStamp != 0 && table().WaitStamp + 1 <= now()) << "end-wait due at the next poll";
  EXPECT_EQ(host.marks, std::vector<int32_t>{1}) << "busy while the job is on the device";
  EXPECT_TRUE(logged("0|...実行中あるいは強制終了JOBを復活させる。"));
  EXPECT_TRUE(logged("-1|ZEPWaitReady 完了"));
  EXPECT_TRUE(logged("0|●●● ZEPsend_EVENT    ●●●"));
}

// RecId 0 skips the recovery, and the store holds no job. The handler returns 1 and renews the
// send stamp, so the next try comes one period later. It starts no end-wait, which would block
// receives and sends for nothing.
TEST_F(DeviceControlTest, SendPollWithoutAJobSendsNothing) {
  script("[Tollan_ProcCtrl]\nResults=0\n");
  host.send_work().RecId = 0;
  table().SendPeriod = 10;
  table().SendStamp = 1;
  EXPECT_EQ(scheduler::HandleSendEvent(host, kWindow), 1);
  EXPECT_TRUE(calls_of("Tollan_ProcCtrl").empty());
  EXPECT_TRUE(recent(table().SendStamp));
  EXPECT_EQ(+table().WaitStamp, 0);
  EXPECT_FALSE(logged("ZEPWaitReady")) << "recovery runs only for RecId -1";
  EXPECT_TRUE(logged("-100|<OutLogRead 出力要求なし>"));
}

// A job the device reports sent is done in the journal with the device's
// result, and a restart's recovery does not make it waiting again.
TEST_F(DeviceControlTest, SentJobIsDoneAndNotSentAgainAfterARestart) {
  root.hestor("Send Result Notice", "1");
  const int32_t first = jobs.enter({});
  // Both entries are in one script on purpose. A second script() call would begin a new log, and
  // the count of two sends at the end needs the calls from before and after the restart together.
  script("[Tollan_ProcCtrl]\nResults=0\n[EndWait_ProcCtrl]\nResults=0\nValues=0\nWork=17:2:7\n");
  host.send_work().RecId = zep::send_work::kRecIdReturnInterrupted;
  table().SendPeriod = 10;
  table().SendStamp = 1;
  int32_t connected = 1;
  ASSERT_EQ(scheduler::PollDirectDevice(host, kWindow, connected), scheduler::kEventSend);
  // The send left the stamp one second back, for example 999 at 1000. Moving it to 998 makes the
  // difference 2 > 1, so the end-wait is due without a real pause.
  table().WaitStamp -= 1;  // a second later
  ASSERT_EQ(scheduler::PollDirectDevice(host, kWindow, connected), scheduler::kEventWait);
  EXPECT_EQ(jobs.column(first, "Status"), 16);
  EXPECT_EQ(jobs.column(first, "ErrCode"), 7);
  const std::vector<Post> posts = host.posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].command, scheduler::kCommandSendResult);
  EXPECT_EQ(+posts[0].record.Status, 7);

  // The scheduler starts again: its first send poll recovers, then reads.
  const int32_t second = jobs.enter({{"OFName", "second.doc"}});
  // This value in the work record stands for the restart, as it makes the next send poll run the
  // recovery. The send can be chosen at all because the end-wait above cleared WaitStamp; a
  // pending one would block it.
  host.send_work().RecId = zep::send_work::kRecIdReturnInterrupted;
  table().SendStamp = 1;
  ASSERT_EQ(scheduler::PollDirectDevice(host, kWindow, connected), scheduler::kEventSend);
  EXPECT_EQ(jobs.column(first, "Status"), 16) << "recovery leaves a done job alone";
  const auto sent = calls_of("Tollan_ProcCtrl");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[1].find(" RecId=" + std::to_string(second) + " "), std::string::npos) << sent[1];
}

}  // namespace
