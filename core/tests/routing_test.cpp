// The relation delete of the routing rules, the internal operation the
// fax-log delete calls, over a real Quorrel.mdb: it removes every rule whose
// to_faxlog names the log (whatever the rule's own to_type) and no other, is
// granted on top of the fax-log bits its caller holds, refuses a NULL record
// and a to_type other than 1 without touching the table, and is busy while
// another thread of the process holds a session.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "db_session.h"
#include "routing.h"
#include "startup.h"
#include "zep/db.h"
#include "zep/quorrel.h"
#include "zep/quorrel_schema.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;
namespace db = zep::db;

constexpr const char* kSubkey = "SOFTWARE\\Test\\RoutingRelation";

QUORREL_ROUTINGENTRY relation(int32_t to_type, int32_t to_faxlog) {
  QUORREL_ROUTINGENTRY entry;
  std::memset(&entry, 0, sizeof entry);
  entry.to_type = to_type;
  entry.to_faxlog = to_faxlog;
  return entry;
}

class RoutingRelation : public zep::testing::QuorrelCoreTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(write_settings(
        kSubkey, zep::testing::quorrel_ini(kSubkey, "OEM Object Prefix=RoutingRelation\nDB Semaphore Timer=300\n")));
    {
      // Rules 1..6: to_faxlog 5, 7, 5, 5, 8, 5 with to_types 1, 1, 2, 0, 1, 1.
      db::Database database = create_database();
      const int32_t rules[][2] = {{1, 5}, {1, 7}, {2, 5}, {0, 5}, {1, 8}, {1, 5}};
      for (const auto& [to_type, to_faxlog] : rules)
        database.execute("INSERT INTO Routing (ptn_type, ptn, to_type, to_faxlog) VALUES (?, ?, ?, ?)",
                         {0, "p", to_type, to_faxlog});
    }
    ASSERT_NO_FATAL_FAILURE(start_core());
  }

  std::vector<int64_t> rule_ids() const {
    db::Database database = db::Database::open(db_file());
    db::Recordset rows = database.open_recordset("SELECT id FROM Routing ORDER BY id");
    std::vector<int64_t> ids;
    for (; !rows.eof(); rows.move_next()) ids.push_back(rows.get_int(0));
    return ids;
  }
};

TEST_F(RoutingRelation, DeletesEveryRuleIntoTheLogWhateverItsKind) {
  const QUORREL_ROUTINGENTRY into_five = relation(q::kRoutingToFaxLog, 5);
  EXPECT_EQ(q::QuorrelRoutingDeleteRelationEntry(&into_five), q::kQuorrelOk);
  EXPECT_EQ(rule_ids(), (std::vector<int64_t>{2, 5}));
  // Nothing left to delete is no failure.
  EXPECT_EQ(q::QuorrelRoutingDeleteRelationEntry(&into_five), q::kQuorrelOk);
  EXPECT_EQ(rule_ids(), (std::vector<int64_t>{2, 5}));
  EXPECT_EQ(q::thread_session_bits(), 0);
}

TEST_F(RoutingRelation, RunsInsideTheFaxLogSessionOfItsCaller) {
  {
    const q::Session fax_logs(q::kSessionFaxLog);
    ASSERT_TRUE(fax_logs.granted());
    EXPECT_EQ(q::delete_routing_of_fax_log(7), q::kQuorrelOk);
    // The routing bits went back; the caller's stay.
    EXPECT_EQ(q::thread_session_bits(), q::kSessionFaxLog);
  }
  EXPECT_EQ(rule_ids(), (std::vector<int64_t>{1, 3, 4, 5, 6}));
}

TEST_F(RoutingRelation, RefusesWithoutTouchingTheTable) {
  const QUORREL_ROUTINGENTRY other_kind = relation(2, 5);
  EXPECT_EQ(q::QuorrelRoutingDeleteRelationEntry(nullptr), q::kQuorrelBadArgument);
  EXPECT_EQ(q::QuorrelRoutingDeleteRelationEntry(&other_kind), q::kQuorrelBadArgument);
  EXPECT_EQ(rule_ids(), (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(RoutingRelation, BusyWhileAnotherThreadHoldsASession) {
  const q::Session accounts(q::kSessionAccount);
  ASSERT_TRUE(accounts.granted());
  int32_t result = 0;
  std::thread([&] { result = q::delete_routing_of_fax_log(5); }).join();
  EXPECT_EQ(result, q::kQuorrelBusy);
  EXPECT_EQ(rule_ids().size(), 6u);
}

TEST_F(RoutingRelation, ATableThatCannotBeOpened) {
  fs::remove(db_file());
  EXPECT_EQ(q::delete_routing_of_fax_log(5), q::kQuorrelTableNotOpened);
  EXPECT_EQ(q::thread_session_bits(), 0);
}

}  // namespace
