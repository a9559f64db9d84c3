// The database backup at exit: the three copies, their log lines, the
// switches that leave it out, and a copy taken while another process keeps
// writing the send journal.
#include "zep/scheduler/database_backup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "child_process.h"
#include "scheduler_root.h"
#include "zep/db.h"

namespace {

using zep::testing::RecordingHost;
using zep::testing::SchedulerRoot;

class DatabaseBackupTest : public ::testing::Test {
 protected:
  // Faxing is switched on for each test here, since a table with NetworkFaxOn at 0 ends the backup
  // before anything is copied.
  DatabaseBackupTest() : host(root) { host.table().NetworkFaxOn = 1; }

  // Creates a real database with one table and one row. The handle is local and closes on return,
  // so no test holds the file open when the backup starts.
  void make_database(const std::filesystem::path& file) {
    const std::string schema[] = {"CREATE TABLE Rows (Id INTEGER PRIMARY KEY AUTOINCREMENT, Body TEXT)"};
    zep::db::Database db = zep::db::Database::create(file, schema);
    db.execute("INSERT INTO Rows (Body) VALUES ('first')");
  }
  // Compares whole lines, the leading result code included, so "0|..." matches only a step logged
  // as successful. The log is read anew on each call.
  bool logged(const std::string& line) const {
    const auto lines = root.log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::filesystem::path backup() const { return root.settings() / "BackUp"; }

  // Must stay above host: members are built in declaration order, and host is constructed from
  // root.
  SchedulerRoot root;
  RecordingHost host;
};

TEST_F(DatabaseBackupTest, CopiesTheThreeDatabasesAndLogsEach) {
  make_database(root.faxdata() / "SndRavelle.mdb");
  make_database(root.settings() / "NorbelNet.mdb");
  // RcvRavelle.mdb was never created, so its copy fails, yet the result is still 0. A failed copy
  // shows only in the log.
  EXPECT_EQ(zep::scheduler::BackUpDatabases(host), 0);
  EXPECT_TRUE(std::filesystem::exists(backup() / "SndRavelle.mdb"));
  EXPECT_TRUE(std::filesystem::exists(backup() / "NorbelNet.mdb"));
  EXPECT_FALSE(std::filesystem::exists(backup() / "RcvRavelle.mdb"));
  EXPECT_TRUE(logged("0|$$$ Backup Directory(" + backup().string() + ") Make Success $$$"));
  EXPECT_TRUE(logged("0|$$$ SndRavelle.mdb CopyFile Success $$$"));
  EXPECT_TRUE(logged("0|$$$ NorbelNet.mdb CopyFile Success $$$"));
  const auto lines = root.log();
  // The exact error code is left open; the line just must not begin with 0. line[0] is read only
  // after find has matched, so the line is not empty.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("|$$$ RcvRavelle.mdb CopyFile Failure $$$") != std::string::npos && line[0] != '0';
  }));
  EXPECT_TRUE(logged("0|<<< Norbel DB Backup End"));
}

TEST_F(DatabaseBackupTest, ABackupFolderThatCannotBeMadeFailsEachCopyOnItsOwnLine) {
  make_database(root.faxdata() / "SndRavelle.mdb");
  // The backup folder is placed below blocked, which the next line makes a plain file, so no
  // directory can be created there.
  root.norbel("ZEP Control", "BackUp Folder", "blocked/BackUp");
  root.root().write("settings/blocked", "a file where a folder should be");
  EXPECT_EQ(zep::scheduler::BackUpDatabases(host), 0);
  const auto lines = root.log();
  for (const char* text : {"Make Failure $$$", "$$$ SndRavelle.mdb CopyFile Failure $$$",
                           "$$$ RcvRavelle.mdb CopyFile Failure $$$", "$$$ NorbelNet.mdb CopyFile Failure $$$"})
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(text) != std::string::npos; }))
        << text;
}

TEST_F(DatabaseBackupTest, NothingIsCopiedWithFaxingOffOrWithoutFaxSubkey) {
  make_database(root.faxdata() / "SndRavelle.mdb");
  host.table().NetworkFaxOn = 0;
  EXPECT_EQ(zep::scheduler::BackUpDatabases(host), 0);
  EXPECT_TRUE(logged("0|$$$ Norbel 機能 OFF $$$"));
  EXPECT_FALSE(std::filesystem::exists(backup()));

  // NetworkFaxOn is still 0 here. The cfg written next has a subkey entry but no fax_subkey, and
  // that gives a result code of its own instead of 0.
  host.table().StartFlag = 1;
  root.root().write("bin/BravCtrl.cfg", "[initialization]\nsubkey=" + std::string(zep::testing::kDeviceSubkey) + "\n");
  EXPECT_EQ(zep::scheduler::BackUpDatabases(host), zep::scheduler::kBackupNoFaxSubkey);
  EXPECT_TRUE(logged("-1|$$$ fax_subkey Not Define $$$"));
  EXPECT_FALSE(std::filesystem::exists(backup()));
}

TEST_F(DatabaseBackupTest, ACopyTakenWhileAnotherProcessWritesIsWhole) {
  const auto journal = root.faxdata() / "SndRavelle.mdb";
  make_database(journal);
  zep::testing::ChildProcess writer({std::string(ZEP_TEST_BIN_DIR) + "/journal_writer", journal.string()},
                                    {.pipe_stdin = true, .pipe_stdout = true});
  // Waits for the writer's first line, so that it is already at work when the first backup runs.
  ASSERT_EQ(writer.read_line().value_or(""), "writing");
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(zep::scheduler::BackUpDatabases(host), 0);
    const auto lines = root.log();
    // The log grows over the rounds, so the count must too: in the third pass round is 2 and three
    // success lines are expected.
    ASSERT_EQ(std::count(lines.begin(), lines.end(), "0|$$$ SndRavelle.mdb CopyFile Success $$$"), round + 1)
        << ::testing::PrintToString(lines);
    // Opens the copy, not the journal. The handle closes at the end of each pass, before the next
    // backup replaces the file.
    zep::db::Database copy = zep::db::Database::open(backup() / "SndRavelle.mdb");
    auto check = copy.open_recordset("PRAGMA integrity_check");
    ASSERT_FALSE(check.eof());
    EXPECT_EQ(check.get_text(0), "ok");
  }
  // The writer must also end normally, which shows that the backups did not make it fail.
  EXPECT_EQ(writer.finish().exit_code, 0);
}

}  // namespace
