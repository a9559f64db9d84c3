// The status callback as a driver calls it: the scripted driver is started
// with the callback's address and delivers reports on its own status thread
// (ScriptedFaxCtrlNotify in this process, the spool folder from another
// one); the callback writes a real Quorrel.mdb, files received images into
// the image folder, deletes sent images, sets the sharing library's event
// for another process and wakes a scheduler standing in another process.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "date_time.h"
#include "db_session.h"
#include "device_start_work.h"
#include "device_status_callback.h"
#include "engine_state.h"
#include "log_entry.h"
#include "scripted_driver.h"
#include "zep/faxctrl.h"
#include "zep/registry.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;
using namespace std::chrono_literals;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;

constexpr const char* kSubkey = "SOFTWARE\\Test\\StatusCallback";
constexpr const char* kPrefix = "StatusCallbackTest";
constexpr const char* kPort = "192.0.2.10";
constexpr int32_t kDeviceEventTimerMs = 3000;
// Debug mask: every category, without bit 0x20 (files are deleted).
constexpr int32_t kDebugDeletes = 0xffffdf;
constexpr int32_t kDebugKeepsFiles = 0x20;

zep::testing::ScriptedDriver& driver() { return zep::testing::scripted_driver(); }

// One driver report.
struct Report {
  int32_t status = 0;
  int32_t job_id = 0;
  int32_t job_status = 0;
  int32_t err_code = 0;
  int32_t pages = 0;
  std::string address{};
  std::string port = kPort;

  FaxCtrl_Status record() const {
    FaxCtrl_Status r{};
    zep::text::copy_to_field(r.port, port);
    r.status = status;
    r.job_id = job_id;
    r.job_status = job_status;
    r.err_code = err_code;
    r.pages = pages;
    zep::text::copy_to_field(r.opposite_addr, address);
    return r;
  }
};

// The columns of an entry the callback writes.
struct Entry {
  int64_t status = 0, jobid = 0, err_code = 0, pages = 0, faxlog = 0, faxlog_type = 0, device = 0;
  std::string opposite_addr{};
  bool operator==(const Entry&) const = default;
};

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << "{status " << e.status << ", jobid " << e.jobid << ", err " << e.err_code << ", pages " << e.pages
             << ", faxlog " << e.faxlog << "/" << e.faxlog_type << ", device " << e.device << ", addr '"
             << e.opposite_addr << "'}";
}

void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A bilevel TIFF of `pages` small uncompressed pages.
void write_tiff(const fs::path& file, int pages) {
  TIFF* tiff = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  const uint32_t width = 64, height = 16;
  std::vector<uint8_t> row(width / 8, 0xAA);
  for (int page = 0; page < pages; ++page) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tiff, TIFFTAG_PAGENUMBER, page, pages);
    for (uint32_t y = 0; y < height; ++y) TIFFWriteScanline(tiff, row.data(), y, 0);
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
}

// A 2x2 24-bit BMP whose size field matches the file.
std::string bmp_bytes() {
  std::string b(54 + 16, '\0');
  auto put32 = [&](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, 2);
  put32(22, 2);
  b[26] = 1;
  b[28] = 24;
  return b;
}

class StatusCallback : public zep::testing::QuorrelCoreTest {
 protected:
  void SetUp() override {
    ASSERT_NE(driver().start, nullptr);
    spool_ = root_ / "spool";
    fs::create_directories(spool_);
    directory_ = root_ / "dir";
    fs::create_directories(directory_);
    fs::create_symlink(fs::path(ZEP_TEST_BIN_DIR) / "ImagingControl.so", directory_ / "ImagingControl.so");
    const fs::path profile =
        root_.write("driver.ini",
                    "[*]\nSpool=" + spool_.string() + "\nJournal=" + (root_ / "journal.txt").string() + "\n");
    ::setenv("ZEP_SCRIPTED_FAXCTRL", profile.c_str(), 1);
    ASSERT_TRUE(zep::registry::set_text(zep::registry::Root::LocalMachine, kSubkey, "Directory Path",
                                        directory_.string()));
    ASSERT_NO_FATAL_FAILURE(write_settings(
        kSubkey, zep::testing::quorrel_ini(kSubkey, "OEM Object Prefix=" + std::string(kPrefix) +
                                                        "\nDB Semaphore Timer=300\nDevice Event Timer=" +
                                                        std::to_string(kDeviceEventTimerMs) + "\n")));
    zep::db::Database database = create_database();
    // Device 1 on the port; device 2 elsewhere.
    database.execute(
        "INSERT INTO Device (name, port, type, status, start, pcsend_option, product_name) "
        "VALUES ('a', ?, 0, 1, 1, 0, '  Model A')",
        {std::string(kPort)});
    database.execute("INSERT INTO Device (name, port, type, status, start) VALUES ('b', '192.0.2.20', 0, 1, 1)");
    database.close();
    ASSERT_NO_FATAL_FAILURE(start_core());
    block().settings.debug_mask = kDebugDeletes;
    images_ = std::string(zep::text::read_field(block().cfg.ImagePath));
    fs::create_directories(images_);
    ASSERT_NO_FATAL_FAILURE(start_port(kPort));
  }
  void TearDown() override {
    // No report of a port may run once the block is gone.
    for (const std::string& port : started_) driver().end(port.c_str());
    started_.clear();
    q::thread_ctrl_word(block()).store(0);
    QuorrelCoreTest::TearDown();
  }

  QUORREL_SHAREMEM& block() { return *q::shared_block(); }

  void start_port(const std::string& port) {
    FaxCtrl_DevParam param{};
    param.param_num = 1;
    ASSERT_EQ(driver().start(port.c_str(), &param, q::device_status_callback()), kFaxCtrlOk);
    started_.push_back(port);
  }
  // The callback's result for one report, delivered on the driver's thread.
  int32_t report(const Report& r) {
    const FaxCtrl_Status record = r.record();
    return driver().notify(&record);
  }
  int32_t report(const FaxCtrl_Status& record) { return driver().notify(&record); }

  zep::db::Database open() const { return zep::db::Database::open(db_file()); }
  int64_t number(const std::string& sql, zep::db::Params params = {}) const {
    zep::db::Database database = open();
    zep::db::Recordset row = database.open_recordset(sql, std::move(params));
    return row.eof() ? -999 : row.get_int(0, -998);
  }
  std::string text(const std::string& sql, zep::db::Params params = {}) const {
    zep::db::Database database = open();
    zep::db::Recordset row = database.open_recordset(sql, std::move(params));
    return row.eof() ? "<no row>" : row.get_text(0, "<null>");
  }
  // Adds an entry with these columns and answers its id.
  int64_t add_entry(const std::string& columns, const std::string& values) const {
    zep::db::Database database = open();
    database.execute("INSERT INTO FaxLogEntry (" + columns + ") VALUES (" + values + ")");
    return database.last_autonumber();
  }
  Entry entry(int64_t id) const {
    zep::db::Database database = open();
    zep::db::Recordset row = database.open_recordset(
        "SELECT status, jobid, err_code, pages, faxlog, faxlog_type, device, opposite_addr FROM FaxLogEntry "
        "WHERE id = ?",
        {id});
    if (row.eof()) return Entry{.status = -999};
    return Entry{row.get_int(0), row.get_int(1), row.get_int(2), row.get_int(3), row.get_int(4),
                 row.get_int(5), row.get_int(6), row.get_text(7)};
  }
  int64_t entry_count() const { return number("SELECT COUNT(*) FROM FaxLogEntry"); }
  int64_t device_status(int id) const { return number("SELECT status FROM Device WHERE id = ?", {id}); }

  fs::path spool_;
  fs::path directory_;
  fs::path images_;
  std::vector<std::string> started_;
};

// ---- The Device row -----------------------------------------------------------

// The driver's state goes into the port's Device row; a stop followed by a
// restart stays "starting"; a port without a row writes no row and fails.
TEST_F(StatusCallback, TheDeviceRowTakesTheDriversState) {
  struct Case {
    const char* name;
    int row_status, row_start, driver_status, expected_status;
  };
  const Case cases[] = {
      {"idle", 1, 1, 0, 0},
      {"busy", 0, 1, 1, 1},
      {"mailbox fails", 0, 1, 32, 32},
      {"stopping, restart wanted", 256, 3, 1, 512},
      {"stopping, no restart", 256, 1, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open().execute("UPDATE Device SET status = ?, start = ? WHERE id = 1", {c.row_status, c.row_start});
    EXPECT_EQ(report(Report{.status = c.driver_status}), q::kNotifyDone);
    EXPECT_EQ(device_status(1), c.expected_status);
    EXPECT_EQ(device_status(2), 1);
    EXPECT_EQ(entry_count(), 0);
  }
}

TEST_F(StatusCallback, APortWithoutARowWritesEntriesOfDeviceZeroAndFails) {
  ASSERT_NO_FATAL_FAILURE(start_port("192.0.2.99"));
  for (int32_t job_status : {0, 110}) {
    SCOPED_TRACE(job_status);
    EXPECT_EQ(report(Report{.status = 0, .job_id = 4, .job_status = job_status, .port = "192.0.2.99"}),
              q::kNotifyFailed);
  }
  EXPECT_EQ(device_status(1), 1);
  EXPECT_EQ(device_status(2), 1);
  // The send status found no entry: one of device 0 in the send log.
  ASSERT_EQ(entry_count(), 1);
  EXPECT_EQ(entry(1), (Entry{.status = 110, .jobid = 4, .faxlog = 1, .faxlog_type = 1, .device = 0}));
  // The missing row is logged; Debug 0x8 dumps the record and the result.
  const std::string lines = log();
  EXPECT_NE(lines.find("QuorrelDeviceNotifyStatus #1"), std::string::npos);
  EXPECT_NE(lines.find("QuorrelDeviceNotifyStatus pStatus->port           = "), std::string::npos);
  EXPECT_NE(lines.find("QuorrelDeviceNotifyStatus @@@ デバイス制御コールバック @@@ Return  ="), std::string::npos);
}

// ---- Finding and writing entries ----------------------------------------------

// A send report finds its entries by job id (or the hand-over mark -100)
// and the destination's device form; without a destination it is the whole
// job's; with no entry at all a new one is added.
TEST_F(StatusCallback, SendReportsFindTheEntriesOfTheirJobAndDestination) {
  struct Seed {
    int64_t jobid;
    const char* dev_form;
    int64_t status = 102;
  };
  struct Case {
    const char* name;
    std::vector<Seed> seeds;
    Report report;
    std::vector<Entry> after;  // the seeds, then any new entry
  };
  const Case cases[] = {
      {"handed over, destination matches",
       {{-100, "03_12345"}, {-100, "0399999"}},
       {.status = 1, .job_id = 7, .job_status = 110, .pages = 2, .address = "03-12345"},
       {{.status = 110, .jobid = 7, .pages = 2, .faxlog = 1, .faxlog_type = 1, .device = 1},
        {.status = 102, .jobid = -100, .faxlog = 1, .faxlog_type = 1, .device = 1}}},
      {"broadcast without destination: every entry",
       {{7, "0312345"}, {7, "0399999"}, {8, "0300000"}},
       {.status = 1, .job_id = 7, .job_status = 110, .pages = 1},
       {{.status = 110, .jobid = 7, .pages = 1, .faxlog = 1, .faxlog_type = 1, .device = 1},
        {.status = 110, .jobid = 7, .pages = 1, .faxlog = 1, .faxlog_type = 1, .device = 1},
        {.status = 102, .jobid = 8, .faxlog = 1, .faxlog_type = 1, .device = 1}}},
      {"destination unknown: searched again without it",
       {{7, "0312345"}, {7, "0399999"}},
       {.status = 1, .job_id = 7, .job_status = 121, .pages = 3, .address = "0355555"},
       {{.status = 121, .jobid = -101, .pages = 3, .faxlog = 1, .faxlog_type = 1, .device = 1},
        {.status = 121, .jobid = -101, .pages = 3, .faxlog = 1, .faxlog_type = 1, .device = 1}}},
      {"no entry: a new one without address",
       {{9, "0312345"}},
       {.status = 1, .job_id = 7, .job_status = 110, .address = "0355555"},
       {{.status = 102, .jobid = 9, .faxlog = 1, .faxlog_type = 1, .device = 1},
        {.status = 110, .jobid = 7, .faxlog = 1, .faxlog_type = 1, .device = 1}}},
      {"receive report for a send entry's job id: a new entry at status 0",
       {{7, "0312345"}},
       {.status = 1, .job_id = 7, .job_status = 210},
       {{.status = 102, .jobid = 7, .faxlog = 1, .faxlog_type = 1, .device = 1},
        {.status = 0, .jobid = 7, .device = 1}}},
      {"other job status: by job id only, and a send entry is of another kind",
       {{7, "0312345"}},
       {.status = 1, .job_id = 7, .job_status = 5, .err_code = 3},
       {{.status = 102, .jobid = 7, .faxlog = 1, .faxlog_type = 1, .device = 1},
        {.status = 0, .jobid = 7, .err_code = 3, .device = 1}}},
      {"other job status on an entry of its kind",
       {{7, "0312345", 3}},
       {.status = 1, .job_id = 7, .job_status = 5, .err_code = 3},
       {{.status = 5, .jobid = 7, .err_code = 3, .faxlog = 1, .faxlog_type = 1, .device = 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open().execute("DELETE FROM FaxLogEntry");
    std::vector<int64_t> ids;
    for (const Seed& seed : c.seeds)
      ids.push_back(add_entry("faxlog, faxlog_type, device, status, jobid, opposite_addr_dev, pages, err_code",
                              "1, 1, 1, " + std::to_string(seed.status) + ", " + std::to_string(seed.jobid) + ", '" +
                                  seed.dev_form + "', 0, 0"));
    EXPECT_EQ(report(c.report), q::kNotifyDone);
    ASSERT_EQ(entry_count(), static_cast<int64_t>(c.after.size()));
    for (std::size_t i = 0; i < c.after.size(); ++i) {
      const int64_t id = i < ids.size() ? ids[i] : number("SELECT MAX(id) FROM FaxLogEntry");
      EXPECT_EQ(entry(id), c.after[i]) << "entry " << i;
    }
  }
}

// A 105 closes the job as failed once its redials are used up; -12 with a
// 105 is stored as -14, with any other status as it came.
TEST_F(StatusCallback, RedialsUsedUpCloseTheJobAndErrorCodesAreMapped) {
  struct Case {
    int dial_counter, redial_count, job_status, err_code;
    int64_t status, jobid, stored_err;
    bool sent_image_goes;
  };
  const Case cases[] = {
      {3, 3, 105, 0, 105, 7, 0, false},
      {4, 3, 105, 0, 123, -101, 0, true},
      {5, 3, 105, -12, 123, -101, -14, true},
      {0, 3, 105, -12, 105, 7, -14, false},
      {0, 3, 121, -12, 121, -101, -12, true},
      {0, 3, 124, 0, 124, -101, 0, true},
  };
  const fs::path device_folder = q::device_folder(1);
  fs::create_directories(device_folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.job_status) + " at " + std::to_string(c.dial_counter) + "/" +
                 std::to_string(c.redial_count) + " err " + std::to_string(c.err_code));
    open().execute("DELETE FROM FaxLogEntry");
    const int64_t id = add_entry("faxlog, faxlog_type, device, status, jobid, dial_counter, redial_count",
                                 "1, 1, 1, 110, 7, " + std::to_string(c.dial_counter) + ", " +
                                     std::to_string(c.redial_count));
    char name[32];
    std::snprintf(name, sizeof name, "send%010lld.tif", static_cast<long long>(id));
    const fs::path sent = device_folder / name;
    write_bytes(sent, "image");
    EXPECT_EQ(report(Report{.status = 1, .job_id = 7, .job_status = c.job_status, .err_code = c.err_code}),
              q::kNotifyDone);
    const Entry after = entry(id);
    EXPECT_EQ(after.status, c.status);
    EXPECT_EQ(after.jobid, c.jobid);
    EXPECT_EQ(after.err_code, c.stored_err);
    EXPECT_EQ(!fs::exists(sent), c.sent_image_goes);
  }
}

// An ended job whose entry cannot be saved keeps its sent image: the entry
// still says it is being sent.
TEST_F(StatusCallback, AnEndedJobWhoseEntryIsNotSavedKeepsItsSentImage) {
  const fs::path device_folder = q::device_folder(1);
  fs::create_directories(device_folder);
  const int64_t id = add_entry("faxlog, faxlog_type, device, status, jobid", "1, 1, 1, 110, 7");
  open().execute(
      "CREATE TRIGGER refuse BEFORE UPDATE ON FaxLogEntry WHEN NEW.status = 121 "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  char name[32];
  std::snprintf(name, sizeof name, "send%010lld.tif", static_cast<long long>(id));
  write_bytes(device_folder / name, "image");
  EXPECT_EQ(report(Report{.status = 1, .job_id = 7, .job_status = 121}), q::kNotifyFailed);
  EXPECT_EQ(entry(id).status, 110);
  EXPECT_TRUE(fs::exists(device_folder / name));
}

// With Debug bit 0x20 (the default mask) neither the sent image nor the
// driver's received file is deleted.
TEST_F(StatusCallback, DebugBit20KeepsSentAndReceivedFiles) {
  block().settings.debug_mask |= kDebugKeepsFiles;
  const fs::path device_folder = q::device_folder(1);
  fs::create_directories(device_folder);
  const int64_t sent_id = add_entry("faxlog, faxlog_type, device, status, jobid", "1, 1, 1, 110, 7");
  char name[32];
  std::snprintf(name, sizeof name, "send%010lld.tif", static_cast<long long>(sent_id));
  write_bytes(device_folder / name, "image");
  EXPECT_EQ(report(Report{.status = 1, .job_id = 7, .job_status = 121}), q::kNotifyDone);
  EXPECT_TRUE(fs::exists(device_folder / name));

  const fs::path received = root_ / "rcv.pdf";
  write_bytes(received, "%PDF-1.4\n%%EOF\n");
  FaxCtrl_Status record = Report{.status = 0, .job_id = 3, .job_status = 221}.record();
  zep::text::copy_to_field(record.image_tiff, received.string());
  EXPECT_EQ(report(record), q::kNotifyDone);
  EXPECT_TRUE(fs::exists(received));
}

// ---- Received faxes -----------------------------------------------------------

// A received TIFF, PDF or other file is copied into the entry's folder and
// named in its column; the driver's file goes once the entry is saved.
TEST_F(StatusCallback, ReceivedImagesAreFiledIntoTheEntrysFolder) {
  struct Case {
    const char* name;
    std::string file_name;
    std::function<void(const fs::path&)> make;
    const char* column;
    const char* stored_name;
    int64_t image_pages;
  };
  const Case cases[] = {
      {"tiff", "rcv.tif", [](const fs::path& f) { write_tiff(f, 3); }, "image_tiff", "image.tif", 3},
      {"pdf", "rcv.pdf", [](const fs::path& f) { write_bytes(f, "%PDF-1.4\n%%EOF\n"); }, "image_pdf", "image.pdf", 0},
      {"bmp", "fax.bmp", [](const fs::path& f) { write_bytes(f, bmp_bytes()); }, "org_file", "fax.bmp", 0},
      {"other", "notes.txt", [](const fs::path& f) { write_bytes(f, "plain text"); }, "org_file", "notes.txt", 0},
  };
  int32_t job = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path received = root_ / "driver" / c.file_name;
    fs::create_directories(received.parent_path());
    c.make(received);
    const std::string bytes = zep::testing::read_whole_file(received);
    FaxCtrl_Status record = Report{.status = 0, .job_id = ++job, .job_status = 221, .pages = 3}.record();
    zep::text::copy_to_field(record.image_tiff, received.string());
    zep::text::copy_to_field(record.char_id, "Sender Co");
    zep::text::copy_to_field(record.num_id, "0311112222");
    record.time_start = {2026, 12, 4, 17, 10, 20, 30, 0};
    EXPECT_EQ(report(record), q::kNotifyDone);

    const int64_t id = number("SELECT MAX(id) FROM FaxLogEntry");
    const std::string folder = q::entry_folder_name(static_cast<int32_t>(id));
    const std::string stored = folder + "/" + c.stored_name;
    EXPECT_EQ(text("SELECT " + std::string(c.column) + " FROM FaxLogEntry WHERE id = ?", {id}), stored);
    EXPECT_EQ(zep::testing::read_whole_file(images_ / stored), bytes);
    EXPECT_FALSE(fs::exists(received));
    EXPECT_EQ(entry(id), (Entry{.status = 221, .jobid = -101, .pages = 3, .faxlog = 2, .faxlog_type = 2,
                                .device = 1}));
    EXPECT_EQ(number("SELECT image_pages FROM FaxLogEntry WHERE id = ?", {id}), c.image_pages);
    EXPECT_EQ(number("SELECT attribute FROM FaxLogEntry WHERE id = ?", {id}) & 1, 1);
    // The station name wins over the number.
    EXPECT_EQ(text("SELECT char_id FROM FaxLogEntry WHERE id = ?", {id}), "Sender Co");
    EXPECT_EQ(text("SELECT num_id FROM FaxLogEntry WHERE id = ?", {id}), "<null>");
  }
  EXPECT_NE(number("SELECT lastupdate FROM FaxLog WHERE id = 2"), -998);
}

// A filing that fails drops the entry's edit and answers -1; the driver's
// file stays unless it could not be read at all.
TEST_F(StatusCallback, AFailedFilingKeepsTheEntryAndTheDriversFile) {
  struct Case {
    const char* name;
    bool driver_file;                          // a file is named (and made)
    std::function<void(int64_t id)> obstruct;  // what stands in the way
    bool driver_file_stays;
  };
  const Case cases[] = {
      {"no path", false, [](int64_t) {}, true},
      {"name too long for its column", true, [](int64_t) {}, true},
      {"entry folder is a file",
       true,
       [&](int64_t id) { write_bytes(images_ / q::entry_folder_name(static_cast<int32_t>(id)), "x"); },
       true},
      {"entry folder is a link",
       true,
       [&](int64_t id) {
         fs::create_directories(root_ / "elsewhere");
         fs::create_directory_symlink(root_ / "elsewhere", images_ / q::entry_folder_name(static_cast<int32_t>(id)));
       },
       true},
      {"entry cannot be saved",
       true,
       [&](int64_t) {
         open().execute(
             "CREATE TRIGGER refuse BEFORE UPDATE ON FaxLogEntry WHEN NEW.status = 221 "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t id = add_entry("faxlog, faxlog_type, device, status, jobid, attribute", "2, 2, 1, 210, 30, 0");
    c.obstruct(id);
    // A file kept under its own name: one that fits the file system but,
    // behind the entry folder's name, not the column.
    const bool own_name = std::string(c.name) == "name too long for its column";
    const fs::path received = root_ / (own_name ? std::string(250, 'n') + ".txt" : "rcv.tif");
    if (own_name)
      write_bytes(received, "plain text");
    else
      write_tiff(received, 1);
    FaxCtrl_Status record = Report{.status = 0, .job_id = 30, .job_status = 221}.record();
    if (c.driver_file) zep::text::copy_to_field(record.image_tiff, received.string());
    EXPECT_EQ(report(record), q::kNotifyFailed);
    EXPECT_EQ(entry(id), (Entry{.status = 210, .jobid = 30, .faxlog = 2, .faxlog_type = 2, .device = 1}));
    EXPECT_EQ(text("SELECT image_tiff FROM FaxLogEntry WHERE id = ?", {id}), "<null>");
    EXPECT_EQ(fs::exists(received), c.driver_file_stays);
    // Nothing was left in the entry's folder (or where its link points).
    const fs::path folder = images_ / q::entry_folder_name(static_cast<int32_t>(id));
    if (fs::is_directory(folder)) {
      EXPECT_TRUE(fs::is_empty(folder));
    }
    EXPECT_TRUE(!fs::exists(root_ / "elsewhere") || fs::is_empty(root_ / "elsewhere"));
    open().execute("DELETE FROM FaxLogEntry");
    open().execute("DROP TRIGGER IF EXISTS refuse");
    std::error_code ignored;
    fs::remove_all(images_ / q::entry_folder_name(static_cast<int32_t>(id)), ignored);
  }
}

// ---- Texts, trap job ids and dates ---------------------------------------------

// Texts longer than their column are cut on a character boundary; the
// trap job id keeps 11 characters, or is not stored with TestFlag 0x1.
TEST_F(StatusCallback, TextsAreCutToTheirColumns) {
  const std::string kana = "\xe3\x83\x95\xe3\x82\xa1\xe3\x83\x83\xe3\x82\xaf\xe3\x82\xb9";  // 5 characters, 15 bytes
  struct Case {
    const char* name;
    std::string char_id;
    std::string trap_jobid;  // 12 bytes fill the field
    int32_t test_flag;
    std::string stored_char_id;
    std::string stored_trap;
  };
  const Case cases[] = {
      {"ascii past 63", std::string(100, 'a'), "123456789012", 0, std::string(63, 'a'), "12345678901"},
      {"kana across the limit", std::string(60, 'b') + kana, "42", 0, std::string(60, 'b') + kana.substr(0, 9), "42"},
      {"fits", "Short", "", 0, "Short", "<null>"},
      {"trap job ids not stored", "Short", "123456789012", 1, "Short", "<null>"},
  };
  int32_t job = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    block().settings.test_flag = c.test_flag;
    FaxCtrl_Status record = Report{.status = 0, .job_id = ++job, .job_status = 210}.record();
    zep::text::copy_to_field(record.char_id, c.char_id);
    std::memcpy(record.trap_jobid, c.trap_jobid.data(), std::min(c.trap_jobid.size(), sizeof record.trap_jobid));
    EXPECT_EQ(report(record), q::kNotifyDone);
    const int64_t id = number("SELECT MAX(id) FROM FaxLogEntry");
    EXPECT_EQ(text("SELECT char_id FROM FaxLogEntry WHERE id = ?", {id}), c.stored_char_id);
    EXPECT_EQ(text("SELECT trap_jobid FROM FaxLogEntry WHERE id = ?", {id}), c.stored_trap);
    EXPECT_EQ(number("SELECT status FROM FaxLogEntry WHERE id = ?", {id}), 210);
  }
  block().settings.test_flag = 0;
}

// The driver's times are stored with each part forced into its range; a
// found entry of a recycle log gets time_update 1600-01-01.
TEST_F(StatusCallback, DatesAreForcedIntoTheirRanges) {
  struct Case {
    FaxCtrl_SystemTime given;
    const char* stored;
  };
  const Case cases[] = {
      {{2026, 12, 0, 17, 9, 30, 15, 0}, "2026-12-17 09:30:15"},
      {{1999, 13, 0, 0, 24, 60, 61, 0}, "2003-12-01 23:59:59"},
      {{0, 0, 0, 32, 0, 0, 0, 0}, "2003-01-31 00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    open().execute("DELETE FROM FaxLogEntry");
    const int64_t id =
        add_entry("faxlog, faxlog_type, faxlog_recycle, device, status, jobid", "1, 1, -1, 1, 110, 7");
    FaxCtrl_Status record = Report{.status = 1, .job_id = 7, .job_status = 121}.record();
    record.time_start = c.given;
    record.time_end = c.given;
    EXPECT_EQ(report(record), q::kNotifyDone);
    zep::db::Database database = open();
    zep::db::Recordset row =
        database.open_recordset("SELECT time_start, time_end, time_update FROM FaxLogEntry WHERE id = ?", {id});
    QUORREL_SYSTEMTIME expected{};
    std::sscanf(c.stored, "%hu-%hu-%hu %hu:%hu:%hu", &expected.wYear, &expected.wMonth, &expected.wDay,
                &expected.wHour, &expected.wMinute, &expected.wSecond);
    const double date = zep::quorrel::DateTimeToDate(expected);
    EXPECT_DOUBLE_EQ(row.get_double(0), date);
    EXPECT_DOUBLE_EQ(row.get_double(1), date);
    QUORREL_SYSTEMTIME recycled{};
    recycled.wYear = 1600;
    recycled.wMonth = 1;
    recycled.wDay = 1;
    EXPECT_DOUBLE_EQ(row.get_double(2), zep::quorrel::DateTimeToDate(recycled));
  }
}

// ---- Results, fax log stamps, session ------------------------------------------

TEST_F(StatusCallback, TheFaxLogIsStampedOrItsAbsenceReported) {
  open().execute("UPDATE FaxLog SET lastupdate = NULL");
  add_entry("faxlog, faxlog_type, device, status, jobid", "1, 1, 1, 110, 7");
  EXPECT_EQ(report(Report{.status = 1, .job_id = 7, .job_status = 110}), q::kNotifyDone);
  EXPECT_GT(number("SELECT lastupdate FROM FaxLog WHERE id = 1"), 40000);
  EXPECT_EQ(number("SELECT lastupdate FROM FaxLog WHERE id = 2"), -998);

  add_entry("faxlog, faxlog_type, device, status, jobid", "77, 1, 1, 110, 8");
  EXPECT_EQ(report(Report{.status = 1, .job_id = 8, .job_status = 110}), q::kNotifyNoFaxLog);
  EXPECT_EQ(number("SELECT status FROM FaxLogEntry WHERE jobid = 8"), 110);
}

TEST_F(StatusCallback, ANullRecordOrABusySessionWritesNothing) {
  EXPECT_EQ(q::notify_status(nullptr, {}), q::kNotifyFailed);
  EXPECT_EQ(q::callback_count_word(block()).load(), 0);

  zep::testing::SessionPeer peer(work());
  ASSERT_TRUE(peer.ready()) << peer.first_line();
  ASSERT_EQ(peer.ask("open 0x10"), "open 1");
  FaxCtrl_Status record = Report{.status = 0, .job_id = 7, .job_status = 110}.record();
  EXPECT_EQ(q::notify_status(&record, {.tries = 3, .pause_ms = 10}), q::kNotifyFailed);
  EXPECT_EQ(q::callback_count_word(block()).load(), 0);
  EXPECT_NE(log().find("QuorrelDeviceNotifyStatus DBビジー, Retryオーバー"), std::string::npos);
  ASSERT_EQ(peer.ask("close 0x10"), "close 1");
  EXPECT_EQ(device_status(1), 1);
  EXPECT_EQ(entry_count(), 0);

  // The session comes back within the tries: the report is written.
  ASSERT_EQ(peer.ask("open 0x08"), "open 1");
  std::thread release([&] {
    std::this_thread::sleep_for(300ms);
    peer.ask("close 0x08");
  });
  EXPECT_EQ(q::notify_status(&record, {.tries = 50, .pause_ms = 100}), q::kNotifyDone);
  release.join();
  EXPECT_EQ(device_status(1), 0);
  EXPECT_EQ(entry_count(), 1);
}

// ---- Events -------------------------------------------------------------------

// The sharing library's update event is set for the process that made it;
// without it the callback notes the failure and goes on.
TEST_F(StatusCallback, TheUpdateEventReachesTheSharingProcess) {
  const std::string name = "StatusCallbackTest UpdateLog Event";
  zep::text::copy_to_field(block().settings.update_event_name, name);
  EXPECT_EQ(report(Report{.status = 1}), q::kNotifyDone);
  EXPECT_NE(log().find("QuorrelDeviceNotifyStatus 更新イベント発行NG"), std::string::npos);

  ChildProcess watcher({zep::testing::helper_path("update_event_watcher"), name}, ChildOptions{.pipe_stdout = true});
  ASSERT_EQ(watcher.read_line().value_or(""), "ready");
  EXPECT_EQ(report(Report{.status = 1}), q::kNotifyDone);
  EXPECT_EQ(watcher.read_line(10s).value_or(""), "set");
}

// An idle device wakes the scheduler (here another process) and waits,
// still counted as a callback in progress, until it has taken its turn or
// the Device Event Timer has run out. A busy device, or no scheduler loop,
// wakes nobody.
TEST_F(StatusCallback, AnIdleDeviceWakesTheSchedulerAndWaitsForItsTurn) {
  struct Case {
    const char* name;
    int32_t driver_status;
    bool scheduler_loop;
    bool scheduler_answers;
    bool woken;
  };
  const Case cases[] = {
      {"idle, answered", 0, true, true, true},
      {"mailbox fails (idle), never answered", 32, true, false, true},
      {"busy", 1, true, true, false},
      {"no scheduler loop", 0, false, true, false},
  };
  std::size_t answered = 0, ran_out = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess scheduler({zep::testing::helper_path("entry_scheduler"), kPrefix},
                           ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
    ASSERT_EQ(scheduler.read_line().value_or(""), "ready");
    q::thread_ctrl_word(block()).store(c.scheduler_loop ? q::kThreadCtrlRunning : q::kThreadCtrlStartWorkDone);

    std::atomic<bool> returned{false};
    std::atomic<int32_t> result{99};
    const auto began = std::chrono::steady_clock::now();
    std::thread reporter([&] {
      result = report(Report{.status = c.driver_status});
      returned = true;
    });
    if (c.woken) {
      EXPECT_EQ(scheduler.read_line(5s).value_or(""), "do-send");
      std::this_thread::sleep_for(200ms);
      EXPECT_FALSE(returned);
      EXPECT_EQ(q::callback_count_word(block()).load(), 1);
      scheduler.write_line(c.scheduler_answers ? "end" : "no");
      if (c.scheduler_answers) {
        EXPECT_EQ(scheduler.read_line().value_or(""), "ended");
      }
    } else {
      scheduler.close_stdin();
    }
    reporter.join();
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(result, q::kNotifyDone);
    EXPECT_EQ(q::callback_count_word(block()).load(), 0);
    if (c.woken && !c.scheduler_answers) {
      EXPECT_GE(took, std::chrono::milliseconds(kDeviceEventTimerMs + 500));
    }
    // The wait ended as the scheduler answered, or ran out.
    const std::string lines = log();
    EXPECT_EQ(count_of(lines, "SendEvent entry ..OK"), answered += c.woken && c.scheduler_answers);
    EXPECT_EQ(count_of(lines, "SendEvent entry ..NG...Sleep(500)"), ran_out += c.woken && !c.scheduler_answers);
    if (!c.woken) {
      EXPECT_EQ(scheduler.read_line(1s), std::nullopt);
    }
    scheduler.kill();
  }
}

// ---- Reports from another process ----------------------------------------------

// Records another process drops into the driver's spool folder reach the
// callback like the driver's own reports.
TEST_F(StatusCallback, ReportsFromAnotherProcessReachTheDatabase) {
  const int64_t id =
      add_entry("faxlog, faxlog_type, device, status, jobid, opposite_addr_dev", "1, 1, 1, 102, -100, '03_12'");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int n = 0;
    for (const Report& r : {Report{.status = 1, .job_id = 5, .job_status = 110, .address = "03-12"},
                            Report{.status = 0, .job_id = 5, .job_status = 121, .pages = 4, .address = "03-12"}}) {
      const FaxCtrl_Status record = r.record();
      const fs::path hidden = spool_ / (".r" + std::to_string(++n));
      std::ofstream(hidden, std::ios::binary).write(reinterpret_cast<const char*>(&record), sizeof record);
      fs::rename(hidden, spool_ / ("r" + std::to_string(n)));
    }
    _exit(0);
  }
  int child_status = 0;
  ASSERT_EQ(waitpid(child, &child_status, 0), child);
  ASSERT_EQ(child_status, 0);
  const Entry expected{.status = 121, .jobid = -101, .pages = 4, .faxlog = 1, .faxlog_type = 1, .device = 1};
  // Readers take the session, as every reader of the fax core does, so the
  // callback's writes never meet a read in progress.
  const auto arrived = [&] {
    const q::Session session(q::kSessionFaxLog | q::kSessionDevice);
    return session && entry(id) == expected && device_status(1) == 0;
  };
  bool done = false;
  for (int i = 0; i < 500 && !(done = arrived()); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(done);
}

}  // namespace
