// Tests of the fax core database Quorrel.mdb as the install step creates it:
// the tables' column order, the columns the fax core's readers name, the
// limits the kinds enforce, the indexes of a file that is born upgraded, the
// seed rows and the AutoNumbers that follow them, and the creation that never
// replaces a file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "temp_root.h"
#include "zep/process.h"
#include "zep/quorrel_schema.h"

namespace {

namespace db = zep::db;
namespace fs = std::filesystem;
namespace schema = zep::quorrel_schema;

// Takes the names in the order the definition holds them, without sorting, so a comparison with a
// written list also checks the order of the columns.
std::vector<std::string> names(const db::TableDef& table) {
  std::vector<std::string> out;
  for (const auto& column : table.columns) out.push_back(column.name);
  return out;
}

// Builds the fifteen columns of one contact block by putting the prefix before each field, so
// "to_" gives to_name, to_kana and so on to to_address3. Account, AddressEntry and FaxLogEntry
// share the "to_" block, and FaxLogEntry repeats it with "from_". A field added or moved here
// changes what is expected of all three tables.
std::vector<std::string> contact(const std::string& prefix) {
  std::vector<std::string> out;
  for (const char* field : {"name", "kana", "mail", "fax", "tel", "mobile", "company", "division",
                            "position", "title", "postalcode", "country", "address1", "address2",
                            "address3"})
    out.push_back(prefix + field);
  return out;
}

// Appends the parts one after the other, so the order of the arguments is the order of the
// expected columns. A part may be a braced list or the result of contact().
std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(QuorrelSchema, TablesKeepTheirColumnOrder) {
  std::vector<std::string> routing;
  // Counts from 1 to 16 inclusive, giving routing1 to routing16; there is no routing0.
  for (int i = 1; i <= 16; ++i) routing.push_back("routing" + std::to_string(i));
  // The vectors are compared whole: a missing, extra, renamed or swapped column fails the test.
  // For Account that is 6 + 16 + 8 + 15 + 9 = 54 names.
  EXPECT_EQ(names(schema::account_table()),
            join({{"id", "type", "name", "pass", "admin", "group"},
                  routing,
                  {"mail", "smtp_server", "mail_attach_type", "notify_by", "notify_method",
                   "notify_addr", "res", "paperwidth"},
                  contact("to_"),
                  {"faxlog_send", "faxlog_recv", "faxlog_stock", "faxlog_recycle", "address",
                   "share_type", "share_fax_data", "share_reserve1", "share_reserve2"}}));
  EXPECT_EQ(names(schema::address_book_table()),
            (std::vector<std::string>{"id", "type", "account", "subject", "pref_viewnum",
                                      "pref_sortkey0", "pref_sortkey1", "pref_sortkey2",
                                      "pref_sortkey3"}));
  EXPECT_EQ(names(schema::address_entry_table()),
            join({{"id", "book", "device", "type", "group", "title", "abbr1", "abbr2"},
                  contact("to_"),
                  {"routing_type", "routing_subaddress", "routing_id_number", "to_pc"}}));
  EXPECT_EQ(names(schema::cover_table()),
            (std::vector<std::string>{"id", "subject", "text", "default_title", "default_text",
                                      "font_face", "font_size", "date_format", "time_format",
                                      "image_pdf", "image_jpeg", "image_tiff"}));
  EXPECT_EQ(names(schema::routing_table()),
            (std::vector<std::string>{"id", "ptn_type", "ptn", "to_type", "to_faxlog",
                                      "to_address", "to_server"}));
  EXPECT_EQ(names(schema::fax_log_table()),
            (std::vector<std::string>{"id", "type", "account", "faxlog_recycle",
                                      "expire_entry_num", "expire_dates", "save_format",
                                      "pref_viewnum", "pref_sortkey0", "pref_sortkey1",
                                      "pref_sortkey2", "pref_sortkey3", "lastupdate"}));
  EXPECT_EQ(names(schema::fax_log_entry_table()),
            join({{"id", "faxlog", "faxlog_type", "faxlog_recycle", "type", "status", "device",
                   "jobid", "err_code", "dial_counter", "time_post", "time_update", "time_start",
                   "time_end", "parent", "subject", "attribute", "send_option", "dpt_id",
                   "trap_jobid", "trap_addr", "sendtime_start", "sendtime_end", "redial_count",
                   "redial_time", "own_addr", "num_id", "char_id", "pbtone_ptn", "number_display",
                   "password", "ch", "character_set", "user_id", "group_id", "opposite_addr",
                   "opposite_addr_dev", "notify_by", "notify_method", "notify_addr", "mail",
                   "smtp_server", "mail_attach_type", "send_res", "send_paperwidth", "pages",
                   "image_pages", "image_tiff", "image_pdf", "image_jpeg", "org_file", "cover",
                   "cover_title", "cover_text", "cover_pdf", "cover_jpeg"},
                  contact("to_"),
                  contact("from_")}));
  // Device: the fuller column list of the device records, with param_num
  // (kept by the engine at every start) beside the parameters.
  const auto device = names(schema::device_table());
  // Device is too long to list in full, so this test pins its length, its first 14 names, one name
  // in the middle and its last 6. A new column has to raise this count even where it moves none of
  // the pinned names.
  EXPECT_EQ(device.size(), 123u);
  EXPECT_EQ(std::vector<std::string>(device.begin(), device.begin() + 14),
            (std::vector<std::string>{"id", "name", "port", "port_new", "type", "address",
                                      "status", "start", "recv_enable", "send_priority",
                                      "redial_count", "redial_time", "param_num", "param0"}));
  // param0 is at index 13, so param31 belongs at 13 + 31 = 44. A parameter column added or lost
  // between the two shifts this index.
  EXPECT_EQ(device[44], "param31");
  EXPECT_EQ(std::vector<std::string>(device.end() - 6, device.end()),
            (std::vector<std::string>{"routing_access", "routing_ptn", "routing_max",
                                      "routing_strctdef", "refresh", "address_lastupdate"}));
  // Each table has to begin with its AutoNumber id. The seed rows refer to one another by these
  // ids, and last_autonumber() is checked against them further down.
  for (const db::TableDef& table : schema::database_tables()) {
    EXPECT_EQ(table.columns[0].name, "id") << table.name;
    EXPECT_EQ(table.columns[0].kind, db::Kind::AutoNumber) << table.name;
  }
}

TEST(QuorrelSchema, EveryColumnThatTheFaxCoreNamesExists) {
  // The columns that the device engine, the send scheduler and the entry,
  // device and account operations read or write by name.
  const struct {
    // Held by reference, not copied. The schema functions hand out lasting objects, as the address
    // comparisons of the lookup test show, so the reference stays valid through the loop.
    const db::TableDef& table;
    std::vector<std::string> columns;
  } readers[] = {
      {schema::fax_log_entry_table(),
       join({{"id", "parent", "attribute", "status", "device", "jobid", "dial_counter",
              "redial_count", "redial_time", "pages", "image_pages", "image_tiff", "cover",
              "cover_pdf", "cover_title", "cover_text", "send_option", "sendtime_start",
              "sendtime_end", "time_update", "send_res", "send_paperwidth", "dpt_id",
              "trap_jobid", "trap_addr", "user_id", "group_id", "own_addr", "num_id", "char_id",
              "password", "ch", "opposite_addr", "opposite_addr_dev", "notify_by",
              "notify_method", "notify_addr", "mail", "smtp_server"},
             contact("to_"), contact("from_")})},
      {schema::device_table(),
       {"id", "name", "port", "port_new", "type", "address", "status", "start", "recv_enable",
        "send_priority", "redial_count", "redial_time", "param6", "manufacturer", "product_name",
        "rom_ver", "send_res", "recv_color", "pcsend_res", "pcsend_color", "pcsend_option",
        "pcsend_cc_max", "pcsend_redialset", "pcsend_password_len", "pcsend_password",
        "pcsend_imagesize_max", "pcsend_page_max", "pcsend_multientry", "pcsend_entry_in_rcv",
        "ch_num", "ch3_recvspd", "ch3_number", "ch3_redial_count", "ch3_redial_time",
        "ch3_status", "routing_access", "routing_ptn", "routing_max", "routing_strctdef",
        "refresh", "address_lastupdate", "param_num"}},
      {schema::cover_table(),
       {"id", "subject", "text", "default_title", "default_text", "font_face", "font_size",
        "date_format", "time_format", "image_pdf", "image_jpeg", "image_tiff"}},
      {schema::account_table(), {"smtp_server", "share_fax_data", "faxlog_recycle", "address"}},
  };
  // Uses EXPECT, so one run reports all the missing columns, each as table.column, rather than
  // stopping at the first.
  for (const auto& reader : readers)
    for (const std::string& column : reader.columns)
      EXPECT_NE(schema::find_column(reader.table, column), nullptr)
          << reader.table.name << "." << column;
}

TEST(QuorrelSchema, TablesAndColumnsAreFoundWithoutRegardToCase) {
  // Compares addresses, not contents: the lookup has to return the very object that the table's
  // own function returns.
  EXPECT_EQ(schema::find_table("faxlogentry"), &schema::fax_log_entry_table());
  EXPECT_EQ(schema::find_table("DEVICE"), &schema::device_table());
  // Case is ignored but blanks are not trimmed, so the trailing space makes this a different name
  // and the lookup gives null.
  EXPECT_EQ(schema::find_table("Account "), nullptr);
  EXPECT_EQ(schema::find_column(schema::fax_log_entry_table(), "DPT_ID")->size, schema::kDptIdSize);
  EXPECT_EQ(schema::find_column(schema::device_table(), "nothing"), nullptr);
}

// gtest builds a new fixture object for each test, so every test starts from its own newly created
// file with nothing but the seed rows in it. Tests may change or close the database without
// affecting one another.
class QuorrelDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings folder must already exist under the root, because create_database() makes no
    // folders; CreationNeverReplacesAFile checks that it refuses a missing one.
    file_ = root_ / "settings" / schema::kDatabaseFile;
    database_ = schema::create_database(file_);
  }

  // Returns the first row of the result as text, one element per field, or an empty vector when
  // there is no row. Further rows are ignored, so a caller that expects a single row has to count
  // them separately. Null becomes "<null>", which keeps it apart from an empty text.
  std::vector<std::string> row(const std::string& sql) {
    db::Recordset rs = database_->open_recordset(sql);
    std::vector<std::string> out;
    if (rs.eof()) return out;
    for (int i = 0; i < rs.field_count(); ++i)
      out.push_back(rs.is_null(i) ? "<null>" : rs.get_text(i));
    return out;
  }
  // Returns the first field of all rows, in the order of the query. Unlike row() it has no mark
  // for null, so queries that may meet one turn it into text with ifnull.
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    for (db::Recordset rs = database_->open_recordset(sql); !rs.eof(); rs.move_next())
      out.push_back(rs.get_text(0));
    return out;
  }
  // Runs a statement and turns its outcome into a number: 0 when it went through, otherwise the
  // number of the db::Error. Other exceptions are not caught and fail the test.
  int32_t store(const std::string& sql, db::Params params = {}) {
    try {
      database_->execute(sql, params);
    } catch (const db::Error& e) {
      return e.number();
    }
    return 0;
  }

  // Declared before database_ and therefore destroyed after it, so the database is let go before
  // the root it lives under.
  zep::testing::TempRoot root_;
  fs::path file_;
  // Optional because there is no database until SetUp() has made the file, and because a test may
  // close it and put a newly opened one in its place.
  std::optional<db::Database> database_;
};

TEST_F(QuorrelDatabaseTest, SeedRowsAreTheSharedAccountWithItsLogsAndTheDeviceBook) {
  // The account's log columns hold the ids of the FaxLog rows checked below: 1 send, 2 received, 3
  // stock, 4 recycle. Its address column holds the id of the one AddressBook row. Those rows point
  // back through account = 1, so the ids on both sides must change together.
  EXPECT_EQ(row("SELECT id, type, name, pass, admin, faxlog_send, faxlog_recv, faxlog_stock, "
                "faxlog_recycle, address, share_type, share_fax_data FROM Account"),
            (std::vector<std::string>{"1", "0", "_all_user", "<null>", "0", "1", "2", "3", "4",
                                      "1", "0", "<null>"}));
  // row() looks at the first row alone, so this count is what shows that no second account is
  // seeded.
  EXPECT_EQ(column("SELECT count(*) FROM Account"), std::vector<std::string>{"1"});
  // Joins each row into one text so that a single column carries it. In SQLite a null operand
  // makes the whole || expression null, hence the ifnull around lastupdate. Logs 1 to 3 name log 4
  // as their recycle log, while log 4 itself has 0 there.
  EXPECT_EQ(column("SELECT id || ',' || type || ',' || account || ',' || faxlog_recycle || ',' || "
                   "pref_viewnum || ',' || pref_sortkey0 || ',' || ifnull(lastupdate, 'null') "
                   "FROM FaxLog ORDER BY id"),
            (std::vector<std::string>{"1,1,1,4,0,0,null", "2,2,1,4,0,0,null", "3,3,1,4,0,0,null",
                                      "4,4,1,0,0,0,null"}));
  // The subject is an empty text, not null; row() would show a null as "<null>".
  EXPECT_EQ(row("SELECT id, type, account, subject, pref_viewnum FROM AddressBook"),
            (std::vector<std::string>{"1", "0", "1", "", "0"}));
  for (const char* empty : {"AddressEntry", "Cover", "Routing", "FaxLogEntry", "Device"})
    EXPECT_EQ(column(std::string("SELECT count(*) FROM ") + empty), std::vector<std::string>{"0"})
        << empty;
}

TEST_F(QuorrelDatabaseTest, NewRowsAreNumberedAfterTheSeeds) {
  // Four logs are seeded, so the next id is 5. Account 2 does not exist yet at this point, and the
  // row is accepted all the same.
  database_->execute("INSERT INTO FaxLog (type, account) VALUES (1, 2)");
  // The number belongs to the latest insert, so it has to be read before the next statement adds a
  // row to another table.
  EXPECT_EQ(database_->last_autonumber(), 5);
  database_->execute("INSERT INTO Account (type, name) VALUES (0, 'someone')");
  EXPECT_EQ(database_->last_autonumber(), 2);
  database_->execute("INSERT INTO AddressBook (type, account) VALUES (0, 2)");
  EXPECT_EQ(database_->last_autonumber(), 2);
  // Routing has no seed row, so its numbering starts at 1.
  database_->execute("INSERT INTO Routing (ptn_type) VALUES (0)");
  EXPECT_EQ(database_->last_autonumber(), 1);
}

TEST_F(QuorrelDatabaseTest, ColumnsRefuseWhatTheirKindRefuses) {
  const std::string x255(255, 'x');
  // One value offered to one column. The value is given as text even for number and date columns,
  // so these cases also cover the conversion: "256" reads as a number but is too large for the
  // sort key and overflows, while "idle" is no number at all and is a type mismatch.
  struct Case {
    const char* what;
    std::string sql;
    std::string value;
    int32_t number;  // 0: stored
  };
  // The cases run in this order on one database, and stored rows stay. "_ALL_USER" is refused
  // because the seeded "_all_user" counts as the same name. The two UPDATE cases rely on seed row
  // 1: with no matching row, the statement would succeed without testing the limit. Where a pair
  // of lengths is given, it marks the exact edge, such as 32 stored and 33 refused for dpt_id.
  const Case cases[] = {
      {"name of 31", "INSERT INTO Account (name) VALUES (?)", std::string(31, 'n'), 0},
      {"name of 32", "INSERT INTO Account (name) VALUES (?)", std::string(32, 'm'),
       db::jet::kFieldTooSmall},
      {"a taken name in other case", "INSERT INTO Account (name) VALUES (?)", "_ALL_USER",
       db::jet::kDuplicateKey},
      {"digest of 32", "UPDATE Account SET pass = ? WHERE id = 1", std::string(32, 'a'), 0},
      {"dpt_id of 32", "INSERT INTO FaxLogEntry (dpt_id) VALUES (?)", std::string(32, 'd'), 0},
      {"dpt_id of 33", "INSERT INTO FaxLogEntry (dpt_id) VALUES (?)", std::string(33, 'd'),
       db::jet::kFieldTooSmall},
      {"trap_jobid of 12", "INSERT INTO FaxLogEntry (trap_jobid) VALUES (?)", "123456789012",
       db::jet::kFieldTooSmall},
      {"cover_text of 2047", "INSERT INTO FaxLogEntry (cover_text) VALUES (?)",
       std::string(2047, 'c'), 0},
      {"cover text of 4095", "INSERT INTO Cover (text) VALUES (?)", std::string(4095, 't'), 0},
      {"to_mail of 255", "INSERT INTO AddressEntry (to_mail) VALUES (?)", x255, 0},
      {"to_name of 128", "INSERT INTO AddressEntry (to_name) VALUES (?)", std::string(128, 'n'),
       db::jet::kFieldTooSmall},
      {"sort code 256", "UPDATE FaxLog SET pref_sortkey0 = ? WHERE id = 1", "256",
       db::jet::kNumericOverflow},
      {"text in a number", "INSERT INTO Device (status) VALUES (?)", "idle",
       db::jet::kTypeMismatch},
      {"text in a date", "INSERT INTO FaxLogEntry (time_post) VALUES (?)", "yesterday",
       db::jet::kTypeMismatch},
      {"routing_strctdef of 511", "INSERT INTO Device (routing_strctdef) VALUES (?)",
       std::string(511, 'r'), 0},
      {"pcsend_password of 32", "INSERT INTO Device (pcsend_password) VALUES (?)",
       std::string(32, 'p'), db::jet::kFieldTooSmall},
      {"the empty text", "INSERT INTO Routing (ptn) VALUES (?)", "", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(store(c.sql, {c.value}), c.number) << c.what;
}

TEST_F(QuorrelDatabaseTest, NumbersLeftOutStartAtZero) {
  database_->execute("INSERT INTO Device (name, port) VALUES ('fax', '192.0.2.1')");
  // The six number columns left out of the insert read 0, while port_new and address_lastupdate
  // stay null. A reader therefore has to expect null from those two but not from the numbers.
  EXPECT_EQ(row("SELECT start, status, refresh, param_num, ch0_status, ch3_status, "
                "ifnull(port_new, 'null'), ifnull(address_lastupdate, 'null') FROM Device"),
            (std::vector<std::string>{"0", "0", "0", "0", "0", "0", "null", "null"}));
  database_->execute("INSERT INTO AddressEntry (book, to_name) VALUES (1, 'x')");
  EXPECT_EQ(column("SELECT device FROM AddressEntry"), std::vector<std::string>{"0"});
}

TEST_F(QuorrelDatabaseTest, ANewFileIsBornUpgraded) {
  // The list is compared whole, so an additional index on FaxLogEntry fails the test just as a
  // missing one does. Sorting by name makes the result independent of the order of creation.
  EXPECT_EQ(column("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                   "'FaxLogEntry' ORDER BY name"),
            (std::vector<std::string>{"FaxLogEntry_device", "FaxLogEntry_faxlog",
                                      "FaxLogEntry_jobid", "FaxLogEntry_parent",
                                      "FaxLogEntry_status", "FaxLogEntry_time_post",
                                      "FaxLogEntry_time_update"}));
  // SQLite's index_xinfo also lists the rowid that ends the index, with a negative cid; the
  // condition drops it. The single "1" left says that the index has one column and that it is
  // descending. The name desc is quoted because it is an SQL keyword.
  EXPECT_EQ(column("SELECT \"desc\" FROM pragma_index_xinfo('FaxLogEntry_time_post') WHERE cid >= 0"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(column("SELECT \"desc\" FROM pragma_index_xinfo('FaxLogEntry_time_update') WHERE cid >= 0"),
            std::vector<std::string>{"0"});
}

TEST_F(QuorrelDatabaseTest, TheFaxCoresStatementsRunOnTheFile) {
  // Bracketed names and the list statements as the exports build them.
  for (const char* sql : {
           "SELECT * FROM Account WHERE ([name]=?)",
           "SELECT COUNT(*) AS cnt FROM FaxLogEntry WHERE (([faxlog]=?))",
           "SELECT * FROM FaxLogEntry WHERE (([faxlog]=?)) ORDER BY [attribute] DESC,[to_kana], [id]",
           "SELECT * FROM AddressEntry WHERE ([book]=?) ORDER BY [to_name], [id]",
           "SELECT * FROM Routing WHERE ([to_faxlog]=?)",
           "SELECT * FROM Device WHERE ([id]=?) ORDER BY [id]",
       })
    EXPECT_NO_THROW(database_->open_recordset(sql, {1})) << sql;
  // The comparison ignores case, yet the text comes back as it was stored, in lower case.
  EXPECT_EQ(column("SELECT [name] FROM Account WHERE ([name]='_ALL_USER')"),
            std::vector<std::string>{"_all_user"});
}

TEST_F(QuorrelDatabaseTest, CreationNeverReplacesAFile) {
  database_->execute("INSERT INTO Routing (ptn) VALUES ('kept')");
  // Closed first, so that the refusal below comes from the file being there and not from this
  // connection still holding it.
  database_->close();
  // Stays 0 if creation raises no error, which then fails the comparison with kDatabaseExists.
  int32_t number = 0;
  try {
    schema::create_database(file_);
  } catch (const db::Error& e) {
    number = e.number();
  }
  EXPECT_EQ(number, db::jet::kDatabaseExists);
  // Reopens the same file in the fixture's member, because column() reads through database_.
  // Finding the row 'kept' shows that the refused creation left the contents alone.
  database_ = db::Database::open(file_);
  EXPECT_EQ(column("SELECT ptn FROM Routing"), std::vector<std::string>{"kept"});

  // A folder that does not exist is no valid path, and nothing is made.
  number = 0;
  try {
    schema::create_database(root_ / "missing" / schema::kDatabaseFile);
  } catch (const db::Error& e) {
    number = e.number();
  }
  EXPECT_EQ(number, db::jet::kInvalidPath);
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

TEST_F(QuorrelDatabaseTest, OthersHaveNoAccessToTheFile) {
  // The word struct is needed because stat is also the name of the function called next.
  struct stat info {};
  // An ASSERT, because after a failed call the zeroed info would still pass the check for the
  // access of others.
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  // 07 masks the read, write and execute bits of others. The group's bits are not checked here.
  EXPECT_EQ(info.st_mode & 07, 0u);
  EXPECT_NE(info.st_mode & S_IRUSR, 0u);
  EXPECT_NE(info.st_mode & S_IWUSR, 0u);
}

// The install step's tool, run as setup-root runs it.
TEST(QuorrelDatabaseTool, CreatesOnceAndNeverReplaces) {
  zep::testing::TempRoot root;
  const std::string tool = std::string(ZEP_TEST_BIN_DIR) + "/zep-make-quorrel-db";
  const fs::path file = root / "settings" / schema::kDatabaseFile;
  const auto limit = std::chrono::milliseconds(30000);
  // Exit codes checked here: 0 when the file was made, 2 when it already exists, 1 when the folder
  // is missing or no path is given.
  EXPECT_EQ(zep::process::run(tool, {file.string()}, limit), 0);
  {
    // The inner block ends the connection before the tool runs on the same file again.
    db::Database database = db::Database::open(file);
    database.execute("INSERT INTO Routing (ptn) VALUES ('kept')");
    EXPECT_EQ(database.open_recordset("SELECT name FROM Account WHERE id = 1").get_text(0),
              schema::kSharedAccountName);
  }
  EXPECT_EQ(zep::process::run(tool, {file.string()}, limit), 2);
  // A new file has no Routing rows, so a count of 1 can only be the row added above: the second
  // run did not replace the file.
  EXPECT_EQ(db::Database::open(file).open_recordset("SELECT count(*) FROM Routing").get_int(0), 1);
  EXPECT_EQ(zep::process::run(tool, {(root / "missing" / "Quorrel.mdb").string()}, limit), 1);
  EXPECT_EQ(zep::process::run(tool, {}, limit), 1);
}

}  // namespace
