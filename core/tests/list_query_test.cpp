// List queries: the statements that the query record makes for each family
// (sort fragments, select-by-id, scope, refused codes), the sort tables'
// membership, and the window cut out of a real Quorrel.mdb inside a held
// session: counts, pages that meet without overlap, select-by-id ignoring
// `ofs`, the empty pages, and the errors (statement not opened, engine error
// while reading).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "db_session.h"
#include "list_query.h"
#include "startup.h"
#include "zep/db.h"
#include "zep/quorrel_schema.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;
namespace db = zep::db;
using zep::testing::integers;
using zep::testing::query_of;

// SetUp passes this one subkey both to write_settings and to the ini text it writes, so the two
// have to agree; a constant keeps them equal.
constexpr const char* kSubkey = "SOFTWARE\\Test\\ListQuery";

// ---------------------------------------------------------------------------
// Statements.

struct StatementCase {
  // One row of the statement table. With with_query false the builder gets a null query, which is
  // a different input from a query whose eight codes are 0, though both must order by [id]. A null
  // sql marks a row that must be refused, and params lists the bound values in the order of the
  // question marks.
  const char* name;
  const q::ListFamily& family;
  bool with_query;
  QUORREL_QUERY query;
  int32_t scope;
  const char* sql;  // nullptr: refused
  std::vector<int64_t> params;
};

TEST(ListStatement, FamiliesBuildTheirStatements) {
  // query_of takes the sort codes, then the id. For example query_of({3, 18}) puts name descending
  // in key[0] and to_name in key[1], and the builder ends the list with [id] so that equal rows
  // keep a fixed order. Code 1 in key[0] replaces the ordering with a WHERE on the id, which is
  // why {1, 4, 200} passes for accounts although code 4 alone is refused.
  const StatementCase cases[] = {
      {"accounts without a query", q::account_list_family(), false, {}, 0,
       "SELECT * FROM Account ORDER BY [id]", {}},
      {"all eight codes 0 order like no query", q::account_list_family(), true, query_of({}), 0,
       "SELECT * FROM Account ORDER BY [id]", {}},
      {"accounts by name descending, then to_name", q::account_list_family(), true, query_of({3, 18}), 0,
       "SELECT * FROM Account ORDER BY [name] DESC,[to_name],[id]", {}},
      {"key[1] = 1 adds nothing", q::account_list_family(), true, query_of({2, 1, 19}), 0,
       "SELECT * FROM Account ORDER BY [name],[to_name] DESC,[id]", {}},
      {"accounts by id", q::account_list_family(), true, query_of({1}, 42), 0,
       "SELECT * FROM Account WHERE (id=?)", {42}},
      {"by id leaves the later keys unread", q::account_list_family(), true, query_of({1, 4, 200}, 7), 0,
       "SELECT * FROM Account WHERE (id=?)", {7}},
      {"accounts refuse code 4", q::account_list_family(), true, query_of({4}), 0, nullptr, {}},
      {"accounts refuse code 46 (past the table)", q::account_list_family(), true, query_of({0, 0, 46}), 0,
       nullptr, {}},
      {"accounts refuse code 255 in the last key", q::account_list_family(), true,
       query_of({2, 0, 0, 0, 0, 0, 0, 255}), 0, nullptr, {}},
      {"address entries keep to their book", q::address_entry_list_family(), true, query_of({21}), 7,
       "SELECT * FROM AddressEntry WHERE ([book]=?) ORDER BY [to_kana] DESC,[id]", {7}},
      {"address entries without a query", q::address_entry_list_family(), false, {}, 3,
       "SELECT * FROM AddressEntry WHERE ([book]=?) ORDER BY [id]", {3}},
      {"address entry by id within its book", q::address_entry_list_family(), true, query_of({1}, 42), 7,
       "SELECT * FROM AddressEntry WHERE (([id]=?) And ([book]=?))", {42, 7}},
      {"address entries refuse name", q::address_entry_list_family(), true, query_of({2}), 7, nullptr, {}},
      {"cover sheets by subject", q::cover_list_family(), true, query_of({5, 4}), 0,
       "SELECT * FROM Cover  ORDER BY [subject] DESC,[subject],[id]", {}},
      {"cover sheets refuse to_name", q::cover_list_family(), true, query_of({18}), 0, nullptr, {}},
      {"routing by ptn keeps the fragment's blank", q::routing_list_family(), true, query_of({44}), 0,
       "SELECT * FROM Routing  ORDER BY [ptn], [id]", {}},
      {"routing by ptn descending", q::routing_list_family(), true, query_of({45}), 0,
       "SELECT * FROM Routing  ORDER BY [ptn] DESC,[id]", {}},
      {"routing by id", q::routing_list_family(), true, query_of({1}, 9), 0,
       "SELECT * FROM Routing WHERE (([id]=?))", {9}},
      {"routing refuses status", q::routing_list_family(), true, query_of({6}), 0, nullptr, {}},
  };
  for (const StatementCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto statement = q::build_list_statement(c.family, c.with_query ? &c.query : nullptr, c.scope);
    if (c.sql == nullptr) {
      // A refused query yields no statement at all, so the checks below, which dereference it,
      // must be skipped.
      EXPECT_FALSE(statement.has_value());
      continue;
    }
    ASSERT_TRUE(statement.has_value());
    // The text is compared to the last blank, including the two blanks before ORDER BY for cover
    // sheets and routing, so a change of spacing in a family's statement fails here.
    EXPECT_EQ(statement->sql, c.sql);
    // Order matters as much as the values: an address entry with id 42 in book 7 must bind {42,
    // 7}, because the id condition stands before the book condition.
    EXPECT_EQ(integers(*statement), c.params);
    // Only the first key can turn a query into a select-by-id. The row with keys {2, 1, 19} has a
    // 1 in second place and must still report false.
    EXPECT_EQ(statement->by_id, c.with_query && c.query.key[0] == q::kSortSelectById);
  }
}

// The codes each family sorts by, over the whole byte range.
TEST(ListStatement, SortTablesHoldExactlyTheirFamilysCodes) {
  // Expands ranges with both ends included: {0, 3} and {18, 43} give 4 + 26 = 30 codes.
  auto codes = [](std::initializer_list<std::pair<int, int>> ranges) {
    std::set<int> out;
    for (auto [first, last] : ranges)
      for (int c = first; c <= last; ++c) out.insert(c);
    return out;
  };
  // size is the table's length, while codes holds the members that have a fragment. The two differ
  // because a table has gaps: the accounts table has 46 slots, but codes 4 to 17 must give null.
  struct Family {
    const char* name;
    q::SortTable table;
    std::set<int> codes;
    std::size_t size;
  };
  const Family families[] = {
      {"accounts", q::account_sort_table(), codes({{0, 3}, {18, 43}}), 46},
      {"address entries", q::address_entry_sort_table(), codes({{0, 1}, {18, 43}}), 46},
      {"cover sheets", q::cover_sort_table(), codes({{0, 1}, {4, 5}}), 46},
      {"routing rules", q::routing_sort_table(), codes({{0, 1}, {44, 45}}), 46},
      {"fax-log entries", q::fax_log_entry_sort_table(), codes({{0, 43}, {46, 46}}), 60},
  };
  for (const Family& f : families) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.table.size(), f.size);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    // Going up to 255 also asks for codes past the end of each table, which must give null rather
    // than read beyond it.
    for (int code = 0; code <= 255; ++code) {
      const char* fragment = q::sort_fragment(f.table, static_cast<uint8_t>(code));
      EXPECT_EQ(fragment != nullptr, f.codes.count(code) == 1) << "code " << code;
      if (fragment == nullptr || code < 2) continue;
      // An even code sorts ascending, the next odd one the same column descending.
      const std::string text = fragment;
      // Each fragment has to end in a separator, since append_order joins fragments and then adds
      // [id] directly: "[name] DESC," and "[to_name]," become "[name] DESC,[to_name],[id]".
      EXPECT_EQ(text.back() == ',' || text.back() == ' ', true) << text;
      // kSortAttributeDesc is the exception to the odd-means-descending rule: it is code 46, even,
      // yet its fragment sorts descending.
      EXPECT_EQ(text.find(" DESC,") != std::string::npos, code % 2 == 1 || code == q::kSortAttributeDesc)
          << "code " << code << ": " << text;
    }
    // Codes 0 and 1 add nothing to an ordering.
    EXPECT_STREQ(q::sort_fragment(f.table, 0), "");
  }
  EXPECT_STREQ(q::sort_fragment(q::account_sort_table(), q::kSortToAddress3Desc), "[to_address3] DESC,");
  EXPECT_STREQ(q::sort_fragment(q::fax_log_entry_sort_table(), q::kSortAttributeDesc), "[attribute] DESC,");
  // Code 1 has an entry in both tables, but only the fax-log one is a selector; the account entry
  // is not.
  EXPECT_TRUE(q::is_selector(q::sort_fragment(q::fax_log_entry_sort_table(), q::kSortSelectById)));
  EXPECT_FALSE(q::is_selector(q::sort_fragment(q::account_sort_table(), q::kSortSelectById)));
}

// The last argument is the key to start from. Starting at 1 passes over the leading 1, takes 9 as
// [time_post] DESC, skips the selector in key[2], takes 46 as [attribute] DESC and closes with
// [id].
TEST(ListStatement, OrderFromALaterKeySkipsSelectors) {
  const QUORREL_QUERY query = query_of({1, 9, 1, 46});
  std::string sql;
  EXPECT_TRUE(q::append_order(sql, q::fax_log_entry_sort_table(), query, 1));
  EXPECT_EQ(sql, "[time_post] DESC,[attribute] DESC,[id]");
  std::string refused;
  // Code 44 lies in the gap between 43 and 46 of the fax-log table, so the order is refused even
  // though the code is smaller than the table's size.
  EXPECT_FALSE(q::append_order(refused, q::fax_log_entry_sort_table(), query_of({0, 44}), 0));
}

// The first argument says whether the caller gave a list. Without one the call always counts; with
// one, only a num of 0 asks for a count, and a missing query means copy everything.
TEST(ListStatement, CountRequests) {
  const QUORREL_QUERY page = query_of({}, 0, 0, 10);
  const QUORREL_QUERY count = query_of({}, 0, 0, 0);
  EXPECT_TRUE(q::is_count_request(false, nullptr));
  EXPECT_TRUE(q::is_count_request(false, &page));  // no list: a count, not 10
  EXPECT_TRUE(q::is_count_request(true, &count));
  EXPECT_FALSE(q::is_count_request(true, &page));
  EXPECT_FALSE(q::is_count_request(true, nullptr));
}

// ---------------------------------------------------------------------------
// Windows over a real Quorrel.mdb.

// Routing rules with ptn values that repeat, so that ties are broken by id:
// ids 1..7 with ptn b, a, c, a, b, a, c.
class ListWindow : public zep::testing::QuorrelCoreTest {
 protected:
  // The helpers assert inside their own functions, which would only end the helper, so each call
  // is wrapped to end SetUp too. The inner block closes the database handle before the core
  // starts, and the session is taken last, once the core runs.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(write_settings(
        kSubkey, zep::testing::quorrel_ini(kSubkey, "OEM Object Prefix=ListQuery\nDB Semaphore Timer=2000\n")));
    {
      db::Database database = create_database();
      for (const char* ptn : {"b", "a", "c", "a", "b", "a", "c"})
        database.execute("INSERT INTO Routing (ptn_type, ptn, to_type, to_faxlog) VALUES (?, ?, ?, ?)",
                         {0, ptn, 1, 2});
    }
    ASSERT_NO_FATAL_FAILURE(start_core());
    session_.emplace(q::kSessionRouting);
    ASSERT_TRUE(session_->granted());
  }
  // The session must be released before the base class tears down the core it belongs to. The
  // reset does nothing when SetUp stopped before taking a session.
  void TearDown() override {
    session_.reset();
    QuorrelCoreTest::TearDown();
  }

  // Lists the rules with the routing statement of `query` into a list with
  // room for `room` records, each first filled with 0xEE.
  struct Listing {
    q::WindowResult window;
    std::vector<int32_t> ids;
    std::vector<std::string> ptns;
    bool zeroed = true;  // every copied record's unfilled bytes are 0
  };
  // cut_window gets a bare pointer and no room size, so room must cover every row the query can
  // copy; the default 16 is enough for the seven rules.
  Listing list(const QUORREL_QUERY* query, int room = 16, bool with_list = true) {
    const auto statement = q::build_list_statement(q::routing_list_family(), query);
    EXPECT_TRUE(statement.has_value());
    std::vector<QUORREL_ROUTINGENTRY> rows(static_cast<std::size_t>(room));
    // The 0xEE fill makes untouched bytes visible: if cut_window did not clear a record before
    // filling it, the fields the filler leaves alone would not read as 0.
    std::memset(rows.data(), 0xEE, rows.size() * sizeof(QUORREL_ROUTINGENTRY));
    Listing out;
    out.window = q::cut_window(*statement, query, with_list ? rows.data() : nullptr,
                               [](db::Recordset& row, QUORREL_ROUTINGENTRY& entry) {
                                 // Only id and ptn are filled on purpose. The rows store 2 in
                                 // to_faxlog, so a 0 there shows that the record was cleared and
                                 // that nothing but the filler wrote to it.
                                 entry.id = static_cast<int32_t>(row.get_int("id"));
                                 zep::text::copy_to_field(entry.ptn, row.get_text("ptn"));
                               });
    // The loop goes by copied, not result: a page answers kQuorrelOk in result, while a count
    // answers the number of rows there and copies none.
    for (int32_t i = 0; i < out.window.copied; ++i) {
      out.ids.push_back(rows[static_cast<std::size_t>(i)].id);
      out.ptns.push_back(std::string(zep::text::read_field(rows[static_cast<std::size_t>(i)].ptn)));
      if (rows[static_cast<std::size_t>(i)].reserved != 0 || rows[static_cast<std::size_t>(i)].to_faxlog != 0)
        out.zeroed = false;
    }
    return out;
  }

  std::optional<q::Session> session_;
};

TEST_F(ListWindow, WithoutAQueryEveryRowInIdOrder) {
  const Listing all = list(nullptr);
  EXPECT_EQ(all.window.result, q::kQuorrelOk);
  EXPECT_EQ(all.ids, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_TRUE(all.zeroed);
}

// A count covers the whole selection, so ofs 3 still gives 7 and not 4, and num 10 without a list
// gives 7 and not 10.
TEST_F(ListWindow, CountsInsteadOfCopying) {
  const QUORREL_QUERY count = query_of({45}, 0, 3, 0);
  const QUORREL_QUERY page = query_of({45}, 0, 0, 10);
  struct Case {
    const char* name;
    const QUORREL_QUERY* query;
    bool with_list;
  };
  const Case cases[] = {
      {"no list, no query", nullptr, false},
      {"num 0 (ofs does not matter)", &count, true},
      {"no list with num 10 counts every row", &page, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Listing counted = list(c.query, 16, c.with_list);
    EXPECT_EQ(counted.window.result, 7);
    EXPECT_EQ(counted.window.copied, 0);
  }
}

TEST_F(ListWindow, PagesMeetWithoutOverlapAndTiesGoByAscendingId) {
  // ptn descending, then id: c(3), c(7), b(1), b(5), a(2), a(4), a(6).
  const std::vector<int32_t> expected{3, 7, 1, 5, 2, 4, 6};
  std::vector<int32_t> paged;
  // The offsets are 0, 3 and 6, giving pages of 3, 3 and 1 rows. Joined, they must equal the full
  // order, so a row repeated or lost at a page border shows up.
  for (int32_t ofs = 0; ofs < 7; ofs += 3) {
    const QUORREL_QUERY page = query_of({45}, 0, ofs, 3);
    const Listing one = list(&page);
    ASSERT_EQ(one.window.result, q::kQuorrelOk);
    EXPECT_LE(one.window.copied, 3);
    paged.insert(paged.end(), one.ids.begin(), one.ids.end());
  }
  EXPECT_EQ(paged, expected);

  const QUORREL_QUERY ascending = query_of({44}, 0, 0, 7);
  EXPECT_EQ(list(&ascending).ptns, (std::vector<std::string>{"a", "a", "a", "b", "b", "c", "c"}));
}

TEST_F(ListWindow, SelectByIdIgnoresTheOffset) {
  struct Case {
    const char* name;
    QUORREL_QUERY query;
    int32_t result;
    std::vector<int32_t> ids;
  };
  // The result 0 has two meanings here: with num 10 it is success with possibly nothing copied,
  // with num 0 it is a count of no rows. The offset of 5 would lie past the single matching row if
  // it were applied.
  const Case cases[] = {
      {"the row even with ofs 5", query_of({1}, 4, 5, 10), 0, {4}},
      {"no such id copies nothing", query_of({1}, 99, 0, 10), 0, {}},
      {"no such id counted", query_of({1}, 99, 0, 0), 0, {}},
      {"one row counted", query_of({1}, 6, 0, 0), 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Listing one = list(&c.query);
    EXPECT_EQ(one.window.result, c.result);
    EXPECT_EQ(one.ids, c.ids);
  }
}

TEST_F(ListWindow, EmptyPages) {
  // All four windows are valid requests that select nothing, so they answer kQuorrelOk rather than
  // an error. Negative values must not wrap into a large count or reach back before the first row.
  const QUORREL_QUERY cases[] = {
      query_of({}, 0, 7, 5),    // ofs at the end
      query_of({}, 0, 100, 5),  // ofs far past it
      query_of({}, 0, 0, -1),   // negative num
      query_of({}, 0, -2, 5),   // negative ofs
  };
  for (const QUORREL_QUERY& page : cases) {
    SCOPED_TRACE(testing::Message() << "ofs " << page.ofs << " num " << page.num);
    const Listing empty = list(&page);
    EXPECT_EQ(empty.window.result, q::kQuorrelOk);
    EXPECT_EQ(empty.window.copied, 0);
  }
  // A page that runs past the end is cut short: offset 5 with num 5 leaves only ids 6 and 7 of the
  // seven.
  const QUORREL_QUERY tail = query_of({}, 0, 5, 5);
  EXPECT_EQ(list(&tail).ids, (std::vector<int32_t>{6, 7}));
}

TEST_F(ListWindow, AStatementThatCannotBeOpened) {
  // Built by hand, because build_list_statement only makes statements for its families' own tables
  // and could not name a missing one.
  q::ListStatement missing{"SELECT * FROM NoSuchTable ORDER BY [id]", {}, false};
  QUORREL_ROUTINGENTRY row{};
  const q::WindowResult window = q::cut_window(missing, nullptr, &row, [](db::Recordset&, QUORREL_ROUTINGENTRY&) {});
  EXPECT_EQ(window.result, q::kQuorrelTableNotOpened);
  EXPECT_EQ(window.copied, 0);
}

TEST_F(ListWindow, AnEngineErrorWhileReadingIsReported) {
  const auto statement = q::build_list_statement(q::routing_list_family(), nullptr);
  ASSERT_TRUE(statement.has_value());
  std::vector<QUORREL_ROUTINGENTRY> rows(8);
  const q::WindowResult window =
      q::cut_window(*statement, nullptr, rows.data(), [](db::Recordset& row, QUORREL_ROUTINGENTRY& entry) {
        entry.id = static_cast<int32_t>(row.get_int("id"));
        // The statement opens normally; the failure comes from inside the filler, when it asks a
        // row for a column that is not there. cut_window has to turn that into a result with the
        // engine's number and text instead of letting it escape to the caller.
        entry.to_type = static_cast<int32_t>(row.get_int("no_such_column"));
      });
  EXPECT_EQ(window.result, q::kQuorrelBadArgument);
  EXPECT_EQ(window.error_number, db::jet::kItemNotFound);
  EXPECT_FALSE(window.error_text.empty());
  // The statement was closed on the error path.
  EXPECT_EQ(q::open_table_count(), 0);
}

}  // namespace
