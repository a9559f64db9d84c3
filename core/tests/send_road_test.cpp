// The send road across processes: the engine runs in this process with the
// scripted driver's port started, another process queues a send job through
// the entry add, and the scheduler thread picks it, builds its image and
// hands it to the driver; then a cancel set on the running entry through the
// entry update reaches the driver's FaxCtrlJobCancel. What the driver
// reports back afterwards belongs to the status callback and is not looked
// at here.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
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

int32_t quiet_callback(FaxCtrl_Status*) { return 0; }

// The journal lines of one export.
std::vector<std::string> journal_lines(const fs::path& journal, const std::string& event) {
  std::vector<std::string> lines;
  std::istringstream in(zep::testing::read_whole_file(journal));
  for (std::string line; std::getline(in, line);)
    if (line.find("\t" + event + "\t") != std::string::npos) lines.push_back(line);
  return lines;
}

std::string field_of(const std::string& line, const std::string& key) {
  const std::size_t at = line.find("\t" + key + "=");
  if (at == std::string::npos) return {};
  const std::size_t from = at + key.size() + 2;
  return line.substr(from, line.find('\t', from) - from);
}

class SendRoad : public zep::testing::QuorrelCoreTest {
 protected:
  void SetUp() override {
    journal_ = root_ / "journal.txt";
    root_.write("driver.ini", "[*]\nproduct_name=Model A\nJournal=" + journal_.string() + "\n[p1]\nJobCancel=-1,0\n");
    ::setenv("ZEP_SCRIPTED_FAXCTRL", (root_ / "driver.ini").c_str(), 1);
    fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / "ImagingControl.so", root_ / "bin" / "ImagingControl.so");
    fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / "Teskel.so", root_ / "bin" / "Teskel.so");
    ASSERT_TRUE(zep::registry::set_text(zep::registry::Root::LocalMachine, kSubkey, "Directory Path",
                                        (root_ / "bin").string()));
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
    // The device started, as the control event leaves it.
    execute("UPDATE Device SET start=1, status=0 WHERE id=1");
    FaxCtrl_DevParam param{};
    ASSERT_EQ(q::driver_of(0)->start("p1", &param, quiet_callback), 0);
    port_started_ = true;
  }
  void TearDown() override {
    if (port_started_) q::driver_of(0)->end("p1");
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
  std::vector<std::string> wait_for(const std::string& event) {
    std::vector<std::string> lines;
    for (int i = 0; i < 1000 && (lines = journal_lines(journal_, event)).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return lines;
  }

  fs::path journal_;
  bool port_started_ = false;
};

TEST_F(SendRoad, AJobQueuedByAnotherProcessReachesTheDriverAndItsCancelFollows) {
  const fs::path document = root_ / "doc.tif";
  {
    TIFF* tiff = TIFFOpen(document.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 1728u);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 300u);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 300u);
    std::vector<uint8_t> row(TIFFScanlineSize(tiff), 0);
    for (uint32_t y = 0; y < 300; ++y) ASSERT_GE(TIFFWriteScanline(tiff, row.data(), y, 0), 0);
    TIFFClose(tiff);
  }
  ChildProcess sender({zep::testing::helper_path("entry_sender"), work().string(), "1", document.string(), "1",
                       "0312345678"},
                      ChildOptions{.pipe_stdout = true});
  const std::string added = sender.read_line(std::chrono::seconds(30)).value_or("");
  ASSERT_EQ(added.rfind("add ", 0), 0u) << added;
  const int64_t id = std::stoll(added.substr(4));
  ASSERT_GT(id, 0);

  const std::vector<std::string> sends = wait_for("FaxCtrlSendData");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(field_of(sends[0], "port"), "p1");
  EXPECT_EQ(field_of(sends[0], "pages"), "1");
  EXPECT_EQ(field_of(sends[0], "addr0"), "0312345678");
  const std::string job_id = field_of(sends[0], "result");
  EXPECT_TRUE(fs::exists(field_of(sends[0], "data_path")));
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
  const std::vector<std::string> cancels = wait_for("FaxCtrlJobCancel");
  ASSERT_FALSE(cancels.empty());
  EXPECT_EQ(field_of(cancels[0], "job_id"), job_id);
  EXPECT_EQ(field_of(cancels[0], "result"), "-1");
}

}  // namespace
