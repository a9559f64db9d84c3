// The device engine across processes: a child owns the engine, others start
// it again (1), stop it (1), query capabilities through the engine's thread;
// the owner killed with SIGKILL leaves no engine behind; the start work puts
// devices and interrupted entries right. The driver is the scripted one.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "device_engine.h"
#include "device_start_work.h"
#include "device_types.h"
#include "engine_state.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;

constexpr const char* kSubkey = "SOFTWARE\\Test\\Engine";

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

template <std::size_t N>
void text_field(char (&field)[N], const std::string& value) {
  zep::text::copy_to_field(field, value);
}

std::string scripted_driver() { return std::string(ZEP_TEST_LIB_DIR) + "/ScriptedFaxCtrl.so"; }

class DeviceEngine : public zep::testing::QuorrelCoreTest {
 protected:
  void SetUp() override {
    const fs::path profile = root_.write("driver.ini",
                                         "[*]\nproduct_name=Model A\nJournal=" + (root_ / "journal.txt").string() + "\n"
                                         "[busy]\nGetDevCap=-2\n"
                                         "[dev-a]\nStart=-1\n"
                                         "[nocap]\nGetDevCap=-7\n"
                                         "[positive]\nGetDevCap=5\n"
                                         "[noname]\nproduct_name=\n"
                                         "[slow]\nGetDevCapDelay=2500\n");
    ::setenv("ZEP_SCRIPTED_FAXCTRL", profile.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(write_settings(
        kSubkey, zep::testing::quorrel_ini(kSubkey,
                                           "Device Event Timer=4000\nDevice Control Timer=60000\n"
                                           "Device Safe Wait=10\nMultiProcess Sync Timer=300\n"
                                           "Fax Stop Timer=3000\nDevice Busy Retry Wait=10\n",
                                           "[Device]\nDLL 00=" + scripted_driver() +
                                               "\nFaxLog CleanUp Target0=/110/111/\nFaxLog CleanUp Status0=123\n"
                                               "[Capability00]\nproduct_name=Type Default\nmanufacturer=Maker\nrom_ver=1.0\n"
                                               "[Parameter00]\nparam_num=9\nparam8=type8\n")));
    zep::db::Database database = create_database();
    // The control event after the start work tries to start 'a'; its driver
    // refuses, so the device is no busy one that would keep the engine from
    // stopping.
    database.execute("INSERT INTO Device (name, port, type, status, start) VALUES ('a', 'dev-a', 0, 0, 1)");
    database.execute("INSERT INTO Device (name, port, type, status, start) VALUES ('b', 'p2', 0, 5, 4)");
    database.execute("INSERT INTO FaxLogEntry (faxlog, status, device) VALUES (1, 110, 1)");
    database.execute("INSERT INTO FaxLogEntry (faxlog, status, device) VALUES (1, 0, 1)");
    database.execute("INSERT INTO FaxLogEntry (faxlog, status, device) VALUES (1, 121, 1)");
    ASSERT_NO_FATAL_FAILURE(start_core());
  }

  ChildProcess start_peer() {
    ChildProcess peer({zep::testing::helper_path("engine_peer"), work().string()},
                      ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
    EXPECT_EQ(peer.read_line().value_or("").rfind("ready ", 0), 0u);
    return peer;
  }
  static std::string ask(ChildProcess& peer, const std::string& command) {
    peer.write_line(command);
    return peer.read_line(std::chrono::seconds(30)).value_or("");
  }
  QUORREL_SHAREMEM& block() { return *q::shared_block(); }
  // Starts the engine in `peer` and waits until its scheduler is in its
  // loop too (it enters it just after the start returns).
  void start_engine(ChildProcess& peer) {
    ASSERT_EQ(ask(peer, "start"), "start 0");
    for (int i = 0; i < 500 && q::thread_ctrl_word(block()).load() != q::kThreadCtrlRunning; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(q::thread_ctrl_word(block()).load(), q::kThreadCtrlRunning);
  }
  int64_t value(const std::string& sql) {
    zep::db::Database database = zep::db::Database::open(db_file());
    return database.open_recordset(sql).get_int(0);
  }
};

TEST_F(DeviceEngine, OneProcessOwnsTheEngineAndOthersNeitherStartNorStopIt) {
  ChildProcess owner = start_peer();
  ChildProcess other = start_peer();
  ASSERT_NO_FATAL_FAILURE(start_engine(owner));
  EXPECT_EQ(q::live_engine_owner(block()), owner.pid());

  EXPECT_EQ(ask(other, "start"), "start 1");
  EXPECT_EQ(ask(other, "stop 0"), "stop 1");
  EXPECT_EQ(q::DeviceControl(0, q::kControlStop), 1);
  EXPECT_EQ(q::live_engine_owner(block()), owner.pid());

  // Another process reaches the engine's thread.
  EXPECT_EQ(ask(other, "getcap 0 p1"), "getcap 0 Model A");
  EXPECT_EQ(ask(other, "callend 0 p1"), "callend 0");

  EXPECT_EQ(ask(owner, "stop 0"), "stop 0");
  EXPECT_EQ(q::live_engine_owner(block()), 0);
  EXPECT_EQ(q::thread_ctrl_word(block()).load(), 0);
  EXPECT_EQ(block().devctrl[0].hDll, 0u);
  // With the engine gone, a request has no thread to answer it.
  EXPECT_EQ(ask(other, "getcap 0 p1"), "getcap -9 -");
}

TEST_F(DeviceEngine, AKilledOwnerLeavesNoEngineAndANewProcessStartsIt) {
  ChildProcess first = start_peer();
  ASSERT_NO_FATAL_FAILURE(start_engine(first));
  // A callback that never returned: the count stays raised in the block.
  q::callback_count_word(block()).store(1);
  first.kill();

  ChildProcess second = start_peer();
  ASSERT_NO_FATAL_FAILURE(start_engine(second));
  EXPECT_EQ(q::live_engine_owner(block()), second.pid());
  EXPECT_EQ(q::callback_count_word(block()).load(), 0);
  EXPECT_EQ(ask(second, "getcap 0 p1"), "getcap 0 Model A");
  EXPECT_EQ(ask(second, "stop 0"), "stop 0");
}

TEST_F(DeviceEngine, CapabilityAnswersAreMappedForTheRequester) {
  ChildProcess owner = start_peer();
  ASSERT_NO_FATAL_FAILURE(start_engine(owner));
  struct Case {
    int32_t type;
    const char* port;
    int32_t expected;
  };
  const Case cases[] = {
      {0, "p1", 0},          {0, "busy", -6},     {0, "nocap", -14}, {0, "positive", 0x8005},
      {0, "noname", -14},    {16, "p1", -8},      {-1, "p1", -8},    {1, "p1", -9},
  };
  for (const Case& c : cases) {
    FaxCtrl_DevCap cap{};
    QUORREL_DEVINFO info{};
    EXPECT_EQ(q::DeviceCallGetDevCap(c.type, c.port, &info, nullptr, &cap), c.expected) << c.port << " " << c.type;
    if (c.expected == 0) {
      EXPECT_STREQ(cap.product_name, "Model A");
      // What the driver left empty comes from the type's defaults.
      EXPECT_STREQ(cap.manufacturer, "Maker");
      EXPECT_STREQ(info.param.name, "Model A");
      EXPECT_EQ(info.cap.type, 0);
    }
  }
  EXPECT_EQ(q::DeviceCallGetDevCap(0, nullptr, nullptr, nullptr, nullptr), -8);
  EXPECT_EQ(ask(owner, "stop 0"), "stop 0");
}

TEST_F(DeviceEngine, ASecondRequesterIsBusyWhileASlowDriverAnswersTheFirst) {
  ChildProcess owner = start_peer();
  ChildProcess other = start_peer();
  ASSERT_NO_FATAL_FAILURE(start_engine(owner));
  other.write_line("getcap 0 slow");
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(q::DeviceCallGetDevCap(0, "p1", nullptr, nullptr, nullptr), -6);
  EXPECT_EQ(other.read_line(std::chrono::seconds(10)).value_or(""), "getcap 0 Model A");
  EXPECT_EQ(q::DeviceCallGetDevCap(0, "p1", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ask(owner, "stop 0"), "stop 0");
}

TEST_F(DeviceEngine, AMessageWhoseRequesterGaveUpCallsNoDriver) {
  ChildProcess owner = start_peer();
  ASSERT_NO_FATAL_FAILURE(start_engine(owner));
  // The first request keeps the thread in a slow driver; the second one's
  // message waits behind it and its requester gives up too; the third
  // request then fills the area. The second message must not run the third
  // request's query a second time, nor any query of its own.
  block().settings.device_event_timer = 300;
  EXPECT_EQ(q::DeviceCallGetDevCap(0, "slow", nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(q::DeviceCallGetDevCap(0, "given-up", nullptr, nullptr, nullptr), -1);
  block().settings.device_event_timer = 4000;
  FaxCtrl_DevCap cap{};
  EXPECT_EQ(q::DeviceCallGetDevCap(0, "p1", nullptr, nullptr, &cap), 0);
  EXPECT_STREQ(cap.product_name, "Model A");
  const std::string journal = zep::testing::read_whole_file(root_ / "journal.txt");
  auto calls = [&](const std::string& port) { return count_of(journal, "FaxCtrlGetDevCap\tport=" + port + "\t"); };
  EXPECT_EQ(calls("slow"), 1u);
  EXPECT_EQ(calls("given-up"), 0u);
  EXPECT_EQ(calls("p1"), 1u);
  EXPECT_EQ(ask(owner, "stop 0"), "stop 0");
}

TEST_F(DeviceEngine, TheStartWorkResetsDevicesAndRepairsInterruptedEntries) {
  ChildProcess owner = start_peer();
  ASSERT_NO_FATAL_FAILURE(start_engine(owner));
  // 'a' back to "start wanted" and then a failed start (10); 'b' stays out.
  EXPECT_EQ(value("SELECT start FROM Device WHERE name='a'"), 10);
  EXPECT_EQ(value("SELECT start FROM Device WHERE name='b'"), 0);
  EXPECT_EQ(value("SELECT status FROM Device WHERE name='a'"), 2);
  EXPECT_EQ(value("SELECT status FROM Device WHERE name='b'"), 5);
  EXPECT_EQ(block().devctrl[0].device_count, 2);
  EXPECT_TRUE(fs::is_directory(q::device_folder(0)));
  EXPECT_TRUE(fs::is_directory(q::device_folder(1)));
  EXPECT_TRUE(fs::is_directory(q::device_folder(2)));
  // 110 repaired to 123, status 0 deleted, 121 untouched.
  EXPECT_EQ(value("SELECT count(*) FROM FaxLogEntry WHERE status=123"), 1);
  EXPECT_EQ(value("SELECT count(*) FROM FaxLogEntry WHERE status=0"), 0);
  EXPECT_EQ(value("SELECT count(*) FROM FaxLogEntry WHERE status=121"), 1);
  EXPECT_EQ(ask(owner, "stop 0"), "stop 0");
}

TEST_F(DeviceEngine, TheCapabilityQueryCompletesTheDriversAnswerFromTheModelFileAndTheType) {
  // The query as the engine's thread runs it, bound in this process.
  text_field(block().cfg.DirectoryPath, (root_ / "models").string());
  root_.write("models/dev_Model A.ini",
              "[Capability]\npcsend_cc_max=30\n"
              "[Parameter]\nparam_num=10\nparam9=cc $PCSEND_CC_MAX$\noption_num=1\n"
              "opt0_depend2=%x0\nopt0_param1=$DirectoryPath$/opt\n");
  q::bind_device_types(block(), std::string(block().ini_path), block().cfg.DirectoryPath);
  struct Case {
    const char* port;
    int32_t flags;
    const char* param2;
    int32_t result;
    const char* product;
    const char* param1;  // null: the driver's answer is returned as it is
  };
  const std::string opt = (root_ / "models" / "opt").string();
  const Case cases[] = {
      {"p1", 0, "", 0, "Model A", opt.c_str()},     // the option's condition holds
      {"p1", 0, "abc", 0, "Model A", "mine"},       // param2 not empty: no option
      {"busy", 0, "", -2, nullptr, nullptr},        // three busy answers
      {"nocap", 0, "", -7, nullptr, nullptr},
      {"nocap", q::kGetCapApplyDefaults, "", 0, "Type Default", "mine"},
      {"noname", 0, "", -7, nullptr, nullptr},      // five answers without a name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.port) + " " + std::to_string(c.flags) + " " + c.param2);
    FaxCtrl_DevCap cap{};
    FaxCtrl_DevParam param{};
    text_field(param.param[1], "mine");
    text_field(param.param[2], c.param2);
    char model[256] = {};
    ASSERT_EQ(q::DeviceControlGetDevCap(0, c.port, &cap, nullptr, &param, model, c.flags), c.result);
    if (c.param1 == nullptr) continue;
    EXPECT_STREQ(cap.product_name, c.product);
    EXPECT_STREQ(cap.manufacturer, "Maker");
    EXPECT_STREQ(cap.rom_ver, "1.0");
    EXPECT_EQ(param.param_num, std::string(c.product) == "Model A" ? 10 : 9);
    EXPECT_STREQ(param.param[1], c.param1);
    EXPECT_STREQ(param.param[8], "type8");
    if (std::string(c.product) == "Model A") {
      EXPECT_EQ(cap.pcsend_cc_max, 30);
      EXPECT_STREQ(param.param[9], "cc 30");
      EXPECT_EQ(std::string(model), (root_ / "models" / "dev_Model A.ini").string());
    }
  }
  const std::string journal = zep::testing::read_whole_file(root_ / "journal.txt");
  EXPECT_EQ(count_of(journal, "FaxCtrlGetDevCap\tport=busy\t"), 3u);
  EXPECT_EQ(count_of(journal, "FaxCtrlGetDevCap\tport=noname\t"), 5u);
  q::release_drivers(block(), true);
}

TEST_F(DeviceEngine, AStopWhileADeviceIsStartingIsBusyUnlessForced) {
  ChildProcess owner = start_peer();
  ASSERT_NO_FATAL_FAILURE(start_engine(owner));
  {
    zep::db::Database database = zep::db::Database::open(db_file());
    database.execute("UPDATE Device SET start=1, status=512 WHERE name='a'");
  }
  EXPECT_EQ(ask(owner, "stop 0"), "stop -6");
  EXPECT_EQ(q::live_engine_owner(block()), owner.pid());
  EXPECT_EQ(q::thread_ctrl_word(block()).load(), q::kThreadCtrlRunning);
  EXPECT_EQ(ask(owner, "stop 80000000"), "stop 0");
  EXPECT_EQ(q::live_engine_owner(block()), 0);
}

TEST_F(DeviceEngine, EventBitsAreRaisedAndLoweredOnlyWhileTheEngineRuns) {
  EXPECT_EQ(q::DeviceEventControl(1, q::kEventAddressBook), -1);
  ChildProcess owner = start_peer();
  ASSERT_NO_FATAL_FAILURE(start_engine(owner));
  EXPECT_EQ(q::DeviceEventControl(3, 1), -1);
  // Raised and lowered from several threads at once (the log off, so that
  // its lock does not take turns for them): no bit is lost.
  const int32_t mask = block().settings.debug_mask;
  block().settings.debug_mask = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      const int32_t bit = 0x10000 << t;
      for (int i = 0; i < 2000; ++i) {
        q::DeviceEventControl(1, bit);
        q::DeviceEventControl(2, bit);
      }
      q::DeviceEventControl(1, bit);
    });
  for (auto& thread : threads) thread.join();
  block().settings.debug_mask = mask;
  EXPECT_EQ(q::event_word(block()).load() & 0xff0000, 0xff0000);
  EXPECT_EQ(ask(owner, "stop 80000000"), "stop 0");
}

}  // namespace
