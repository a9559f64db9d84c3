// Table definitions of the address database NorbelNet.mdb (see
// norbelnet_schema.h for who uses them and the invariants they keep).
#include "zep/norbelnet_schema.h"

#include <string>

#include "zep/kernel_objects.h"
#include "zep/seed_rows.h"
#include "zep/text.h"

namespace zep::norbelnet_schema {

namespace {

using db::ColumnDef;
using db::Kind;
using db::TableDef;

// Describes the tables of the address database and writes the SQL that creates and fills a new
// one. The make functions define the tables and the accessors keep one instance of each;
// seeded_schema turns them into statements and adds the rows for folders, honorifics and date
// formats. create_database runs just that script, while create_installation_database first appends
// a further folder for each of the two countries and a sample cover sheet. The order of the script
// matters, since a table must exist before its rows are inserted.
ColumnDef number(const char* name, Kind kind) { return {.name = name, .kind = kind}; }
// Neither a value nor a non-empty one is demanded, so a row may leave a text column out.
ColumnDef text(const char* name, int size) {
  return {.name = name, .kind = Kind::Text, .size = size, .required = false,
          .allow_zero_length = true};
}

TableDef make_folda() {
  return {.name = kFoldaTable,
          .columns = {number("foldaid", Kind::Integer), text("foldaname", 32),
                      number("countrycode", Kind::Integer)},
          .primary_key = {"foldaid", "countrycode"}};
}

TableDef make_group() {
  // Without a primary key, the table itself does not stop the same pair from being entered twice.
  return {.name = kGroupTable,
          .columns = {number("tourokuid", Kind::Long), number("foldaid", Kind::Integer)}};
}

TableDef make_group_tmp() {
  return {.name = kGroupTmpTable,
          .columns = {number("tourokuid", Kind::Integer), number("foldaid", Kind::Integer)}};
}

// No key guards vessikno: InsertSheetRow in the cover-sheet library asks for a free number before
// it inserts, and the uniqueness of the numbers rests on such code.
TableDef make_vessik() {
  return {.name = kVessikTable,
          .columns = {number("vessikno", Kind::Integer), number("foldaid", Kind::Integer),
                      text("Kqtname", 50), text("syurui", 40)}};
}

// tourokuid alone is the key, so a person has one row and with it one foldaid; the group table can
// pair the same id with others.
TableDef make_brennow() {
  return {.name = kBrennowTable,
          .columns =
              {
                  number("foldaid", Kind::Integer), number("tourokuid", Kind::Long),
                  text("companyname", 64),          text("syozoku", 32),
                  text("name", 32),                 text("kananame", 32),
                  text("keisyou", 32),              text("yakusyoku", 32),
                  text("address", 64),              text("gaisentel", 36),
                  text("naisentel", 36),            text("gaisenfax", 36),
                  text("naisenfax", 36),            text("faxcheck", 1),
                  text("mailaddress", 60),          number("countryno", Kind::Integer),
                  text("DeviceId", 16),
              },
          .primary_key = {"tourokuid"},
          // Persons are found by fax number once per line of a file of
          // thousands (the import's existence test, the device phone book's
          // acquisition): without an index each look-up walks the table.
          // The index takes the column's own collation, so the plain
          // "gaisenfax = ?" of those look-ups can use it.
          .indexes = {{.name = "gaisenfax", .columns = {{"gaisenfax"}}}}};
}

// The st columns hold the fixed pieces of a date, the fmt columns the patterns between them, and
// sdate and edate the days between which the row applies. Both days are stored as day numbers.
TableDef make_date() {
  return {.name = kDateTable,
          .columns =
              {
                  number("dateno", Kind::Integer), text("st1", 36),
                  text("st2", 36),                 text("st3", 36),
                  text("st4", 36),                 number("sdate", Kind::DateTime),
                  number("edate", Kind::DateTime), text("fmt1", 36),
                  text("fmt2", 36),                text("fmt3", 36),
                  number("countrycode", Kind::Integer),
              }};
}

TableDef make_keisyou() {
  return {.name = kKeisyouTable,
          .columns = {number("keisyouid", Kind::Integer), text("keisyou", 32)}};
}

using seed::insert;
using seed::n;
using seed::r;
using seed::t;

// Dates of mstDate as OLE dates (days since 1899-12-30).
constexpr double kFirstCalendarDay = 2.0;        // 1900-01-01
// Day 43466 is 2019-01-01; the 120 days of January to April lead to 43586.
constexpr double kPresentEraFirstDay = 43586.0;  // 2019-05-01
// Serves as the end of every seeded format, so none of them runs out before the calendar does.
constexpr double kLastCalendarDay = 2958465.0;   // 9999-12-31

// Only returns the text of an INSERT statement; nothing runs until the finished script reaches
// create_with.
std::string folder(int32_t id, std::string_view name, int32_t country) {
  return insert(kFoldaTable, {{"foldaid", n(id)}, {"foldaname", t(name)}, {"countrycode", n(country)}});
}

// Roots and index folders per country. Country 1: the index folders are the
// letter groups of a telephone keypad, 110 the catch-all; 81: the kana rows,
// 112 the catch-all.
void add_folders(std::vector<std::string>& rows) {
  rows.push_back(folder(kCoverSheetRootId, "Cover Sheets", kDefaultCountryCode));
  rows.push_back(folder(kPersonRootId, "Address Book", kDefaultCountryCode));
  // Ids are given out in list order, so a name's position is its id. With a first id of 102, the
  // nine names take 102 to 110 and "Other" gets 110. A name put in the middle would shift the ids
  // of all that follow.
  int32_t id = kFirstIndexFolderId;
  for (const char* name : {"ABC", "DEF", "GHI", "JKL", "MNO", "PQRS", "TUV", "WXYZ", "Other"})
    rows.push_back(folder(id++, name, kDefaultCountryCode));
  // This fixed id has to lie outside the run above, or the table's key would refuse the second
  // row.
  rows.push_back(folder(kGroupRootId, "Groups", kDefaultCountryCode));

  rows.push_back(folder(kCoverSheetRootId, "送付状", kJapanCountryCode));
  rows.push_back(folder(kPersonRootId, "アドレス帳", kJapanCountryCode));
  // The count starts again at the same id, which the key allows because the country differs.
  // Eleven names from 102 on put the catch-all at 112.
  id = kFirstIndexFolderId;
  for (const char* name : {"ア", "カ", "サ", "タ", "ナ", "ハ", "マ", "ヤ", "ラ", "ワ", "その他"})
    rows.push_back(folder(id++, name, kJapanCountryCode));
  rows.push_back(folder(kGroupRootId, "グループ", kJapanCountryCode));
}

// The ids run from 1 to 4 in list order. The table has no country column, so these rows are not
// tied to one.
void add_honorifics(std::vector<std::string>& rows) {
  int32_t id = 1;
  for (const char* honorific : {"様", "殿", "御中", "先生"})
    rows.push_back(insert(kKeisyouTable, {{"keisyouid", n(id++)}, {"keisyou", t(honorific)}}));
}

// One row of the date table in the making. Four pieces fit around three patterns, in the order
// st1, fmt1, st2, fmt2, st3, fmt3, st4: the entry 21, with its empty ends and two slashes,
// describes a date such as 2019/05/01.
struct DateFormat {
  int32_t dateno;
  const char* pieces[4];    // st1 .. st4
  const char* patterns[3];  // fmt1 .. fmt3
  // Becomes sdate, the first day the format applies to: the start of the calendar for the general
  // formats, the start of the era for the era ones.
  double first_day;
  // 0 stands for every country.
  int32_t country;
};

// Calendar formats (21 up) for every country; the present era (1 full name,
// 11 short name) for 81, whose year pattern gives two digits as the era step
// needs.
constexpr DateFormat kDateFormats[] = {
    {21, {"", "/", "/", ""}, {"yyyy", "mm", "dd"}, kFirstCalendarDay, 0},
    {22, {"", "/", "/", ""}, {"mm", "dd", "yyyy"}, kFirstCalendarDay, 0},
    {23, {"", "/", "/", ""}, {"dd", "mm", "yyyy"}, kFirstCalendarDay, 0},
    {24, {"", "-", "-", ""}, {"yyyy", "mm", "dd"}, kFirstCalendarDay, 0},
    {25, {"", ".", ".", ""}, {"dd", "mm", "yyyy"}, kFirstCalendarDay, 0},
    {1, {"令和", "年", "月", "日"}, {"yy", "m", "d"}, kPresentEraFirstDay, kJapanCountryCode},
    {11, {"R", ".", ".", ""}, {"yy", "mm", "dd"}, kPresentEraFirstDay, kJapanCountryCode},
};

void add_date_formats(std::vector<std::string>& rows) {
  // Each entry gives one INSERT. The end date is not part of the entry, because it is the same for
  // all of them.
  for (const DateFormat& f : kDateFormats)
    rows.push_back(insert(kDateTable, {{"dateno", n(f.dateno)},
                                       {"st1", t(f.pieces[0])},
                                       {"st2", t(f.pieces[1])},
                                       {"st3", t(f.pieces[2])},
                                       {"st4", t(f.pieces[3])},
                                       {"sdate", r(f.first_day)},
                                       {"edate", r(kLastCalendarDay)},
                                       {"fmt1", t(f.patterns[0])},
                                       {"fmt2", t(f.patterns[1])},
                                       {"fmt3", t(f.patterns[2])},
                                       {"countrycode", n(f.country)}}));
}

// Builds the script shared by both ways of creating the database. It returns a new vector each
// time, so a caller may append rows of its own.
std::vector<std::string> seeded_schema() {
  std::vector<std::string> schema;
  for (const TableDef& table : database_tables()) {
    // A table can bring more than one statement, so the whole list is taken over in its order.
    auto statements = db::table_ddl(table);
    schema.insert(schema.end(), statements.begin(), statements.end());
  }
  add_folders(schema);
  add_honorifics(schema);
  add_date_formats(schema);
  return schema;
}

// Both creating functions end here, so a database gets the same file mode whichever way it is
// made.
db::Database create_with(const std::filesystem::path& file, const std::vector<std::string>& schema) {
  // The persons' numbers and addresses are the suite's own, like the journals.
  return db::Database::create(file, std::span<const std::string>(schema), private_file_mode());
}

}  // namespace

// The table is built on the first call and kept until the program ends, so references and pointers
// to it stay good. The six accessors below follow the same pattern.
const db::TableDef& folda_table() {
  static const TableDef table = make_folda();
  return table;
}
const db::TableDef& group_table() {
  static const TableDef table = make_group();
  return table;
}
const db::TableDef& group_tmp_table() {
  static const TableDef table = make_group_tmp();
  return table;
}
const db::TableDef& vessik_table() {
  static const TableDef table = make_vessik();
  return table;
}
const db::TableDef& brennow_table() {
  static const TableDef table = make_brennow();
  return table;
}
const db::TableDef& date_table() {
  static const TableDef table = make_date();
  return table;
}
const db::TableDef& keisyou_table() {
  static const TableDef table = make_keisyou();
  return table;
}

const db::TableDef* find_table(std::string_view name) {
  // Filling this list calls all seven accessors, so the first look-up builds every table, even
  // when the first name already matches.
  for (const TableDef* table : {&folda_table(), &group_table(), &group_tmp_table(),
                                &vessik_table(), &brennow_table(), &date_table(),
                                &keisyou_table()})
    if (text::equals_ignore_case(table->name, name)) return table;
  // An unknown name gives null, which the caller has to test for.
  return nullptr;
}

// Returns copies, in the order in which seeded_schema creates the tables. A new table has to be
// added here and in find_table, since neither list is derived from the other.
std::vector<db::TableDef> database_tables() {
  return {folda_table(),  group_table(), group_tmp_table(), vessik_table(),
          brennow_table(), date_table(),  keisyou_table()};
}

db::Database create_database(const std::filesystem::path& file) { return create_with(file, seeded_schema()); }

// Starts from the same script as create_database and appends to it, so the sample rows come after
// their tables. Because the sample sheet takes number 0, FreeSheetNumber answers 1 for the next
// sheet.
db::Database create_installation_database(const std::filesystem::path& file) {
  std::vector<std::string> schema = seeded_schema();
  // Both countries get this folder under the same id, which must differ from the root and index
  // ids seeded before it. The sample sheet below names this id as its folder.
  schema.push_back(folder(kShippedFolderId, "General", kDefaultCountryCode));
  schema.push_back(folder(kShippedFolderId, "一般", kJapanCountryCode));
  // The first registration of an empty table takes number 0.
  schema.push_back(insert(kVessikTable, {{"vessikno", n(0)},
                                         {"foldaid", n(kShippedFolderId)},
                                         {"Kqtname", t(kSampleSheetFile)},
                                         {"syurui", t(kSampleSheetKind)}}));
  return create_with(file, schema);
}

}  // namespace zep::norbelnet_schema
