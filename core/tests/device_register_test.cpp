// Registration and removal of devices across processes: a child owns the
// device engine (and the scripted driver), this process adds, reads and
// deletes devices through the engine's thread, and the capability answers
// come back mapped as the device API maps them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "core_fixture.h"
#include "db_session.h"
#include "device_register.h"
#include "device_start_work.h"
#include "engine_state.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;

constexpr const char* kSubkey = "SOFTWARE\\Test\\DeviceRegister";

std::string scripted_driver() { return std::string(ZEP_TEST_LIB_DIR) + "/ScriptedFaxCtrl.so"; }

// Matches are counted without overlap, because the search resumes behind each hit: "aa" occurs
// twice in "aaaa". The part must not be empty, since the position would then never advance.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

// The defaults describe a device that type 0 accepts and makes ready: "ok" fills the required
// parameter 2. The two bytes of "p0" also meet the option's condition, so a registration with the
// defaults has "mine1" replaced by "optval". Tests vary the port to pick a behaviour of the
// scripted driver.
QUORREL_DEVPARAM device(const std::string& port, const std::string& param0 = "p0", const std::string& param2 = "ok") {
  QUORREL_DEVPARAM param{};
  zep::text::copy_to_field(param.name, "dev " + port);
  zep::text::copy_to_field(param.port, port);
  param.recv_enable = 1;
  param.send_priority = 2;
  param.redial_count = 3;
  param.redial_time = 4;
  zep::text::copy_to_field(param.param[0], param0);
  zep::text::copy_to_field(param.param[1], "mine1");
  zep::text::copy_to_field(param.param[2], param2);
  zep::text::copy_to_field(param.param[3], "mine3");
  return param;
}

class DeviceRegister : public zep::testing::QuorrelCoreTest {
 protected:
  void SetUp() override {
    // The bracketed names are ports: a test selects a section by registering a device on that
    // port, and other ports get the answers under [*].
    root_.write("driver.ini", "[*]\nproduct_name=Model A\nmanufacturer=Maker A\nJournal=" + journal_file().string() +
                                  "\n[noname]\nproduct_name=\n[busy]\nGetDevCap=-2\n[nocap]\nGetDevCap=-7\n"
                                  "[slow]\nGetDevCapDelay=1500\n[stuck]\nEnd=-1\n");
    ::setenv("ZEP_SCRIPTED_FAXCTRL", (root_ / "driver.ini").c_str(), 1);
    // The limits are small so that a few rows reach them: two devices of type 0, three in total.
    // Parameter 2 holds up to 8 bytes, which the nine characters of "123456789" exceed. send_res=3
    // is there to be overridden by the model file, while recv_color=7 has no rival and must come
    // through.
    ASSERT_NO_FATAL_FAILURE(write_settings(
        kSubkey,
        zep::testing::quorrel_ini(
            kSubkey,
            "Device Event Timer=8000\nDevice Control Timer=60000\nDevice Safe Wait=5\n"
            "MultiProcess Sync Timer=8000\nFax Stop Timer=3000\nDevice Busy Retry Wait=5\n"
            "Device Stop Timer=200\nDB Semaphore Timer=5000\n",
            "[DB Configuration]\nDeviceMax=3\n"
            "[Device]\nDLL 00=" + scripted_driver() + "\n"
            "[Specification00]\nDevice Max=2\n"
            "[Capability00]\nproduct_name=Type Default\nsend_res=3\nrecv_color=7\nrouting_ptn=1\n"
            "[Parameter00]\nparam_num=9\nparam2=%x8\nparam8=type8\n"
            "option_num=1\nopt0_depend0=%x4\nopt0_param1=optval\nopt0_param3=*\n")));
    // The legacy row also holds port "L" under type 1, so registering "L" under type 0 shows that
    // a port is unique across types.
    zep::db::Database database = create_database();
    // A device of a type without a driver: it counts towards DeviceMax.
    database.execute("INSERT INTO Device (name, port, type, status, start) VALUES ('legacy', 'L', 1, 2, 0)");
    ASSERT_NO_FATAL_FAILURE(start_core());
    // The file name ends in the product name the driver reports under [*], which is how the
    // capabilities of "Model A" are found.
    root_.write("models/dev_Model A.ini", "[Capability]\nsend_res=9\n");
    // The folder is set in the shared block, so this has to follow start_core and come before the
    // engine is asked to start.
    zep::text::copy_to_field(block().cfg.DirectoryPath, (root_ / "models").string());
    // The child is spawned after the environment variable and the settings are in place, since it
    // inherits the one and reads the other. Both pipes are needed: commands go in by one and
    // replies come back by the other.
    owner_.emplace(std::vector<std::string>{zep::testing::helper_path("engine_peer"), work().string()},
                   ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
    // rfind from position 0 is a prefix test. A child that gives no line yields an empty string,
    // which fails it.
    ASSERT_EQ(owner_->read_line().value_or("").rfind("ready ", 0), 0u);
    ASSERT_EQ(ask("start"), "start 0");
    // The reply to "start" does not by itself show that the device thread is running, so its state
    // word is polled for about 5 seconds (500 times 10 ms). The assertion after the loop tells
    // success from a timeout.
    for (int i = 0; i < 500 && q::thread_ctrl_word(block()).load() != q::kThreadCtrlRunning; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(q::thread_ctrl_word(block()).load(), q::kThreadCtrlRunning);
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed half way, before a child existed, hence the check. The
    // child is let go before the base fixture takes down what both processes share.
    if (owner_) { EXPECT_EQ(ask("stop 80000000"), "stop 0"); }
    owner_.reset();
    zep::testing::QuorrelCoreTest::TearDown();
  }

  // One command is answered by one line, so calls must stay strictly paired. No answer within 30
  // seconds becomes an empty string, which equals none of the expected replies.
  std::string ask(const std::string& command) {
    owner_->write_line(command);
    return owner_->read_line(std::chrono::seconds(30)).value_or("");
  }
  // The block is shared with the engine's process, so a write through this reference changes what
  // the engine sees too.
  QUORREL_SHAREMEM& block() { return *q::shared_block(); }
  fs::path journal_file() const { return root_ / "journal.txt"; }
  // The file is read anew on each call; a test that wants several counts from one moment keeps the
  // returned string.
  std::string journal() const { return zep::testing::read_whole_file(journal_file()); }
  // This process's own reads and writes take the session, as every user of
  // the file does, so they never meet the engine's work half done.
  template <typename Work>
  auto with_session(Work&& work) {
    // A session that could not be taken is simply tried again, without a limit.
    for (;;) {
      const q::Session session(q::kSessionDevice | q::kSessionAddressBook);
      if (session) {
        // The database is declared after the session and so closes before the session is released.
        // The result leaves by value, so the work has to finish with its recordset inside the
        // call.
        zep::db::Database database = zep::db::Database::open(db_file());
        return work(database);
      }
    }
  }
  // No row gives nullopt, which keeps a deleted device apart from one whose start is 0. Compared
  // with a plain number, nullopt is unequal.
  std::optional<int64_t> value(const std::string& sql) {
    return with_session([&](zep::db::Database& database) -> std::optional<int64_t> {
      auto rows = database.open_recordset(sql);
      if (rows.eof()) return std::nullopt;
      return rows.get_int(0);
    });
  }
  // There is no check for an empty result here, so the query must match a row.
  std::string text(const std::string& sql) {
    return with_session([&](zep::db::Database& database) { return database.open_recordset(sql).get_text(0); });
  }
  void execute(const std::string& sql) {
    with_session([&](zep::db::Database& database) { return database.execute(sql); });
  }
  // Waits until the engine has the device started.
  bool started(int32_t id) {
    // Each poll takes and releases the session, which leaves the engine room to do its own work
    // between polls. The limit is 1000 polls with 10 ms pauses, a little over 10 seconds.
    for (int i = 0; i < 1000; ++i) {
      if (value("SELECT start FROM Device WHERE id=" + std::to_string(id)) == 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Optional because the child can be created only after SetUp has written what it reads.
  std::optional<ChildProcess> owner_;
};

TEST_F(DeviceRegister, AddRefusesWhatTheTypeAndTheLimitsDoNotAllowAndMapsTheDriversAnswers) {
  struct Case {
    const char* name;
    int32_t type;
    std::optional<QUORREL_DEVPARAM> param;
    int32_t result;
  };
  const Case cases[] = {
      {"no record", 0, std::nullopt, -8},
      {"type past the last", 16, device("x"), -9},
      {"negative type", -1, device("x"), -9},
      {"type without a driver", 1, device("x"), -9},
      {"the port is registered", 0, device("L"), -5},
      {"a required parameter too long", 0, device("x", "p0", "123456789"), -8},
      {"the device never names its product", 0, device("noname"), -14},
      {"the driver stays busy", 0, device("busy"), -6},
      {"the driver has no capabilities", 0, device("nocap"), -14},
  };
  // Each case works on its own copy, because DeviceAdd takes a writable record and may fill it in.
  // A case without a record passes a null pointer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<QUORREL_DEVPARAM> param = c.param;
    EXPECT_EQ(q::DeviceAdd(c.type, param ? &*param : nullptr), c.result);
  }
  // The one row left is the legacy device: no refused registration stored anything or raised the
  // type's count.
  EXPECT_EQ(value("SELECT count(*) FROM Device"), 1);
  EXPECT_EQ(block().devctrl[0].device_count, 0);
  // Five tries each, and the engine's query asks a device that names no
  // product five times, a busy one with its busy retries, in each.
  const std::string j = journal();
  // 5 tries times 5 questions make 25; for the busy port 5 tries times 3 make 15. The tab closing
  // the pattern keeps a longer port name from matching.
  EXPECT_EQ(count_of(j, "FaxCtrlGetDevCap\tport=noname\t"), 25u);
  EXPECT_EQ(count_of(j, "FaxCtrlGetDevCap\tport=busy\t"), 15u);
  // Port "x" belongs to the cases refused on type or parameters, and these never reach the driver.
  EXPECT_EQ(count_of(j, "port=x\t"), 0u);
}

TEST_F(DeviceRegister, AnAddedDeviceCarriesItsParametersAndCapabilitiesAndTheEngineStartsIt) {
  // Parameter 2 is required: empty, the device is registered not ready. The
  // option's condition (parameter 0 of 1 to 4 bytes) holds: parameter 1
  // takes its value, parameter 3 ("*") stays.
  QUORREL_DEVPARAM not_ready = device("d1", "x", "");
  const int32_t first = q::DeviceAdd(0, &not_ready);
  ASSERT_GT(first, 0);
  // DeviceAdd writes the option's value back into the caller's record, not just into the row.
  EXPECT_STREQ(not_ready.param[1], "optval");
  EXPECT_STREQ(not_ready.param[3], "mine3");
  // Parameter 0 too long for the option's condition: no option.
  QUORREL_DEVPARAM ready = device("d2", "toolong");
  // "toolong" has 7 bytes, above the option's limit of 4, so the option is passed over and
  // parameter 1 keeps the caller's text.
  const int32_t second = q::DeviceAdd(0, &ready);
  ASSERT_GT(second, first);
  EXPECT_STREQ(ready.param[1], "mine1");

  struct Expected {
    std::string column;
    std::string d1;
    std::string d2;
  };
  const Expected expected[] = {
      {"name", "dev d1", "dev d2"},   {"type", "0", "0"},         {"address", "1", "1"},
      {"status", "5", "512"},         {"param1", "optval", "mine1"}, {"param3", "mine3", "mine3"},
      {"param8", "type8", "type8"},   {"product_name", "Model A", "Model A"},
      {"send_res", "9", "9"},         // the model file's
      {"recv_color", "7", "7"},       // the type's
      {"redial_time", "4", "4"},
  };
  // Waiting for the second device comes first, because its status and its journal entry depend on
  // the engine having started it. The first was registered earlier, so its start still being 0 by
  // then means it was passed over.
  ASSERT_TRUE(started(second));
  for (const Expected& e : expected) {
    EXPECT_EQ(text("SELECT " + e.column + " FROM Device WHERE id=" + std::to_string(first)), e.d1) << e.column;
    EXPECT_EQ(text("SELECT " + e.column + " FROM Device WHERE id=" + std::to_string(second)), e.d2) << e.column;
  }
  // The device kept out of service is not started.
  EXPECT_EQ(value("SELECT start FROM Device WHERE id=" + std::to_string(first)), 0);
  EXPECT_EQ(count_of(journal(), "FaxCtrlStart\tport=d2\t"), 1u);
  EXPECT_EQ(count_of(journal(), "FaxCtrlStart\tport=d1\t"), 0u);
  // The count covers registered devices, including the one that is not ready.
  EXPECT_EQ(block().devctrl[0].device_count, 2);

  // The type's "Device Max" (2) is reached; with room for more of the type,
  // DeviceMax (3 with the legacy device) is.
  QUORREL_DEVPARAM third = device("d3");
  // Both limits are reached here, as legacy, d1 and d2 make three rows. The answer is -9, so the
  // type's limit is the one reported first.
  EXPECT_EQ(q::DeviceAdd(0, &third), -9);
  // Raising the type's limit to 5 in the shared block takes effect at once and leaves DeviceMax as
  // the sole obstacle.
  block().devctrl[0].device_max = 5;
  EXPECT_EQ(q::DeviceAdd(0, &third), -7);
}

TEST_F(DeviceRegister, APortTakenWhileTheDeviceWasAskedIsRefusedAtTheInsert) {
  // DeviceAdd blocks until the driver has answered, so it runs on a second thread while this one
  // stores the competing row.
  auto adding = std::async(std::launch::async, [] {
    QUORREL_DEVPARAM param = device("slow");
    return q::DeviceAdd(0, &param);
  });
  // The registration passed its check and is in the slow capability query
  // (its request is in the engine's area); another one stores the port
  // meanwhile.
  for (int i = 0; i < 500 && q::call_token_word(block()).load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_NE(q::call_token_word(block()).load(), 0);
  // This insert needs the session, so it can land in time only because the registration does not
  // hold it while the driver is being asked. The row has type 1 and leaves the count of type 0
  // alone.
  execute("INSERT INTO Device (name, port, type, status, start) VALUES ('other', 'slow', 1, 5, 0)");
  EXPECT_EQ(adding.get(), -5);
  EXPECT_EQ(value("SELECT count(*) FROM Device WHERE port='slow'"), 1);
  EXPECT_EQ(block().devctrl[0].device_count, 0);
}

TEST_F(DeviceRegister, DeleteStopsARunningDeviceAndRemovesItsRowAndAddresses) {
  QUORREL_DEVPARAM running = device("r1");
  const int32_t id = q::DeviceAdd(0, &running);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(started(id));
  const std::string sid = std::to_string(id);
  execute("INSERT INTO AddressEntry (book, device, title) VALUES (1, " + sid + ", 'of r1')");
  // This entry sits in the same book 1 but names device 99; it must survive, which shows that
  // entries of a shared book are removed by device.
  execute("INSERT INTO AddressEntry (book, device, title) VALUES (1, 99, 'of another')");

  EXPECT_EQ(q::DeviceDelete(id), 0);
  EXPECT_EQ(value("SELECT count(*) FROM Device WHERE id=" + sid), 0);
  EXPECT_EQ(block().devctrl[0].device_count, 0);
  // Its port's stop ran in the engine's process before the row went.
  EXPECT_EQ(count_of(journal(), "FaxCtrlEnd\tport=r1\t"), 1u);
  // A journal line starts with the id of the process that called the driver, so this proves the
  // stop ran in the child although DeviceDelete was called here.
  EXPECT_EQ(journal().find(std::to_string(owner_->pid()) + "\tFaxCtrlEnd\tport=r1\t") != std::string::npos, true);
  EXPECT_EQ(value("SELECT count(*) FROM AddressEntry WHERE title='of r1'"), 0);
  EXPECT_EQ(value("SELECT count(*) FROM AddressEntry WHERE device=99"), 1);
}

TEST_F(DeviceRegister, DeleteRefusesBusyAndPendingDevicesAndUnknownIds) {
  // Book 5 is the last case's own address book. Its entry names no device, so it can disappear
  // only along with the book.
  execute("INSERT INTO AddressBook (id, type, account, subject) VALUES (5, 1, 1, 'own book')");
  execute("INSERT INTO AddressEntry (book, title) VALUES (5, 'in book 5')");
  struct Case {
    const char* name;
    int32_t start;
    int32_t status;
    int32_t address;
    int32_t result;
    bool row_stays;
  };
  const Case cases[] = {
      {"busy", 1, 1, 1, -6, true},
      {"its stop is pending", 2, 0, 1, -6, true},
      {"its restart is pending", 3, 0, 1, -6, true},
      {"not started, with a book of its own", 0, 2, 5, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Type 1 has no driver, so these rows stand purely for their start and status values.
    execute("INSERT INTO Device (name, port, type, start, status, address) VALUES ('t', 'tbl', 1, " +
            std::to_string(c.start) + ", " + std::to_string(c.status) + ", " + std::to_string(c.address) + ")");
    // The row just inserted has the highest id, and since it exists the optional can be
    // dereferenced.
    const int32_t id = static_cast<int32_t>(*value("SELECT max(id) FROM Device"));
    EXPECT_EQ(q::DeviceDelete(id), c.result);
    const std::string row = "SELECT start FROM Device WHERE id=" + std::to_string(id);
    EXPECT_EQ(value(row).has_value(), c.row_stays);
    // A refusal must also leave the start state as it was, not just the row.
    if (c.row_stays) { EXPECT_EQ(value(row), c.start); }
    execute("DELETE FROM Device WHERE port='tbl'");
  }
  EXPECT_EQ(value("SELECT count(*) FROM AddressBook WHERE id=5"), 0);
  EXPECT_EQ(value("SELECT count(*) FROM AddressEntry WHERE book=5"), 0);
  EXPECT_EQ(q::DeviceDelete(0), -8);
  EXPECT_EQ(q::DeviceDelete(999), -8);
  // None of these deletions, refused or carried out, called the driver's stop.
  EXPECT_EQ(journal().find("FaxCtrlEnd"), std::string::npos);
}

// Deletion first marks the row with start=2, the pending stop. If that fails, nothing further may
// happen: the row keeps start 1, the port is not stopped and the count stays 1.
TEST_F(DeviceRegister, ARowThatCannotBeMarkedForItsStopIsNotDeleted) {
  QUORREL_DEVPARAM running = device("r2");
  const int32_t id = q::DeviceAdd(0, &running);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(started(id));
  // The engine refuses the mark: the read-and-mark step fails.
  execute("CREATE TRIGGER refuse_stop BEFORE UPDATE OF start ON Device WHEN NEW.start=2 "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(q::DeviceDelete(id), -8);
  EXPECT_EQ(value("SELECT start FROM Device WHERE id=" + std::to_string(id)), 1);
  EXPECT_EQ(journal().find("FaxCtrlEnd\tport=r2\t"), std::string::npos);
  EXPECT_EQ(block().devctrl[0].device_count, 1);
  // The trigger goes before TearDown stops the engine, while the device is still registered and
  // started.
  execute("DROP TRIGGER refuse_stop");
}

TEST_F(DeviceRegister, TheEngineStopRemovesTheCommonFolderUnlessDebugKeepsIt) {
  const fs::path common = q::device_folder(0);
  ASSERT_TRUE(fs::is_directory(common));
  // This mask differs from 0xffffff in bit 0x20 alone; with that bit clear, the stop removes the
  // folder.
  block().settings.debug_mask = 0xffffdf;
  EXPECT_EQ(ask("stop 80000000"), "stop 0");
  EXPECT_FALSE(fs::exists(common));
  block().settings.debug_mask = 0xffffff;
  // The engine is started again so that the folder can be seen to return, and so that TearDown has
  // a running engine to stop.
  ASSERT_EQ(ask("start"), "start 0");
  for (int i = 0; i < 500 && q::thread_ctrl_word(block()).load() != q::kThreadCtrlRunning; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::is_directory(common));
}

}  // namespace
