// The send road through the real parts: a job entered in the real job store
// (Smarel.so, SndRavelle.mdb) reaches the real fax core (Quorrel.so) through
// Corrin's StartSend pass, the core's engine (started by the host, which so
// becomes the engine's owner) hands it to the scripted device-control library,
// whose report finishes it; the core's status callback sets UpdateLog, and
// Corrin's pass completes the row and raises the send-result notice.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corrin_root.h"
#include "g4_document.h"
#include "zep/db.h"
#include "zep/job_queue.h"
#include "zep/kernel_objects.h"
#include "zep/profile.h"
#include "zep/quorrel_schema.h"
#include "zep/registry.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
using zep::testing::clear_standin_environment;
using zep::testing::CorrinHost;
using zep::testing::CorrinRoot;
using zep::testing::kFaxSubkey;
using zep::testing::kStartSendEvent;

// The real core, the real store and the scripted driver in one suite root:
// the fax core reads bin/Quorrel.ini (the host's current folder), its
// database holds one device on port p1 (dev.ini Device01), and the driver
// reports every job sent.
class SendCoreRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.add_store();
    for (const char* library : {"ImagingControl.so", "Teskel.so"})
      fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / library, root_.bin() / library);
    const fs::path driver = fs::path(ZEP_TEST_BIN_DIR).parent_path() / "testlibs" / "core" / "ScriptedFaxCtrl.so";
    ASSERT_TRUE(fs::exists(driver));
    ASSERT_TRUE(zep::registry::set_text(zep::registry::Root::LocalMachine, kFaxSubkey, "Debug Log Path",
                                        (root_.root() / "log").string()));
    root_.root().write("bin/Quorrel.ini",
                       std::string("[initialization]\nsubkey=") + kFaxSubkey +
                           "\n[Setting]\nDAO Mutex Name=send core road lock\nDB Semaphore Timer=10000\n"
                           "Corrin Sync Object=_QUORREL Share Service UpdateLog Event\n"
                           "Device Event Timer=4000\nDevice Control Timer=60000\nDevice Safe Wait=10\n"
                           "Fax Schedule Timer=60000\nFax Send Wait=50\nFax Multi Send Wait=50\nFax Stop Timer=5000\n"
                           "Device Busy Retry Wait=10\n[Device]\nDLL 00=" +
                           driver.string() + "\n[Specification00]\nCancellable Status=/105/110/111/\n");
    journal_ = root_.root() / "driver.journal";
    root_.root().write("driver.ini", "[*]\nproduct_name=Model A\nJournal=" + journal_.string() +
                                         "\n[p1]\nReportDelay=50\nSendDataReports=1/110/0/0;0/121/0/1\n");
    ::setenv("ZEP_SCRIPTED_FAXCTRL", (root_.root() / "driver.ini").c_str(), 1);
    ::setenv("ZEP_COMPUTER_NAME", "PC1", 1);
    ::setenv("HOST_NOTICES", (root_.root() / "notices").c_str(), 1);
    fs::create_directories(root_.root() / "settings");
    zep::db::Database core = zep::quorrel_schema::create_database(core_database());
    core.execute(
        "INSERT INTO Device (id, name, port, type, status, start, send_priority, product_name, pcsend_mono, "
        "redial_count) VALUES (1, 'a', 'p1', 0, 0, 1, 1, '', 4, 2)");
    const fs::path ini = root_.faxdata() / "dev.ini";
    zep::profile::write_string(ini, "Configuration", "RegisteredDevices", "1");
    zep::profile::write_string(ini, "Device01", "AutoID", "1");
    ASSERT_NO_FATAL_FAILURE(zep::testing::write_g4_document(root_.faxdata() / "SND00001.tif", 1));
  }
  void TearDown() override {
    clear_standin_environment();
    for (const char* name : {"ZEP_SCRIPTED_FAXCTRL", "ZEP_COMPUTER_NAME"}) ::unsetenv(name);
  }

  fs::path core_database() const { return root_.root() / "settings" / zep::quorrel_schema::kDatabaseFile; }

  // Enters one waiting job of PC1 for Device01, as the delivery thread does.
  int32_t enter_job() {
    void* store = ::dlopen((root_.bin() / "Smarel.so").c_str(), RTLD_NOW | RTLD_NODELETE);
    if (store == nullptr) return 0;
    auto enter = reinterpret_cast<decltype(&FaxTransmission_Entry)>(::dlsym(store, "FaxTransmission_Entry"));
    auto wait_ready = reinterpret_cast<decltype(&ZepWaitReady)>(::dlsym(store, "ZepWaitReady"));
    const SendJobEntryRecord record =
        zep::testing::waiting_send_job("SND00001.tif", 1, "PC1", "0312345678", "Device01");
    int32_t rec_id = 0;
    const std::string folder = root_.faxdata().string() + "/";
    if (enter(folder.c_str(), &record, -1, &rec_id) != 0) return 0;
    int32_t first = rec_id;
    wait_ready(folder.c_str(), &first);
    return rec_id;
  }
  // One column of the row; -2 while the store or the core holds the file
  // (the test reads beside them and never waits on a lock).
  int64_t row_value(const char* column, int32_t rec_id) const {
    try {
      return zep::db::Database::open(root_.faxdata() / "SndRavelle.mdb")
          .open_recordset(std::string("SELECT ") + column + " FROM T_OutLog WHERE RecId = ?", {rec_id})
          .get_int(0, -1);
    } catch (const zep::db::Error& error) {
      if (!error.is_locked()) throw;
      return -2;
    }
  }
  int64_t row_status(int32_t rec_id) const { return row_value("Status", rec_id); }
  // Waits up to 30 s for the row to reach `status`; the last status read.
  int64_t wait_row(int32_t rec_id, int64_t status) const {
    int64_t now = row_status(rec_id);
    for (int i = 0; i < 300 && now != status; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      now = row_status(rec_id);
    }
    return now;
  }
  CorrinRoot root_{CorrinRoot::real_core()};
  fs::path journal_;
};

TEST_F(SendCoreRoad, AJobEnteredInTheStoreReachesTheCoreAndComesBackDone) {
  const int32_t rec_id = enter_job();
  ASSERT_GT(rec_id, 0);
  CorrinHost host(root_.corrin(), root_.bin());
  ASSERT_EQ(host.first_line(), "ready");
  ASSERT_EQ(host.ask("engine 1"), "result 0");
  ASSERT_EQ(host.ask("start35 -1 0"), "result 0");
  // The engine's control event starts the device; its first report (ready)
  // is written here, as the status callback would.
  for (int i = 0;; ++i) {
    try {
      zep::db::Database::open(core_database()).execute("UPDATE Device SET start=1, status=0 WHERE id=1");
      break;
    } catch (const zep::db::Error& error) {
      if (!error.is_locked() || i == 100) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  zep::Event::open(kStartSendEvent).set();
  EXPECT_EQ(wait_row(rec_id, 16), 16);
  EXPECT_EQ(host.ask("end"), "result 0");
  int64_t error_code = row_value("ErrCode", rec_id);
  for (int i = 0; i < 100 && error_code == -2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    error_code = row_value("ErrCode", rec_id);
  }
  EXPECT_EQ(error_code, 0);
  EXPECT_NE(zep::testing::read_file_bytes(journal_).find("FaxCtrlSendData"), std::string::npos);
  EXPECT_EQ(zep::testing::send_notice_lines(root_.notices()), std::vector<std::string>{"type=0 status=0 connect=1 sections=1 com=PC1 pop="});
  EXPECT_EQ(host.ask("engine 0x80000000"), "result 0");  // the forced stop
  const std::vector<std::string> lines = zep::testing::ring_lines(root_.log());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "0|<-- QuorrelLogDeleteEntry End"), lines.end());
}

}  // namespace
