// Table definitions of the address database NorbelNet.mdb (see
// norbelnet_schema.h for who uses them and the invariants they keep).
#include "zep/norbelnet_schema.h"

#include "zep/text.h"

namespace zep::norbelnet_schema {

namespace {

using db::ColumnDef;
using db::Kind;
using db::TableDef;

ColumnDef number(const char* name, Kind kind) { return {.name = name, .kind = kind}; }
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
  return {.name = kGroupTable,
          .columns = {number("tourokuid", Kind::Long), number("foldaid", Kind::Integer)}};
}

TableDef make_group_tmp() {
  return {.name = kGroupTmpTable,
          .columns = {number("tourokuid", Kind::Integer), number("foldaid", Kind::Integer)}};
}

TableDef make_vessik() {
  return {.name = kVessikTable,
          .columns = {number("vessikno", Kind::Integer), number("foldaid", Kind::Integer),
                      text("Kqtname", 50), text("syurui", 40)}};
}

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
          .primary_key = {"tourokuid"}};
}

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

}  // namespace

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
  for (const TableDef* table : {&folda_table(), &group_table(), &group_tmp_table(),
                                &vessik_table(), &brennow_table(), &date_table(),
                                &keisyou_table()})
    if (text::equals_ignore_case(table->name, name)) return table;
  return nullptr;
}

std::vector<db::TableDef> database_tables() {
  return {folda_table(),  group_table(), group_tmp_table(), vessik_table(),
          brennow_table(), date_table(),  keisyou_table()};
}

}  // namespace zep::norbelnet_schema
