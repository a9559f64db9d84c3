// Tests of kept connections (OpenOptions::reuse): a connection let go waits
// for the next open of the same file and is taken again only while it is
// sound to do so; while it waits it holds no lock (a second real process
// opens the file exclusively), and it never carries its last user's state.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "child_process.h"
#include "db_test_support.h"
#include "temp_root.h"
#include "zep/db.h"

namespace {

namespace db = zep::db;
namespace fs = std::filesystem;
using zep::db::testing::jet_number_of;
using zep::testing::ChildProcess;

constexpr db::OpenOptions kReuse{.reuse = true};

// Descriptors of this process open on `file`.
int descriptors_on(const fs::path& file) {
  int count = 0;
  std::error_code ec;
  const fs::path target = fs::canonical(file, ec);
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_error;
    if (fs::read_symlink(entry.path(), link_error) == target) ++count;
  }
  return count;
}

// What another process gets when it tries to open `file` in `mode`
// ("try-open" or "try-open-exclusive"): the Jet number, 0 when it opened.
std::string other_process_opens(const std::string& mode, const fs::path& file) {
  ChildProcess child({zep::testing::helper_path("db_lock_holder"), mode, file.string()}, {.pipe_stdout = true});
  std::string line = child.read_line(std::chrono::seconds(20)).value_or("no answer");
  child.finish();
  return line;
}

class DbReuseTest : public ::testing::Test {
 protected:
  void SetUp() override { make(file(), "first"); }

  static void make(const fs::path& path, const std::string& name) {
    fs::create_directories(path.parent_path());
    std::vector<std::string> schema{"CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT)",
                                    "INSERT INTO t (name) VALUES ('" + name + "')"};
    db::Database::create(path, std::span<const std::string>(schema)).close();
  }

  static std::string first_name(db::Database& database) {
    db::Recordset rows = database.open_recordset("SELECT name FROM t ORDER BY id");
    return rows.eof() ? std::string() : rows.get_text("name");
  }

  fs::path file() const { return root_ / "data" / "Quorrel.mdb"; }
  zep::testing::TempRoot root_;
};

TEST_F(DbReuseTest, ALetGoConnectionWaitsForTheNextOpenAndHoldsNoLockMeanwhile) {
  {
    db::Database database = db::Database::open(file(), kReuse);
    EXPECT_EQ(first_name(database), "first");
  }
  // Kept: the file stays open in this process, yet nobody is kept out.
  EXPECT_EQ(descriptors_on(file()), 1);
  EXPECT_EQ(other_process_opens("try-open-exclusive", file()), "0");

  // Taken again, it holds the presence lock like any shared connection.
  db::Database again = db::Database::open(file(), kReuse);
  EXPECT_EQ(descriptors_on(file()), 1);
  EXPECT_EQ(other_process_opens("try-open-exclusive", file()), std::to_string(db::jet::kFileInUse));
  EXPECT_EQ(other_process_opens("try-open", file()), "0");
  EXPECT_EQ(first_name(again), "first");
}

TEST_F(DbReuseTest, ATakenConnectionSeesWhatOthersChangedWhileItWaited) {
  db::Database::open(file(), kReuse).close();
  {
    // Another connection adds a table and rows while the kept one waits.
    db::Database other = db::Database::open(file());
    other.execute("CREATE TABLE later (v INTEGER)");
    other.execute("INSERT INTO later (v) VALUES (7)");
    other.execute("UPDATE t SET name = 'changed'");
  }
  db::Database again = db::Database::open(file(), kReuse);
  EXPECT_EQ(first_name(again), "changed");
  EXPECT_EQ(again.open_recordset("SELECT v FROM later").get_int("v"), 7);
}

TEST_F(DbReuseTest, ATakenConnectionForgetsItsLastUsersIdAndRowCount) {
  {
    db::Database database = db::Database::open(file(), kReuse);
    database.execute("INSERT INTO t (name) VALUES ('second')");
    EXPECT_EQ(database.last_autonumber(), 2);
    EXPECT_EQ(database.rows_affected(), 1);
  }
  db::Database again = db::Database::open(file(), kReuse);
  EXPECT_EQ(again.last_autonumber(), 0);
  EXPECT_EQ(again.rows_affected(), 0);
}

TEST_F(DbReuseTest, AConnectionLetGoInsideATransactionIsClosedAndItsWorkUndone) {
  {
    db::Database database = db::Database::open(file(), kReuse);
    database.execute("BEGIN IMMEDIATE");
    database.execute("INSERT INTO t (name) VALUES ('never committed')");
  }
  EXPECT_EQ(descriptors_on(file()), 0);
  db::Database again = db::Database::open(file(), kReuse);
  EXPECT_EQ(again.open_recordset("SELECT * FROM t").record_count(), 1);
  // The file is free for writing.
  EXPECT_EQ(jet_number_of([&] { again.execute("INSERT INTO t (name) VALUES ('second')"); }), 0);
}

TEST_F(DbReuseTest, AFileReplacedUnderTheNameIsOpenedAnew) {
  db::Database::open(file(), kReuse).close();
  const fs::path replacement = root_ / "other" / "Quorrel.mdb";
  make(replacement, "replacement");
  fs::rename(replacement, file());

  db::Database again = db::Database::open(file(), kReuse);
  EXPECT_EQ(first_name(again), "replacement");
  // The connection on the old file was closed, not kept beside the new one.
  again.close();
  EXPECT_EQ(descriptors_on(file()), 1);

  fs::remove(file());
  EXPECT_EQ(jet_number_of([&] { db::Database::open(file(), kReuse); }), db::jet::kFileNotFound);
}

TEST_F(DbReuseTest, WhichConnectionsAreKept) {
  struct Case {
    const char* what;
    db::OpenOptions options;
    int kept;
  };
  const Case cases[] = {
      {"shared, reuse", {.reuse = true}, 1},
      {"shared, read-only, reuse", {.access = db::Access::ReadOnly, .reuse = true}, 1},
      {"shared, no reuse", {}, 0},
      {"exclusive, reuse asked", {.sharing = db::Sharing::Exclusive, .reuse = true}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db::Database::open(file(), c.options).close();
    EXPECT_EQ(descriptors_on(file()), c.kept);
    // Take what was kept, and close it for good by letting it go inside a
    // transaction, so that the next case starts with nothing kept.
    db::OpenOptions take = kReuse;
    take.access = c.options.access;
    db::Database taken = db::Database::open(file(), take);
    taken.execute("BEGIN");
    taken.close();
    EXPECT_EQ(descriptors_on(file()), 0);
  }
}

TEST_F(DbReuseTest, ConnectionsOpenAtOnceAreSeparateAndAtMostFourWait) {
  {
    std::vector<db::Database> open;
    for (int i = 0; i < 6; ++i) open.push_back(db::Database::open(file(), kReuse));
    EXPECT_EQ(descriptors_on(file()), 6);
    // Each is its own connection: one's transaction is not another's.
    db::Transaction transaction(open[0]);
    open[0].execute("INSERT INTO t (name) VALUES ('in a transaction')");
    EXPECT_EQ(open[1].open_recordset("SELECT * FROM t").record_count(), 1);
    transaction.commit();
    EXPECT_EQ(open[1].open_recordset("SELECT * FROM t").record_count(), 2);
  }
  EXPECT_EQ(descriptors_on(file()), 4);
}

TEST_F(DbReuseTest, AChildOfAForkNeverTakesWhatItsParentKept) {
  db::Database::open(file(), kReuse).close();
  ASSERT_EQ(descriptors_on(file()), 1);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    int code = 0;
    try {
      // A fresh connection of its own: one more descriptor beside the inherited one.
      db::Database database = db::Database::open(file(), kReuse);
      code = descriptors_on(file()) == 2 && first_name(database) == "first" ? 0 : 1;
    } catch (...) {
      code = 2;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
