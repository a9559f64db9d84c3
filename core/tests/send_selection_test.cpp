// The send selection and the job cancel in the engine's process: the
// scripted driver bound here and its port started, waiting rows written
// straight into Quorrel.mdb, then one selection (or cancel) call and the
// rows, the device, the driver's journal and the send image looked at.
// Covers the pick rules (send request bit, start and end time, redial pause,
// redials used up, broadcasts complete or not), the device choice (busy
// device, "#n" alternative port, type without driver), a mail destination,
// dial conversion and the password fallback, a busy driver, a marking that
// fails (no driver call), a lock that stays busy after the driver took the
// job, the request dumps, and the cancel's pick and busy retries.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config_block.h"
#include "core_fixture.h"
#include "fax_test_files.h"
#include "device_start_work.h"
#include "device_types.h"
#include "engine_state.h"
#include "job_cancel.h"
#include "log_entry.h"
#include "scheduler_events.h"
#include "send_selection.h"
#include "zep/kernel_objects.h"
#include "zep/registry.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;
using Row = zep::testing::JournalRow;
using zep::testing::journal_of;
using zep::testing::write_document;

constexpr const char* kSubkey = "SOFTWARE\\Test\\SendSelection";

using zep::testing::quiet_callback;

// Runs the selection and the cancel in the test's own process against a scripted driver. The
// profile file tells the driver how to answer, and the driver writes each call to the journal. A
// test inserts rows, calls the engine once, then compares the returned code, the rows and the
// journal. Device 1 on port p1 is the only device unless a test adds others.
class SendSelection : public zep::testing::QuorrelCoreTest {
 protected:
  void SetUp() override {
    // Both paths must be set before write_profile, which puts the journal's path into the profile.
    journal_ = root_ / "journal.txt";
    profile_ = root_ / "driver.ini";
    write_profile("");
    ::setenv("ZEP_SCRIPTED_FAXCTRL", profile_.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(zep::testing::install_image_libraries(root_, kSubkey));
    // The file name carries the product_name of the Device row below. An empty value, as for 9,
    // drops that character from the dialled number.
    root_.write("bin/dev_Model A.ini", "[DialOption]\n9=\nsub_addr=s\npin_start=P\npin_end=N\n");
    // The retry wait of 20 keeps the busy driver cases short, and the redial time of 60 is long
    // enough to hold back an entry that was updated just now.
    ASSERT_NO_FATAL_FAILURE(write_settings(
        kSubkey,
        zep::testing::quorrel_ini(kSubkey,
                                  "Debug=" + debug_ +
                                      "\nDevice Busy Retry Count=" + std::to_string(busy_retry_count_) +
                                      "\nDevice Busy Retry Wait=20\nFax Redial Time=60\nDB Semaphore Timer=300\n",
                                  "[Device]\nDLL 00=" + std::string(ZEP_TEST_LIB_DIR) + "/ScriptedFaxCtrl.so\n" +
                                      "[DialOption00]\nastar=*\nsharp=#\nhyphen=\n")));
    // The device row has to be there before the core starts. Its redial_count 2 and redial_time 30
    // differ from the entry defaults and the settings, so a test can tell where a value came from.
    // pcsend_option 3 lets both the sub-address (1) and the PIN (2) through.
    zep::db::Database database = create_database();
    database.execute(
        "INSERT INTO Device (id, name, port, type, status, start, send_priority, product_name, redial_count, "
        "redial_time, param5, pcsend_option, pcsend_paperwidth, pcsend_mono) VALUES "
        "(1, 'a', 'p1', 0, 0, 1, 1, 'Model A', 2, 30, 'devicepassword-that-is-longer-than-31', 3, 8, 4)");
    ASSERT_NO_FATAL_FAILURE(start_core());
    // Loads the driver named by "DLL 00" for device type 0. It must come before start_port, which
    // asks driver_of(0) for it.
    q::bind_device_types(block(), std::string(block().ini_path), block().cfg.DirectoryPath);
    start_port("p1");
    // "Send Entry Ended" as the engine creates it, so a test can see it set.
    entry_ended_ = zep::Event::create(q::scheduler_event_name(q::kSchedulerSendEntryEnded), zep::EventReset::kAuto);
  }
  void TearDown() override {
    if (HasFailure() && std::getenv("SHOWLOG")) std::cerr << log();
    // The ports are ended while the driver is still bound; after release_drivers there would be no
    // driver to call.
    for (const std::string& port : started_) q::driver_of(0)->end(port.c_str());
    q::release_drivers(block(), true);
    zep::testing::QuorrelCoreTest::TearDown();
  }

  // Replaces the whole file, so a section written for an earlier case is gone. Tests also call it
  // after the port has started, to change how the driver answers the next call.
  void write_profile(const std::string& sections) {
    root_.write("driver.ini", "[*]\nproduct_name=Model A\nJournal=" + journal_.string() + "\n" + sections);
  }
  void start_port(const std::string& port) {
    FaxCtrl_DevParam param{};
    // A failed start returns here, so the port is not remembered and TearDown does not end it.
    ASSERT_EQ(q::driver_of(0)->start(port.c_str(), &param, quiet_callback), 0);
    started_.push_back(port);
  }
  QUORREL_SHAREMEM& block() { return *q::shared_block(); }
  // Opens the file anew for each call, so a test reads what the engine has stored and keeps no
  // connection open between its steps.
  zep::db::Database database() { return zep::db::Database::open(db_file()); }
  int64_t value(const std::string& sql) { return database().open_recordset(sql).get_int(0); }
  std::string text(const std::string& sql) { return database().open_recordset(sql).get_text(0); }

  // A waiting entry; `columns` and `values` add to the defaults or replace
  // them (a column named in `columns` is left out of the defaults).
  int64_t add_entry(const std::string& columns = "", const std::string& values = "") {
    // The defaults make an entry that may go at once: attribute 4 is the send request, and
    // time_update lies a whole day back, as these times count in days, so no redial pause holds
    // it.
    std::map<std::string, std::string> row = {{"faxlog", "1"},         {"status", "105"},
                                              {"attribute", "4"},      {"dial_counter", "0"},
                                              {"redial_count", "3"},   {"opposite_addr", "'03-1234-5678'"},
                                              {"time_update", std::to_string(q::stored_entry_now() - 1)}};
    std::stringstream names(columns);
    std::stringstream given(values);
    // Names and values are paired by position and split at every comma, so a value must not
    // contain one. Only the names are trimmed; a space before a value does no harm in SQL. When a
    // name comes twice, the later value wins.
    for (std::string name, value; std::getline(names, name, ',') && std::getline(given, value, ',');) {
      name.erase(0, name.find_first_not_of(' '));
      row[name] = value;
    }
    std::string sql_names, sql_values;
    // One pass over the map builds both lists, which keeps each value under its own column.
    for (const auto& [name, value] : row) {
      sql_names += (sql_names.empty() ? "" : ", ") + name;
      sql_values += (sql_values.empty() ? "" : ", ") + value;
    }
    // The insert and the question for its id share this one connection, because database() would
    // open another.
    zep::db::Database db = database();
    db.execute("INSERT INTO FaxLogEntry (" + sql_names + ") VALUES (" + sql_values + ")");
    return db.last_autonumber();
  }
  // Gives status and job id as one text, such as "105/0" for a waiting entry, so a check compares
  // both at once.
  std::string status_of(int64_t id) {
    return std::to_string(value("SELECT status FROM FaxLogEntry WHERE id=" + std::to_string(id))) + "/" +
           std::to_string(value("SELECT jobid FROM FaxLogEntry WHERE id=" + std::to_string(id)));
  }

  std::string debug_ = "0";
  int32_t busy_retry_count_ = 3;
  fs::path journal_;
  fs::path profile_;
  // Holds only ports whose start succeeded, in the order in which they were started.
  std::vector<std::string> started_;
  zep::Event entry_ended_;
};

// Adds a one-page image in the engine's image folder, so that an entry made by add_job gets as far
// as the driver.
class SendSelectionWithImage : public SendSelection {
 protected:
  void SetUp() override {
    SendSelection::SetUp();
    // The folder comes from the shared block, so the core must be running already.
    const fs::path images = fs::path(std::string(zep::text::read_field(block().cfg.ImagePath)));
    fs::create_directories(images);
    ASSERT_NO_FATAL_FAILURE(write_document(images / "doc.tif", std::vector<zep::testing::Page>(1)));
  }
  // The image columns come first, so a caller can still replace them by naming them again.
  int64_t add_job(const std::string& columns = "", const std::string& values = "") {
    return add_entry("image_tiff, image_pages" + (columns.empty() ? "" : ", " + columns),
                     "'doc.tif', 1" + (values.empty() ? "" : ", " + values));
  }
};

TEST_F(SendSelection, AWaitingEntryIsHandedToTheDriverWithItsImageAndRecorded) {
  // Two pages, so that the page count given to the driver and the pages of the send image differ
  // from the usual one.
  ASSERT_NO_FATAL_FAILURE(write_document(root_ / "faxdata" / "doc.tif", std::vector<zep::testing::Page>(2)));
  const fs::path images = fs::path(std::string(zep::text::read_field(block().cfg.ImagePath)));
  fs::create_directories(images);
  fs::copy_file(root_ / "faxdata" / "doc.tif", images / "doc.tif");
  const int64_t id = add_entry("image_tiff, image_pages, send_res, send_paperwidth, own_addr",
                               "'doc.tif', 2, 2, 8, 'own'");
  ASSERT_EQ(q::DeviceSelectSend(), 1);
  // Waiting 0 ms is enough because the event must already be set when the selection returns.
  EXPECT_TRUE(entry_ended_.wait(0).granted());

  const std::vector<Row> sends = journal_of(journal_, "FaxCtrlSendData");
  ASSERT_EQ(sends.size(), 1u);
  const Row& send = sends[0];
  EXPECT_EQ(send.at("port"), "p1");
  EXPECT_EQ(send.at("transmission"), "15");
  EXPECT_EQ(send.at("pages"), "2");
  EXPECT_EQ(send.at("startpage"), "1");
  EXPECT_EQ(send.at("addr_num"), "1");
  // "9" maps to nothing in the model file; "-" to nothing in the type.
  EXPECT_EQ(send.at("addr0"), "0312345678");
  // No password of its own: the device's, cut to 31 characters.
  EXPECT_EQ(send.at("password"), "devicepassword-that-is-longer-t");
  EXPECT_EQ(send.at("own_addr"), "own");
  const fs::path image = send.at("data_path");
  // The id is padded with zeros to ten digits: entry 1 gives send0000000001.tif.
  EXPECT_EQ(image.filename(), "send" + std::string(10 - std::to_string(id).size(), '0') + std::to_string(id) + ".tif");
  EXPECT_EQ(zep::testing::read_pages(image).size(), 2u);

  // 102 is the status of a job the driver has, and the jobid is the number its send call returned.
  EXPECT_EQ(status_of(id), "102/" + send.at("result"));
  EXPECT_EQ(value("SELECT device FROM FaxLogEntry WHERE id=" + std::to_string(id)), 1);
  // The send request bit, 4, is taken away, so the entry no longer asks to be sent.
  EXPECT_EQ(value("SELECT attribute FROM FaxLogEntry WHERE id=" + std::to_string(id)), 0);
  EXPECT_EQ(value("SELECT dial_counter FROM FaxLogEntry WHERE id=" + std::to_string(id)), 1);
  // The entry came in with 3; the 2 here and the redial_time 30 below are those of the Device row.
  EXPECT_EQ(value("SELECT redial_count FROM FaxLogEntry WHERE id=" + std::to_string(id)), 2);
  EXPECT_EQ(value("SELECT redial_time FROM FaxLogEntry WHERE id=" + std::to_string(id)), 30);
  EXPECT_EQ(text("SELECT opposite_addr_dev FROM FaxLogEntry WHERE id=" + std::to_string(id)), "0312345678");
  // The device is now marked busy, which later selections go by.
  EXPECT_EQ(value("SELECT status FROM Device WHERE id=1"), 1);
  // Nothing waits any more.
  EXPECT_EQ(q::DeviceSelectSend(), -1);
}

TEST_F(SendSelection, ThePickPassesOverWhatMayNotGoNowAndClosesWhatIsOver) {
  // Stored times count in days: now - 1 is yesterday, and 2.0 / 86400 is two seconds.
  const double now = q::stored_entry_now();
  const std::string past = std::to_string(now - 1);
  const std::string future = std::to_string(now + 1);
  struct Case {
    const char* name;
    const char* columns;
    std::string values;
    const char* after;  // status/jobid after one call
    int32_t result;
  };
  // In send_option, 8 makes sendtime_start count, 16 sendtime_end and 64 the entry's own
  // redial_time, so 80 is an end time with an own redial time. That case was updated two seconds
  // ago: its own time of 1 is over, while the setting's 60 would still hold it. With dial_counter
  // 4 above redial_count 3 the redials are used up, and the entry closes as 123 if no page went or
  // as 124 if some did. Jobid 0 shows that an entry was closed without a sending attempt.
  const Case cases[] = {
      {"no send request bit", "attribute", "0", "105/0", -1},
      {"start time ahead", "send_option, sendtime_start", "8, " + future, "105/0", -1},
      {"start time passed", "send_option, sendtime_start", "8, " + past, "123/-1", 1},
      {"end time passed", "send_option, sendtime_end, dial_counter", "16, " + past + ", 1", "123/0", -1},
      {"redial pause running", "send_option, sendtime_end, time_update", "16, " + future + ", " + std::to_string(now),
       "105/0", -1},
      {"own redial time over", "send_option, sendtime_end, redial_time, time_update",
       "80, " + future + ", 1, " + std::to_string(now - 2.0 / 86400), "123/-1", 1},
      {"redials used up, nothing sent", "dial_counter, redial_count, pages", "4, 3, 0", "123/0", -1},
      {"redials used up, pages sent", "dial_counter, redial_count, pages", "4, 3, 2", "124/0", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, an entry still waiting from the case before could be picked instead.
    database().execute("DELETE FROM FaxLogEntry");
    const int64_t id = add_entry(c.columns, c.values);
    EXPECT_EQ(q::DeviceSelectSend(), c.result);
    // An entry that goes has no image here: it ends 123 with jobid -1.
    EXPECT_EQ(status_of(id), c.after);
  }
  EXPECT_TRUE(journal_of(journal_, "FaxCtrlSendData").empty());
}

TEST_F(SendSelection, ABroadcastGoesWholeOrNotAtAll) {
  ASSERT_NO_FATAL_FAILURE(write_document(root_ / "doc.tif", std::vector<zep::testing::Page>(1)));
  const fs::path images = fs::path(std::string(zep::text::read_field(block().cfg.ImagePath)));
  fs::create_directories(images);
  fs::copy_file(root_ / "doc.tif", images / "doc.tif");
  // Besides the send request 4, 0x20000 marks an entry of a broadcast that has more to follow. The
  // head has no parent; the others name its id as theirs.
  const int64_t head = add_entry("attribute, image_tiff, image_pages, opposite_addr", "0x20004, 'doc.tif', 1, '111'");
  const std::string parent = std::to_string(head);
  const int64_t member = add_entry("attribute, parent, opposite_addr", "0x20004, " + parent + ", '222'");
  // The last member is not there yet: nothing goes, not even the members.
  EXPECT_EQ(q::DeviceSelectSend(), -1);
  // Head and member must both stay untouched, so that the complete broadcast can still go later.
  EXPECT_EQ(status_of(head), "105/0");
  EXPECT_EQ(status_of(member), "105/0");

  // 0x40000 marks the last member, and with it the group is complete.
  const int64_t last = add_entry("attribute, parent, opposite_addr", "0x40004, " + parent + ", '333'");
  ASSERT_EQ(q::DeviceSelectSend(), 1);
  const std::vector<Row> sends = journal_of(journal_, "FaxCtrlSendData");
  // One driver call carries all three numbers, the head's first and then the members in the order
  // they were added.
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].at("addr_num"), "3");
  EXPECT_EQ(sends[0].at("addr0"), "111");
  EXPECT_EQ(sends[0].at("addr1"), "222");
  EXPECT_EQ(sends[0].at("addr2"), "333");
  // All entries of the group get the same job id, the one returned by the single call.
  for (int64_t id : {head, member, last}) EXPECT_EQ(status_of(id), "102/" + sends[0].at("result"));
}

TEST_F(SendSelectionWithImage, TheDeviceIsTheEntrysOwnOrAnAlternativePortOrNone) {
  zep::db::Database db = database();
  // Device 2 sits on the second port of p1 and shares its driver. Device 3 has type 5, for which
  // no driver is bound, and the highest send_priority number.
  db.execute(
      "INSERT INTO Device (id, name, port, type, status, start, send_priority, product_name) VALUES "
      "(2, 'b', 'p1#2', 0, 0, 1, 0, ''), (3, 'c', 'x', 5, 0, 1, 2, '')");
  // The alternative port must be started as well, or the driver could not take the job there.
  start_port("p1#2");
  struct Case {
    const char* name;
    const char* device1_status;
    int32_t entry_device;
    int32_t result;
    const char* port;  // of the driver call, "" for none
  };
  // The second case names device 1, but its status 1 means busy, so the job goes to p1#2. In the
  // third, entry_device 0 leaves the choice open, and status 32 does not keep device 1 from being
  // chosen. In the last, the named device has no driver, and the selection gives up with -10
  // instead of turning to another device.
  const Case cases[] = {
      {"own device idle", "0", 1, 1, "p1"},
      {"own device busy: its #2 port", "1", 1, 1, "p1#2"},
      {"any device: in priority order", "32", 0, 1, "p1"},
      {"own device without driver", "0", 3, -10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The driver adds to the journal, so it is removed to count the calls of this case alone.
    fs::remove(journal_);
    database().execute("DELETE FROM FaxLogEntry");
    database().execute(std::string("UPDATE Device SET status=") + c.device1_status + " WHERE id=1");
    // The case before may have sent on device 2 and left it marked busy.
    database().execute("UPDATE Device SET status=0 WHERE id=2");
    const int64_t id = add_job("device", std::to_string(c.entry_device));
    EXPECT_EQ(q::DeviceSelectSend(), c.result);
    const std::vector<Row> sends = journal_of(journal_, "FaxCtrlSendData");
    if (*c.port == '\0') {
      EXPECT_TRUE(sends.empty());
      // The entry keeps waiting and is not counted as failed.
      EXPECT_EQ(status_of(id), "105/0");
    } else {
      ASSERT_EQ(sends.size(), 1u);
      EXPECT_EQ(sends[0].at("port"), c.port);
    }
  }
}

TEST_F(SendSelection, AMailDestinationIsNotSentAndEndsTheJob) {
  const int64_t id = add_entry("opposite_addr", "'someone@example.com'");
  // The answer is 1 although nothing was sent: an entry was picked and dealt with, and the
  // scheduler's loop selects again after a 1.
  EXPECT_EQ(q::DeviceSelectSend(), 1);
  EXPECT_EQ(status_of(id), "123/-1");
  EXPECT_EQ(value("SELECT device FROM FaxLogEntry WHERE id=" + std::to_string(id)), 0);
  // The attempt counts as a dial even though no driver was called.
  EXPECT_EQ(value("SELECT dial_counter FROM FaxLogEntry WHERE id=" + std::to_string(id)), 1);
  EXPECT_TRUE(journal_of(journal_, "FaxCtrlSendData").empty());
  // The event that follows a sent job must not be set for one that never reached a driver.
  EXPECT_FALSE(entry_ended_.wait(0).granted());
}

TEST_F(SendSelectionWithImage, ABusyDriverIsAskedAsOftenAsTheSettingAllowsAtLeastOnce) {
  struct Case {
    int32_t retry_count;
    std::size_t calls;
  };
  // The count is the total number of calls, not of repeats after the first: 3 gives three calls,
  // while 0 and -2 still give one.
  for (const Case c : {Case{3, 3}, Case{0, 1}, Case{-2, 1}}) {
    SCOPED_TRACE(c.retry_count);
    // Changed in the running engine's block, so the core need not be started again for each count.
    block().settings.device_busy_retry_count = c.retry_count;
    fs::remove(journal_);
    database().execute("DELETE FROM FaxLogEntry");
    // Makes every send call on p1 answer -2, the driver's busy answer.
    write_profile("[p1]\nSendData=-2\n");
    const int64_t id = add_job();
    EXPECT_EQ(q::DeviceSelectSend(), 1);
    EXPECT_EQ(journal_of(journal_, "FaxCtrlSendData").size(), c.calls);
    // The driver's last answer is kept as the job id, next to the failed status 123.
    EXPECT_EQ(status_of(id), "123/-2");
    EXPECT_EQ(value("SELECT device FROM FaxLogEntry WHERE id=" + std::to_string(id)), 0);
  }
}

TEST_F(SendSelectionWithImage, AMarkingThatFailsCallsNoDriverAndLeavesTheRowsWaiting) {
  const int64_t id = add_job();
  // Refuses just the update that marks an entry as the driver's. Other writes go through, so the
  // failure hits exactly the step before the driver call.
  database().execute(
      "CREATE TRIGGER refuse_marking BEFORE UPDATE OF status ON FaxLogEntry WHEN NEW.status=102 "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(q::DeviceSelectSend(), -12);
  EXPECT_TRUE(journal_of(journal_, "FaxCtrlSendData").empty());
  // The refused update must leave nothing behind, neither a status nor a counted dial, so the
  // entry can be picked again.
  EXPECT_EQ(status_of(id), "105/0");
  EXPECT_EQ(value("SELECT dial_counter FROM FaxLogEntry WHERE id=" + std::to_string(id)), 0);

  // The same entry now goes at the first try, which shows that the failure did not use it up.
  database().execute("DROP TRIGGER refuse_marking");
  EXPECT_EQ(q::DeviceSelectSend(), 1);
  EXPECT_EQ(journal_of(journal_, "FaxCtrlSendData").size(), 1u);
}

TEST_F(SendSelectionWithImage, AJobTheDriverTookIsRecordedOnceTheLockComesBack) {
  // Another process holds the fax log while the driver works on the call.
  zep::testing::SessionPeer peer(work());
  ASSERT_TRUE(peer.ready()) << peer.first_line();
  // The driver takes 3 s over the call. The lock is taken a second after the
  // start, long after the job was marked as the driver's even on a loaded
  // machine, and given back only after the driver has answered.
  write_profile("[p1]\nSendDataDelay=3000\n");
  const int64_t id = add_job();
  // The selection blocks the test's thread, so the lock is handled from a second one. The lock is
  // taken at about 1 s, the driver answers at about 3 s and the lock comes back at about 4.5 s.
  // The result therefore has to wait some 1.5 s before it can be recorded.
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(peer.ask("open 0x10"), "open 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_EQ(peer.ask("close 0x10"), "close 1");
  });
  const int32_t result = q::DeviceSelectSend();
  // Joined before any check that can leave the test, because destroying a thread that is still
  // joinable ends the process.
  holder.join();
  EXPECT_EQ(result, 1);
  const std::vector<Row> sends = journal_of(journal_, "FaxCtrlSendData");
  ASSERT_EQ(sends.size(), 1u);
  // The driver's job id must reach the row in spite of the wait; otherwise the row would keep its
  // mark and the running job could not be matched to it.
  EXPECT_EQ(status_of(id), "102/" + sends[0].at("result"));
  EXPECT_EQ(value("SELECT status FROM Device WHERE id=1"), 1);
}

TEST_F(SendSelectionWithImage, TheRequestDumpHidesThePasswordAndThePin) {
  // Turns on every debug bit, so that the request dump is written to the log.
  block().settings.debug_mask = 0xffffff;
  // Between the markers P and N of the model file stands the PIN 4711.
  add_job("password, opposite_addr", "'secret-pass', '0312P4711N'");
  ASSERT_EQ(q::DeviceSelectSend(), 1);
  const std::string log_text = log();
  EXPECT_NE(log_text.find("senddata.password       =  ********"), std::string::npos);
  EXPECT_NE(log_text.find("********"), std::string::npos);
  EXPECT_EQ(log_text.find("secret-pass"), std::string::npos);
  EXPECT_NE(log_text.find("0312****"), std::string::npos);
  // Searches the whole log, so the PIN may not appear outside the dump either.
  EXPECT_EQ(log_text.find("4711"), std::string::npos);
  // The driver gets the PIN (pcsend_option 0x02; the markers map to
  // nothing), the rows do not show it.
  const std::vector<Row> sends = journal_of(journal_, "FaxCtrlSendData");
  ASSERT_EQ(sends.size(), 1u);
  // The number and the PIN are joined without their markers: 0312 and 4711.
  EXPECT_EQ(sends[0].at("addr0"), "03124711");
  EXPECT_EQ(text("SELECT opposite_addr_dev FROM FaxLogEntry"), "0312");
  EXPECT_EQ(sends[0].at("password"), "secret-pass");
}

// ---- dial conversion ---------------------------------------------------

TEST(DialConversion, NumberSubAddressAndPinByTheDevicesOptions) {
  // The table is filled by hand, so no model file or engine is needed. Digits and markers stand
  // for themselves, and the 0 for the hyphen drops it.
  q::DialTable dial;
  for (int c = '0'; c <= '9'; ++c) dial.table[c] = static_cast<unsigned char>(c);
  dial.table[static_cast<unsigned char>('*')] = '*';
  dial.table[static_cast<unsigned char>('s')] = 's';
  dial.table[static_cast<unsigned char>('P')] = 'P';
  dial.table[static_cast<unsigned char>('N')] = 'N';
  dial.table[static_cast<unsigned char>('-')] = 0;
  dial.sub_addr = 's';
  dial.pin_start = 'P';
  dial.pin_end = 'N';
  struct Case {
    const char* destination;
    int32_t option;
    const char* driver;
    const char* display;
  };
  // Option bit 1 keeps the sub-address and bit 2 the PIN; a part whose bit is not set is left out
  // with its markers. For 031s55P99N7 with option 1, the driver gets 031, s55 and 7, so 031s557.
  // The display text writes the sub-address marker as an underscore and never shows the PIN, so
  // option 3 displays 031_557 while the driver gets the whole text.
  const Case cases[] = {
      {"03-1234", 0, "031234", "031234"},
      {"031s55P99N7", 0, "0317", "0317"},
      {"031s55P99N7", 1, "031s557", "031_557"},
      {"031s55P99N7", 2, "031P99N7", "0317"},
      {"031s55P99N7", 3, "031s55P99N7", "031_557"},
      {"031P99", 2, "031P99", "031"},  // a PIN without its end runs to the end
      {"---", 3, "", ""},
      {"", 3, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.destination) + " " + std::to_string(c.option));
    EXPECT_EQ(q::dial_convert(c.destination, dial, c.option), c.driver);
    EXPECT_EQ(q::dial_display(c.destination, dial, c.option), c.display);
  }
  // The masked form keeps the number and the sub-address as the driver gets them and puts stars in
  // place of P99N. With option 0 there is no PIN to hide, so the plain number is left.
  EXPECT_EQ(q::masked_destination("031s55P99N7", dial, 3), "031s55****7");
  EXPECT_EQ(q::masked_destination("031s55P99N7", dial, 0), "0317");
}

// ---- the job cancel ----------------------------------------------------

class JobCancel : public SendSelection {};

TEST_F(JobCancel, TheFirstRunningJobAskingToBeCancelledGoesToTheDriver) {
  // One row of the fax log on device 1. In attribute, 8 is the request to cancel.
  struct Entry {
    int32_t status;
    int32_t jobid;
    int32_t attribute;
  };
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    int32_t device_status;
    const char* profile;
    int32_t result;
    std::vector<int32_t> cancelled;  // job ids the driver was asked about, in order
  };
  // A row is picked when it has a running status, here 110 or 212, and the bit 8, and its device
  // is in state 0 or 1. When no row fits, the answer is 0 and no call is made. A busy answer, -2,
  // is repeated up to the retry count of 3 from the settings, while -1 ends the attempt at once.
  // The driver's last answer is what the cancel returns.
  const Case cases[] = {
      {"one of two running jobs asks", {{110, 7, 0}, {111, 8, 8}}, 1, "", 0, {8}},
      {"two ask: the first only", {{110, 7, 8}, {111, 8, 8}}, 1, "", 0, {7}},
      {"a receive job", {{212, 9, 8}}, 0, "", 0, {9}},
      {"waiting or marked rows are not picked", {{105, 0, 8}, {102, -100, 8}}, 1, "", 0, {}},
      {"device in another state", {{110, 7, 8}}, 5, "", 0, {}},
      {"busy driver: every call", {{110, 7, 8}}, 1, "[p1]\nJobCancel=-2\n", -2, {7, 7, 7}},
      {"refusing driver: once", {{110, 7, 8}}, 1, "[p1]\nJobCancel=-1\n", -1, {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(journal_);
    // Written for every case, even with an empty profile, so that the answer set for one case does
    // not reach the next.
    write_profile(c.profile);
    database().execute("DELETE FROM FaxLogEntry");
    database().execute("UPDATE Device SET status=" + std::to_string(c.device_status) + " WHERE id=1");
    for (const Entry& e : c.entries)
      database().execute("INSERT INTO FaxLogEntry (faxlog, device, status, jobid, attribute) VALUES (1, 1, " +
                         std::to_string(e.status) + ", " + std::to_string(e.jobid) + ", " +
                         std::to_string(e.attribute) + ")");
    EXPECT_EQ(q::DeviceJobCancel(), c.result);
    std::vector<int32_t> asked;
    // The journal is read in the order of the calls, so both the choice of job and the number of
    // repeats are checked.
    for (const Row& row : journal_of(journal_, "FaxCtrlJobCancel")) asked.push_back(std::stoi(row.at("job_id")));
    EXPECT_EQ(asked, c.cancelled);
    // The entries are the driver's to end.
    EXPECT_EQ(value("SELECT count(*) FROM FaxLogEntry WHERE status=124"), 0);
  }
}

TEST_F(JobCancel, NoStartedDeviceOrARunningCallbackOrPassAsksNothing) {
  // This row would be picked in an ordinary call, so only the conditions set below can hold the
  // cancel back.
  database().execute("INSERT INTO FaxLogEntry (faxlog, device, status, jobid, attribute) VALUES (1, 1, 110, 7, 8)");
  // A count of 1 stands for a driver callback still at work. The cancel then answers 1 and the
  // selection -6, both without looking for a job.
  q::callback_count_word(block()).store(1);
  EXPECT_EQ(q::DeviceJobCancel(), 1);
  EXPECT_EQ(q::DeviceSelectSend(), -6);
  // Set back first, so that the next answer depends on the devices alone.
  q::callback_count_word(block()).store(0);
  // With no started device the cancel has no one to ask and answers -12.
  database().execute("UPDATE Device SET start=0");
  EXPECT_EQ(q::DeviceJobCancel(), -12);
  EXPECT_TRUE(journal_of(journal_, "FaxCtrlJobCancel").empty());
}

}  // namespace

// ---- a selection that dies after marking its rows ----------------------

TEST_F(SendSelectionWithImage, AJobWhoseSelectionDiedAfterTheMarkingIsLeftForTheStartWork) {
  // The marked rows (102, jobid -100) are what the selection writes before
  // it calls the driver: a process killed in between leaves them so, never
  // picked again and never sent twice, for the engine's next start work.
  const int64_t id = add_job();
  ::setenv("ZEP_KILL_POINT", "send-rows-marked", 1);
  // The selection runs in a child process, which takes the kill point from the environment,
  // because dying there would otherwise end the test itself.
  zep::testing::ChildProcess dying({zep::testing::helper_path("select_once"), work().string()},
                                   zep::testing::ChildOptions{.pipe_stdout = true});
  const zep::testing::ChildResult died = dying.finish();
  ::unsetenv("ZEP_KILL_POINT");
  // The child was ended from outside its normal course, so it has no exit code, and it printed no
  // answer either.
  EXPECT_EQ(died.exit_code, zep::testing::ChildProcess::kNotExited);
  EXPECT_EQ(died.output.find("select"), std::string::npos);
  // -100 stands in for the job id until the driver has returned one.
  EXPECT_EQ(status_of(id), "102/-100");
  EXPECT_TRUE(journal_of(journal_, "FaxCtrlSendData").empty());

  // Another selection passes the job by.
  zep::testing::ChildProcess next({zep::testing::helper_path("select_once"), work().string()},
                                  zep::testing::ChildOptions{.pipe_stdout = true});
  // The kill point is out of the environment again, so this child runs to its end and prints its
  // answer: nothing is waiting.
  EXPECT_EQ(next.finish().output, "select -1\n");
  EXPECT_TRUE(journal_of(journal_, "FaxCtrlSendData").empty());
  EXPECT_EQ(status_of(id), "102/-100");

  // The start work puts a configured target back to waiting; then it goes once.
  zep::text::copy_to_field(block().engine.devctrl_faxlog_cleanup_target[0], "/102/");
  // Index 0 of both arrays belongs together: rows whose status is in the target list get this
  // status.
  block().engine.devctrl_faxlog_cleanup_status[0] = 105;
  ASSERT_GE(q::DeviceControlFaxLogCleanUp(nullptr), 0);
  EXPECT_EQ(value("SELECT status FROM FaxLogEntry WHERE id=" + std::to_string(id)), 105);
  EXPECT_EQ(q::DeviceSelectSend(), 1);
  // The journal was not removed in between, so one row means one driver call over all three
  // selections.
  EXPECT_EQ(journal_of(journal_, "FaxCtrlSendData").size(), 1u);
}
