// Table definitions and seed rows of the fax core database Quorrel.mdb (see
// quorrel_schema.h for who uses them and the invariants they keep).
//
// Sizes: a text column holds at most what its record field holds less the
// terminating zero (Text(127) for a 128-byte field); a text whose field is
// wider than Jet's 255 characters (cover_text, the cover templates' text and
// default_text, the device's routing_strctdef) is a Memo.
#include "zep/quorrel_schema.h"

#include <array>
#include <string>
#include <sys/stat.h>

#include "zep/seed_rows.h"
#include "zep/text.h"

namespace zep::quorrel_schema {

namespace {

using db::ColumnDef;
using db::IndexDef;
using db::Kind;
using db::TableDef;

// AutoNumber supplies the id of a row that names none. The seed rows write their ids themselves,
// because other seed columns point at them.
ColumnDef key() { return {.name = "id", .kind = Kind::AutoNumber}; }
// The default of 0 is set whatever kind is passed, so a Byte column gets it too. Statements that
// leave such a column out, as the account seed does, rely on it; text(), memo() and date() set no
// default.
ColumnDef number(std::string name, Kind kind = Kind::Long) {
  return {.name = std::move(name), .kind = kind, .default_value = db::Value(0)};
}
// The size is passed on as given, in characters, with no check here; a text that may exceed 255
// must come from memo() instead.
ColumnDef text(std::string name, int size) {
  return {.name = std::move(name), .kind = Kind::Text, .size = size};
}
ColumnDef memo(std::string name) { return {.name = std::move(name), .kind = Kind::Memo}; }
// Without a default, a date that no statement has written stays Null; a 0 would read as a real day
// in Jet.
ColumnDef date(std::string name) { return {.name = std::move(name), .kind = Kind::DateTime}; }

// The fifteen addressee or sender texts, with the prefix "to_" or "from_".
void add_contact(std::vector<ColumnDef>& columns, const std::string& prefix) {
  // The names are joined to the prefix in this order, from to_name to to_address3. The string_view
  // around field makes the test compare characters; a bare == would compare two pointers. Only the
  // mail column is 255 wide, the other fourteen are 127.
  for (const char* field : {"name", "kana", "mail", "fax", "tel", "mobile", "company", "division",
                            "position", "title", "postalcode", "country", "address1", "address2",
                            "address3"})
    columns.push_back(text(prefix + field, std::string_view(field) == "mail" ? 255 : 127));
}

// The columns are built in groups, because the numbered ones and the contact ones come from loops:
// 6 + 16 + 8 + 15 + 9 = 54 columns. A group added in the middle shifts the position of all that
// follow.
TableDef make_account() {
  std::vector<ColumnDef> c = {key(), number("type"), text("name", 31), text("pass", 32),
                              number("admin"), number("group")};
  // Gives routing1 to routing16; the count starts at 1, unlike the param and ch columns of the
  // device table, which start at 0.
  for (int i = 1; i <= 16; ++i) c.push_back(number("routing" + std::to_string(i)));
  // The elements of a braced list are const, so the loop variable is a copy, and it is this copy
  // that is moved into the vector.
  for (ColumnDef column : {text("mail", 255), text("smtp_server", 255), number("mail_attach_type"),
                           number("notify_by"), number("notify_method"), text("notify_addr", 255),
                           number("res"), number("paperwidth")})
    c.push_back(std::move(column));
  add_contact(c, "to_");
  // The four faxlog columns and address hold ids of rows in the fax log and address book tables,
  // as the seed account shows. The definition declares no constraint on them, so code that deletes
  // or renumbers such rows must keep these columns in step.
  for (ColumnDef column : {number("faxlog_send"), number("faxlog_recv"), number("faxlog_stock"),
                           number("faxlog_recycle"), number("address"), number("share_type"),
                           text("share_fax_data", 255), text("share_reserve1", 255),
                           text("share_reserve2", 255)})
    c.push_back(std::move(column));
  // The unique index makes the database refuse a second account with the same name.
  return {.name = kAccountTable,
          .columns = std::move(c),
          .indexes = {{.name = "name", .columns = {{"name"}}, .unique = true}}};
}

// The sort keys are Long here, the default kind of number(), while the fax log table defines
// columns of the same names as Byte.
TableDef make_address_book() {
  return {.name = kAddressBookTable,
          .columns = {key(), number("type"), number("account"), text("subject", 127),
                      number("pref_viewnum"), number("pref_sortkey0"), number("pref_sortkey1"),
                      number("pref_sortkey2"), number("pref_sortkey3")}};
}

TableDef make_address_entry() {
  std::vector<ColumnDef> c = {key(),          number("book"),     number("device"),
                              number("type"), number("group"),    text("title", 127),
                              text("abbr1", 15), text("abbr2", 15)};
  // The contact texts sit between abbr2 and routing_type, which makes 8 + 15 + 4 = 27 columns.
  add_contact(c, "to_");
  for (ColumnDef column : {number("routing_type"), text("routing_subaddress", 255),
                           text("routing_id_number", 255), text("to_pc", 255)})
    c.push_back(std::move(column));
  return {.name = kAddressEntryTable, .columns = std::move(c)};
}

// The image columns are texts of at most 255 characters, so a cover row cannot hold the picture
// data itself.
TableDef make_cover() {
  return {.name = kCoverTable,
          .columns = {key(), text("subject", 127), memo("text"), text("default_title", 127),
                      memo("default_text"), text("font_face", 127), number("font_size"),
                      text("date_format", 31), text("time_format", 31), text("image_pdf", 255),
                      text("image_jpeg", 255), text("image_tiff", 255)}};
}

// No index is declared, so nothing in this definition stops two rows from holding the same ptn.
TableDef make_routing() {
  return {.name = kRoutingTable,
          .columns = {key(), number("ptn_type"), text("ptn", 255), number("to_type"),
                      number("to_faxlog"), text("to_address", 255), text("to_server", 255)}};
}

// faxlog_recycle refers to another row of this same table. The recycle log's own seed row has 0
// there, which is no seeded log's id, so a walk along these references ends at it.
TableDef make_fax_log() {
  return {.name = kFaxLogTable,
          .columns = {key(), number("type"), number("account"), number("faxlog_recycle"),
                      number("expire_entry_num"), number("expire_dates"), number("save_format"),
                      number("pref_viewnum"), number("pref_sortkey0", Kind::Byte),
                      number("pref_sortkey1", Kind::Byte), number("pref_sortkey2", Kind::Byte),
                      number("pref_sortkey3", Kind::Byte), date("lastupdate")}};
}

// The list holds 56 columns, and the two contact blocks bring the table to 86.
TableDef make_fax_log_entry() {
  std::vector<ColumnDef> c = {
      key(),                     number("faxlog"),          number("faxlog_type"),
      number("faxlog_recycle"),  number("type"),            number("status"),
      number("device"),          number("jobid"),           number("err_code"),
      number("dial_counter"),    date("time_post"),         date("time_update"),
      date("time_start"),        date("time_end"),          number("parent"),
      text("subject", 127),      number("attribute"),       number("send_option"),
      text("dpt_id", kDptIdSize), text("trap_jobid", 11),   text("trap_addr", 15),
      date("sendtime_start"),    date("sendtime_end"),      number("redial_count"),
      number("redial_time"),     text("own_addr", 255),     text("num_id", 63),
      text("char_id", 63),       text("pbtone_ptn", 63),    number("number_display"),
      text("password", 31),      number("ch"),              number("character_set"),
      text("user_id", 255),      text("group_id", 255),     text("opposite_addr", 255),
      text("opposite_addr_dev", 255), number("notify_by"),  number("notify_method"),
      text("notify_addr", 255),  text("mail", 255),         text("smtp_server", 255),
      number("mail_attach_type"), number("send_res"),       number("send_paperwidth"),
      number("pages"),           number("image_pages"),     text("image_tiff", 255),
      text("image_pdf", 255),    text("image_jpeg", 255),   text("org_file", 255),
      number("cover"),           text("cover_title", 127),  memo("cover_text"),
      text("cover_pdf", 255),    text("cover_jpeg", 255),
  };
  // The same fifteen names go in twice, so only the prefixes keep the column names distinct; a
  // repeated name would make the table definition invalid.
  add_contact(c, "to_");
  add_contact(c, "from_");
  // The upgrade creates these in this order; a new file has them all.
  std::vector<IndexDef> indexes = {
      {.name = "device", .columns = {{"device"}}},
      {.name = "faxlog", .columns = {{"faxlog"}}},
      {.name = "jobid", .columns = {{"jobid"}}},
      {.name = "parent", .columns = {{"parent"}}},
      {.name = "status", .columns = {{"status"}}},
      {.name = "time_post", .columns = {{"time_post", true}}},
      {.name = "time_update", .columns = {{"time_update"}}},
  };
  // Each of the seven indexes covers one column and none sets unique, since many entries share a
  // log, a device or a status.
  return {.name = kFaxLogEntryTable, .columns = std::move(c), .indexes = std::move(indexes)};
}

// Most columns come from loops that put a prefix, a number and a suffix together, so a search for
// a full name such as ch2_sendspd finds nothing here. The groups add up to 123 columns; Jet allows
// 255 in a table.
TableDef make_device() {
  std::vector<ColumnDef> c = {key(),
                              text("name", 255),
                              text("port", 255),
                              text("port_new", 255),
                              number("type"),
                              number("address"),
                              number("status"),
                              number("start"),
                              number("recv_enable"),
                              number("send_priority"),
                              number("redial_count"),
                              number("redial_time"),
                              number("param_num")};
  // Gives param0 to param31.
  for (int i = 0; i < 32; ++i) c.push_back(text("param" + std::to_string(i), 255));
  for (const char* name : {"manufacturer", "product_name", "rom_ver"}) c.push_back(text(name, 127));
  // The outer loop runs over the groups, so the nine send_ columns come first, then the nine recv_
  // and the nine pcsend_ ones: send_res to send_color, recv_res to recv_color, and so on, 27 in
  // all.
  for (const char* group : {"send_", "recv_", "pcsend_"})
    for (const char* value : {"res", "paperwidth", "paperlength", "maxsunit", "maxwidth",
                              "maxlength", "mono", "gray", "color"})
      c.push_back(number(std::string(group) + value));
  for (const char* name : {"pcsend_option", "pcsend_cc_max", "pcsend_redialset", "pcsend_password_len"})
    c.push_back(number(name));
  c.push_back(text("pcsend_password", 31));
  for (const char* name : {"pcsend_imagesize_max", "pcsend_page_max", "pcsend_multientry",
                           "pcsend_entry_in_rcv", "ch_num"})
    c.push_back(number(name));
  // Gives ch0_type, ch0_side, ch0_sendspd, ch0_recvspd, then the same four for ch1 to ch3. The
  // other columns of a channel follow in the two loops below, so one channel's columns do not lie
  // side by side.
  for (int ch = 0; ch < 4; ++ch)
    for (const char* value : {"type", "side", "sendspd", "recvspd"})
      c.push_back(number("ch" + std::to_string(ch) + "_" + value));
  for (int ch = 0; ch < 4; ++ch) c.push_back(text("ch" + std::to_string(ch) + "_number", 255));
  // A separate loop, because these twelve numbers come after all four ch_number texts; merging it
  // with the first channel loop would change the column order.
  for (int ch = 0; ch < 4; ++ch)
    for (const char* value : {"redial_count", "redial_time", "status"})
      c.push_back(number("ch" + std::to_string(ch) + "_" + value));
  for (const char* name : {"routing_access", "routing_ptn", "routing_max"}) c.push_back(number(name));
  c.push_back(memo("routing_strctdef"));
  c.push_back(number("refresh"));
  // Written out instead of built by number(), which would add a default of 0.
  c.push_back({.name = "address_lastupdate", .kind = Kind::Double});
  return {.name = kDeviceTable, .columns = std::move(c)};
}

using seed::insert;
using seed::n;
using seed::null;
using seed::t;

// Returns the INSERT statements that a new file needs after its tables exist. The ids are fixed
// constants because the rows refer to each other: the account names the four logs and the address
// book, and these name the account. The account row sets 12 of its 54 columns; the others are left
// to their column definitions.
std::vector<std::string> seed_statements() {
  std::vector<std::string> rows;
  // Address book 1: the device address book, pattern of every account's book.
  rows.push_back(insert(kAddressBookTable, {{"id", n(kDeviceAddressBookId)},
                                            {"type", n(0)},
                                            {"account", n(kSharedAccountId)},
                                            {"subject", t("")}}));
  // Fax logs 1 to 4: the shared account's logs, each of the type of its id;
  // send, receive and stock point to the recycle log.
  for (int32_t id : {kSendLogId, kReceiveLogId, kStockLogId, kRecycleLogId})
    rows.push_back(insert(kFaxLogTable,
                          {{"id", n(id)},
                           {"type", n(id)},
                           {"account", n(kSharedAccountId)},
                           {"faxlog_recycle", n(id == kRecycleLogId ? 0 : kRecycleLogId)},
                           {"lastupdate", null()}}));
  // Account 1: the shared account. No password is built in: a Null pass
  // matches no password until one is set through the account exports.
  rows.push_back(insert(kAccountTable, {{"id", n(kSharedAccountId)},
                                        {"type", n(0)},
                                        {"name", t(kSharedAccountName)},
                                        {"pass", null()},
                                        {"admin", n(0)},
                                        {"faxlog_send", n(kSendLogId)},
                                        {"faxlog_recv", n(kReceiveLogId)},
                                        {"faxlog_stock", n(kStockLogId)},
                                        {"faxlog_recycle", n(kRecycleLogId)},
                                        {"address", n(kDeviceAddressBookId)},
                                        {"share_type", n(0)},
                                        {"share_fax_data", null()}}));
  return rows;
}

}  // namespace

// The table is built on the first call and kept until the program ends, so the reference stays
// valid for callers. C++ guarantees that threads calling at the same time still build it once. The
// seven functions below work the same way.
const db::TableDef& account_table() {
  static const TableDef table = make_account();
  return table;
}
const db::TableDef& address_book_table() {
  static const TableDef table = make_address_book();
  return table;
}
const db::TableDef& address_entry_table() {
  static const TableDef table = make_address_entry();
  return table;
}
const db::TableDef& cover_table() {
  static const TableDef table = make_cover();
  return table;
}
const db::TableDef& routing_table() {
  static const TableDef table = make_routing();
  return table;
}
const db::TableDef& fax_log_table() {
  static const TableDef table = make_fax_log();
  return table;
}
const db::TableDef& fax_log_entry_table() {
  static const TableDef table = make_fax_log_entry();
  return table;
}
const db::TableDef& device_table() {
  static const TableDef table = make_device();
  return table;
}

namespace {

// The eight tables, in the order a new file makes them.
std::array<const TableDef*, 8> every_table() {
  // Each & takes the address of the static table that the call returns, not of the function. The
  // array size must match the list: with 9 and eight entries the code would still compile, but the
  // last pointer would be null and the loops below would dereference it.
  return {&account_table(), &address_book_table(), &address_entry_table(), &cover_table(),
          &routing_table(), &fax_log_table(),      &fax_log_entry_table(), &device_table()};
}

}  // namespace

// Returns copies, so a caller may change its list without touching the shared tables.
std::vector<db::TableDef> database_tables() {
  std::vector<db::TableDef> tables;
  for (const TableDef* table : every_table()) tables.push_back(*table);
  return tables;
}

// The pointer refers to one of the static tables, so the caller neither frees it nor has to keep
// it short. Case is ignored, as Jet does for table names.
const db::TableDef* find_table(std::string_view name) {
  // The text before :: means the namespace zep::text, although this namespace also has a function
  // text(); lookup of a name before :: ignores functions.
  for (const TableDef* table : every_table())
    if (text::equals_ignore_case(table->name, name)) return table;
  return nullptr;
}

// Collects the statements for the whole database in one list and hands them over in a single call.
// The order matters: the tables come first, then the seed rows, since an INSERT needs its table.
db::Database create_database(const std::filesystem::path& file) {
  std::vector<std::string> schema;
  for (const TableDef& table : database_tables()) {
    // One table can yield several statements, so they are appended as a range.
    auto statements = db::table_ddl(table);
    schema.insert(schema.end(), statements.begin(), statements.end());
  }
  auto seeds = seed_statements();
  schema.insert(schema.end(), seeds.begin(), seeds.end());
  // The span only views the strings, so schema has to live until create returns.
  db::Database database = db::Database::create(file, std::span<const std::string>(schema));
  // Others get no access; the owner and the suite's group keep theirs.
  struct stat info {};
  // The mask can only remove bits, never add them: 0664 becomes 0660 and 0640 stays as it is. It
  // also drops the file type bits that st_mode carries, along with any set-id or sticky bit.
  if (::stat(file.c_str(), &info) == 0)
    ::chmod(file.c_str(), info.st_mode & 0770);
  return database;
}

}  // namespace zep::quorrel_schema
