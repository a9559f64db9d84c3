// The address-book exports through the built Quorrel.so over a real
// Quorrel.mdb: books made, changed, listed and deleted; entries added,
// listed (an empty title shows the name), changed (an imported entry loses
// its device and keeps its routing columns) and deleted; the entry list's
// sort codes, select-by-id within the book and the count; the device book's
// refresh request; and a book deleted with its entries or not at all, also
// when the deleting process dies between the two.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "core_fixture.h"
#include "zep/db.h"
#include "zep/quorrel.h"
#include "zep/text.h"

namespace {

namespace db = zep::db;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;

// The same key text goes into the registry and into the ini's subkey line, so the library looks up
// the folders the fixture registered.
constexpr const char* kSubkey = "SOFTWARE\\Test\\AddressExports";

// Fields not named here stay zero, including the id, so a test that changes an existing row has to
// set the id itself. The type is a fixed non-zero value that a listing can be checked against.
QUORREL_ADDRENTRY entry_of(const char* title, const char* to_name, const char* to_fax = "") {
  QUORREL_ADDRENTRY entry{};
  zep::text::copy_to_field(entry.title, title);
  zep::text::copy_to_field(entry.to_name, to_name);
  zep::text::copy_to_field(entry.to_fax, to_fax);
  entry.type = 2;
  entry.group = 5;
  return entry;
}

// Sort keys 0 and 3 are set with zeros between them, so a settings round trip shows that positions
// are kept. The 255 comes back as 255 only if the whole unsigned byte survives.
QUORREL_ADDRPARAM param_of(int32_t account, const char* subject, int32_t viewnum = 0) {
  QUORREL_ADDRPARAM param{};
  param.account = account;
  zep::text::copy_to_field(param.subject, subject);
  param.pref_viewnum = viewnum;
  param.pref_sortkey[0] = 18;
  param.pref_sortkey[3] = 255;
  return param;
}

// A book record with room for `room` entries, every byte 0xEE.
class BookRecord {
 public:
  // The 0xEE filling makes a field the library did not write stand out: a reserved field that
  // reads 0 afterwards must have been set by the call.
  explicit BookRecord(int room) : bytes_(sizeof(QUORREL_ADDRBOOK) + room * sizeof(QUORREL_ADDRENTRY), 0xEE) {}
  QUORREL_ADDRBOOK* book() { return reinterpret_cast<QUORREL_ADDRBOOK*>(bytes_.data()); }
  // The loop trusts the entry count in the record, so call this only after a listing has succeeded
  // or the count has been set by hand.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (int i = 0; i < book()->entry_num; ++i) out.push_back(book()->entry[i].to_name);
    return out;
  }

 private:
  std::vector<unsigned char> bytes_;
};

class AddressExports : public zep::testing::QuorrelLibraryTest<AddressExports> {
 protected:
  // The fixture passes itself as the template argument, which gives it its own static root, folder
  // and library handle. The ini has to be complete here because the library is loaded once, before
  // the first test.
  static void SetUpTestSuite() {
    open_suite(kSubkey, zep::testing::quorrel_ini(
                            kSubkey, "OEM Object Prefix=AddressExports\nDB Semaphore Timer=3000\nDebug=0x404\n"));
  }
  // A failed load only leaves the suite set-up, and the export pointers below are then null, so
  // each test stops here before calling one. Removing the log lets a test search it without
  // finding lines from an earlier test.
  void SetUp() override {
    ASSERT_NE(library_, nullptr);
    fresh_database();
    std::filesystem::remove(log_file());
  }

  // Reads the stored rows over a connection of its own, independent of what the exports report.
  // The statement must yield a row, as a COUNT does.
  static int64_t number(const std::string& sql, db::Params params = {}) {
    db::Database database = db::Database::open(db_file());
    return database.open_recordset(sql, params).get_int(0);
  }

  // These initializers run for each test object, after the suite has loaded the library. A name
  // that cannot be found is recorded as a test failure and leaves a null pointer.
  decltype(&QuorrelAddressGetList) get_list_ = entry<decltype(&QuorrelAddressGetList)>("QuorrelAddressGetList");
  decltype(&QuorrelAddressAddEntry) add_entry_ = entry<decltype(&QuorrelAddressAddEntry)>("QuorrelAddressAddEntry");
  decltype(&QuorrelAddressDeleteEntry) delete_entry_ =
      entry<decltype(&QuorrelAddressDeleteEntry)>("QuorrelAddressDeleteEntry");
  decltype(&QuorrelAddressSetEntry) set_entry_ = entry<decltype(&QuorrelAddressSetEntry)>("QuorrelAddressSetEntry");
  decltype(&QuorrelAddressGetBookList) book_list_ =
      entry<decltype(&QuorrelAddressGetBookList)>("QuorrelAddressGetBookList");
  decltype(&QuorrelAddressAddBook) add_book_ = entry<decltype(&QuorrelAddressAddBook)>("QuorrelAddressAddBook");
  decltype(&QuorrelAddressDeleteBook) delete_book_ =
      entry<decltype(&QuorrelAddressDeleteBook)>("QuorrelAddressDeleteBook");
  decltype(&QuorrelAddressSetParam) set_param_ = entry<decltype(&QuorrelAddressSetParam)>("QuorrelAddressSetParam");
};

TEST_F(AddressExports, BooksKeepTheirSettings) {
  QUORREL_ADDRPARAM param = param_of(7, "Clients", 20);
  const int32_t id = add_book_(&param);
  ASSERT_GT(id, 1);
  // The add never stores the owner; the settings change does.
  EXPECT_EQ(number("SELECT account FROM AddressBook WHERE id = ?", {id}), 0);
  // The empty subject and the new view number go in together, so one call shows a field that is
  // kept beside one that is replaced.
  QUORREL_ADDRPARAM change = param_of(7, "", 30);
  ASSERT_EQ(set_param_(id, &change), 0);

  // The query asks for zero entries, so a record with no room for entries is enough to read the
  // book's settings.
  BookRecord record(0);
  const QUORREL_QUERY count_only = zep::testing::query_of({}, 0, 0, 0);
  ASSERT_EQ(get_list_(id, record.book(), &count_only), 0);
  EXPECT_EQ(record.book()->param.account, 7);
  EXPECT_STREQ(record.book()->param.subject, "Clients");  // an empty subject keeps the stored one
  EXPECT_EQ(record.book()->param.pref_viewnum, 30);
  EXPECT_EQ(record.book()->param.pref_sortkey[0], 18);
  EXPECT_EQ(record.book()->param.pref_sortkey[3], 255);
  EXPECT_EQ(record.book()->entry_num, 0);

  // Five books: the list takes the lowest ids it has room for, or counts.
  for (int i = 0; i < 3; ++i) ASSERT_GT(add_book_(&param), 0);
  // A null list asks for the number of books: book 1 from the fresh database, the first one added
  // and the three from the loop make 5.
  EXPECT_EQ(book_list_(nullptr), 5);
  // The vector is laid out as the list record: one integer for the capacity, then two ids. The
  // result {2, 1, id} is the count 2 followed by books 1 and id, with the three newer books left
  // out.
  std::vector<int32_t> ids(1 + 2);
  auto* list = reinterpret_cast<QUORREL_ADDRBOOKLIST*>(ids.data());
  list->num = 2;
  ASSERT_EQ(book_list_(list), 0);
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 1, id}));

  EXPECT_EQ(add_book_(nullptr), -8);
  EXPECT_EQ(set_param_(0, &param), -8);
  EXPECT_EQ(set_param_(999, &param), -8);
}

TEST_F(AddressExports, EntriesListedInTheQueryOrder) {
  QUORREL_ADDRPARAM param = param_of(0, "Book");
  const int32_t book = add_book_(&param);
  const int32_t other = add_book_(&param);
  // Bravo, Alpha, Charlie is neither ascending nor descending, so the order of adding can be told
  // apart from both sorted results.
  QUORREL_ADDRENTRY b = entry_of("", "Bravo", "0312");
  QUORREL_ADDRENTRY a = entry_of("Alpha title", "Alpha");
  QUORREL_ADDRENTRY c = entry_of("", "Charlie");
  const int32_t id_b = add_entry_(book, &b);
  ASSERT_GT(id_b, 0);
  ASSERT_GT(add_entry_(book, &a), 0);
  ASSERT_GT(add_entry_(book, &c), 0);
  const int32_t elsewhere = add_entry_(other, &a);
  // A book id without a book row still takes the entry.
  EXPECT_GT(add_entry_(999, &a), 0);

  BookRecord record(4);
  ASSERT_EQ(get_list_(book, record.book(), nullptr), 0);
  EXPECT_EQ(record.names(), (std::vector<std::string>{"Bravo", "Alpha", "Charlie"}));
  // An empty title lists as the name; the stored title stays empty.
  EXPECT_STREQ(record.book()->entry[0].title, "Bravo");
  EXPECT_STREQ(record.book()->entry[0].to_fax, "0312");
  EXPECT_EQ(record.book()->entry[0].type, 2);
  EXPECT_EQ(record.book()->entry[0].reserved, 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM AddressEntry WHERE id = ? AND title = ''", {id_b}), 1);

  struct Case {
    std::vector<uint8_t> keys;
    int32_t entry_id;
    int32_t result;
    std::vector<std::string> names;
  };
  // Code 18 lists names ascending and 19 descending; the 1 after the zero in {19, 0, 1} does not
  // narrow the list. Code 1 selects by entry id inside the book, so an id from the other book
  // gives an empty list with result 0, not an error. One unknown code refuses the whole query,
  // even after a valid one, as {18, 200} shows.
  const Case cases[] = {
      {{18}, 0, 0, {"Alpha", "Bravo", "Charlie"}},
      {{19, 0, 1}, 0, 0, {"Charlie", "Bravo", "Alpha"}},
      {{1}, id_b, 0, {"Bravo"}},
      {{1}, elsewhere, 0, {}},
      {{2}, 0, -8, {}},
      {{44}, 0, -8, {}},
      {{18, 200}, 0, -8, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::PrintToString(test.keys));
    BookRecord page(4);
    page.book()->entry_num = 0;
    const QUORREL_QUERY query = zep::testing::query_of(test.keys, test.entry_id, 0, 4);
    EXPECT_EQ(get_list_(book, page.book(), &query), test.result);
    if (test.result == 0) { EXPECT_EQ(page.names(), test.names); }
  }
  // With no record the call answers the number of entries, here the three of this book without
  // those added under the other ids.
  EXPECT_EQ(get_list_(book, nullptr, nullptr), 3);
  EXPECT_EQ(get_list_(0, nullptr, nullptr), -8);
}

TEST_F(AddressExports, OnlyAPlainListingOfTheDeviceBookAsksForItsRefresh) {
  QUORREL_ADDRENTRY entry = entry_of("t", "n");
  ASSERT_GT(add_entry_(1, &entry), 0);
  // Even a query with no keys and no window counts as a query. The first log check also passes
  // when no log file exists, because reading a missing file gives an empty text.
  const QUORREL_QUERY query = zep::testing::query_of({}, 0, 0, 0);
  EXPECT_EQ(get_list_(1, nullptr, &query), 1);
  EXPECT_EQ(log().find("装置アドレス帳取得エラー"), std::string::npos);
  // No device engine runs: the refresh fails and the listing goes on.
  EXPECT_EQ(get_list_(1, nullptr, nullptr), 1);
  EXPECT_NE(log().find("装置アドレス帳取得エラー"), std::string::npos);
}

TEST_F(AddressExports, AnImportedEntryChangedThroughTheExportsLosesItsDeviceOnly) {
  {
    // The row is written with SQL because the test needs a fixed id, a device and routing values
    // to start from. The braces close this connection before the export runs.
    db::Database database = db::Database::open(db_file());
    database.execute(
        "INSERT INTO AddressEntry (id, book, device, abbr1, to_name, routing_type, routing_subaddress, "
        "routing_id_number, to_pc) VALUES (40, 1, 3, 'A1', 'Imported', 2, 'sub', 'idn', 'pc')");
  }
  QUORREL_ADDRENTRY change = entry_of("New", "Changed", "0999");
  // The id in the record alone picks the row; no book is passed, and the row stays in book 1.
  change.id = 40;
  ASSERT_EQ(set_entry_(&change), 0);
  {
  db::Database database = db::Database::open(db_file());
  db::Recordset row = database.open_recordset("SELECT * FROM AddressEntry WHERE id = 40");
  EXPECT_EQ(row.get_int("device"), 0);
  EXPECT_EQ(row.get_int("book"), 1);
  EXPECT_EQ(row.get_text("to_name"), "Changed");
  EXPECT_EQ(row.get_text("abbr1"), "");
  EXPECT_EQ(row.get_int("routing_type"), 2);
  EXPECT_EQ(row.get_text("routing_subaddress"), "sub");
  EXPECT_EQ(row.get_text("routing_id_number"), "idn");
  EXPECT_EQ(row.get_text("to_pc"), "pc");
  }

  change.id = 999;
  EXPECT_EQ(set_entry_(&change), -8);
  EXPECT_EQ(set_entry_(nullptr), -8);
  EXPECT_EQ(delete_entry_(999), -8);
  EXPECT_EQ(delete_entry_(0), -8);
  EXPECT_EQ(delete_entry_(40), 0);
  // Book 0 is refused, although an id such as 999 that merely has no book row is accepted when
  // adding.
  EXPECT_EQ(add_entry_(0, &change), -8);
}

TEST_F(AddressExports, ABookGoesWithItsEntriesOrNotAtAll) {
  QUORREL_ADDRPARAM param = param_of(0, "Going");
  const int32_t book = add_book_(&param);
  QUORREL_ADDRENTRY entry = entry_of("t", "n");
  for (int i = 0; i < 3; ++i) ASSERT_GT(add_entry_(book, &entry), 0);
  ASSERT_GT(add_entry_(1, &entry), 0);

  // Book 1 cannot be deleted, and the refusal must come before its entries are touched, as the
  // count below shows.
  EXPECT_EQ(delete_book_(1), -8);
  EXPECT_EQ(delete_book_(0), -8);
  EXPECT_EQ(number("SELECT COUNT(*) FROM AddressEntry WHERE book = 1"), 1);

  // A process that dies between the entries and the book leaves both.
  {
    ChildProcess peer({zep::testing::helper_path("account_peer"), work().string()},
                      ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
    ASSERT_EQ(peer.read_line().value_or("").rfind("ready ", 0), 0u);
    // The stop point has to be armed before the delete command. The missing reply and the non-zero
    // exit then show that the peer ended inside the delete.
    peer.write_line("arm book-entries-deleted");
    ASSERT_EQ(peer.read_line().value_or(""), "arm");
    peer.write_line("delbook " + std::to_string(book));
    EXPECT_FALSE(peer.read_line().has_value());
    EXPECT_NE(peer.wait_exit(), 0);
  }
  EXPECT_EQ(number("SELECT COUNT(*) FROM AddressEntry WHERE book = ?", {book}), 3);
  EXPECT_EQ(number("SELECT COUNT(*) FROM AddressBook WHERE id = ?", {book}), 1);

  // The same delete now succeeds, so the process that died left nothing behind that blocks the
  // book.
  EXPECT_EQ(delete_book_(book), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM AddressEntry WHERE book = ?", {book}), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM AddressBook WHERE id = ?", {book}), 0);

  // Entries of a book id without a row still go; the answer is -8.
  for (int i = 0; i < 2; ++i) ASSERT_GT(add_entry_(555, &entry), 0);
  // Here -8 does not mean that nothing changed: both entries are gone although no book row was
  // found.
  EXPECT_EQ(delete_book_(555), -8);
  EXPECT_EQ(number("SELECT COUNT(*) FROM AddressEntry WHERE book = 555"), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM AddressEntry WHERE book = 1"), 1);
}

}  // namespace
