// Tests of zep::db between processes: a second real process (db_lock_holder)
// holds a write transaction or keeps the file open, and this process sees the
// file as locked at once, never waiting, and free again after the holder ends;
// a holder killed inside its write transaction leaves a journal that the next
// reader rolls back, read-only or not.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_root.h"
#include "db_test_support.h"
#include "zep/db.h"

namespace {

namespace db = zep::db;
namespace fs = std::filesystem;
using zep::testing::ChildProcess;

using zep::db::testing::jet_number_of;

// The db_lock_holder helper, with pipes to its standard input and output. It
// holds until its input closes (finish()); it also ends by itself after 60 s.
ChildProcess holder_process(const std::string& mode, const fs::path& file) {
  return ChildProcess({zep::testing::helper_path("db_lock_holder"), mode, file.string()},
                      {.pipe_stdin = true, .pipe_stdout = true});
}

// The helper's next line (waits at most 20 s).
std::string line_of(ChildProcess& holder) {
  return holder.read_line(std::chrono::seconds(20)).value_or("");
}

class DbLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "data");
    std::vector<std::string> schema{"CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)",
                                    "INSERT INTO t (name) VALUES ('first')"};
    db::Database::create(file(), std::span<const std::string>(schema));
  }
  fs::path file() const { return root_ / "data" / "SndRavelle.mdb"; }
  zep::testing::TempRoot root_;
};

TEST_F(DbLockTest, AWriteAgainstAnotherWriterFailsAtOnceAndLaterSucceeds) {
  db::Database database = db::Database::open(file());
  ChildProcess holder = holder_process("write", file());
  ASSERT_EQ(line_of(holder), "ready");

  db::Error error(0, 0, "");
  try {
    database.execute("UPDATE t SET name = 'mine'");
  } catch (const db::Error& e) {
    error = e;
  }
  EXPECT_EQ(error.number(), db::jet::kUpdateLocked) << error.what();
  EXPECT_TRUE(error.is_locked());
  EXPECT_EQ(jet_number_of([&] { db::Transaction t(database); }), db::jet::kUpdateLocked);
  // Reading goes on while the other only holds its write lock.
  EXPECT_EQ(database.open_recordset("SELECT * FROM t").record_count(), 1);

  ASSERT_EQ(holder.finish().exit_code, 0);
  EXPECT_EQ(database.execute("UPDATE t SET name = 'mine'"), 2);
}

TEST_F(DbLockTest, AReadAgainstAWriterCommittingFailsAtOnceAsLocked) {
  db::Database database = db::Database::open(file());
  ChildProcess holder = holder_process("write-exclusive", file());
  ASSERT_EQ(line_of(holder), "ready");
  EXPECT_EQ(jet_number_of([&] { database.open_recordset("SELECT * FROM t"); }), db::jet::kReadLocked);
  ASSERT_EQ(holder.finish().exit_code, 0);
  EXPECT_EQ(database.open_recordset("SELECT * FROM t").record_count(), 2);
}

TEST_F(DbLockTest, ExclusiveOpenIsRefusedWhileAnotherProcessHasTheFileOpen) {
  {
    ChildProcess holder = holder_process("open", file());
    ASSERT_EQ(line_of(holder), "ready");
    EXPECT_EQ(jet_number_of([&] { db::Database::open(file(), {db::Sharing::Exclusive}); }),
              db::jet::kFileInUse);
    // Another shared connection is fine.
    EXPECT_EQ(jet_number_of([&] { db::Database::open(file()); }), 0);
    holder.finish();
  }
  db::Database exclusive = db::Database::open(file(), {db::Sharing::Exclusive});
  exclusive.execute("INSERT INTO t (name) VALUES ('alone')");
  for (const char* mode : {"try-open", "try-open-exclusive"}) {
    ChildProcess other = holder_process(mode, file());
    EXPECT_EQ(line_of(other), std::to_string(db::jet::kFileInUse)) << mode;
  }
  // Within one process too: a second connection is refused.
  EXPECT_EQ(jet_number_of([&] { db::Database::open(file()); }), db::jet::kFileInUse);
  exclusive.close();
  ChildProcess after = holder_process("try-open-exclusive", file());
  EXPECT_EQ(line_of(after), "0");
}

TEST_F(DbLockTest, AnExclusiveHolderKeepsOthersOutUntilItEnds) {
  ChildProcess holder = holder_process("open-exclusive", file());
  ASSERT_EQ(line_of(holder), "ready");
  db::Error error(0, 0, "");
  try {
    db::Database::open(file());
  } catch (const db::Error& e) {
    error = e;
  }
  EXPECT_EQ(error.number(), db::jet::kFileInUse);
  EXPECT_TRUE(error.is_locked());
  ASSERT_EQ(holder.finish().exit_code, 0);
  EXPECT_EQ(jet_number_of([&] { db::Database::open(file()); }), 0);
}

TEST_F(DbLockTest, BackupWhileAnotherProcessWrites) {
  db::Database database = db::Database::open(file());
  ChildProcess holder = holder_process("write", file());
  ASSERT_EQ(line_of(holder), "ready");
  fs::path copy = root_ / "data" / "backup.mdb";
  database.backup_to(copy);
  ASSERT_EQ(holder.finish().exit_code, 0);
  db::Database backup = db::Database::open(copy);
  // The copy holds the committed state, without the holder's open write.
  EXPECT_EQ(backup.open_recordset("SELECT * FROM t").record_count(), 1);
}

// The holder dies inside a write transaction whose changed pages are already in
// the file: only its journal can restore the committed state. A read-only
// open afterwards rolls the journal back and reads that state; a read-only
// connection that was open all along answers "locked" (so its caller retries)
// and reads the committed state on the retry.
TEST_F(DbLockTest, AWriterKilledInsideItsTransactionIsRolledBackForReadOnlyReaders) {
  const db::OpenOptions read_only{.access = db::Access::ReadOnly};
  const fs::path journal = file().string() + "-journal";
  for (const bool reuse : {false, true}) {
    SCOPED_TRACE(reuse ? "kept read-only connection" : "fresh read-only connection");
    db::OpenOptions options = read_only;
    options.reuse = reuse;
    db::Database open_before = db::Database::open(file(), read_only);
    // A kept connection waits idle while the writer dies.
    if (reuse) db::Database::open(file(), options).open_recordset("SELECT * FROM t").record_count();

    ChildProcess holder = holder_process("write-spilled", file());
    ASSERT_EQ(line_of(holder), "ready");
    holder.kill();
    holder.finish();
    ASSERT_TRUE(fs::exists(journal));

    db::Error error(0, 0, "");
    try {
      open_before.open_recordset("SELECT * FROM t");
    } catch (const db::Error& e) {
      error = e;
    }
    EXPECT_TRUE(error.is_locked()) << error.what();
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(open_before.open_recordset("SELECT name FROM t").get_text("name"), "first");

    // Killed again, now with nobody reading until the read-only open.
    open_before.close();
    ChildProcess again = holder_process("write-spilled", file());
    ASSERT_EQ(line_of(again), "ready");
    again.kill();
    again.finish();
    ASSERT_TRUE(fs::exists(journal));
    db::Database reader = db::Database::open(file(), options);
    db::Recordset rows = reader.open_recordset("SELECT name FROM t");
    EXPECT_EQ(rows.record_count(), 1);
    EXPECT_EQ(rows.get_text("name"), "first");
    EXPECT_FALSE(fs::exists(journal));
  }
}

}  // namespace
