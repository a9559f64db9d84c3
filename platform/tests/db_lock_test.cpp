// Tests of zep::db between processes: a second real process (db_lock_holder)
// holds a write transaction or keeps the file open, and this process sees the
// file as locked at once, never waiting, and free again after the holder ends.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "temp_root.h"
#include "zep/db.h"

extern char** environ;

namespace {

namespace db = zep::db;
namespace fs = std::filesystem;

int32_t jet_number_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const db::Error& e) {
    return e.number();
  }
  return 0;
}

// The helper process, with pipes to its standard input and output. Closing
// its input ends its hold; the destructor waits for it (it also ends by itself
// after 60 s).
class Holder {
 public:
  Holder(const std::string& mode, const fs::path& file) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string program = std::string(ZEP_TEST_BIN_DIR) + "/db_lock_holder";
    std::vector<std::string> args{program, mode, file.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() { finish(); }

  // The helper's first line (waits at most 20 s).
  std::string line() {
    std::string text;
    char c;
    pollfd p{from_child_, POLLIN, 0};
    while (::poll(&p, 1, 20000) == 1 && ::read(from_child_, &c, 1) == 1 && c != '\n') text += c;
    return text;
  }

  // Ends the hold and waits for the process; answers its exit status.
  int finish() {
    if (pid_ <= 0) return status_;
    ::close(to_child_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(from_child_);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  int status_ = -1;
};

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
  Holder holder("write", file());
  ASSERT_EQ(holder.line(), "ready");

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

  ASSERT_EQ(holder.finish(), 0);
  EXPECT_EQ(database.execute("UPDATE t SET name = 'mine'"), 2);
}

TEST_F(DbLockTest, AReadAgainstAWriterCommittingFailsAtOnceAsLocked) {
  db::Database database = db::Database::open(file());
  Holder holder("write-exclusive", file());
  ASSERT_EQ(holder.line(), "ready");
  EXPECT_EQ(jet_number_of([&] { database.open_recordset("SELECT * FROM t"); }), db::jet::kReadLocked);
  ASSERT_EQ(holder.finish(), 0);
  EXPECT_EQ(database.open_recordset("SELECT * FROM t").record_count(), 2);
}

TEST_F(DbLockTest, ExclusiveOpenIsRefusedWhileAnotherProcessHasTheFileOpen) {
  {
    Holder holder("open", file());
    ASSERT_EQ(holder.line(), "ready");
    EXPECT_EQ(jet_number_of([&] { db::Database::open(file(), {db::Sharing::Exclusive}); }),
              db::jet::kFileInUse);
    // Another shared connection is fine.
    EXPECT_EQ(jet_number_of([&] { db::Database::open(file()); }), 0);
  }
  db::Database exclusive = db::Database::open(file(), {db::Sharing::Exclusive});
  exclusive.execute("INSERT INTO t (name) VALUES ('alone')");
  for (const char* mode : {"try-open", "try-open-exclusive"}) {
    Holder other(mode, file());
    EXPECT_EQ(other.line(), std::to_string(db::jet::kFileInUse)) << mode;
  }
  // Within one process too: a second connection is refused.
  EXPECT_EQ(jet_number_of([&] { db::Database::open(file()); }), db::jet::kFileInUse);
  exclusive.close();
  Holder after("try-open-exclusive", file());
  EXPECT_EQ(after.line(), "0");
}

TEST_F(DbLockTest, AnExclusiveHolderKeepsOthersOutUntilItEnds) {
  Holder holder("open-exclusive", file());
  ASSERT_EQ(holder.line(), "ready");
  db::Error error(0, 0, "");
  try {
    db::Database::open(file());
  } catch (const db::Error& e) {
    error = e;
  }
  EXPECT_EQ(error.number(), db::jet::kFileInUse);
  EXPECT_TRUE(error.is_locked());
  ASSERT_EQ(holder.finish(), 0);
  EXPECT_EQ(jet_number_of([&] { db::Database::open(file()); }), 0);
}

TEST_F(DbLockTest, BackupWhileAnotherProcessWrites) {
  db::Database database = db::Database::open(file());
  Holder holder("write", file());
  ASSERT_EQ(holder.line(), "ready");
  fs::path copy = root_ / "data" / "backup.mdb";
  database.backup_to(copy);
  ASSERT_EQ(holder.finish(), 0);
  db::Database backup = db::Database::open(copy);
  // The copy holds the committed state, without the holder's open write.
  EXPECT_EQ(backup.open_recordset("SELECT * FROM t").record_count(), 1);
}

}  // namespace
