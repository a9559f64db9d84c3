// Fax logs inside the library's core: the statements over a log's entries
// (selection, order, first-page limit, refused codes), a listed entry filled
// from every column of its row, the logs an account is made of
// (QuorrelLogDuplicate), the deletion of a log with its entries and the
// routing rules into it, the quota check, and the trace lines of the calls.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "date_time.h"
#include "db_session.h"
#include "fax_log.h"
#include "startup.h"
#include "zep/db.h"
#include "zep/quorrel_schema.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;
namespace db = zep::db;
namespace schema = zep::quorrel_schema;
using zep::testing::integers;
using zep::testing::query_of;

// Passed both to write_settings and into the ini text in SetUp, so the settings are written under
// the same subkey that the ini names.
constexpr const char* kSubkey = "SOFTWARE\\Test\\FaxLogCore";

// ---------------------------------------------------------------------------
// Statements over a log's entries.

TEST(FaxLogStatement, SelectionOrderAndLimit) {
  // One row of the table: the input to build_entry_list_statement and the SQL and bound values
  // expected back. The log id passed is 5 in every row, which is why 5 ends the selection's
  // values.
  struct Case {
    const char* name;
    // The query is held by value and can't be null itself, so this flag chooses between passing
    // its address and passing nullptr. With false, the empty query in the row is not used.
    bool with_query;
    QUORREL_QUERY query;
    bool count;
    const char* sql;  // nullptr: refused
    std::vector<int64_t> params;
  };
  // Key codes become ORDER BY columns, and [id] closes the order so that equal rows keep a fixed
  // sequence. With ofs 0 and num 10 the statement ends in LIMIT ? and binds 10. With ofs 25 it has
  // no limit, so whoever reads the rows must skip the first 25. Code 1 in key[0] selects by id
  // instead: 42 is bound before 5 and ordering begins at key[1], so {1, 3} sorts by name
  // descending.
  const Case cases[] = {
      {"every entry, ascending id", false, {}, false,
       "SELECT * FROM FaxLogEntry WHERE (([faxlog]=?)) ORDER BY [id]", {5}},
      {"count without a query", false, {}, true, "SELECT COUNT(*) AS cnt FROM FaxLogEntry WHERE (([faxlog]=?))", {5}},
      {"count ignores the order", true, query_of({9, 46}), true,
       "SELECT COUNT(*) AS cnt FROM FaxLogEntry WHERE (([faxlog]=?))", {5}},
      {"first page reads num rows", true, query_of({9, 46}, 0, 0, 10), false,
       "SELECT * FROM FaxLogEntry WHERE (([faxlog]=?)) ORDER BY [time_post] DESC,[attribute] DESC,[id] LIMIT ?",
       {5, 10}},
      {"a later page reads from the start", true, query_of({6}, 0, 25, 10), false,
       "SELECT * FROM FaxLogEntry WHERE (([faxlog]=?)) ORDER BY [status],[id]", {5}},
      {"negative num: no limit clause", true, query_of({}, 0, 0, -1), false,
       "SELECT * FROM FaxLogEntry WHERE (([faxlog]=?)) ORDER BY [id]", {5}},
      {"one entry of this log by id, order from key[1]", true, query_of({1, 3}, 42, 7, 10), false,
       "SELECT * FROM FaxLogEntry WHERE (([id]=?) And ([faxlog]=?)) ORDER BY [name] DESC,[id]", {42, 5}},
      {"one entry counted", true, query_of({1}, 42), true,
       "SELECT COUNT(*) AS cnt FROM FaxLogEntry WHERE (([id]=?) And ([faxlog]=?))", {42, 5}},
      {"code 1 in a later key adds nothing", true, query_of({2, 1, 15}), false,
       "SELECT * FROM FaxLogEntry WHERE (([faxlog]=?)) ORDER BY [name],[opposite_addr] DESC,[id]", {5}},
      {"44 is refused", true, query_of({44}), false, nullptr, {}},
      {"45 is refused in a count too", true, query_of({0, 45}), true, nullptr, {}},
      {"47 is refused", true, query_of({47}), false, nullptr, {}},
      {"58 is refused", true, query_of({58}), false, nullptr, {}},
      {"59 is refused", true, query_of({59}), false, nullptr, {}},
      {"60 and up are refused", true, query_of({0, 0, 0, 0, 0, 0, 0, 60}), false, nullptr, {}},
      {"a selector does not hide a bad code", true, query_of({1, 255}, 3), false, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto statement = q::build_entry_list_statement(5, c.with_query ? &c.query : nullptr, c.count);
    // A refused query gives an empty optional. The loop has to go on here, because the checks
    // below read through the optional.
    if (c.sql == nullptr) {
      EXPECT_FALSE(statement.has_value());
      continue;
    }
    // A fatal check, since the next lines dereference the statement. It leaves the whole test, so
    // later rows of the table are not run after it fails.
    ASSERT_TRUE(statement.has_value());
    EXPECT_EQ(statement->sql, c.sql);
    // The values are compared in order because they fill the ? marks by position. For a selection
    // by id that means {42, 5}; swapped, the statement would look for entry 5 of log 42.
    EXPECT_EQ(integers(*statement), c.params);
  }
}

// ---------------------------------------------------------------------------
// Against a real Quorrel.mdb.

class FaxLogCore : public zep::testing::QuorrelCoreTest {
 protected:
  // The settings and the database are put in place first and the core is started last. A fatal
  // failure inside a helper returns only from that helper, so the ASSERT_NO_FATAL_FAILURE wrapper
  // is what stops SetUp from carrying on with half a setup.
  void SetUp() override {
    // Call tracing and the argument lines on.
    ASSERT_NO_FATAL_FAILURE(write_settings(
        kSubkey, zep::testing::quorrel_ini(kSubkey, "OEM Object Prefix=FaxLogCore\nDB Semaphore Timer=500\nDebug=0x404\n")));
    create_database();
    ASSERT_NO_FATAL_FAILURE(start_core());
  }

  db::Database open() const { return db::Database::open(db_file()); }

  // Opens a connection of its own, so the value comes from the database file and not from a
  // connection the test still holds. It reads the first column of the first row without checking
  // for an end of rows, which suits the COUNT(*) queries used here, as they always give a row.
  int64_t scalar(const std::string& sql, db::Params params = {}) const {
    db::Database database = open();
    return database.open_recordset(sql, params).get_int(0);
  }
  // Returns the id of the new row. The autonumber is read on the connection that did the insert,
  // and before any further insert on it, or it would belong to another row.
  int64_t add_entry(db::Database& database, int32_t faxlog, const char* subject = "s") const {
    database.execute("INSERT INTO FaxLogEntry (faxlog, subject) VALUES (?, ?)", {faxlog, subject});
    return database.last_autonumber();
  }
  // The kind and the log id are stored just as given, so a test can make a rule whose to_faxlog
  // names a log although its to_type is of another kind.
  int64_t add_routing(db::Database& database, int32_t to_type, int32_t to_faxlog) const {
    database.execute("INSERT INTO Routing (ptn_type, ptn, to_type, to_faxlog) VALUES (0, 'p', ?, ?)",
                     {to_type, to_faxlog});
    return database.last_autonumber();
  }

  // Searches the whole log text, so a match doesn't tell which call wrote the line or when. Tests
  // pass only the fixed start of a line and leave out the value after it.
  bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }

};

// Writes one row by plain SQL, then reads it back along the listing path: statement, cut_window,
// EntryColumns. Each text holds its own column name, so two columns mixed up in the filling show
// as a wrong text and not just as a missing one.
TEST_F(FaxLogCore, AListedEntryCarriesEveryColumnOfItsRow) {
  // Texts of the fields are made unique by their column name; three of them
  // test the cut of a long text at a character boundary.
  const std::vector<std::string> texts = {
      "subject", "dpt_id", "trap_addr", "own_addr", "num_id", "char_id", "pbtone_ptn",
      "password", "user_id", "group_id", "opposite_addr", "notify_addr", "mail", "smtp_server",
      "image_tiff", "image_pdf", "image_jpeg", "org_file", "cover_title", "cover_text", "cover_pdf",
      "cover_jpeg"};
  // Each name is used twice, with to_ and with from_ in front, which makes 30 columns out of these
  // 15.
  const std::vector<std::string> contact = {"name", "kana", "mail", "fax", "tel", "mobile", "company",
                                            "division", "position", "title", "postalcode", "country",
                                            "address1", "address2", "address3"};
  // A leap day two seconds before midnight, so an error in the conversion to a date number and
  // back would show as another day or month. The third value, the day of week, is 0 although that
  // day was a Thursday, because the listed times are compared with this record byte for byte.
  const QUORREL_SYSTEMTIME posted{2024, 2, 0, 29, 23, 59, 58, 0};
  const double posted_date = q::DateTimeToDate(posted);
  {
    db::Database database = open();
    const int64_t id = add_entry(database, 2);
    // A column name can't be bound as a parameter, so it is joined into the SQL in quotes, while
    // the value and the id are bound. A later call for the same column replaces the earlier value,
    // as happens with subject below.
    auto set = [&](const std::string& column, db::Param value) {
      database.execute("UPDATE FaxLogEntry SET \"" + column + "\" = ? WHERE id = ?", {value, id});
    };
    for (const std::string& column : texts) set(column, column + "-value");
    for (const char* side : {"to_", "from_"})
      for (const std::string& field : contact) set(side + field, side + field + "-value");
    std::string kana;
    for (int i = 0; i < 50; ++i) kana += "あ";  // 150 bytes, 50 characters
    set("subject", kana);
    set("trap_jobid", "12345678901");  // the column's 11 characters fill the 12-byte field
    set("type", 7);
    set("status", q::kEntryWaitingToSend);
    set("device", 3);
    set("err_code", -13);
    set("parent", 9);
    set("attribute", q::kAttrSendRequest | 0x100);
    set("send_option", 0x48);
    set("redial_count", 4);
    set("redial_time", 60);
    set("number_display", 1);
    set("ch", 2);
    set("character_set", 932);
    set("notify_by", 1);
    set("notify_method", 2);
    set("mail_attach_type", 3);
    set("pages", 5);
    set("image_pages", 6);
    set("cover", 11);
    set("time_post", posted_date);
    set("time_update", posted_date);
    set("sendtime_start", posted_date);
    set("jobid", -100);
  }

  const auto statement = q::build_entry_list_statement(2, nullptr, false);
  ASSERT_TRUE(statement.has_value());
  std::vector<QUORREL_LOGENTRY> rows(1);
  q::WindowResult window;
  {
    // The fax-log session is held only while the rows are read; the end of the block gives it back
    // before the checks start. The grant is asserted first, so nothing is read without it.
    const q::Session session(q::kSessionFaxLog);
    ASSERT_TRUE(session.granted());
    window = q::cut_window(*statement, nullptr, rows.data(), [](db::Recordset& row, QUORREL_LOGENTRY& entry) {
      q::EntryColumns(row).fill(row, entry);
    });
  }
  ASSERT_EQ(window.result, q::kQuorrelOk);
  // Fatal, because every check below reads rows[0], which would hold only zeros if no entry had
  // been copied.
  ASSERT_EQ(window.copied, 1);
  const QUORREL_LOGENTRY& e = rows[0];
  EXPECT_EQ(e.reserved, 0);
  // The row lies in log 2, yet the listed entry shows 0 here. A caller has to remember which log
  // it asked for and can't take it from the entry.
  EXPECT_EQ(e.faxlog, 0);
  EXPECT_EQ(e.type, 7);
  // The database is new for this test and this is its first entry, hence id 1. Adding another
  // entry before it would change the number.
  EXPECT_EQ(e.id, 1);
  EXPECT_EQ(e.status, q::kEntryWaitingToSend);
  EXPECT_EQ(e.device, 3);
  EXPECT_EQ(e.err_code, -13);
  EXPECT_EQ(e.p.parent, 9);
  // The additional bit 0x100 checks that the attribute is passed on whole and not masked down to
  // the one named flag.
  EXPECT_EQ(e.p.attribute, q::kAttrSendRequest | 0x100);
  EXPECT_EQ(e.p.send_option, 0x48);
  EXPECT_EQ(e.p.redial_count, 4);
  EXPECT_EQ(e.p.redial_time, 60);
  EXPECT_EQ(e.p.number_display, 1);
  EXPECT_EQ(e.p.ch, 2);
  EXPECT_EQ(e.p.character_set, 932);
  EXPECT_EQ(e.p.notify_by, 1);
  EXPECT_EQ(e.p.notify_method, 2);
  EXPECT_EQ(e.p.mail_attach_type, 3);
  EXPECT_EQ(e.p.pages, 5);
  EXPECT_EQ(e.p.image_pages, 6);
  EXPECT_EQ(e.p.cover, 11);

  // Dates: day of week and milliseconds 0; a column without a value lists
  // as an all-zero time.
  const QUORREL_SYSTEMTIME zero{};
  for (const QUORREL_SYSTEMTIME* time : {&e.time_post, &e.time_update, &e.p.sendtime_start}) {
    EXPECT_EQ(std::memcmp(time, &posted, sizeof posted), 0);
  }
  for (const QUORREL_SYSTEMTIME* time : {&e.time_start, &e.time_end, &e.p.sendtime_end}) {
    EXPECT_EQ(std::memcmp(time, &zero, sizeof zero), 0);
  }

  // 50 three-byte characters in a 128-byte field: 42 whole ones.
  std::string kept;
  // 42 characters take 126 bytes and a 43rd would need 129, more than the field has. A cut made by
  // bytes alone would leave the first byte of a broken character at index 126, where the check
  // below expects the terminator.
  for (int i = 0; i < 42; ++i) kept += "あ";
  EXPECT_EQ(zep::text::read_field(e.p.subject), kept);
  EXPECT_EQ(e.p.subject[126], '\0');

  // Every other text, mail, smtp_server and the kana readings included.
  auto text_of = [&](const char* field, std::size_t offset, std::size_t size) {
    // Reads a field by its offset and size within e.p, so fields of different lengths share one
    // helper and no read goes past the end of its field.
    SCOPED_TRACE(field);
    return std::string(zep::text::read_field(
        std::span<const char>(reinterpret_cast<const char*>(&e.p) + offset, size)));
  };
// The one argument serves as member, offset and text: for mail, the expected string is built as
// "mail-value", just what was stored. It is used for 51 fields, the 21 plain texts other than
// subject plus the 30 contact fields. Subject and trap_jobid hold values of their own and are
// checked apart.
#define ZEP_EXPECT_TEXT(name) \
  EXPECT_EQ(text_of(#name, offsetof(QUORREL_LOGENTRYPARAM, name), sizeof e.p.name), #name "-value")
  ZEP_EXPECT_TEXT(mail);
  ZEP_EXPECT_TEXT(smtp_server);
  ZEP_EXPECT_TEXT(to_kana);
  ZEP_EXPECT_TEXT(from_kana);
  ZEP_EXPECT_TEXT(dpt_id);
  ZEP_EXPECT_TEXT(trap_addr);
  ZEP_EXPECT_TEXT(own_addr);
  ZEP_EXPECT_TEXT(num_id);
  ZEP_EXPECT_TEXT(char_id);
  ZEP_EXPECT_TEXT(pbtone_ptn);
  ZEP_EXPECT_TEXT(password);
  ZEP_EXPECT_TEXT(user_id);
  ZEP_EXPECT_TEXT(group_id);
  ZEP_EXPECT_TEXT(opposite_addr);
  ZEP_EXPECT_TEXT(notify_addr);
  ZEP_EXPECT_TEXT(image_tiff);
  ZEP_EXPECT_TEXT(image_pdf);
  ZEP_EXPECT_TEXT(image_jpeg);
  ZEP_EXPECT_TEXT(org_file);
  ZEP_EXPECT_TEXT(cover_title);
  ZEP_EXPECT_TEXT(cover_text);
  ZEP_EXPECT_TEXT(cover_pdf);
  ZEP_EXPECT_TEXT(cover_jpeg);
  ZEP_EXPECT_TEXT(to_name);
  ZEP_EXPECT_TEXT(to_mail);
  ZEP_EXPECT_TEXT(to_fax);
  ZEP_EXPECT_TEXT(to_tel);
  ZEP_EXPECT_TEXT(to_mobile);
  ZEP_EXPECT_TEXT(to_company);
  ZEP_EXPECT_TEXT(to_division);
  ZEP_EXPECT_TEXT(to_position);
  ZEP_EXPECT_TEXT(to_title);
  ZEP_EXPECT_TEXT(to_postalcode);
  ZEP_EXPECT_TEXT(to_country);
  ZEP_EXPECT_TEXT(to_address1);
  ZEP_EXPECT_TEXT(to_address2);
  ZEP_EXPECT_TEXT(to_address3);
  ZEP_EXPECT_TEXT(from_name);
  ZEP_EXPECT_TEXT(from_mail);
  ZEP_EXPECT_TEXT(from_fax);
  ZEP_EXPECT_TEXT(from_tel);
  ZEP_EXPECT_TEXT(from_mobile);
  ZEP_EXPECT_TEXT(from_company);
  ZEP_EXPECT_TEXT(from_division);
  ZEP_EXPECT_TEXT(from_position);
  ZEP_EXPECT_TEXT(from_title);
  ZEP_EXPECT_TEXT(from_postalcode);
  ZEP_EXPECT_TEXT(from_country);
  ZEP_EXPECT_TEXT(from_address1);
  ZEP_EXPECT_TEXT(from_address2);
  ZEP_EXPECT_TEXT(from_address3);
#undef ZEP_EXPECT_TEXT
  EXPECT_EQ(std::string(zep::text::read_field(e.p.trap_jobid)), "12345678901");
}

TEST_F(FaxLogCore, AnAccountsLogsAreCopiesOfTheTemplates) {
  {
    db::Database database = open();
    // The template gets settings that differ from one another, so a copy into the wrong column is
    // noticed. Its lastupdate is set too; otherwise an empty lastupdate in the copy would prove
    // nothing.
    database.execute(
        "UPDATE FaxLog SET expire_entry_num = ?, expire_dates = ?, save_format = ?, pref_viewnum = ?, "
        "pref_sortkey0 = ?, pref_sortkey1 = ?, pref_sortkey2 = ?, pref_sortkey3 = ?, lastupdate = ? WHERE id = ?",
        {100, 30, 2, 25, 9, 46, 0, 255, 45000.5, 1});
  }
  // The order in which the account exports make an account's logs.
  const int32_t recycle = q::QuorrelLogDuplicate(q::kFaxLogRecycle, 7, 4, 0);
  // The recycle log has to come first, since its id is the last argument for the send log. A
  // refusal is returned through the same number as a negative code, so asking for more than 4
  // rules that out as well as the ids of the templates.
  ASSERT_GT(recycle, 4);
  const int32_t send = q::QuorrelLogDuplicate(q::kFaxLogSend, 7, 1, recycle);
  ASSERT_GT(send, recycle);

  db::Database database = open();
  db::Recordset row = database.open_recordset("SELECT * FROM FaxLog WHERE id = ?", {send});
  ASSERT_FALSE(row.eof());
  EXPECT_EQ(row.get_int("type"), q::kFaxLogSend);
  EXPECT_EQ(row.get_int("account"), 7);
  EXPECT_EQ(row.get_int("faxlog_recycle"), recycle);
  EXPECT_EQ(row.get_int("expire_entry_num"), 100);
  EXPECT_EQ(row.get_int("expire_dates"), 30);
  EXPECT_EQ(row.get_int("save_format"), 2);
  EXPECT_EQ(row.get_int("pref_viewnum"), 25);
  EXPECT_EQ(row.get_int("pref_sortkey0"), 9);
  EXPECT_EQ(row.get_int("pref_sortkey1"), 46);
  EXPECT_EQ(row.get_int("pref_sortkey3"), 255);
  EXPECT_TRUE(row.is_null("lastupdate"));  // the template's last update is not copied
  db::Recordset recycled = database.open_recordset("SELECT * FROM FaxLog WHERE id = ?", {recycle});
  EXPECT_EQ(recycled.get_int("faxlog_recycle"), 0);
  EXPECT_EQ(recycled.get_int("account"), 7);
}

TEST_F(FaxLogCore, DuplicateRefusals) {
  // Counted before the calls so that each refusal can be shown to leave no row behind, whether the
  // template is unknown or the session is busy.
  const int64_t logs_before = scalar("SELECT COUNT(*) FROM FaxLog");
  EXPECT_EQ(q::QuorrelLogDuplicate(1, 7, 0, 4), q::kQuorrelBadArgument);   // template 0
  EXPECT_EQ(q::QuorrelLogDuplicate(1, 7, 99, 4), q::kQuorrelBadArgument);  // no such template
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM FaxLog"), logs_before);
  // Held by this thread already: the same group is never granted twice.
  {
    const q::Session held(q::kSessionFaxLog);
    ASSERT_TRUE(held.granted());
    EXPECT_EQ(q::QuorrelLogDuplicate(1, 7, 1, 4), q::kQuorrelBusy);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM FaxLog"), logs_before);
  // Checked once the held session has gone out of scope. Zero means that it gave its bits back and
  // that the refused call left none of its own on the thread.
  EXPECT_EQ(q::thread_session_bits(), 0);
}

TEST_F(FaxLogCore, DeletingALogTakesItsEntriesAndTheRoutingRulesIntoIt) {
  int32_t doomed = 0;
  int64_t kept_rule = 0;
  {
    db::Database database = open();
    // The id is kept outside the block because the checks after the deletion need it, while the
    // connection opened here is closed before LogDelete runs.
    doomed = q::QuorrelLogDuplicate(q::kFaxLogReceive, 7, 2, 4);
    ASSERT_GT(doomed, 0);
    for (int i = 0; i < 3; ++i) add_entry(database, doomed);
    // An entry and a rule for log 2 stand beside those of the doomed log, to show that the
    // deletion goes by log id and doesn't empty the tables.
    add_entry(database, 2);
    add_routing(database, q::kRoutingToFaxLog, doomed);
    add_routing(database, q::kRoutingToFaxLog, doomed);
    kept_rule = add_routing(database, q::kRoutingToFaxLog, 2);
    add_routing(database, 2, doomed);  // the log's id left in a rule of another kind
  }
  EXPECT_EQ(q::LogDelete(doomed), q::kQuorrelOk);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM FaxLog WHERE id = ?", {doomed}), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM FaxLogEntry WHERE faxlog = ?", {doomed}), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM FaxLogEntry WHERE faxlog = 2"), 1);
  // The rules are chosen by their to_faxlog alone.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Routing"), 1);
  // The count before this tells that three of the four rules went; this one tells that the rule
  // left is the one into log 2.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Routing WHERE id = ?", {kept_rule}), 1);
  EXPECT_EQ(q::thread_session_bits(), 0);
  EXPECT_EQ(q::open_table_count(), 0);

  // Gone already: its entries and rules are looked for again, the row is not there.
  EXPECT_EQ(q::LogDelete(doomed), q::kQuorrelBadArgument);
  EXPECT_TRUE(logged("QuorrelLogDelete (2)"));
  EXPECT_EQ(q::LogDelete(0), q::kQuorrelBadArgument);
}

TEST_F(FaxLogCore, DeletingUnderAHeldRoutingGroupStillDeletesTheLog) {
  int32_t doomed = q::QuorrelLogDuplicate(q::kFaxLogStock, 7, 3, 4);
  ASSERT_GT(doomed, 0);
  {
    // Held in a block of its own so that it ends before the check of the thread's session bits,
    // which would otherwise find the routing bits still set.
    const q::Session held(q::kSessionRouting);
    ASSERT_TRUE(held.granted());
    // The routing bits are this thread's already, so the nested take for the
    // rules is busy for its whole timer; the log and its entries go all the
    // same.
    EXPECT_EQ(q::LogDelete(doomed), q::kQuorrelOk);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM FaxLog WHERE id = ?", {doomed}), 0);
  EXPECT_EQ(q::thread_session_bits(), 0);
}

TEST_F(FaxLogCore, QuotaCheckEnforcesNothingAndIsTraced) {
  // Both calls give 0, even the second with log id 0, an id that LogGetList and LogDelete refuse
  // as a bad argument.
  EXPECT_EQ(q::QuorrelLogCheckQuota(1, 0, 0), 0);
  EXPECT_EQ(q::QuorrelLogCheckQuota(0, 5, 5), 0);
  EXPECT_TRUE(logged("QuorrelLogCheckQuota *** CALL ***  faxlog_id0       = "));
  EXPECT_TRUE(logged("QuorrelLogCheckQuota *** RET  ***      = "));
}

TEST_F(FaxLogCore, TraceLinesOfTheListAndTheSettings) {
  {
    db::Database database = open();
    for (int i = 0; i < 4; ++i) add_entry(database, 1);
  }
  // Room for the header and two entries. The record doesn't carry its capacity, so the num of the
  // query below must not exceed the two entries allotted here.
  std::vector<unsigned char> storage(sizeof(QUORREL_LOGINFO) + 2 * sizeof(QUORREL_LOGENTRY));
  auto* info = reinterpret_cast<QUORREL_LOGINFO*>(storage.data());
  // Of the four entries added, ofs 2 passes over two and num 2 takes the others, so entry_num
  // comes out as 2.
  const QUORREL_QUERY page = query_of({9}, 0, 2, 2);
  EXPECT_EQ(q::LogGetList(1, info, &page), q::kQuorrelOk);
  EXPECT_EQ(info->entry_num, 2);
  EXPECT_EQ(q::LogGetList(0, info, &page), q::kQuorrelBadArgument);
  QUORREL_LOGPARAM param{1, 10, 20, 30, 40, {1, 2, 3, 4}};
  EXPECT_EQ(q::LogSetParam(&param), q::kQuorrelOk);
  EXPECT_EQ(q::LogSetParam(nullptr), q::kQuorrelBadArgument);

  // The calls above are made once soundly and once with a bad argument, as this list needs both
  // kinds of line: the call, argument and return lines, and the two that report a parameter error.
  // Only the start of a line is given where a value follows.
  for (const char* line : {"QuorrelLogGetList *** CALL ***  id       = ",
                           "QuorrelLogGetList               pLogInfo = ",
                           "QuorrelLogGetList               pQuery = ",
                           "QuorrelLogGetList Move entry ",
                           "QuorrelLogGetList *** RET  *** pLogInfo = ",
                           "QuorrelLogGetList パラメータエラー id=0",
                           "QuorrelLogSetParam *** CALL ***  pParam = ",
                           "QuorrelLogSetParam pParam->id                   = ",
                           "QuorrelLogSetParam pParam->expire_entry_num     = ",
                           "QuorrelLogSetParam pParam->pref_sortkey         = ",
                           "QuorrelLogSetParam *** RET  ***          = ",
                           "QuorrelLogSetParam パラメータエラー"}) {
    EXPECT_TRUE(logged(line)) << line;
  }
}

}  // namespace
