// The send road across processes: the engine runs in this process with the
// scripted driver's port started, another process queues a send job through
// the entry add, and the scheduler thread picks it, builds its image and
// hands it to the driver; then a cancel set on the running entry through the
// entry update reaches the driver's FaxCtrlJobCancel. What the driver
// reports back afterwards belongs to the status callback and is not looked
// at here.
#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "fax_test_files.h"
#include "db_session.h"
#include "device_engine.h"
#include "device_types.h"
#include "engine_state.h"
#include "log_entry.h"
#include "zep/registry.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;

constexpr const char* kSubkey = "SOFTWARE\\Test\\SendRoad";

class SendRoad : public zep::testing::QuorrelCoreTest {
 protected:
  void SetUp() override {
    journal_ = root_ / "journal.txt";
    root_.write("driver.ini", "[*]\nproduct_name=Model A\nJournal=" + journal_.string() + "\n[p1]\nJobCancel=-1,0\n");
    ::setenv("ZEP_SCRIPTED_FAXCTRL", (root_ / "driver.ini").c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(zep::testing::install_image_libraries(root_, kSubkey));
    ASSERT_NO_FATAL_FAILURE(write_settings(
        kSubkey, zep::testing::quorrel_ini(
                     kSubkey,
                     "Debug=0\nDB Semaphore Timer=10000\nDevice Event Timer=4000\nDevice Control Timer=60000\nDevice Safe Wait=10\n"
                     "Fax Schedule Timer=60000\nFax Send Wait=50\nFax Multi Send Wait=50\nFax Stop Timer=5000\n"
                     "Device Busy Retry Wait=10\n",
                     "[Device]\nDLL 00=" + std::string(ZEP_TEST_LIB_DIR) + "/ScriptedFaxCtrl.so\n"
                     "[Specification00]\nCancellable Status=/105/110/111/\n")));
    zep::db::Database database = create_database();
    database.execute(
        "INSERT INTO Device (id, name, port, type, status, start, send_priority, product_name, pcsend_mono) "
        "VALUES (1, 'a', 'p1', 0, 0, 1, 1, '', 4)");
    ASSERT_NO_FATAL_FAILURE(start_core());
    ASSERT_EQ(q::DeviceControl(0, q::kControlStart), 0);
    for (int i = 0; i < 500 && q::thread_ctrl_word(block()).load() != q::kThreadCtrlRunning; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(q::thread_ctrl_word(block()).load(), q::kThreadCtrlRunning);
    // The engine's control event starts the device; the driver's first
    // report (ready: status 0) is written here, as the callback would.
    ASSERT_FALSE(wait_for("FaxCtrlStart").empty());
    for (int i = 0; i < 500 && (q::event_word(block()).load() & q::kEventControlRunning) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    execute("UPDATE Device SET start=1, status=0 WHERE id=1");
  }
  void TearDown() override {
    q::DeviceControl(0, q::kControlStop | q::kStopForced);
    zep::testing::QuorrelCoreTest::TearDown();
  }
  QUORREL_SHAREMEM& block() { return *q::shared_block(); }
  // Raw statements take the session as the engine's threads do, so that
  // they never meet the engine's writes.
  void execute(const std::string& sql) {
    const q::Session session(q::kSessionDevice | q::kSessionFaxLog);
    ASSERT_TRUE(session.granted());
    zep::db::Database::open(db_file()).execute(sql);
  }
  int64_t value(const std::string& sql) {
    const q::Session session(q::kSessionDevice | q::kSessionFaxLog);
    EXPECT_TRUE(session.granted());
    return zep::db::Database::open(db_file()).open_recordset(sql).get_int(0);
  }
  // Waits up to 10 s for the journal to hold a line of `event`.
  std::vector<zep::testing::JournalRow> wait_for(const std::string& event) {
    std::vector<zep::testing::JournalRow> lines;
    for (int i = 0; i < 1000 && (lines = zep::testing::journal_of(journal_, event)).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return lines;
  }

  fs::path journal_;
};

TEST_F(SendRoad, AJobQueuedByAnotherProcessReachesTheDriverAndItsCancelFollows) {
  const fs::path document = root_ / "doc.tif";
  ASSERT_NO_FATAL_FAILURE(zep::testing::write_document(document, {zep::testing::Page{.height = 300}}));
  ChildProcess sender({zep::testing::helper_path("entry_sender"), work().string(), "1", document.string(), "1",
                       "0312345678"},
                      ChildOptions{.pipe_stdout = true});
  const std::string added = sender.read_line(std::chrono::seconds(30)).value_or("");
  ASSERT_EQ(added.rfind("add ", 0), 0u) << added;
  const int64_t id = std::stoll(added.substr(4));
  ASSERT_GT(id, 0);

  const std::vector<zep::testing::JournalRow> sends = wait_for("FaxCtrlSendData");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].at("port"), "p1");
  EXPECT_EQ(sends[0].at("pages"), "1");
  EXPECT_EQ(sends[0].at("addr0"), "0312345678");
  const std::string job_id = sends[0].at("result");
  EXPECT_TRUE(fs::exists(sends[0].at("data_path")));
  for (int i = 0; i < 500 && value("SELECT status FROM Device WHERE id=1") != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string where = " FROM FaxLogEntry WHERE id=" + std::to_string(id);
  EXPECT_EQ(value("SELECT status" + where), 102);
  EXPECT_EQ(std::to_string(value("SELECT jobid" + where)), job_id);
  EXPECT_EQ(value("SELECT device" + where), 1);

  // The driver reports the job sending (the callback's work), then the user
  // cancels it: the update sets "Do Send"'s sibling "Do Cancel" by name, and
  // the scheduler asks the driver (which refuses once, then takes it on the
  // next pass).
  execute("UPDATE FaxLogEntry SET status=110" + where.substr(std::string(" FROM FaxLogEntry").size()));
  QUORREL_LOGENTRYPARAM param{};
  param.attribute = 0x08;
  zep::text::copy_to_field(param.opposite_addr, "0312345678");
  EXPECT_EQ(q::LogSetEntry(static_cast<int32_t>(id), &param), 0);
  const std::vector<zep::testing::JournalRow> cancels = wait_for("FaxCtrlJobCancel");
  ASSERT_FALSE(cancels.empty());
  EXPECT_EQ(cancels[0].at("job_id"), job_id);
  EXPECT_EQ(cancels[0].at("result"), "-1");
}

}  // namespace
