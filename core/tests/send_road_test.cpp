// The send road across processes: another process queues a send job through
// the entry add, the engine's scheduler thread picks it, builds its image and
// hands it to the scripted driver, and the driver's reports come back through
// the real status callback.
//   - SendRoad: the engine runs in this process; the hand-over, a cancel
//     set through the entry update reaching FaxCtrlJobCancel, and a device
//     report made during the hand-over that keeps its status.
//   - SendRoadReports: the driver's reports, made at once (while the driver
//     is still being called) or after a pause, finish one job and end a
//     cancelled one; a report the driver makes at once is not overwritten by
//     the selection's recording.
//   - SendRoadAfterAKill: the engine's owner is a child killed inside a
//     status callback; a new process starts the engine and sends, and the
//     reported job is either recorded or sent again, never lost or doubled.
#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "engine_owner.h"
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

// The settings, the database with the one device on port p1, a document to
// send, and the core started in this process; no engine yet.
class SendRoadBase : public zep::testing::QuorrelCoreTest {
 protected:
  void SetUp() override {
    journal_ = root_ / "journal.txt";
    write_profile("[p1]\nJobCancel=-1,0\n");
    ::setenv("ZEP_SCRIPTED_FAXCTRL", (root_ / "driver.ini").c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(zep::testing::install_image_libraries(root_, kSubkey));
    ASSERT_NO_FATAL_FAILURE(write_settings(
        kSubkey, zep::testing::quorrel_ini(
                     kSubkey,
                     "Debug=0\nDB Semaphore Timer=10000\nDevice Event Timer=4000\nDevice Control Timer=60000\nDevice Safe Wait=10\n"
                     "Fax Schedule Timer=" + schedule_timer_ + "\nFax Send Wait=50\nFax Multi Send Wait=50\nFax Stop Timer=5000\n"
                     "Device Busy Retry Wait=10\n",
                     "[Device]\nDLL 00=" + zep::testing::scripted_driver() + "\n" + device_lines_ +
                         "[Specification00]\nCancellable Status=/105/110/111/\n")));
    zep::db::Database database = create_database();
    database.execute(
        "INSERT INTO Device (id, name, port, type, status, start, send_priority, product_name, pcsend_mono, "
        "redial_count) VALUES (1, 'a', 'p1', 0, 0, 1, 1, '', 4, 2)");
    document_ = root_ / "doc.tif";
    ASSERT_NO_FATAL_FAILURE(zep::testing::write_document(document_, {zep::testing::Page{.height = 300}}));
    ASSERT_NO_FATAL_FAILURE(start_core());
  }

  QUORREL_SHAREMEM& block() { return *q::shared_block(); }
  // The driver's script: [*] with the product and the journal, then
  // `sections`. The driver reads it at every call.
  void write_profile(const std::string& sections) {
    root_.write("driver.ini", "[*]\nproduct_name=Model A\nJournal=" + journal_.string() + "\n" + sections);
  }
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
  // Waits up to 10 s for `sql` to give `expected`; the last value read.
  int64_t wait_value(const std::string& sql, int64_t expected) {
    int64_t now = value(sql);
    for (int i = 0; i < 1000 && now != expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      now = value(sql);
    }
    return now;
  }
  int64_t wait_status(int64_t id, int64_t status) {
    return wait_value("SELECT status FROM FaxLogEntry WHERE id=" + std::to_string(id), status);
  }
  // Queues the document for `number` from another process, as the sharing
  // library does; the entry's id (0 when the add failed).
  int64_t add_entry(const std::string& number) {
    ChildProcess sender({zep::testing::helper_path("entry_sender"), work().string(), "1", document_.string(), "1",
                         number},
                        ChildOptions{.pipe_stdout = true});
    const std::string added = sender.read_line(std::chrono::seconds(30)).value_or("");
    EXPECT_EQ(added.rfind("add ", 0), 0u) << added;
    return added.rfind("add ", 0) == 0 ? std::stoll(added.substr(4)) : 0;
  }
  // The driver's send calls for `number`.
  std::size_t sends_to(const std::string& number) {
    std::size_t n = 0;
    for (const zep::testing::JournalRow& row : zep::testing::journal_of(journal_, "FaxCtrlSendData"))
      n += row.at("addr0") == number ? 1 : 0;
    return n;
  }
  // Sets the cancel on the entry of `number`, as the sharing library does.
  int32_t cancel(int64_t id, const std::string& number) {
    QUORREL_LOGENTRYPARAM param{};
    param.attribute = 0x08;
    zep::text::copy_to_field(param.opposite_addr, number);
    return q::LogSetEntry(static_cast<int32_t>(id), &param);
  }

  std::string device_lines_;
  // The scheduler's timer pass: none within a test unless a test asks.
  std::string schedule_timer_ = "60000";
  fs::path journal_;
  fs::path document_;
};

// The engine started in this process, its device started by the engine's
// control event.
class SendRoad : public SendRoadBase {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SendRoadBase::SetUp());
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
    SendRoadBase::TearDown();
  }
};

TEST_F(SendRoad, AJobQueuedByAnotherProcessReachesTheDriverAndItsCancelFollows) {
  const int64_t id = add_entry("0312345678");
  ASSERT_GT(id, 0);

  const std::vector<zep::testing::JournalRow> sends = wait_for("FaxCtrlSendData");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].at("port"), "p1");
  EXPECT_EQ(sends[0].at("pages"), "1");
  EXPECT_EQ(sends[0].at("addr0"), "0312345678");
  const std::string job_id = sends[0].at("result");
  EXPECT_TRUE(fs::exists(sends[0].at("data_path")));
  EXPECT_EQ(wait_value("SELECT status FROM Device WHERE id=1", 1), 1);
  const std::string where = " FROM FaxLogEntry WHERE id=" + std::to_string(id);
  EXPECT_EQ(value("SELECT status" + where), 102);
  EXPECT_EQ(std::to_string(value("SELECT jobid" + where)), job_id);
  EXPECT_EQ(value("SELECT device" + where), 1);

  // The driver reports the job sending (the callback's work), then the user
  // cancels it: the update sets "Do Send"'s sibling "Do Cancel" by name, and
  // the scheduler asks the driver (which refuses once, then takes it on the
  // next pass).
  execute("UPDATE FaxLogEntry SET status=110" + where.substr(std::string(" FROM FaxLogEntry").size()));
  EXPECT_EQ(cancel(id, "0312345678"), 0);
  const std::vector<zep::testing::JournalRow> cancels = wait_for("FaxCtrlJobCancel");
  ASSERT_FALSE(cancels.empty());
  EXPECT_EQ(cancels[0].at("job_id"), job_id);
  EXPECT_EQ(cancels[0].at("result"), "-1");
}

// The pause before each of the driver's reports: 0 has them come while the
// driver is still being called, before the selection records the hand-over.
class SendRoadReports : public SendRoad, public ::testing::WithParamInterface<int> {};

// The whole road with the driver's own reports: the first job is reported
// sending and then sent, and the status callback closes its entry (121, the
// job id given back as -101, the send image gone) and the device is idle
// again; the second stays sending until the user cancels it, and the
// driver's report of the cancel ends it at 124.
TEST_P(SendRoadReports, TheDriversReportsFinishAJobAndEndACancelledOne) {
  write_profile("[p1]\nReportDelay=" + std::to_string(GetParam()) +
                "\nSendDataReports=1/110/0/0;0/121/0/1|1/110/0/0\nJobCancelReports=0/124/0/0\n");

  const int64_t sent = add_entry("0312345678");
  ASSERT_GT(sent, 0);
  const std::vector<zep::testing::JournalRow> sends = wait_for("FaxCtrlSendData");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(wait_status(sent, 121), 121);
  EXPECT_EQ(value("SELECT jobid FROM FaxLogEntry WHERE id=" + std::to_string(sent)), -101);
  const fs::path image = sends[0].at("data_path");
  for (int i = 0; i < 500 && fs::exists(image); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(image)) << "the send image of a sent job is removed";
  // The last report said idle; the selection's busy mark, recorded after
  // a report made at once, does not hide it (so the next job goes out).
  EXPECT_EQ(value("SELECT status FROM Device WHERE id=1"), 0);

  const int64_t cancelled = add_entry("0398765432");
  ASSERT_GT(cancelled, 0);
  EXPECT_EQ(wait_status(cancelled, 110), 110);
  EXPECT_EQ(cancel(cancelled, "0398765432"), 0);
  EXPECT_FALSE(wait_for("FaxCtrlJobCancel").empty());
  EXPECT_EQ(wait_status(cancelled, 124), 124);
  EXPECT_EQ(sends_to("0312345678"), 1u);
  EXPECT_EQ(sends_to("0398765432"), 1u);
}

INSTANTIATE_TEST_SUITE_P(AtOnceOrLater, SendRoadReports, ::testing::Values(0, 300),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "ReportDelay" + std::to_string(info.param);
                         });

// A report of the device alone (no job status), made while the driver is
// still being called, is its newest state: the selection's busy mark does
// not replace it.
TEST_F(SendRoad, ADeviceReportMadeDuringTheHandOverKeepsItsStatus) {
  write_profile("[p1]\nSendDataReports=32/0/0/0\n");
  const int64_t id = add_entry("0312345678");
  ASSERT_GT(id, 0);
  ASSERT_FALSE(wait_for("Callback").empty());
  const std::string job_id = wait_for("FaxCtrlSendData").at(0).at("result");
  EXPECT_EQ(std::to_string(wait_value("SELECT jobid FROM FaxLogEntry WHERE id=" + std::to_string(id),
                                      std::stoll(job_id))),
            job_id);
  EXPECT_EQ(value("SELECT status FROM FaxLogEntry WHERE id=" + std::to_string(id)), 102);
  EXPECT_EQ(value("SELECT status FROM Device WHERE id=1"), 32);
}

// Where the engine's owner dies inside the status callback of the job's
// end report, and what becomes of the job.
struct KillCase {
  const char* kill_point;
  int64_t status_after_kill;  // the entry as the dead owner left it
  std::size_t sends;          // the driver's send calls for the job in all
};
void PrintTo(const KillCase& c, std::ostream* out) { *out << c.kill_point; }

// The engine's owner is a child process; the installation repairs entries
// that a dead engine left handed over or sending by queueing them again.
class SendRoadAfterAKill : public SendRoadBase, public ::testing::WithParamInterface<KillCase> {
 protected:
  void SetUp() override {
    device_lines_ = "FaxLog CleanUp Target0=/102/110/\nFaxLog CleanUp Status0=105\n";
    // Only an add or the timer wakes the scheduler: a job still waiting when
    // its pass found the device busy is taken by the timer's pass.
    schedule_timer_ = "2000";
    ASSERT_NO_FATAL_FAILURE(SendRoadBase::SetUp());
  }
};

// A kill -9 of the owner inside a callback leaves the callback count raised,
// its owner record and session bits behind and the device row as it was;
// none of it keeps a new owner from starting the engine, starting the device
// (its ready report through the callback) and sending to the end.
TEST_P(SendRoadAfterAKill, ANewOwnerStartsTheEngineAndSendsToTheEnd) {
  const KillCase& c = GetParam();
  // The job's only report is its end: the kill point is met there. The
  // pause lets the selection record the hand-over first.
  write_profile("[p1]\nReportDelay=300\nSendDataReports=0/121/0/1\n");
  ::setenv("ZEP_KILL_POINT", c.kill_point, 1);
  std::optional<zep::testing::EngineOwner> first;
  first.emplace(work());
  ::unsetenv("ZEP_KILL_POINT");
  ASSERT_NO_FATAL_FAILURE(first->start_engine(block()));
  ASSERT_FALSE(wait_for("FaxCtrlStart").empty());
  for (int i = 0; i < 500 && (q::event_word(block()).load() & q::kEventControlRunning) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The device's ready report, as the callback would write it.
  execute("UPDATE Device SET start=1, status=0 WHERE id=1");

  const int64_t reported = add_entry("0312345678");
  ASSERT_GT(reported, 0);
  ASSERT_FALSE(wait_for("Callback").empty());
  const pid_t dead = first->child().pid();
  first->child().wait_exit();
  ASSERT_EQ(zep::testing::process_state(dead), '\0') << "the owner died at " << c.kill_point;
  first.reset();
  EXPECT_EQ(value("SELECT status FROM FaxLogEntry WHERE id=" + std::to_string(reported)), c.status_after_kill);
  EXPECT_EQ(q::callback_count_word(block()).load(), 1);
  EXPECT_EQ(q::live_engine_owner(block()), 0);

  // A new owner; its device reports itself ready through the callback.
  write_profile("[p1]\nStartReports=0/0/0/0\nSendDataReports=1/110/0/0;0/121/0/1\n");
  zep::testing::EngineOwner second(work());
  ASSERT_NO_FATAL_FAILURE(second.start_engine(block()));
  EXPECT_EQ(q::live_engine_owner(block()), second.child().pid());
  // The dead callback's count is gone; the new device's own ready report
  // may hold the count for a moment.
  for (int i = 0; i < 1000 && q::callback_count_word(block()).load() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(q::callback_count_word(block()).load(), 0);

  // The scheduler's passes (the next job's add wakes one, the timer the
  // rest) take the waiting entries in id order.
  const int64_t next = add_entry("0398765432");
  ASSERT_GT(next, 0);
  EXPECT_EQ(wait_status(reported, 121), 121);
  EXPECT_EQ(wait_status(next, 121), 121);
  EXPECT_EQ(value("SELECT jobid FROM FaxLogEntry WHERE id=" + std::to_string(next)), -101);
  EXPECT_EQ(wait_value("SELECT status FROM Device WHERE id=1", 0), 0);
  EXPECT_EQ(sends_to("0312345678"), c.sends);
  EXPECT_EQ(sends_to("0398765432"), 1u);
  EXPECT_EQ(second.stop_engine(), "control 0");
}

INSTANTIATE_TEST_SUITE_P(InsideTheCallback, SendRoadAfterAKill,
                         ::testing::Values(
                             // Nothing of the report written: the entry is
                             // repaired to waiting and sent again.
                             KillCase{"callback-counted", 102, 2},
                             // The report saved, the session still held: the
                             // entry stays ended and is not sent again.
                             KillCase{"callback-entries-saved", 121, 1}),
                         [](const ::testing::TestParamInfo<KillCase>& info) {
                           std::string name = info.param.kill_point;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
