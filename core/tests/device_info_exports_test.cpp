// The device exports that read one device, change its parameters, control
// the engine, fold the devices' capabilities and search for devices, with
// the engine owned by a child process (device_export_peer) and the scripted
// driver: the capability query's results as the requester sees them, the
// parameter change's row states and device-pass requests as a table, the
// control codes, the stop program started with split arguments, the
// capability range and the search over an address range.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "engine_owner.h"
#include "device_capability_range.h"
#include "device_engine.h"
#include "device_info.h"
#include "engine_control.h"
#include "engine_state.h"
#include "zep/quorrel_device.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;
using zep::testing::count_of;
using zep::testing::EngineOwner;
using zep::testing::scripted_driver;

// The same key goes into the settings text and to the helper that installs it, so both have to use
// this constant.
constexpr const char* kSubkey = "SOFTWARE\\Test\\DeviceInfo";

// The first test: it runs before the suite below starts the core in this
// process. A child loads the built Quorrel.so where no shared block can be
// made: every export answers -1 and changes nothing.
TEST(DeviceInfoExportsNotLoaded, AnswerMinusOne) {
  const std::string ini = zep::testing::quorrel_ini(kSubkey, "");
  // The lambda's return value becomes the child's exit code, so each failed check has its own
  // number: 20 means an export could not be found in the library, 1 to 5 name the export that
  // answered wrongly, and 0 means all checks held.
  const int exit_code = zep::testing::run_without_shared_block(kSubkey, ini, [](void* library) {
    auto get_info = reinterpret_cast<decltype(&QuorrelDeviceGetInfo)>(::dlsym(library, "QuorrelDeviceGetInfo"));
    auto set_param = reinterpret_cast<decltype(&QuorrelDeviceSetParam)>(::dlsym(library, "QuorrelDeviceSetParam"));
    auto control = reinterpret_cast<decltype(&QuorrelDeviceControl)>(::dlsym(library, "QuorrelDeviceControl"));
    auto min_max = reinterpret_cast<decltype(&QuorrelDeviceGetMinMaxCap)>(::dlsym(library, "QuorrelDeviceGetMinMaxCap"));
    auto search = reinterpret_cast<decltype(&QuorrelDeviceEnumDevices)>(::dlsym(library, "QuorrelDeviceEnumDevices"));
    if (!get_info || !set_param || !control || !min_max || !search) return 20;
    QUORREL_DEVINFO info{};
    // Id 7 is a marker. The later test shows that a lookup which finds no row zeroes the record,
    // so a 7 that survives proves the call returned before touching it.
    info.id = 7;
    QUORREL_DEVPARAM param{};
    QUORREL_DEVCAP min{};
    QUORREL_ENUMPARAM walk{};
    if (get_info(&info) != -1 || info.id != 7) return 1;
    if (set_param(1, &param) != -1) return 2;
    if (control(0, QUORREL_CONTROL_START) != -1 || control(0, QUORREL_CONTROL_ISSTARTED) != -1) return 3;
    // With a shared block the minimum is preset to -1 even when the call then fails, so a send_res
    // still 0 shows that nothing was written here.
    if (min_max(&min, nullptr) != -1 || min.send_res != 0) return 4;
    if (search(&walk) != -1) return 5;
    return 0;
  });
  EXPECT_EQ(exit_code, 0);
}

// Holds the engine's device passes off while the rows a test has just
// written are read back: the engine lets a status callback in progress
// finish before it touches the Device table, and this stands for one. Without
// it the pass that an export asks for would race the test's own reading.
class DevicePassesHeld {
 public:
  // The count is raised by one rather than set, so a hold adds to callbacks already counted and
  // its destructor takes back only its own share. Copying is deleted because a copy would lower
  // the count a second time. The block is kept by reference and must outlive the object.
  explicit DevicePassesHeld(QUORREL_SHAREMEM& block) : block_(block) {
    q::callback_count_word(block_).fetch_add(1);
  }
  ~DevicePassesHeld() { q::callback_count_word(block_).fetch_sub(1); }
  DevicePassesHeld(const DevicePassesHeld&) = delete;
  DevicePassesHeld& operator=(const DevicePassesHeld&) = delete;

 private:
  QUORREL_SHAREMEM& block_;
};

// Each test gets its own driver profile, stop program, settings, empty Device table and started
// core. The engine is not started here: tests that need one create an EngineOwner, whose process
// owns it, while the test process acts as a requester through the shared block.
class DeviceInfoExports : public zep::testing::QuorrelCoreTest {
 protected:
  void SetUp() override {
    const fs::path profile = root_.write("driver.ini",
                                         "[*]\nGetDevCap=-7\nproduct_name=\nJournal=" +
                                             (root_ / "journal.txt").string() + "\n"
                                             "[p1]\nGetDevCap=0\nproduct_name=Model A\nmanufacturer=Maker\n"
                                             "[slow]\nGetDevCap=0\nproduct_name=Model A\nGetDevCapDelay=2500\n"
                                             "[192.0.2.3]\nGetDevCap=0\nproduct_name=Found Three\npcsend_res=7\n"
                                             "[192.0.2.5]\nGetDevCap=0\nproduct_name=Found Five\n");
    ::setenv("ZEP_SCRIPTED_FAXCTRL", profile.c_str(), 1);
    // The script writes each argument it receives on its own line, so kill.out shows where the
    // option text was split and not just what it contained.
    root_.write("kill.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                               (root_ / "kill.out").string() + "\"\n");
    // A freshly written file has no execute permission, and without it the script could not be
    // started as a program.
    fs::permissions(root_ / "kill.sh", fs::perms::owner_all);
    // Types 0 and 1 get the scripted driver and type 2 gets none, which the tests use for their
    // "no driver" cases. In [Parameter00], "%,8" accepts up to 8 characters, so "123456789" is
    // refused. The two options both write param1, under different conditions, so the tests can
    // tell which one applied.
    ASSERT_NO_FATAL_FAILURE(write_settings(
        kSubkey,
        zep::testing::quorrel_ini(
            kSubkey,
            "Device Event Timer=4000\nDevice Control Timer=60000\nDevice Safe Wait=10\n"
            "MultiProcess Sync Timer=300\nFax Stop Timer=3000\nDB Semaphore Timer=300\n"
            "Debug Log Size=200000000\n"
            "Kill Proc=" + (root_ / "kill.sh").string() + "\nKill Option=plain \"two words\" \\\"quoted\\\" end\n",
            "[Device]\nDLL 00=" + scripted_driver() + "\nDLL 01=" + scripted_driver() +
                "\n[Capability00]\nmanufacturer=Maker\n"
                "[Parameter00]\nparam_num=3\nparam0=%,8\nparam1=\nparam2=free\n"
                "option_num=2\nopt0_depend0=%,8\nopt0_param1=from-option\nopt0_param2=*keep\n"
                "opt1_depend2=%,3\nopt1_param1=never\n"
                "[GetCapParam01]\nparam2=1000\nparam4=25\nparam5=55\n")));
    create_database();
    ASSERT_NO_FATAL_FAILURE(start_core());
  }

  QUORREL_SHAREMEM& block() { return *q::shared_block(); }
  zep::db::Database database() { return zep::db::Database::open(db_file()); }
  // The database is opened anew for each read, so a test sees what is stored in the file and not
  // the state of a connection it still holds.
  int64_t value(const std::string& sql) { return database().open_recordset(sql).get_int(0); }
  std::string text(const std::string& sql) { return database().open_recordset(sql).get_text(0); }
  // Device-pass requests this process made so far.
  std::size_t pass_requests() { return count_of(log(), "QuorrelDeviceEventControl evt = "); }
};

// DeviceGetInfo has two ways to its answer, chosen by the id in the caller's record: a non-zero id
// reads the Device row, and id 0 sends the record's type and port to the engine in the owner
// process. The test walks through both and then makes two queries collide.
TEST_F(DeviceInfoExports, OneDeviceIsReadFromItsRowOrQueriedThroughTheEngineOfAnotherProcess) {
  EngineOwner owner(work());
  ASSERT_NO_FATAL_FAILURE(owner.start_engine(block()));
  database().execute(
      "INSERT INTO Device (id, name, port, port_new, type, status, start, param0, pcsend_password, product_name) "
      "VALUES (4, 'four', 'old', 'new', 0, 2, 1, 'p-zero', 'secret', 'Model A')");

  QUORREL_DEVINFO info;
  // The 0xEE fill makes any byte the call leaves alone visible. The id is set after it, because
  // the id is input and the fill would overwrite it.
  std::memset(&info, 0xEE, sizeof info);
  info.id = 4;
  ASSERT_EQ(q::DeviceGetInfo(&info), 0);
  EXPECT_EQ(info.id, 4);
  EXPECT_STREQ(info.param.name, "four");
  EXPECT_STREQ(info.param.port, "new");  // where the device is going
  EXPECT_STREQ(info.param.param[0], "p-zero");
  EXPECT_EQ(info.ch.start, 1);
  const double read_time = info.ch.read_time;  // a packed field: read by value
  EXPECT_EQ(read_time, 0.0);
  EXPECT_EQ(info.param.param[7][5], 0);  // zeroed, not left as given
  // The password's log line has to be there while its value must not be, so the label is counted
  // once and the stored text "secret" zero times.
  EXPECT_EQ(count_of(log(), "QuorrelDeviceGetInfo pDevInfo->cap.pcsend_password    ="), 1u);
  EXPECT_EQ(count_of(log(), "secret"), 0u);

  // A row that is not there: -8 and a zeroed record.
  std::memset(&info, 0xEE, sizeof info);
  // Here even the id is cleared to 0, unlike the failed engine query further down, which leaves
  // the caller's record untouched.
  info.id = 99;
  EXPECT_EQ(q::DeviceGetInfo(&info), -8);
  EXPECT_EQ(info.id, 0);
  EXPECT_EQ(info.param.name[0], 0);
  EXPECT_EQ(q::DeviceGetInfo(nullptr), -8);

  // Id 0: the engine's capability query, answered in the owner's thread.
  struct Case {
    int32_t type;
    const char* port;
    int32_t result;
  };
  // Type 2 has no driver and gives -9. Types 16 and -1 are outside the accepted range and give -8,
  // as does an empty port. "nocap" falls back to the [*] section, whose driver answer -7 reaches
  // the requester as -14.
  const Case cases[] = {
      {0, "p1", 0},   {0, "nocap", -14}, {1, "p1", 0},  {2, "p1", -9},
      {16, "p1", -8}, {-1, "p1", -8},    {0, "", -8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.port);
    std::memset(&info, 0xEE, sizeof info);
    info.id = 0;
    info.cap.type = c.type;
    zep::text::copy_to_field(info.param.port, c.port);
    ASSERT_EQ(q::DeviceGetInfo(&info), c.result);
    // On success the record is replaced by the answer: the name is taken from the product name,
    // the port comes back empty and the start state is 0. A caller that still needs the port has
    // to keep its own copy.
    if (c.result == 0) {
      EXPECT_STREQ(info.param.name, "Model A");
      EXPECT_STREQ(info.cap.product_name, "Model A");
      EXPECT_EQ(info.cap.type, c.type);
      EXPECT_STREQ(info.param.port, "");
      EXPECT_EQ(info.ch.start, 0);
    } else {
      // A failed query leaves the caller's record as it was.
      EXPECT_EQ(info.cap.type, c.type);
      EXPECT_EQ(static_cast<unsigned char>(info.param.name[0]), 0xEE);
    }
  }

  // A second requester while a slow driver answers the first: busy.
  std::thread slow([&] {
    QUORREL_DEVINFO first{};
    zep::text::copy_to_field(first.param.port, "slow");
    EXPECT_EQ(q::DeviceGetInfo(&first), 0);
  });
  // The slow driver takes 2500 ms. After 600 ms the first request is expected to be inside it,
  // with time left for the second to collide, and the event timer of 4000 ms is long enough for
  // the first one still to succeed.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  QUORREL_DEVINFO second{};
  zep::text::copy_to_field(second.param.port, "p1");
  // Between starting the thread and joining it only EXPECT is used: an ASSERT would return early
  // and destroy a thread that is still joinable, which ends the whole test program.
  EXPECT_EQ(q::DeviceGetInfo(&second), -6);
  slow.join();
  EXPECT_EQ(owner.stop_engine(), "control 0");
}

TEST_F(DeviceInfoExports, TheDeviceTableBusyInAnotherProcessGivesMinusSix) {
  zep::testing::SessionPeer peer(work());
  ASSERT_TRUE(peer.ready()) << peer.first_line();
  // The peer keeps its session open until the "close" below. All the calls in between are made
  // while it is held, and they have to give up with -6 instead of waiting for it without end.
  ASSERT_EQ(peer.ask("open 0x08"), "open 1");
  QUORREL_DEVINFO info{};
  info.id = 1;
  QUORREL_DEVPARAM param{};
  QUORREL_DEVCAP min{}, max{};
  EXPECT_EQ(q::DeviceGetInfo(&info), -6);
  EXPECT_EQ(q::DeviceSetParam(1, &param), -6);
  EXPECT_EQ(q::DeviceGetMinMaxCap(&min, &max), -6);
  EXPECT_EQ(min.send_res, -1);  // initialised before the lock was asked for
  // A restart request has to change Device rows, so it meets the same lock as the calls above.
  EXPECT_EQ(q::EngineControl(0, q::kControlRecvRestart), -6);
  EXPECT_EQ(peer.ask("close 0x08"), "close 1");
}

TEST_F(DeviceInfoExports, AMissingDatabaseFileGivesMinusTwelve) {
  // The file is removed after the core has started, so the failure comes from each call opening
  // the database and not from the start.
  fs::remove(db_file());
  QUORREL_DEVINFO info{};
  info.id = 1;
  QUORREL_DEVPARAM param{};
  QUORREL_DEVCAP min{}, max{};
  EXPECT_EQ(q::DeviceGetInfo(&info), -12);
  EXPECT_EQ(q::DeviceSetParam(1, &param), -12);
  EXPECT_EQ(q::DeviceGetMinMaxCap(&min, &max), -12);
  // The minimum is preset before the database is opened, so a caller finds -1 in it even after a
  // failed call.
  EXPECT_EQ(min.recv_res, -1);
  EXPECT_EQ(q::EngineControl(0, q::kControlDevRestart), -12);
}

// A stored row, a change, and what the row must hold afterwards.
struct ParamCase {
  // The name serves only as the trace text for a failure.
  const char* name;
  int32_t status, start;
  const char* port_new;  // null: Null
  // The change: port, param0, param2, name, send priority.
  const char* new_port;
  const char* param0;
  const char* param2;
  const char* new_name;
  int32_t priority;
  // Expected.
  int32_t result;
  int32_t status_after, start_after;
  const char* port_after;
  const char* port_new_after;  // null: Null
  // True when the change must ask the engine for exactly one device pass, false when it must ask
  // for none.
  bool pass;
};

// A running device cannot simply be given a new port: with start 1, the row keeps port "old",
// notes "new" in port_new, moves start to 3 and asks for a pass. With start 0 or 4 the port is
// replaced at once, port_new is emptied and no pass is asked for. A name or priority change alone
// leaves status and start as they were.
TEST_F(DeviceInfoExports, AParameterChangeMarksTheRowForTheEnginesNextDevicePass) {
  EngineOwner owner(work());
  ASSERT_NO_FATAL_FAILURE(owner.start_engine(block()));
  // The optional lets the hold end before the engine is stopped. If an ASSERT returns early, its
  // destructor still lowers the count, and does so before the owner declared above it is
  // destroyed.
  std::optional<DevicePassesHeld> held(std::in_place, block());
  // Stored: port "old", param0 "abc", param2 "x", name "dev", priority 1.
  const ParamCase cases[] = {
      {"too long", 2, 1, nullptr, "old", "123456789", "x", "dev", 1, -8, 2, 1, "old", nullptr, false},
      {"required missing while running", 2, 1, nullptr, "old", "", "x", "dev", 1, 0, 5, 2, "old", nullptr, true},
      {"not ready given all", 5, 0, nullptr, "old", "abc", "x", "dev", 1, 0, 0x200, 10, "old", "", true},
      {"not ready with restart asked", 5, 3, nullptr, "old", "abc", "x", "dev", 1, 0, 0x200, 3, "old", nullptr,
       true},
      {"not ready still missing", 5, 0, nullptr, "old", "", "x", "dev", 1, 0, 5, 0, "old", "", false},
      {"idle stopped missing", 2, 0, nullptr, "old", "", "x", "dev", 1, 0, 5, 0, "old", "", false},
      {"name and priority only", 2, 1, nullptr, "old", "abc", "x", "renamed", 7, 0, 2, 1, "old", nullptr, false},
      {"port of a running device", 2, 1, nullptr, "new", "abc", "x", "dev", 1, 0, 2, 3, "old", "new", true},
      {"pending port written back", 2, 1, "new", "new", "abc", "x", "dev", 1, 0, 2, 1, "old", "new", false},
      {"back to the stored port", 2, 1, "new", "old", "abc", "x", "dev", 1, 0, 2, 1, "old", "new", false},
      {"setting of a running device", 2, 1, nullptr, "old", "abc", "y", "dev", 1, 0, 2, 3, "old", nullptr, true},
      {"port while restarting", 2, 3, nullptr, "new", "abc", "x", "dev", 1, 0, 2, 3, "old", nullptr, false},
      {"port of a stopped device", 2, 0, "stale", "new", "abc", "x", "dev", 1, 0, 2, 0, "new", "", false},
      {"port of a device without driver", 2, 4, nullptr, "new", "abc", "x", "dev", 1, 0, 2, 4, "new", "", false},
  };
  // Status 5 marks a row that lacks a required parameter. Clearing param0 moves status 2 to 5, and
  // supplying it moves 5 to 0x200 with a pass. Start then goes from 0 to 10, but a start of 3
  // stays 3, because a restart is already asked for.
  for (const ParamCase& c : cases) {
    SCOPED_TRACE(c.name);
    zep::db::Database db = database();
    // The table is emptied so that the row inserted next is the only one, which lets the reads
    // below go without a WHERE.
    db.execute("DELETE FROM Device");
    // param1 is stored as 'never' because option 1 produces that value for a param2 of up to 3
    // characters, such as "x". With any other stored value the rewrite itself would count as a
    // changed setting, and the "name and priority only" case would ask for a restart.
    db.execute(
        "INSERT INTO Device (id, name, port, port_new, type, status, start, send_priority, param0, param1, param2) "
        "VALUES (3, 'dev', 'old', ?, 0, ?, ?, 1, 'abc', 'never', 'x')",
        {c.port_new ? zep::db::Param(c.port_new) : zep::db::Param(nullptr), c.status, c.start});
    // The log still holds the requests of earlier cases, so only the difference from this count
    // belongs to the present one.
    const std::size_t passes = pass_requests();
    QUORREL_DEVPARAM param{};
    zep::text::copy_to_field(param.name, c.new_name);
    zep::text::copy_to_field(param.port, c.new_port);
    zep::text::copy_to_field(param.param[0], c.param0);
    zep::text::copy_to_field(param.param[1], "never");  // what the type's options give
    zep::text::copy_to_field(param.param[2], c.param2);
    param.send_priority = c.priority;
    ASSERT_EQ(q::DeviceSetParam(3, &param), c.result);
    EXPECT_EQ(value("SELECT status FROM Device"), c.status_after);
    EXPECT_EQ(value("SELECT start FROM Device"), c.start_after);
    EXPECT_EQ(text("SELECT port FROM Device"), c.port_after);
    // Null and empty text are different results and are checked apart. Rows that begin with start
    // 0 or 4 end with an empty port_new, while rows with start 1 or 3 keep a Null unless a new
    // port is noted.
    EXPECT_EQ(value("SELECT port_new IS NULL FROM Device"), c.port_new_after == nullptr ? 1 : 0);
    if (c.port_new_after != nullptr) {
      EXPECT_EQ(text("SELECT port_new FROM Device"), c.port_new_after);
    }
    if (c.result == 0) {
      EXPECT_EQ(text("SELECT name FROM Device"), c.new_name);
      EXPECT_EQ(value("SELECT send_priority FROM Device"), c.priority);
    } else {
      // A refused change must not be stored in part: the row keeps "abc" although the caller sent
      // a 9-character param0.
      EXPECT_EQ(text("SELECT param0 FROM Device"), "abc");
    }
    EXPECT_EQ(pass_requests() - passes, c.pass ? 1u : 0u);
  }
  QUORREL_DEVPARAM param{};
  // An id of 0, a null record and an id without a row all give -8. Row 3 is still there from the
  // last case, so the null record is the only reason for the second refusal.
  EXPECT_EQ(q::DeviceSetParam(0, &param), -8);
  EXPECT_EQ(q::DeviceSetParam(3, nullptr), -8);
  EXPECT_EQ(q::DeviceSetParam(42, &param), -8);
  held.reset();
  EXPECT_EQ(owner.stop_engine(), "control 0");
}

// The options are applied to the caller's own record before it is stored, so the caller and the
// row must end up with the same param1. "mine" survives only when no option's condition holds.
TEST_F(DeviceInfoExports, TheTypesOptionsRewriteTheCallersRecord) {
  EngineOwner owner(work());
  ASSERT_NO_FATAL_FAILURE(owner.start_engine(block()));
  database().execute("INSERT INTO Device (id, name, port, type, status, start) VALUES (3, 'dev', 'p', 0, 2, 0)");
  struct Case {
    const char* param0;
    const char* param2;
    const char* param1_after;
  };
  const Case cases[] = {
      {"abc", "zzzz", "from-option"},  // option 0 holds; option 1's dependency (3 at most) fails
      {"abc", "zz", "never"},          // both hold: the later one wins
      {"", "zz", "never"},             // option 0 needs param0
      {"", "", "mine"},                // neither
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.param0) + "/" + c.param2);
    QUORREL_DEVPARAM param{};
    zep::text::copy_to_field(param.port, "p");
    zep::text::copy_to_field(param.param[0], c.param0);
    zep::text::copy_to_field(param.param[1], "mine");
    zep::text::copy_to_field(param.param[2], c.param2);
    ASSERT_EQ(q::DeviceSetParam(3, &param), 0);
    EXPECT_STREQ(param.param[1], c.param1_after);
    EXPECT_STREQ(param.param[2], c.param2);  // "*keep" leaves the entry
    EXPECT_EQ(text("SELECT param1 FROM Device"), c.param1_after);
  }
  EXPECT_EQ(owner.stop_engine(), "control 0");
}

TEST_F(DeviceInfoExports, AParameterChangeWaitsForARunningDevicePassOfTheEngine) {
  database().execute("INSERT INTO Device (id, name, port, type, status, start) VALUES (3, 'dev', 'p', 0, 2, 0)");
  // No engine is started in this test. The bit that marks a running pass is set by hand, before
  // the call, and the thread clears it after 400 ms. Both steps change only this bit and leave the
  // rest of the shared event word alone.
  q::event_word(block()).fetch_or(q::kEventControlRunning);
  std::thread pass_ends([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    q::event_word(block()).fetch_and(~q::kEventControlRunning);
  });
  QUORREL_DEVPARAM param{};
  zep::text::copy_to_field(param.name, "while the pass ran");
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(q::DeviceSetParam(3, &param), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(400));
  pass_ends.join();
  EXPECT_EQ(text("SELECT name FROM Device"), "while the pass ran");
  // The elapsed time alone could come from some other delay; this log line shows that the call
  // waited because of the running pass.
  EXPECT_NE(log().find("QuorrelDeviceSetParam 制御中のためWait"), std::string::npos);
}

TEST_F(DeviceInfoExports, ControlCodesStartStopAndRestartTheEngineAndItsDevices) {
  EngineOwner owner(work());
  EngineOwner other(work());
  EXPECT_EQ(q::EngineControl(0, q::kControlIsStarted), 0);
  ASSERT_NO_FATAL_FAILURE(owner.start_engine(block()));
  EXPECT_NE(log().find("QuorrelDeviceControl Directory Path   = "), std::string::npos);
  EXPECT_NE(log().find("QuorrelDeviceControl SystemDirectory  = "), std::string::npos);
  EXPECT_NE(log().find("/usr/lib"), std::string::npos);

  struct Case {
    int32_t id;
    uint32_t word;
    int32_t result;
  };
  // Start, stop and the state query concern the whole engine, so id 5 is refused with -1, as are
  // the words 7 and 0x101. With id 0 the answer is 1: the engine is started, and a process that
  // does not own it can neither start it again nor stop it.
  const Case refused[] = {
      {5, q::kControlStart, -1}, {5, q::kControlStop, -1}, {5, q::kControlIsStarted, -1},
      {0, 7, -1},                {0, 0x101, -1},           {0, q::kControlIsStarted, 1},
      {0, q::kControlStart, 1},  {0, q::kControlStop, 1},
  };
  for (const Case& c : refused)
    EXPECT_EQ(q::EngineControl(c.id, c.word), c.result) << c.id << " " << c.word;
  EXPECT_EQ(other.ask("control 0 1"), "control 1");
  EXPECT_EQ(other.ask("control 0 0"), "control 1");
  EXPECT_FALSE(fs::exists(root_ / "kill.out"));  // not the engine's process: no stop program

  // Restart requests: rows by state, type (2 has no driver) and id.
  std::optional<DevicePassesHeld> held(std::in_place, block());
  struct Row {
    int32_t id, type, status, start;
  };
  // A row is eligible only with start 1 and a type that has a driver, which rules out 6 and 7. The
  // receive restart then takes statuses 2, 4 and 32, so rows 1, 2, 3 and 8. The device restart
  // takes 0, 3 and 32, so rows 3, 4 and 5.
  const Row rows[] = {{1, 0, 2, 1}, {2, 0, 4, 1}, {3, 0, 32, 1}, {4, 0, 0, 1},
                      {5, 0, 3, 1}, {6, 2, 2, 1}, {7, 0, 2, 0}, {8, 1, 2, 1}};
  struct Restart {
    // 0 addresses every device; any other value addresses the row with that id. A request that
    // matches no eligible row, such as id 4 or 0x7f here, still answers 0.
    int32_t id;
    uint32_t code;
    const char* restarted;  // ids with start 3 afterwards
    bool pass;
  };
  const Restart restarts[] = {
      {0, q::kControlRecvRestart, "1,2,3,8", true},
      {0, q::kControlDevRestart, "3,4,5", true},
      {2, q::kControlRecvRestart, "2", true},
      {4, q::kControlRecvRestart, "", false},
      {0x7f, q::kControlDevRestart, "", false},
  };
  for (const Restart& r : restarts) {
    SCOPED_TRACE(std::to_string(r.id) + " " + std::to_string(r.code));
    zep::db::Database db = database();
    db.execute("DELETE FROM Device");
    for (const Row& row : rows)
      db.execute("INSERT INTO Device (id, name, port, type, status, start) VALUES (?, 'd', 'p', ?, ?, ?)",
                 {row.id, row.type, row.status, row.start});
    const std::size_t passes = pass_requests();
    EXPECT_EQ(q::EngineControl(r.id, r.code), 0);
    // group_concat over no rows yields Null, which coalesce turns into the empty text the table
    // expects. The inner query sorts the ids so that the joined text can be compared.
    EXPECT_EQ(text("SELECT coalesce(group_concat(id), '') FROM (SELECT id FROM Device WHERE start=3 ORDER BY id)"),
              r.restarted);
    // A pass is asked for only when at least one row was marked for restart.
    EXPECT_EQ(pass_requests() - passes, r.pass ? 1u : 0u);
  }

  held.reset();
  EXPECT_EQ(owner.stop_engine(), "control 0");
  EXPECT_EQ(q::EngineControl(0, q::kControlIsStarted), 0);
  // The stop program got "Kill Option" as a Windows program would split it.
  std::string out;
  // The stop program is a process of its own and may finish after the stop has returned, so its
  // output is polled for up to about 4 seconds.
  for (int i = 0; i < 200 && (out = zep::testing::read_whole_file(root_ / "kill.out")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The option text gives four arguments: plain quotes hold "two words" together and disappear,
  // while a quote after a backslash is kept as a character of the argument.
  EXPECT_EQ(out, "plain\ntwo words\n\"quoted\"\nend\n");
}

TEST_F(DeviceInfoExports, TheCapabilityRangeFoldsEveryDevice) {
  QUORREL_DEVCAP min, max;
  // Both records start with a non-zero pattern, so the checks below show what the call itself
  // wrote.
  std::memset(&min, 0x11, sizeof min);
  std::memset(&max, 0x11, sizeof max);
  ASSERT_EQ(q::DeviceGetMinMaxCap(&min, &max), 0);
  // No device: all bits in the minimum, nothing in the maximum.
  EXPECT_EQ(min.send_res, -1);
  EXPECT_EQ(min.recv_maxlength, -1);
  EXPECT_EQ(min.pcsend_cc_max, -1);
  EXPECT_EQ(min.type, 0);
  EXPECT_EQ(min.pcsend_option, 0);
  EXPECT_EQ(min.manufacturer[0], 0);
  // The text is ended by a zero in its first byte only; the bytes behind it keep the 0xff fill, so
  // the minimum record cannot be compared with a zeroed one.
  EXPECT_EQ(static_cast<unsigned char>(min.manufacturer[1]), 0xff);
  QUORREL_DEVCAP zero{};
  EXPECT_EQ(std::memcmp(&max, &zero, sizeof max), 0);

  zep::db::Database db = database();
  // The first device gives its send sizes in unit 2, tenths of an inch, and the second in unit 1,
  // millimetres. Equal stored lengths of 100 therefore differ once converted, to 254 and 100.
  db.execute(
      "INSERT INTO Device (name, port, type, send_res, send_maxsunit, send_maxwidth, send_maxlength, recv_maxsunit, "
      "recv_maxwidth, recv_maxlength, pcsend_maxsunit, pcsend_maxwidth, pcsend_cc_max, pcsend_redialset, "
      "pcsend_option, manufacturer) VALUES ('a', 'p', 0, 3, 2, 85, 100, 1, 200, 300, 1, -5, 10, 6, 9, 'M')");
  db.execute(
      "INSERT INTO Device (name, port, type, send_res, send_maxsunit, send_maxwidth, send_maxlength, recv_maxsunit, "
      "recv_maxwidth, recv_maxlength, pcsend_maxsunit, pcsend_maxwidth, pcsend_cc_max, pcsend_redialset) "
      "VALUES ('b', 'p', 0, 6, 1, 300, 100, 1, 150, 400, 1, 7, 2, 3)");
  struct Expect {
    const char* field;
    int32_t QUORREL_DEVCAP::*member;
    int32_t min, max;
  };
  // Sizes and counts fold to the smallest and largest value after conversion to millimetres. Bit
  // sets fold with AND and OR: send_res 3 and 6 give 2 (bits in both) and 7 (bits in either), and
  // pcsend_redialset 6 and 3 do the same.
  const Expect expect[] = {
      {"send_res", &QUORREL_DEVCAP::send_res, 2, 7},
      {"send_maxwidth (85 tenths of an inch = 216 mm)", &QUORREL_DEVCAP::send_maxwidth, 216, 300},
      {"send_maxlength (100 tenths = 254 mm)", &QUORREL_DEVCAP::send_maxlength, 100, 254},
      {"send_maxsunit", &QUORREL_DEVCAP::send_maxsunit, 1, 0},
      {"recv_maxwidth", &QUORREL_DEVCAP::recv_maxwidth, 150, 200},
      {"recv_maxlength", &QUORREL_DEVCAP::recv_maxlength, 300, 400},
      {"pcsend_maxwidth (signed)", &QUORREL_DEVCAP::pcsend_maxwidth, -5, 7},
      {"pcsend_cc_max", &QUORREL_DEVCAP::pcsend_cc_max, 2, 10},
      {"pcsend_redialset", &QUORREL_DEVCAP::pcsend_redialset, 2, 7},
      {"pcsend_option (never folded)", &QUORREL_DEVCAP::pcsend_option, 0, 0},
      {"type (never folded)", &QUORREL_DEVCAP::type, 0, 0},
  };
  ASSERT_EQ(q::DeviceGetMinMaxCap(&min, &max), 0);
  for (const Expect& e : expect) {
    EXPECT_EQ(min.*e.member, e.min) << "min " << e.field;
    EXPECT_EQ(max.*e.member, e.max) << "max " << e.field;
  }
  EXPECT_STREQ(max.manufacturer, "");
  // Either record may be left out, and the one that is given is still filled.
  EXPECT_EQ(q::DeviceGetMinMaxCap(nullptr, &max), 0);
  EXPECT_EQ(max.recv_maxlength, 400);
  EXPECT_EQ(q::DeviceGetMinMaxCap(nullptr, nullptr), 0);
}

// What the search callback saw.
struct Seen {
  std::vector<std::string> calls;  // "<position>/<count> <port or ->"
  // Positions count from 1, so the default 0 never matches and the search runs to its end.
  int32_t stop_at = 0;             // position whose call answers 1
  std::vector<std::string> names;
};

// The search passes a null record for an address where no device was found, so the record is
// checked before it is read. The context is the Seen object that the caller put into pvoid.
int32_t record_call(QUORREL_DEVINFO* info, int32_t position, int32_t count, void* context) {
  auto* seen = static_cast<Seen*>(context);
  seen->calls.push_back(std::to_string(position) + "/" + std::to_string(count) + " " +
                        (info != nullptr ? std::string(info->param.port) : std::string("-")));
  if (info != nullptr) seen->names.push_back(info->param.name);
  return position == seen->stop_at ? 1 : 0;
}

// Entries 4 to 7 hold the first address and 12 to 15 the last, one octet each. The result keeps a
// plain pointer to the Seen object, which must therefore live until the search has returned.
QUORREL_ENUMPARAM search(int32_t type, int first_last_octet, int last_last_octet, int32_t freq, Seen* seen) {
  QUORREL_ENUMPARAM p{};
  p.type = type;
  const int first[4] = {192, 0, 2, first_last_octet};
  const int last[4] = {192, 0, 2, last_last_octet};
  for (int i = 0; i < 4; ++i) {
    p.param[4 + i] = first[i];
    p.param[12 + i] = last[i];
  }
  p.param[19] = 250;
  p.param[21] = 2525;
  p.fpDevEnumParam = &record_call;
  p.callback_freq = freq;
  p.pvoid = seen;
  return p;
}

TEST_F(DeviceInfoExports, TheSearchWalksAnAddressRangeThroughTheEngine) {
  Seen before;
  QUORREL_ENUMPARAM p = search(1, 1, 6, 1, &before);
  // Without an engine the search is refused before the first address, so the callback must not
  // have been called.
  EXPECT_EQ(q::DeviceEnumDevices(&p), -6);  // no engine anywhere
  EXPECT_TRUE(before.calls.empty());

  EngineOwner owner(work());
  ASSERT_NO_FATAL_FAILURE(owner.start_engine(block()));
  struct Case {
    const char* name;
    int32_t type;
    int first, last;
    int32_t freq, stop_at;
    int32_t result;
    std::vector<std::string> calls;
  };
  // A frequency of n reports every n-th position and, in addition, each found device: with 2,
  // positions 2, 4 and 6 come from the count and 3 and 5 from the finds. With 0 only the finds
  // remain. A callback that answers 1 ends the walk, but the result is still 0, as it is for an
  // empty range.
  const std::vector<Case> cases = {
      {"every address", 1, 1, 6, 1, 0, 0,
       {"1/6 -", "2/6 -", "3/6 192.0.2.3", "4/6 -", "5/6 192.0.2.5", "6/6 -"}},
      {"found ones and every second", 1, 1, 6, 2, 0, 0, {"2/6 -", "3/6 192.0.2.3", "4/6 -", "5/6 192.0.2.5", "6/6 -"}},
      {"found ones only", 1, 1, 6, 0, 0, 0, {"3/6 192.0.2.3", "5/6 192.0.2.5"}},
      {"stopped by the callback", 1, 1, 6, 0, 3, 0, {"3/6 192.0.2.3"}},
      {"first after last", 1, 6, 1, 1, 0, 0, {}},
      {"type not searched", 2, 1, 6, 1, 0, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    seen.stop_at = c.stop_at;
    QUORREL_ENUMPARAM param = search(c.type, c.first, c.last, c.freq, &seen);
    EXPECT_EQ(q::DeviceEnumDevices(&param), c.result);
    EXPECT_EQ(seen.calls, c.calls);
    // The engine's periodic pass runs again afterwards.
    EXPECT_EQ(q::event_word(block()).load() & q::kEventDeviceSearch, 0);
  }
  Seen seen;
  QUORREL_ENUMPARAM entry17 = search(1, 1, 3, 1, &seen);
  // The range and the callback are valid here, so the refusal with -1 comes from entry 17 alone.
  entry17.param[17] = 1;
  EXPECT_EQ(q::DeviceEnumDevices(&entry17), -1);
  QUORREL_ENUMPARAM no_callback = search(1, 3, 3, 1, &seen);
  no_callback.fpDevEnumParam = nullptr;
  EXPECT_EQ(q::DeviceEnumDevices(&no_callback), -8);
  EXPECT_EQ(q::DeviceEnumDevices(nullptr), -8);

  // The found device's record, and the query parameters the driver got:
  // the type's defaults with the answer time-out and the greeting port.
  Seen one;
  QUORREL_ENUMPARAM single = search(1, 3, 3, 1, &one);
  ASSERT_EQ(q::DeviceEnumDevices(&single), 0);
  EXPECT_EQ(one.names, std::vector<std::string>{"Found Three"});
  const std::string journal = zep::testing::read_whole_file(root_ / "journal.txt");
  // The search's own values replace the type's defaults: param2 becomes 250 instead of 1000 and
  // param4 becomes 2525 instead of 25, while param5 keeps the configured 55.
  EXPECT_NE(journal.find("port=192.0.2.3\tparam0=0\tparam1=0\tparam2=250\tparam3=0\tparam4=2525\tparam5=55\t"),
            std::string::npos);
  EXPECT_EQ(owner.stop_engine(), "control 0");
}

}  // namespace
