// The routing-rule exports through the built Quorrel.so, bound at run time,
// over a real Quorrel.mdb: a rule added, listed, changed and deleted; empty
// texts stored as Null by the add and as the empty text by the change; the
// list's sort codes, select-by-id, paging and count; every refused argument;
// the session held by another process (-6) and a refused sort code that
// answers -8 without waiting for it; a missing database file (-12); the
// trace lines; and -1 from a library that did not load.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "zep/db.h"
#include "zep/quorrel_routing.h"
#include "zep/quorrel_schema.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace db = zep::db;

constexpr const char* kSubkey = "SOFTWARE\\Test\\RoutingExports";

std::string quorrel_ini() {
  return zep::testing::quorrel_ini(kSubkey, "OEM Object Prefix=RoutingExports\nDB Semaphore Timer=300\nDebug=0x404\n");
}

QUORREL_ROUTINGENTRY rule(int32_t ptn_type, const char* ptn, int32_t to_type, int32_t to_faxlog,
                          const char* to_address, const char* to_server) {
  QUORREL_ROUTINGENTRY entry;
  std::memset(&entry, 0, sizeof entry);
  entry.ptn_type = ptn_type;
  zep::text::copy_to_field(entry.ptn, ptn);
  entry.to_type = to_type;
  entry.to_faxlog = to_faxlog;
  zep::text::copy_to_field(entry.to_address, to_address);
  zep::text::copy_to_field(entry.to_server, to_server);
  return entry;
}

QUORREL_QUERY query_of(std::vector<uint8_t> keys, int32_t entry_id = 0, int32_t ofs = 0, int32_t num = 0) {
  QUORREL_QUERY query;
  std::memset(&query, 0, sizeof query);
  for (std::size_t i = 0; i < keys.size() && i < 8; ++i) query.key[i] = keys[i];
  query.entry_id = entry_id;
  query.ofs = ofs;
  query.num = num;
  return query;
}

// A list with room for `room` rules, every byte 0xEE, num 0x5A5A.
class RuleList {
 public:
  static constexpr int32_t kUnsetNum = 0x5A5A;
  explicit RuleList(int room)
      : bytes_(sizeof(QUORREL_ROUTINGLIST) + static_cast<std::size_t>(room) * sizeof(QUORREL_ROUTINGENTRY), 0xEE) {
    list()->num = kUnsetNum;
  }
  QUORREL_ROUTINGLIST* list() { return reinterpret_cast<QUORREL_ROUTINGLIST*>(bytes_.data()); }
  const QUORREL_ROUTINGENTRY& entry(int i) { return list()->entry[i]; }
  std::vector<int32_t> ids() {
    std::vector<int32_t> out;
    for (int i = 0; i < list()->num; ++i) out.push_back(entry(i).id);
    return out;
  }

 private:
  std::vector<unsigned char> bytes_;
};

// Runs before the suite below loads the library into this process: a child
// loads it with a refused namespace folder, so the shared block cannot be made.
TEST(RoutingExportsNotLoaded, EveryExportAnswersMinusOne) {
  const int exit_code = zep::testing::run_without_shared_block(kSubkey, quorrel_ini(), [](void* library) {
    auto get_list = reinterpret_cast<decltype(&QuorrelRoutingGetList)>(::dlsym(library, "QuorrelRoutingGetList"));
    auto add = reinterpret_cast<decltype(&QuorrelRoutingAddEntry)>(::dlsym(library, "QuorrelRoutingAddEntry"));
    auto remove = reinterpret_cast<decltype(&QuorrelRoutingDeleteEntry)>(::dlsym(library, "QuorrelRoutingDeleteEntry"));
    auto set = reinterpret_cast<decltype(&QuorrelRoutingSetEntry)>(::dlsym(library, "QuorrelRoutingSetEntry"));
    if (get_list == nullptr || add == nullptr || remove == nullptr || set == nullptr) return 12;
    QUORREL_ROUTINGENTRY entry = rule(1, "p", 1, 1, "", "");
    entry.id = 1;
    if (get_list(nullptr, nullptr) != -1) return 1;
    if (add(&entry) != -1) return 2;
    if (remove(1) != -1) return 3;
    if (set(&entry) != -1) return 4;
    return 0;
  });
  EXPECT_EQ(exit_code, 0);
}

// The library loaded once for the suite; every test starts from a new
// Quorrel.mdb and an empty log.
class RoutingExports : public zep::testing::QuorrelLibraryTest<RoutingExports> {
 protected:
  static void SetUpTestSuite() { open_suite(kSubkey, quorrel_ini()); }

  void SetUp() override {
    ASSERT_NE(library_, nullptr);
    fresh_database();
    fs::remove(log_file());
  }

  // Whether a column of rule `id` is Null, and its text.
  static bool is_null(int32_t id, const char* column) {
    db::Database database = db::Database::open(db_file());
    db::Recordset row = database.open_recordset(std::string("SELECT ") + column + " FROM Routing WHERE id = ?", {id});
    return row.is_null(0);
  }
  static int64_t rule_count() {
    db::Database database = db::Database::open(db_file());
    return database.open_recordset("SELECT COUNT(*) FROM Routing").get_int(0);
  }

  // Adds rules with these ptn values (ids 1, 2, ... in order).
  void add_ptns(const std::vector<const char*>& ptns) {
    for (const char* ptn : ptns) {
      const QUORREL_ROUTINGENTRY r = rule(1, ptn, 1, 2, "", "");
      ASSERT_GT(add_(&r), 0);
    }
  }

  decltype(&QuorrelRoutingGetList) get_list_ = entry<decltype(get_list_)>("QuorrelRoutingGetList");
  decltype(&QuorrelRoutingAddEntry) add_ = entry<decltype(add_)>("QuorrelRoutingAddEntry");
  decltype(&QuorrelRoutingDeleteEntry) delete_ = entry<decltype(delete_)>("QuorrelRoutingDeleteEntry");
  decltype(&QuorrelRoutingSetEntry) set_ = entry<decltype(set_)>("QuorrelRoutingSetEntry");
};

TEST_F(RoutingExports, ARuleLivesFromAddToDelete) {
  QUORREL_ROUTINGENTRY added = rule(3, "0312345678", 1, 5, "", "");
  added.id = 777;  // ignored
  const int32_t id = add_(&added);
  ASSERT_EQ(id, 1);
  const QUORREL_ROUTINGENTRY second = rule(4, "*@example.com", 2, 0, "user@example.com", "smtp.example.com");
  EXPECT_EQ(add_(&second), 2);

  // Listed with the fields given; empty texts list as empty texts.
  RuleList list(4);
  ASSERT_EQ(get_list_(list.list(), nullptr), 0);
  ASSERT_EQ(list.list()->num, 2);
  QUORREL_ROUTINGENTRY expected = added;
  expected.id = 1;
  EXPECT_EQ(std::memcmp(&list.entry(0), &expected, sizeof expected), 0);
  expected = second;
  expected.id = 2;
  EXPECT_EQ(std::memcmp(&list.entry(1), &expected, sizeof expected), 0);
  // The add left the empty texts' columns Null.
  EXPECT_TRUE(is_null(1, "to_server"));
  EXPECT_TRUE(is_null(1, "to_address"));
  EXPECT_FALSE(is_null(1, "ptn"));

  // A change rewrites every field and stores empty texts as such.
  QUORREL_ROUTINGENTRY changed = rule(9, "", 1, 6, "", "");
  changed.id = 1;
  EXPECT_EQ(set_(&changed), 0);
  EXPECT_FALSE(is_null(1, "to_server"));
  EXPECT_FALSE(is_null(1, "ptn"));
  const QUORREL_QUERY one = query_of({1}, 1, 0, 5);
  ASSERT_EQ(get_list_(list.list(), &one), 0);
  ASSERT_EQ(list.list()->num, 1);
  EXPECT_EQ(std::memcmp(&list.entry(0), &changed, sizeof changed), 0);

  EXPECT_EQ(delete_(1), 0);
  EXPECT_EQ(get_list_(nullptr, nullptr), 1);
  EXPECT_EQ(delete_(2), 0);
  EXPECT_EQ(rule_count(), 0);
}

TEST_F(RoutingExports, RefusedArguments) {
  add_ptns({"a"});
  QUORREL_ROUTINGENTRY no_id = rule(1, "x", 1, 1, "", "");
  QUORREL_ROUTINGENTRY missing = no_id;
  missing.id = 42;
  const QUORREL_QUERY status_sort = query_of({6});
  const QUORREL_QUERY late_code = query_of({44, 0, 0, 0, 0, 0, 0, 46});
  struct Case {
    const char* name;
    int32_t result;
  };
  const Case cases[] = {
      {"add without a record", add_(nullptr)},
      {"delete id 0", delete_(0)},
      {"delete an id without a rule", delete_(42)},
      {"change without a record", set_(nullptr)},
      {"change id 0", set_(&no_id)},
      {"change an id without a rule", set_(&missing)},
      {"list by a code the family has not", get_list_(nullptr, &status_sort)},
      {"list with a refused code in the last key", get_list_(nullptr, &late_code)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, -8);
  }
  EXPECT_EQ(rule_count(), 1);
  // The engine's "no current record" is logged for the missing ids.
  EXPECT_NE(log().find("] QuorrelRoutingDeleteEntry "), std::string::npos);
  EXPECT_NE(log().find(" 3021 ["), std::string::npos) << log();
}

TEST_F(RoutingExports, ListsInTheQuerysOrderAndWindow) {
  // ids 1..7 with ptn b, a, c, a, b, a, c.
  add_ptns({"b", "a", "c", "a", "b", "a", "c"});
  struct Case {
    const char* name;
    QUORREL_QUERY query;
    int32_t result;
    std::vector<int32_t> ids;  // when rows are copied
  };
  const Case cases[] = {
      {"ptn descending, ties by ascending id", query_of({45}, 0, 0, 10), 0, {3, 7, 1, 5, 2, 4, 6}},
      {"ptn ascending", query_of({44}, 0, 0, 10), 0, {2, 4, 6, 1, 5, 3, 7}},
      {"codes 0 order by id", query_of({0}, 0, 0, 10), 0, {1, 2, 3, 4, 5, 6, 7}},
      {"second page of three", query_of({45}, 0, 3, 3), 0, {5, 2, 4}},
      {"last page, short", query_of({45}, 0, 6, 3), 0, {6}},
      {"past the end", query_of({45}, 0, 7, 3), 0, {}},
      {"one rule by id, ofs ignored", query_of({1}, 5, 4, 10), 0, {5}},
      {"no rule with that id", query_of({1}, 99, 0, 10), 0, {}},
      {"num 0 counts", query_of({45}, 0, 2, 0), 7, {}},
      {"num 0 by id counts one", query_of({1}, 4, 0, 0), 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleList list(10);
    EXPECT_EQ(get_list_(list.list(), &c.query), c.result);
    if (c.query.num == 0) {
      EXPECT_EQ(list.list()->num, RuleList::kUnsetNum);  // a count leaves the list alone
    } else {
      EXPECT_EQ(list.ids(), c.ids);
      for (int i = 0; i < list.list()->num; ++i) EXPECT_EQ(list.entry(i).reserved, 0);
    }
  }
  // Without a list every call is a count, whatever the query's num.
  const QUORREL_QUERY page = query_of({45}, 0, 0, 3);
  EXPECT_EQ(get_list_(nullptr, &page), 7);
  EXPECT_EQ(get_list_(nullptr, nullptr), 7);
}

TEST_F(RoutingExports, ASessionHeldByAnotherProcessIsBusy) {
  add_ptns({"a", "b"});
  fs::remove(log_file());
  zep::testing::SessionPeer peer(work());
  ASSERT_TRUE(peer.ready()) << peer.first_line();
  ASSERT_EQ(peer.ask("open 0x20"), "open 1");

  QUORREL_ROUTINGENTRY existing = rule(1, "x", 1, 1, "", "");
  existing.id = 1;
  RuleList list(4);
  const QUORREL_QUERY refused = query_of({2});
  EXPECT_EQ(get_list_(list.list(), nullptr), -6);
  EXPECT_EQ(list.list()->num, RuleList::kUnsetNum);
  EXPECT_EQ(add_(&existing), -6);
  EXPECT_EQ(delete_(1), -6);
  EXPECT_EQ(set_(&existing), -6);
  // A refused sort code is answered before the session is asked for.
  EXPECT_EQ(get_list_(list.list(), &refused), -8);
  const std::string text = log();
  for (const char* name : {"QuorrelRoutingGetList", "QuorrelRoutingAddEntry", "QuorrelRoutingDeleteEntry",
                           "QuorrelRoutingSetEntry"})
    EXPECT_NE(text.find(std::string("] ") + name + " ビジー"), std::string::npos) << name;
  // A return before the session is had writes no return line.
  EXPECT_EQ(text.find("*** RET  ***"), std::string::npos) << text;

  ASSERT_EQ(peer.ask("close 0x20"), "close 1");
  EXPECT_EQ(rule_count(), 2);
  EXPECT_EQ(delete_(1), 0);
}

TEST_F(RoutingExports, ATableThatCannotBeOpened) {
  fs::remove(db_file());
  const QUORREL_ROUTINGENTRY r = rule(1, "x", 1, 1, "", "");
  QUORREL_ROUTINGENTRY existing = r;
  existing.id = 1;
  RuleList list(2);
  EXPECT_EQ(get_list_(list.list(), nullptr), -12);
  EXPECT_EQ(list.list()->num, 0);
  EXPECT_EQ(get_list_(nullptr, nullptr), -12);
  EXPECT_EQ(add_(&r), -12);
  EXPECT_EQ(delete_(1), -12);
  EXPECT_EQ(set_(&existing), -12);
}

TEST_F(RoutingExports, TraceLines) {
  const QUORREL_ROUTINGENTRY r = rule(2, "0312345678", 1, 5, "", "srv");
  ASSERT_EQ(add_(&r), 1);
  RuleList list(2);
  const QUORREL_QUERY query = query_of({44}, 0, 0, 2);
  ASSERT_EQ(get_list_(list.list(), &query), 0);
  const std::string text = log();
  for (const char* line : {
           "QuorrelRoutingAddEntry *** CALL *** ",
           "QuorrelRoutingAddEntry pEntry->ptn        = 0312345678",
           "QuorrelRoutingAddEntry pEntry->to_server  = srv",
           "    1 [",  // the add's return line carries the new id
           "QuorrelRoutingAddEntry *** RET  *** 1",
           "QuorrelRoutingGetList pQuery = ",
           "QuorrelRoutingGetList pRoutingList->entry[i].ptn        = 0312345678",
           "QuorrelRoutingGetList *** APIリターンEND *** 0",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

}  // namespace
