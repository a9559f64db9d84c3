// Tests of the access frame every store operation runs in: the lock settings
// and their defaults, the machine-wide lock against a second process (held:
// -700 and nothing touched; left by a killed owner: taken), the database path,
// the checks that create the journal files and a missing T_TmpLog, the busy
// rule against a process that keeps SndRavelle.mdb open (-702 after twenty
// tries), and the outcome lines.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "child_process.h"
#include "job_database.h"
#include "job_lock.h"
#include "smarel_log.h"
#include "store_fixture.h"
#include "store_settings.h"
#include "zep/dao_lock.h"
#include "zep/journal_schema.h"

namespace {

namespace sm = zep::smarel;
namespace db = zep::db;
namespace schema = zep::journal_schema;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::helper_path;
using zep::testing::StoreRoot;
namespace fs = std::filesystem;

// Returns once the helper has printed "ready", so the mutex or the open database is already held
// when the test goes on; without that wait the test would race the helper's start. EXPECT is used
// because ASSERT cannot stand in a function that returns a value.
ChildProcess start_holder(const std::string& mode, const std::string& what) {
  ChildProcess child({helper_path("jobstore_holder"), mode, what},
                     ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
  EXPECT_EQ(child.read_line(), std::optional<std::string>("ready"));
  return child;
}

// Decides for the frame what counts as success. The codes below zero, and zero itself, go to the
// failure line; a positive result such as 42 is logged as a record id. The cast makes the argument
// match %ld.
const sm::FrameOutcome kPositiveIsSuccess{
    .succeeded = [](int32_t result) { return result > 0; },
    .log_success = [](int32_t result) { sm::log_line("%s [RECORD ID]=%ld", "SUCCESS test", static_cast<long>(result)); }};

TEST(LockSettings, ComeFromQuorrelIniOrFallBackToTheSharedDefaults) {
  struct Case {
    const char* name;
    std::optional<std::string> ini;  // nullopt: no Quorrel.ini at all
    std::string mutex;
    uint32_t wait;
  };
  // The wait falls back to 3000 ms when the key or the whole file is missing. A timer of -5 is
  // raised to 0 before the cast to unsigned, which would otherwise make it 4294967291 ms. The
  // 200-byte name keeps 127 bytes.
  const Case cases[] = {
      {"configured", "[Setting]\nDAO Mutex Name=Our Mutex\nDB Semaphore Timer=1234\n", "Our Mutex", 1234},
      {"noFile", std::nullopt, zep::dao_lock::kDefaultDaoMutexName, 3000},
      {"emptyName", "[Setting]\nDAO Mutex Name=\n", zep::dao_lock::kDefaultDaoMutexName, 3000},
      {"negativeTimer", "[Setting]\nDB Semaphore Timer=-5\n", zep::dao_lock::kDefaultDaoMutexName, 0},
      // Cut where the fax core cuts it (127 bytes), so both take one mutex.
      {"longName", "[Setting]\nDAO Mutex Name=" + std::string(200, 'm') + "\n", std::string(127, 'm'), 3000},
  };
  for (const Case& c : cases) {
    StoreRoot store;
    // Clears a file the fixture may have written, so that "noFile" really runs without one.
    // Removing a file that is not there is no error here.
    fs::remove(store.root() / "settings" / "Quorrel.ini");
    if (c.ini) store.root().write("settings/Quorrel.ini", *c.ini);
    const sm::LockSettings settings = sm::read_lock_settings();
    EXPECT_EQ(settings.mutex_name, c.mutex) << c.name;
    EXPECT_EQ(settings.wait_ms, c.wait) << c.name;
  }
}

TEST(LockSettings, WithoutDirectoryPathQuorrelIniOfTheSuiteRootIsRead) {
  StoreRoot store;
  // The empty first argument leaves Directory Path empty, which sends read_lock_settings to its
  // suite root fallback. The file written next therefore lies directly in the root and not in
  // "settings".
  store.set_registry("", (store.root() / "log").string());
  store.root().write("Quorrel.ini", "[Setting]\nDAO Mutex Name=Root Mutex\n");
  EXPECT_EQ(sm::read_lock_settings().mutex_name, "Root Mutex");
}

// The wait before an open stays 50 ms unless a benchmark names a shorter one.
TEST(OpenDelay, FiftyMillisecondsUnlessTheBenchmarkVariableShortensIt) {
  // The variable can shorten the wait but not lengthen it: 0 and 7 are taken, 80 and 99999 give
  // 50. Text that is not wholly a number of zero or more, such as "", "-1" or "5x", counts as
  // unset.
  struct Case {
    const char* value;  // nullptr: unset
    int64_t ms;
  } cases[] = {{nullptr, 50}, {"0", 0}, {"7", 7}, {"80", 50}, {"", 50}, {"-1", 50}, {"5x", 50}, {"99999", 50}};
  for (const Case& c : cases) {
    // setenv needs a real string, so the unset case takes its own call. It differs from the empty
    // string, which leaves the variable present.
    if (c.value == nullptr)
      ::unsetenv(zep::smarel::kOpenDelayVariable);
    else
      ::setenv(zep::smarel::kOpenDelayVariable, c.value, 1);
    EXPECT_EQ(zep::smarel::open_delay().count(), c.ms) << (c.value != nullptr ? c.value : "unset");
  }
  ::unsetenv(zep::smarel::kOpenDelayVariable);
}

// The folder must bring its own trailing separator, because none is added: "/data" gives
// "/dataRcvRavelle.mdb". A trailing backslash is turned into a slash.
TEST(DatabasePath, FolderRunsDirectlyIntoTheFileName) {
  EXPECT_EQ(sm::database_path("/data/", sm::JournalFile::Send), "/data/SndRavelle.mdb");
  EXPECT_EQ(sm::database_path("/data", sm::JournalFile::Receive), "/dataRcvRavelle.mdb");
  EXPECT_EQ(sm::database_path("/data\\", sm::JournalFile::Send), "/data/SndRavelle.mdb");
}

// Reads the names from the file itself. Compared with the overload for a schema definition, this
// checks the number, spelling and order of the columns, but not their types.
std::vector<std::string> column_names(db::Database& database, const char* table) {
  std::vector<std::string> names;
  for (const auto& column : database.open_table_def(table).columns) names.push_back(column.name);
  return names;
}

// The expected side of the comparison, taken from the schema definition without opening a
// database.
std::vector<std::string> column_names(const db::TableDef& table) {
  std::vector<std::string> names;
  for (const auto& column : table.columns) names.push_back(column.name);
  return names;
}

TEST(DatabaseCheck, MissingSendDatabaseIsMadeWithBothTables) {
  StoreRoot store;
  const std::string path = store.send_database().string();
  // ASSERT stops the test here, since opening the file below tells nothing if the check did not
  // make it.
  ASSERT_EQ(sm::check_send_database(path), sm::kCheckReady);
  db::Database database = db::Database::open(path);
  EXPECT_EQ(column_names(database, "T_OutLog"), column_names(schema::out_log_table()));
  EXPECT_EQ(column_names(database, "T_TmpLog"), column_names(schema::tmp_log_table()));
}

TEST(DatabaseCheck, ExistingSendDatabaseWithoutQueueTableGetsIt) {
  StoreRoot store;
  const std::string path = store.send_database().string();
  {
    // Builds a file with the log table alone, the state the check has to repair. The block closes
    // this handle before the check runs.
    db::Database database = db::Database::create(path, std::vector{schema::out_log_table()});
    // This row is the witness that adding the queue table leaves the existing log table in place.
    database.execute("INSERT INTO T_OutLog (RecId, JobFile) VALUES (?, ?)", {7, "SND00007.tif"});
  }
  ASSERT_EQ(sm::check_send_database(path), sm::kCheckReady);
  db::Database database = db::Database::open(path);
  EXPECT_TRUE(database.table_exists("T_TmpLog"));
  // A count of 0 would mean that T_OutLog had been made anew instead of being kept.
  EXPECT_EQ(database.open_recordset("SELECT COUNT(*) FROM T_OutLog").get_int(0), 1);
}

TEST(DatabaseCheck, SendDatabaseOpenInAnotherProcessIsBusy) {
  StoreRoot store;
  const std::string path = store.send_database().string();
  ASSERT_EQ(sm::check_send_database(path), sm::kCheckReady);
  // The file has to exist before this point, because the helper is to open it. The helper keeps it
  // open until finish().
  ChildProcess holder = start_holder("open", path);
  EXPECT_EQ(sm::check_send_database(path), sm::kCheckBusy);
  holder.finish();
  // Busy is no lasting state: the same path is ready again as soon as the other process has let
  // go.
  EXPECT_EQ(sm::check_send_database(path), sm::kCheckReady);
}

TEST(DatabaseCheck, ReceiveDatabaseIsMadeOnceAndThenLeftAlone) {
  StoreRoot store;
  const std::string path = (store.root() / "faxdata" / "RcvRavelle.mdb").string();
  ASSERT_EQ(sm::check_receive_database(path), sm::kCheckReady);
  {
    db::Database database = db::Database::open(path);
    EXPECT_EQ(column_names(database, "T_InLog"), column_names(schema::in_log_table()));
    // The row shows at the end of the test whether a later check replaced the file.
    database.execute("INSERT INTO T_InLog (RecId) VALUES (?)", {1});
  }
  // Held open elsewhere, an existing file is still ready: it is not opened.
  ChildProcess holder = start_holder("open", path);
  EXPECT_EQ(sm::check_receive_database(path), sm::kCheckReady);
  holder.finish();
  EXPECT_EQ(db::Database::open(path).open_recordset("SELECT COUNT(*) FROM T_InLog").get_int(0), 1);
}

TEST(DatabaseCheck, JournalDatabasesAndTheirJournalsAreNotForOthers) {
  // They hold CSPass and PINs: owner (and at most the suite's group) only,
  // whatever the umask of the process that makes them.
  const mode_t saved_umask = ::umask(0);
  StoreRoot store;
  // Pairs each path with its own check, so that both databases go through the same steps.
  const std::pair<fs::path, int (*)(const std::string&)> files[] = {
      {store.send_database(), sm::check_send_database}, {store.receive_database(), sm::check_receive_database}};
  for (const auto& [path, check] : files) {
    ASSERT_EQ(check(path.string()), sm::kCheckReady) << path;
    const auto mode = fs::status(path).permissions();
    // Accepts exactly 0600 or 0660. With the umask at 0 nothing is masked out, so the bits seen
    // here are those the store itself asked for.
    EXPECT_TRUE(mode == (fs::perms::owner_read | fs::perms::owner_write) ||
                mode == (fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                         fs::perms::group_write))
        << path << " " << static_cast<int>(mode);
    // The journal of a write in progress has the file's own bits.
    db::Database database = db::Database::open(path);
    // Must still be open when the journal's bits are read, as the journal belongs to an unfinished
    // write. Declared after the database, it also ends before the database closes.
    db::Transaction transaction(database);
    database.execute(std::string("UPDATE ") + (path == store.send_database() ? "T_OutLog" : "T_InLog") +
                     " SET Status = 1");
    // The log table of the new file has no rows, so the UPDATE alone changes nothing. Creating a
    // table does change the file and so brings the journal into being.
    database.execute("CREATE TABLE grow (x)");
    EXPECT_EQ(fs::status(path.string() + "-journal").permissions(), mode) << path;
  }
  ::umask(saved_umask);
}

TEST(DatabaseCheck, FolderThatDoesNotExistIsNotReady) {
  StoreRoot store;
  // The trailing slash matters: without it database_path would give "nowhereSndRavelle.mdb" inside
  // the existing root, and the check could make that file.
  const std::string missing = (store.root() / "nowhere").string() + "/";
  EXPECT_EQ(sm::check_send_database(sm::database_path(missing, sm::JournalFile::Send)), sm::kCheckNotReady);
  EXPECT_EQ(sm::check_receive_database(sm::database_path(missing, sm::JournalFile::Receive)),
            sm::kCheckNotReady);
}

TEST(AccessFrame, RunsTheWorkUnderTheLockAndLogsTheOutcome) {
  StoreRoot store;
  // The store has no database yet. As an entry, the frame makes it before it runs the work, which
  // is why the work can find T_OutLog.
  const sm::FrameSpec spec{.folder = store.data_folder(), .file = sm::JournalFile::Send, .entry = true};
  bool ran = false;
  const int32_t result = sm::run_in_access_frame(
      spec,
      [&](db::Database& database) {
        ran = true;
        // The lock is held: a taker on another thread times out meanwhile
        // (the mutex is recursive for its own thread).
        bool taken_elsewhere = true;
        // A wait of 0 makes the attempt answer at once instead of sitting out the lock's wait. The
        // join comes before the flag is read, so the result is in and the reference to the local
        // stays valid. The flag starts as true so that a thread that did nothing would fail the
        // test.
        std::thread([&] { taken_elsewhere = sm::JobLock::take(store.mutex_name(), 0).has_value(); }).join();
        EXPECT_FALSE(taken_elsewhere);
        // Returns 0 when the table is missing, which does not count as success, so 42 also proves
        // that the database was prepared.
        return database.table_exists("T_OutLog") ? 42 : 0;
      },
      kPositiveIsSuccess);
  EXPECT_TRUE(ran);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(store.log_texts().back(), "SUCCESS test [RECORD ID]=42");
}

TEST(AccessFrame, WorkFailuresBecomeTheResultAndTheFailureLine) {
  StoreRoot store;
  const sm::FrameSpec spec{.folder = store.data_folder(), .file = sm::JournalFile::Send, .entry = true};
  // The work's own negative code passes through the frame unchanged, and the frame writes the
  // failure line for it.
  EXPECT_EQ(sm::run_in_access_frame(spec, [](db::Database&) { return sm::kRecordsetNotOpened; },
                                    kPositiveIsSuccess),
            sm::kRecordsetNotOpened);
  EXPECT_EQ(store.log_texts().back(), "Error [ERROR CODE]=-708");
  // A database error the work did not map is a failed statement.
  EXPECT_EQ(sm::run_in_access_frame(
                spec, [](db::Database& database) { return static_cast<int32_t>(database.execute("DELETE FROM Nowhere")); },
                kPositiveIsSuccess),
            sm::kStatementFailed);
}

TEST(AccessFrame, MissingDatabaseIsNotOpenedOutsideAnEntry) {
  StoreRoot store;
  // entry is left at its default. Outside an entry the frame does not create a missing database
  // but answers that it could not be opened.
  const sm::FrameSpec spec{.folder = store.data_folder(), .file = sm::JournalFile::Receive};
  bool ran = false;
  EXPECT_EQ(sm::run_in_access_frame(spec, [&](db::Database&) { ran = true; return 1; }, kPositiveIsSuccess),
            sm::kDatabaseNotOpened);
  EXPECT_FALSE(ran);
  // The refused call must not leave a new file behind either, or the next call would find an empty
  // journal.
  EXPECT_FALSE(fs::exists(store.root() / "faxdata" / "RcvRavelle.mdb"));
}

TEST(AccessFrame, LockHeldByAnotherProcessGives700AndTouchesNothing) {
  StoreRoot store;
  ChildProcess holder = start_holder("mutex", store.mutex_name());
  const sm::FrameSpec spec{.folder = store.data_folder(), .file = sm::JournalFile::Send, .entry = true};
  bool ran = false;
  EXPECT_EQ(sm::run_in_access_frame(spec, [&](db::Database&) { ran = true; return 1; }, kPositiveIsSuccess),
            sm::kLockNotTaken);
  EXPECT_FALSE(ran);
  // Proves the order inside the frame: the lock is taken before the database check. Were the check
  // first, this entry would have created the file.
  EXPECT_FALSE(fs::exists(store.send_database()));
  EXPECT_EQ(store.log_texts().back(), "Error [ERROR CODE]=-700");
  holder.finish();
}

TEST(AccessFrame, LockLeftByAKilledOwnerIsTaken) {
  StoreRoot store;
  ChildProcess holder = start_holder("mutex", store.mutex_name());
  // Ends the process without giving it a chance to release the mutex, unlike finish(). The frame
  // must then get the lock and not answer -700.
  holder.kill();
  const sm::FrameSpec spec{.folder = store.data_folder(), .file = sm::JournalFile::Send, .entry = true};
  EXPECT_EQ(sm::run_in_access_frame(spec, [](db::Database&) { return 1; }, kPositiveIsSuccess), 1);
}

TEST(AccessFrame, SendEntryGivesUpAfterTwentyBusyTries) {
  StoreRoot store;
  const std::string path = store.send_database().string();
  // Makes the file while nobody holds it, so that the helper has something to open and the entry
  // meets a busy file, not a missing one.
  ASSERT_EQ(sm::check_send_database(path), sm::kCheckReady);
  ChildProcess holder = start_holder("open", path);
  // log_open_failure makes each failed try leave a line of its own, and those lines are how the
  // test counts the tries.
  const sm::FrameSpec spec{.folder = store.data_folder(), .file = sm::JournalFile::Send, .entry = true,
                           .log_open_failure = true};
  bool ran = false;
  EXPECT_EQ(sm::run_in_access_frame(spec, [&](db::Database&) { ran = true; return 1; }, kPositiveIsSuccess),
            sm::kDatabaseBusy);
  EXPECT_FALSE(ran);
  const std::vector<std::string> texts = store.log_texts();
  // Twenty tries plus the closing outcome line make 21. ASSERT guards the indexing below, which
  // would run past the end of a shorter log.
  ASSERT_EQ(texts.size(), 21u);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(texts[i], "Entry Error [ERROR CODE]=3");
  EXPECT_EQ(texts[20], "Error [ERROR CODE]=-702");
  holder.finish();
}

}  // namespace
