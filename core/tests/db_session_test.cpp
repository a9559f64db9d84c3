// The database session and table access of the fax core: session bits taken
// and given back by threads of this and of other processes (nested bits, busy
// cases, the timer, a killed holder, a process killed between two steps, the
// DAO mutex shared with the job record store), recordsets opened on a real
// Quorrel.mdb with bound values, their count and log lines, and the
// compaction that never loses the file.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "core_fixture.h"
#include "db_session.h"
#include "session_owners.h"
#include "startup.h"
#include "zep/dao_lock.h"
#include "zep/db.h"
#include "zep/kernel_objects.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;
namespace db = zep::db;

constexpr const char* kSubkey = "SOFTWARE\\Test\\Session";
// The quoted name proves that values reach the engine bound, not as SQL text.
constexpr const char* kQuotedName = "O'Brien \"Q\"; DROP TABLE Tally; --";

int32_t this_thread_id() { return static_cast<int32_t>(::syscall(SYS_gettid)); }

std::vector<db::TableDef> test_schema() {
  return {
      {.name = "Tally",
       .columns = {{.name = "id", .kind = db::Kind::Long, .required = true},
                   {.name = "counter", .kind = db::Kind::Long},
                   {.name = "name", .kind = db::Kind::Text, .size = 64}},
       .primary_key = {"id"}},
      {.name = "Filler",
       .columns = {{.name = "id", .kind = db::Kind::AutoNumber}, {.name = "body", .kind = db::Kind::Memo}}},
  };
}

// A suite root with a Quorrel.ini in the work folder (the current folder while
// the fax core is started in this process), Quorrel.mdb in the Setting Path
// with row 1 of Tally, and the debug log in the log folder.
class DbSession : public zep::testing::QuorrelCoreTest {
 protected:
  void TearDown() override {
    // A failed test must not leave bits to the next one.
    if (q::shared_block() != nullptr && q::thread_session_bits() != 0) q::SemClose(q::thread_session_bits());
    QuorrelCoreTest::TearDown();
  }

  // Starts the fax core with "DB Semaphore Timer" = timer_ms.
  void start(int timer_ms) {
    ASSERT_NO_FATAL_FAILURE(write_settings(
        kSubkey, zep::testing::quorrel_ini(kSubkey, "DB Semaphore Timer=" + std::to_string(timer_ms) + "\n")));
    {
      db::Database database = db::Database::create(db_file(), test_schema());
      database.execute("INSERT INTO Tally (id, counter, name) VALUES (?, ?, ?)", {1, 0, kQuotedName});
    }
    ASSERT_NO_FATAL_FAILURE(start_core());
    ASSERT_EQ(std::string(zep::text::read_field(q::shared_block()->db_file_path)), db_file().string());
  }

  // The log lines that hold `text`.
  std::vector<std::string> log_lines(const std::string& text) const {
    std::vector<std::string> lines;
    std::istringstream in(log());
    for (std::string line; std::getline(in, line);)
      if (line.find(text) != std::string::npos) lines.push_back(line);
    return lines;
  }
  int32_t system_bits() const { return q::shared_block()->system_session_bits; }
  std::string dao_name() const {
    return std::string(zep::text::read_field(q::shared_block()->settings.dao_mutex_name));
  }
  // Whether a thread of this process other than the caller can take the DAO
  // mutex now (it is then given back at once).
  bool dao_free_for_another_thread() const {
    bool free = false;
    std::thread([&] {
      zep::Mutex dao = zep::Mutex::create(dao_name());
      if (dao.wait(0).granted()) {
        free = true;
        dao.release();
      }
    }).join();
    return free;
  }
  int64_t tally_counter() const {
    db::Database database = db::Database::open(db_file());
    db::Recordset rs = database.open_recordset("SELECT counter FROM Tally WHERE id = ?", {1});
    return rs.get_int(0);
  }
};

// A peer process running session_peer in the work folder.
using Peer = zep::testing::SessionPeer;

// ---------------------------------------------------------------------------
// One process.

TEST_F(DbSession, NestedBitsOfOneThreadShareOneDaoHold) {
  start(2000);
  ASSERT_EQ(q::SemOpen(q::kSessionFaxLog), q::kSessionGranted);
  EXPECT_EQ(q::thread_session_bits(), 0x10);
  EXPECT_EQ(q::process_session_bits(), 0x10);
  EXPECT_EQ(system_bits(), 0x10);
  EXPECT_EQ(std::string(zep::text::read_field(q::shared_block()->last_open)),
            "LastOpen=[" + std::to_string(::getpid()) + "." + std::to_string(this_thread_id()) + "]");
  EXPECT_FALSE(dao_free_for_another_thread());

  // A second group on the same thread: granted at once, the DAO mutex untouched.
  ASSERT_EQ(q::SemOpen(q::kSessionRouting), q::kSessionGranted);
  EXPECT_EQ(q::thread_session_bits(), 0x30);
  EXPECT_EQ(system_bits(), 0x30);

  EXPECT_EQ(q::SemClose(q::kSessionRouting), q::kSessionGranted);
  EXPECT_EQ(system_bits(), 0x10);
  EXPECT_FALSE(dao_free_for_another_thread());

  // The last bits give the DAO mutex back.
  EXPECT_EQ(q::SemClose(q::kSessionFaxLog), q::kSessionGranted);
  EXPECT_EQ(q::thread_session_bits(), 0);
  EXPECT_EQ(q::process_session_bits(), 0);
  EXPECT_EQ(system_bits(), 0);
  EXPECT_TRUE(dao_free_for_another_thread());

  EXPECT_EQ(log_lines("  +++ DAO START +++ " + dao_name()).size(), 1u);
  EXPECT_EQ(log_lines("  +++ DAO CLOSE +++ " + dao_name()).size(), 1u);
  EXPECT_EQ(log_lines(" SemOpen END").size(), 2u);
  EXPECT_EQ(log_lines(" SemClose END").size(), 2u);
}

TEST_F(DbSession, BusyCasesWithinOneProcess) {
  start(300);
  struct Case {
    const char* name;
    int32_t held;       // bits held by the test's thread
    int32_t asked;      // bits asked for
    bool other_thread;  // asked by another thread of this process
  };
  const Case cases[] = {
      {"same group twice on one thread", 0x01, 0x01, false},
      {"overlapping set on one thread", 0x18, 0x10, false},
      {"free group on another thread", 0x01, 0x10, true},
      {"same group on another thread", 0x01, 0x01, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(q::SemOpen(c.held), q::kSessionGranted);
    int32_t result = -1;
    if (c.other_thread)
      std::thread([&] { result = q::SemOpen(c.asked); }).join();
    else
      result = q::SemOpen(c.asked);
    EXPECT_EQ(result, q::kSessionBusy);
    // Nothing of the refused request was recorded.
    EXPECT_EQ(q::thread_session_bits(), c.held);
    EXPECT_EQ(q::process_session_bits(), c.held);
    EXPECT_EQ(system_bits(), c.held);
    EXPECT_EQ(q::SemClose(c.held), q::kSessionGranted);
    EXPECT_EQ(system_bits(), 0);
  }
  // The busy line shows the three masks after the last open.
  const auto busy = log_lines(" SemOpen thread_db_sem Busy");
  ASSERT_FALSE(busy.empty());
  EXPECT_NE(busy.front().find("] {System=1, Process=1, Thread=1}"), std::string::npos) << busy.front();
  EXPECT_TRUE(dao_free_for_another_thread());
}

TEST_F(DbSession, TimerZeroNeverGrants) {
  start(0);
  EXPECT_EQ(q::SemOpen(q::kSessionAccount), q::kSessionBusy);
  EXPECT_EQ(system_bits(), 0);
  EXPECT_EQ(q::SemClose(q::kSessionAccount), q::kSessionBusy);
  // No attempt was made at all, but the request is traced and LastOpen set.
  EXPECT_TRUE(log_lines(" SemOpen WaitForSingleObject(DB) START").empty());
  EXPECT_EQ(log_lines(" SemOpen END").size(), 1u);
  EXPECT_EQ(std::string(zep::text::read_field(q::shared_block()->last_open)).rfind("LastOpen=[", 0), 0u);
}

TEST_F(DbSession, SessionGuardGivesBackOnEveryPath) {
  start(300);
  {
    q::Session outer(q::kSessionAccount);
    ASSERT_TRUE(outer.granted());
    {
      q::Session inner(q::kSessionFaxLog);
      EXPECT_TRUE(inner.granted());
      q::Session again(q::kSessionAccount);
      EXPECT_FALSE(again.granted());  // its end gives nothing back
      EXPECT_EQ(again.close(), q::kSessionBusy);
    }
    EXPECT_EQ(q::thread_session_bits(), q::kSessionAccount);
    q::Session moved(std::move(outer));
    EXPECT_FALSE(outer.granted());
    EXPECT_TRUE(moved.granted());
  }
  EXPECT_EQ(q::thread_session_bits(), 0);
  EXPECT_EQ(system_bits(), 0);
  EXPECT_TRUE(dao_free_for_another_thread());
}

// ---------------------------------------------------------------------------
// Several processes.

TEST_F(DbSession, ThreadsOfSeveralProcessesTakeTurns) {
  start(60000);
  const std::string marker = "session test marker";
  // Different groups per process: the DAO mutex alone keeps them apart.
  const char* bits[] = {"0x10", "0x18", "0x01"};
  constexpr int kThreads = 2;
  constexpr int kRounds = 8;
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < 3; ++i) {
    peers.push_back(std::make_unique<Peer>(work()));
    ASSERT_TRUE(peers.back()->ready());
  }
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(peers[i]->child().write_line("stress " + std::to_string(kThreads) + " " +
                                             std::to_string(kRounds) + " " + bits[i] + " " + marker));
  int granted = 0;
  for (auto& peer : peers) {
    const auto reply = peer->child().read_line(std::chrono::seconds(120));
    ASSERT_TRUE(reply.has_value());
    std::istringstream fields(*reply);
    std::string word;
    int got = 0, overlaps = -1, failures = -1;
    fields >> word >> got >> overlaps >> failures;
    EXPECT_EQ(word, "stress");
    EXPECT_EQ(got, kThreads * kRounds) << *reply;
    EXPECT_EQ(overlaps, 0) << *reply;
    EXPECT_EQ(failures, 0) << *reply;
    granted += got;
  }
  for (auto& peer : peers) EXPECT_EQ(peer->child().finish().exit_code, 0);
  // Every session's increment arrived: none ran over another's.
  EXPECT_EQ(tally_counter(), granted);
  EXPECT_EQ(system_bits(), 0);
  EXPECT_EQ(q::SemOpen(q::kSessionAll), q::kSessionGranted);
  EXPECT_EQ(q::SemClose(q::kSessionAll), q::kSessionGranted);
}

TEST_F(DbSession, KilledHolderDoesNotBlockTheNext) {
  start(800);
  struct Case {
    const char* name;
    bool owners_kept_open;  // another process keeps the owners record alive
  };
  for (const Case& c : {Case{"owners record made anew", false}, Case{"owners record kept", true}}) {
    SCOPED_TRACE(c.name);
    std::optional<zep::SharedMemory> keeper;
    if (c.owners_kept_open) {
      keeper.emplace(zep::SharedMemory::create_or_open(
          q::session_owners_name(zep::text::read_field(q::shared_block()->settings.oem_object_prefix)), 512));
      ASSERT_TRUE(keeper->valid());
    }
    Peer holder(work());
    ASSERT_TRUE(holder.ready());
    ASSERT_EQ(holder.ask("open 0x11"), "open 1");
    EXPECT_EQ(system_bits(), 0x11);
    if (c.owners_kept_open) {
      // While the holder lives, its bits and its DAO mutex keep others out.
      // (A process keeps the record open from its first SemOpen on, so this
      // process asks only where the record outlives the holder anyway.)
      EXPECT_EQ(q::SemOpen(q::kSessionAccount), q::kSessionBusy);
      EXPECT_EQ(q::SemOpen(q::kSessionCover), q::kSessionBusy);
    }

    holder.child().kill();
    ASSERT_EQ(q::SemOpen(q::kSessionAccount), q::kSessionGranted);
    EXPECT_EQ(system_bits(), q::kSessionAccount);
    EXPECT_EQ(q::SemClose(q::kSessionAccount), q::kSessionGranted);
    EXPECT_EQ(system_bits(), 0);
    const auto cleared = log_lines(" SemOpen clear bits of ended process");
    ASSERT_FALSE(cleared.empty());
    EXPECT_NE(cleared.back().find("process 00000011"), std::string::npos) << cleared.back();
    // A record made anew names nobody (0); a kept one names the holder.
    const int named = c.owners_kept_open ? static_cast<int>(holder.child().pid()) : 0;
    EXPECT_NE(cleared.back().find(" " + std::to_string(named) + " ["), std::string::npos) << cleared.back();
  }
}

// A process killed between two writes of a grant, a give-back or the
// clearing of an ended holder's bits leaves nothing that keeps the next
// taker out, also while another process keeps the owners record open (so
// that it is not made anew, which would clear every bit anyway).
TEST_F(DbSession, KilledBetweenTwoStepsDoesNotBlockTheNext) {
  start(2000);
  // From its first session on, this process keeps the owners record open.
  ASSERT_EQ(q::SemOpen(q::kSessionCover), q::kSessionGranted);
  ASSERT_EQ(q::SemClose(q::kSessionCover), q::kSessionGranted);
  struct Case {
    const char* point;
    bool holder_ended_first;      // another peer took 0x11 and was killed
    const char* before;           // a command answered before the point is armed, or null
    const char* reaches_point;    // the command that meets the point
  };
  const Case cases[] = {
      {"session-take-owner-written", false, nullptr, "open 0x11"},
      {"session-give-back-bits-cleared", false, "open 0x11", "close 0x11"},
      {"session-clear-bits-stored", true, nullptr, "open 0x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    if (c.holder_ended_first) {
      Peer holder(work());
      ASSERT_TRUE(holder.ready());
      ASSERT_EQ(holder.ask("open 0x11"), "open 1");
      holder.child().kill();
    }
    Peer peer(work());
    ASSERT_TRUE(peer.ready());
    if (c.before != nullptr) {
      ASSERT_EQ(peer.ask(c.before), "open 1");
    }
    ASSERT_EQ(peer.ask(std::string("arm ") + c.point), "arm");
    EXPECT_EQ(peer.ask(c.reaches_point), "");  // killed before it answers
    EXPECT_EQ(peer.child().wait_exit(), zep::testing::ChildProcess::kNotExited);

    const int32_t granted = q::SemOpen(0x11);
    EXPECT_EQ(granted, q::kSessionGranted);
    EXPECT_EQ(system_bits(), 0x11);
    if (granted == q::kSessionGranted) { EXPECT_EQ(q::SemClose(0x11), q::kSessionGranted); }
    // Bits that stayed stuck are cleared by hand, so each case starts clean.
    q::shared_block()->system_session_bits = 0;
  }
}

TEST_F(DbSession, DaoMutexOfTheJobStoreKeepsAProcessWithoutBitsOut) {
  start(500);
  // Nothing in Quorrel.ini names it: the job store's default name is used.
  EXPECT_EQ(dao_name(), zep::dao_lock::kDefaultDaoMutexName);
  Peer job_store(work());
  ASSERT_TRUE(job_store.ready());
  ASSERT_EQ(job_store.ask("dao " + std::string(zep::dao_lock::kDefaultDaoMutexName)), "dao 1");

  EXPECT_EQ(q::SemOpen(q::kSessionAccount), q::kSessionBusy);
  EXPECT_EQ(system_bits(), 0);
  EXPECT_FALSE(log_lines(" SemOpen WaitForSingleObject(DAO) NG").empty());

  ASSERT_EQ(job_store.ask("undao"), "undao");
  EXPECT_EQ(q::SemOpen(q::kSessionAccount), q::kSessionGranted);
  // Now the fax core holds it, and the job store waits in its turn.
  EXPECT_EQ(job_store.ask("dao " + std::string(zep::dao_lock::kDefaultDaoMutexName),
                          std::chrono::seconds(10)),
            "dao 0");
  EXPECT_EQ(q::SemClose(q::kSessionAccount), q::kSessionGranted);
  EXPECT_EQ(job_store.ask("dao " + std::string(zep::dao_lock::kDefaultDaoMutexName)), "dao 1");
  EXPECT_EQ(job_store.child().finish().exit_code, 0);
}

// ---------------------------------------------------------------------------
// Tables.

TEST_F(DbSession, TableOpenFailuresNameTheirStage) {
  start(300);
  struct Case {
    const char* name;
    std::string sql;
    int32_t open_type;
    bool remove_file;
    int32_t stage;
    int32_t number;
  };
  const Case cases[] = {
      {"bad statement", "SELEC id FROM Tally", q::kOpenSnapshot, false, 5, db::jet::kSyntax},
      {"unknown table", "SELECT id FROM Nowhere", q::kOpenSnapshot, false, 5, db::jet::kTableNotFound},
      {"unknown open type", "SELECT id FROM Tally", 3, false, 5, db::jet::kNotSupported},
      {"missing database file", "SELECT id FROM Tally", q::kOpenSnapshot, true, 1, db::jet::kFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.remove_file) fs::remove(db_file());
    const auto before = log_lines("  TableOpen catch(CDaoException *e)").size();
    EXPECT_EQ(q::TableOpen(c.sql, c.open_type), nullptr);
    EXPECT_EQ(q::last_table_open_error(), c.number);
    EXPECT_EQ(q::open_table_count(), 0);
    const auto caught = log_lines("  TableOpen catch(CDaoException *e)");
    ASSERT_EQ(caught.size(), before + 1);
    // The stage stands in the header's result column.
    EXPECT_NE(caught.back().find("    " + std::to_string(c.stage) + " ["), std::string::npos)
        << caught.back();
    EXPECT_NE(caught.back().find("(" + std::to_string(c.number) + ") "), std::string::npos)
        << caught.back();
  }
  // The library never creates the file.
  EXPECT_FALSE(fs::exists(db_file()));
  // An empty statement is no statement: nothing is opened, nothing caught.
  EXPECT_EQ(q::TableOpen("", q::kOpenSnapshot), nullptr);
}

TEST_F(DbSession, TablesTakeBoundValuesAndAreCounted) {
  start(300);
  {
    // A value with quotes and SQL in it is only a value.
    q::Table found("SELECT id, name FROM Tally WHERE name = ?", q::kOpenSnapshot, {kQuotedName});
    ASSERT_TRUE(found);
    EXPECT_EQ(q::open_table_count(), 1);
    ASSERT_FALSE(found->eof());
    EXPECT_EQ(found->get_int("id"), 1);
    // A snapshot is read-only.
    try {
      found->edit();
      ADD_FAILURE() << "a snapshot was edited";
    } catch (const db::Error& error) {
      EXPECT_EQ(error.number(), db::jet::kReadOnly);
    }

    auto changed = q::TableOpen("SELECT id, counter FROM Tally WHERE id = ?", q::kOpenDynaset, {1});
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(q::open_table_count(), 2);
    changed->recordset().edit();
    changed->recordset().set("counter", 41);
    changed->recordset().update();
    q::TableClose(std::move(changed));
    EXPECT_EQ(q::open_table_count(), 1);
  }
  EXPECT_EQ(q::open_table_count(), 0);
  EXPECT_EQ(tally_counter(), 41);
  // Closing nothing is traced and changes no count.
  q::TableClose(nullptr);
  EXPECT_EQ(q::open_table_count(), 0);

  // Every open and close left its lines; the SQL text is traced, never the values.
  EXPECT_EQ(log_lines("  TableOpen END").size(), 2u);
  EXPECT_EQ(log_lines("  TableClose START").size(), 3u);
  const auto closes = log_lines("  TableClose NULL");
  ASSERT_EQ(closes.size(), 3u);
  EXPECT_NE(closes[0].find("    1 ["), std::string::npos) << closes[0];
  EXPECT_NE(closes[1].find("    0 ["), std::string::npos) << closes[1];
  EXPECT_EQ(log().find("O'Brien"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Compaction.

class DbCompaction : public DbSession {
 protected:
  // Fills and empties Filler so the file has free pages to give back.
  static void leave_free_pages(const fs::path& file) {
    db::Database database = db::Database::open(file);
    db::Transaction transaction(database);
    const std::string body(2000, 'x');
    for (int i = 0; i < 500; ++i) database.execute("INSERT INTO Filler (body) VALUES (?)", {body});
    transaction.commit();
    database.execute("DELETE FROM Filler");
  }
};

TEST_F(DbCompaction, CompactsInPlaceAndKeepsTheRows) {
  start(300);
  leave_free_pages(db_file());
  const auto before = fs::file_size(db_file());
  q::TableOptimize();
  EXPECT_LT(fs::file_size(db_file()), before / 2);
  EXPECT_EQ(tally_counter(), 0);
  EXPECT_EQ(log_lines("  TableOptimize(98) CompactDatabase " + db_file().string()).size(), 1u);
  EXPECT_EQ(log_lines("  TableOptimize(98) END").size(), 1u);
  EXPECT_EQ(system_bits(), 0);
  EXPECT_TRUE(dao_free_for_another_thread());
}

TEST_F(DbCompaction, DummyFileIsCompactedInstead) {
  start(300);
  const fs::path dummy = root_ / "settings" / "dummy.mdb";
  db::Database::create(dummy, test_schema()).close();
  leave_free_pages(dummy);
  leave_free_pages(db_file());
  const auto dummy_before = fs::file_size(dummy);
  const auto database_before = fs::file_size(db_file());
  q::TableOptimize();
  EXPECT_LT(fs::file_size(dummy), dummy_before / 2);
  EXPECT_EQ(fs::file_size(db_file()), database_before);
}

TEST_F(DbCompaction, LeavesTheFileAloneWhenItMust) {
  start(300);
  leave_free_pages(db_file());
  const auto before = fs::file_size(db_file());

  // A recordset of this process is open: nothing at all happens.
  {
    q::Table open("SELECT id FROM Tally", q::kOpenSnapshot);
    ASSERT_TRUE(open);
    q::TableOptimize();
  }
  EXPECT_TRUE(log_lines("  TableOptimize(98) START").empty());

  // The session for every group is busy: started, nothing compacted.
  ASSERT_EQ(q::SemOpen(q::kSessionFaxLog), q::kSessionGranted);
  q::TableOptimize();
  EXPECT_EQ(q::SemClose(q::kSessionFaxLog), q::kSessionGranted);
  EXPECT_EQ(log_lines("  TableOptimize(98) START").size(), 1u);
  EXPECT_TRUE(log_lines("  TableOptimize(98) CompactDatabase").empty());
  EXPECT_EQ(fs::file_size(db_file()), before);
}

TEST_F(DbCompaction, FailedCompactionKeepsTheFile) {
  start(300);
  const std::string garbage(4096, 'g');
  {
    std::ofstream(db_file(), std::ios::binary | std::ios::trunc) << garbage;
  }
  q::TableOptimize();
  EXPECT_EQ(zep::testing::read_whole_file(db_file()), garbage);
  const auto failed = log_lines("  TableOptimize NG");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed.front().find(std::to_string(db::jet::kNotADatabase) + " ["), std::string::npos)
      << failed.front();
  EXPECT_EQ(log_lines("  TableOptimize(98) END").size(), 1u);
  EXPECT_EQ(system_bits(), 0);
}

}  // namespace
