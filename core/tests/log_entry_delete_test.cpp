// Deleting fax-log entries with the core started in this process over a real
// Quorrel.mdb and image folder: the "Recycle" setting against entries in an
// ordinary log, in the recycle log and in a log without one, with the files
// kept or removed (and Debug bit 0x20 keeping them always); the log's stamp;
// a file name that leaves the entry's folder is never used; refused ids and
// a session another process holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core_fixture.h"
#include "log_entry_delete.h"
#include "startup.h"
#include "zep/db.h"
#include "zep/quorrel.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;
namespace db = zep::db;

constexpr const char* kSubkey = "SOFTWARE\\Test\\LogEntryDelete";
constexpr int32_t kEntry = 10;
constexpr int32_t kSendLog = 1;
constexpr int32_t kRecycleLog = 4;

void write_file(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

class LogEntryDelete : public zep::testing::QuorrelCoreTest {
 protected:
  void start(int32_t recycle, const char* debug) {
    ASSERT_NO_FATAL_FAILURE(write_settings(
        kSubkey, zep::testing::quorrel_ini(kSubkey, "OEM Object Prefix=LogEntryDelete\nDB Semaphore Timer=300\nDebug=" +
                                                        std::string(debug) + "\nRecycle=" + std::to_string(recycle) +
                                                        "\n")));
    std::error_code ignored;
    fs::remove(db_file(), ignored);
    database_.emplace(create_database());
    database_->execute("UPDATE FaxLog SET lastupdate = 1 WHERE id = ?", {kSendLog});
    ASSERT_NO_FATAL_FAILURE(start_core());
    image_ = std::string(zep::text::read_field(q::shared_block()->cfg.ImagePath));
    fs::remove_all(image_, ignored);
  }
  void stop() {
    database_.reset();
    TearDown();
  }

  // Entry kEntry in log `log` with recycle log `recycle_log`, its TIFF, its
  // page pictures and its original document on disk.
  void add_entry(int32_t log, int32_t recycle_log) {
    const fs::path folder = fs::path(image_) / "0000000010";
    fs::create_directories(folder / "tmb");
    for (const char* file : {"image.tif", "tmb/0001.jpg", "doc.txt"}) write_file(folder / file, "x");
    database_->execute(
        "INSERT INTO FaxLogEntry (id, faxlog, faxlog_type, faxlog_recycle, status, image_tiff, image_jpeg, org_file) "
        "VALUES (?, ?, 1, ?, 121, '0000000010/image.tif', '0000000010\\tmb', '0000000010/doc.txt')",
        {kEntry, log, recycle_log});
  }

  // "log/recycle log/tiff column", or "gone".
  std::string row() {
    db::Recordset rows = database_->open_recordset("SELECT faxlog, faxlog_recycle, image_tiff FROM FaxLogEntry WHERE id = ?",
                                                   {kEntry});
    if (rows.eof()) return "gone";
    return std::to_string(rows.get_int(0)) + "/" + std::to_string(rows.get_int(1)) + "/" + rows.get_text(2);
  }
  bool files_there() const { return fs::exists(fs::path(image_) / "0000000010" / "image.tif"); }
  double stamp(int32_t log) {
    return database_->open_recordset("SELECT lastupdate FROM FaxLog WHERE id = ?", {log}).get_double(0);
  }

  std::optional<db::Database> database_;
  std::string image_;
};

TEST_F(LogEntryDelete, RecycleSettingAgainstWhereTheEntryIs) {
  struct Case {
    const char* name;
    int32_t recycle;
    const char* debug;
    int32_t log, recycle_log;
    const char* row_after;
    bool files_kept;
  };
  const Case cases[] = {
      {"Recycle 0, ordinary log", 0, "0x404", kSendLog, kRecycleLog, "gone", false},
      {"Recycle 0, recycle log", 0, "0x404", kRecycleLog, -kSendLog, "gone", false},
      {"Recycle 1, ordinary log: moved with its files", 1, "0x404", kSendLog, kRecycleLog, "4/-1/0000000010/image.tif",
       true},
      {"Recycle 1, recycle log", 1, "0x404", kRecycleLog, -kSendLog, "gone", false},
      {"Recycle 1, a log without a recycle log", 1, "0x404", kSendLog, 0, "gone", false},
      {"Recycle 2, ordinary log: moved without its files", 2, "0x404", kSendLog, kRecycleLog, "4/-1/", false},
      {"Recycle 2, recycle log", 2, "0x404", kRecycleLog, -kSendLog, "gone", false},
      {"Recycle 0 with Debug 0x20 keeps the files", 0, "0x424", kSendLog, kRecycleLog, "gone", true},
      {"Recycle 2 with Debug 0x20 keeps the files", 2, "0x424", kSendLog, kRecycleLog, "4/-1/0000000010/image.tif",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(start(c.recycle, c.debug));
    add_entry(c.log, c.recycle_log);
    EXPECT_EQ(q::LogDeleteEntry(kEntry), q::kQuorrelOk);
    EXPECT_EQ(row(), c.row_after);
    EXPECT_EQ(files_there(), c.files_kept);
    EXPECT_EQ(fs::exists(fs::path(image_) / "0000000010"), c.files_kept);
    // The log the entry was in is stamped.
    EXPECT_GT(stamp(c.log), 1.0);
    stop();
  }
}

TEST_F(LogEntryDelete, ANameOutsideTheEntrysFolderIsNeverUsed) {
  ASSERT_NO_FATAL_FAILURE(start(0, "0x404"));
  add_entry(kSendLog, kRecycleLog);
  const fs::path bystander = fs::path(image_) / "bystander.txt";
  write_file(bystander, "keep me");
  database_->execute("UPDATE FaxLogEntry SET org_file = '0000000010/../bystander.txt' WHERE id = ?", {kEntry});
  EXPECT_EQ(q::LogDeleteEntry(kEntry), q::kQuorrelOk);
  EXPECT_EQ(row(), "gone");
  EXPECT_TRUE(fs::exists(bystander));
  EXPECT_FALSE(fs::exists(fs::path(image_) / "0000000010"));
}

TEST_F(LogEntryDelete, RefusedIdsMissingRowsALogWithoutRowAndBusy) {
  ASSERT_NO_FATAL_FAILURE(start(1, "0x404"));
  EXPECT_EQ(q::LogDeleteEntry(0), q::kQuorrelBadArgument);
  EXPECT_NE(log().find("QuorrelLogDeleteEntry パラメータエラー"), std::string::npos);
  EXPECT_EQ(q::LogDeleteEntry(77), q::kQuorrelBadArgument);

  // The entry goes; the log it named has no row to stamp.
  add_entry(99, 0);
  EXPECT_EQ(q::LogDeleteEntry(kEntry), q::kQuorrelNoFaxLog);
  EXPECT_EQ(row(), "gone");

  add_entry(kSendLog, kRecycleLog);
  zep::testing::SessionPeer peer(work());
  ASSERT_TRUE(peer.ready()) << peer.first_line();
  ASSERT_EQ(peer.ask("open 0x10"), "open 1");
  EXPECT_EQ(q::LogDeleteEntry(kEntry), q::kQuorrelBusy);
  EXPECT_NE(log().find("QuorrelLogDeleteEntry ビジー"), std::string::npos);
  ASSERT_EQ(peer.ask("close 0x10"), "close 1");
  EXPECT_EQ(row(), "1/4/0000000010/image.tif");
  EXPECT_EQ(q::LogDeleteEntry(kEntry), q::kQuorrelOk);
  EXPECT_EQ(row(), "4/-1/0000000010/image.tif");
  // A second delete takes it out of the recycle log for good.
  EXPECT_EQ(q::LogDeleteEntry(kEntry), q::kQuorrelOk);
  EXPECT_EQ(row(), "gone");
  EXPECT_FALSE(files_there());
}

}  // namespace
