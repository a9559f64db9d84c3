// Table definitions with Jet column kinds, turned into SQLite DDL text.
//
// Each database's schema module in common/ is a plain table of ColumnDefs;
// this file alone decides how a Jet kind is stored and checked, so that every
// file of the suite enforces the same limits (Text(n) lengths, Byte/Integer/
// Long ranges, Yes/No as -1/0). The CHECK constraints carry names (zep_len_,
// zep_range_, zep_type_, zep_zerolen_) that the error mapping reads back from
// SQLite's message to give the Jet number.
//
// Callers: Database::create(), Database::create_table(), the table rebuild and
// index creation of db_rebuild.cpp (through the helpers declared in
// db_internal.h), and code that wants the text itself (to show or to run
// within its own transaction).
#include <cstdio>

#include "db_internal.h"

namespace zep::db {

namespace {

struct Range {
  int64_t low;
  int64_t high;
};

std::optional<Range> range_of(Kind kind) {
  switch (kind) {
    case Kind::Byte:
      return Range{0, 255};
    case Kind::Integer:
      return Range{-32768, 32767};
    case Kind::Long:
      return Range{-2147483648LL, 2147483647LL};
    default:
      return std::nullopt;
  }
}

bool integral(Kind kind) {
  return kind == Kind::Byte || kind == Kind::Integer || kind == Kind::Long || kind == Kind::YesNo;
}

bool real(Kind kind) {
  return kind == Kind::DateTime || kind == Kind::Single || kind == Kind::Double;
}

bool textual(Kind kind) { return kind == Kind::Text || kind == Kind::Memo; }

// A default value as SQL literal text (DDL cannot take bound parameters).
std::string literal(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null:
      return "NULL";
    case Value::Type::Integer:
      return std::to_string(value.as_int());
    case Value::Type::Real: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", value.as_double());
      return buf;
    }
    case Value::Type::Text: {
      std::string out = "'";
      for (char c : value.text_ref()) {
        if (c == '\'') out += '\'';
        out += c;
      }
      return out + "'";
    }
    case Value::Type::Blob: {
      static const char* hex = "0123456789ABCDEF";
      std::string out = "X'";
      for (uint8_t b : value.blob_bytes()) {
        out += hex[b >> 4];
        out += hex[b & 15];
      }
      return out + "'";
    }
  }
  return "NULL";
}

}  // namespace

const ColumnDef* find_column(const TableDef& table, std::string_view name) {
  for (const ColumnDef& column : table.columns)
    if (iequals(column.name, name)) return &column;
  return nullptr;
}

std::string column_definition(const ColumnDef& column, bool sole_key, bool in_key) {
  std::string q = quote_identifier(column.name);
  std::string sql = q + " ";
  if (column.kind == Kind::AutoNumber) return sql + "INTEGER PRIMARY KEY AUTOINCREMENT";
  if (integral(column.kind)) sql += sole_key ? "INT" : "INTEGER";
  else if (real(column.kind)) sql += "REAL";
  else sql += "TEXT";
  if (column.required || in_key) sql += " NOT NULL";
  if (column.default_value) sql += " DEFAULT " + literal(*column.default_value);
  if (textual(column.kind)) sql += " COLLATE NOCASE";

  auto check = [&](std::string_view tag, const std::string& condition) {
    sql += " CONSTRAINT " + quote_composed(std::string(tag) + column.name) + " CHECK (" +
           condition + ")";
  };
  if (integral(column.kind)) check("zep_type_", "typeof(" + q + ") IN ('integer', 'null')");
  if (real(column.kind)) check("zep_type_", "typeof(" + q + ") IN ('real', 'integer', 'null')");
  if (auto range = range_of(column.kind))
    check("zep_range_", q + " BETWEEN " + std::to_string(range->low) + " AND " +
                            std::to_string(range->high));
  if (column.kind == Kind::Text) {
    int size = column.size > 0 ? column.size : 255;
    check("zep_len_", "length(" + q + ") <= " + std::to_string(size));
  }
  if (textual(column.kind) && !column.allow_zero_length) check("zep_zerolen_", q + " <> ''");
  return sql;
}

std::string index_definition(std::string_view table, const IndexDef& index) {
  std::string sql = std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX " +
                    quote_composed(std::string(table) + "_" + index.name) + " ON " +
                    quote_identifier(table) + " (";
  for (std::size_t i = 0; i < index.columns.size(); ++i) {
    const IndexColumn& column = index.columns[i];
    sql += (i == 0 ? "" : ", ") + quote_identifier(column.name) + (column.descending ? " DESC" : "");
  }
  return sql + ")";
}

std::vector<std::string> yesno_triggers(std::string_view table, const ColumnDef& column) {
  if (column.kind != Kind::YesNo) return {};
  std::string name = quote_identifier(table);
  std::string q = quote_identifier(column.name);
  std::string body = " WHEN NEW." + q + " NOT IN (0, -1) BEGIN UPDATE " + name + " SET " + q +
                     " = -1 WHERE rowid = NEW.rowid; END";
  std::string base = yesno_trigger_prefix(table, column.name);
  return {"CREATE TRIGGER " + quote_composed(base + "_ins") + " AFTER INSERT ON " + name + body,
          "CREATE TRIGGER " + quote_composed(base + "_upd") + " AFTER UPDATE OF " + q + " ON " +
              name + body};
}

std::string yesno_trigger_prefix(std::string_view table, std::string_view column) {
  return "zep_yesno_" + std::string(table) + "_" + std::string(column);
}

std::vector<std::string> table_ddl(const TableDef& table) {
  std::string name = quote_identifier(table.name);
  if (table.columns.empty())
    throw_layer(jet::kSyntax, "table '" + table.name + "' has no columns");

  // Every name first, so that a bad one is reported as such.
  for (const ColumnDef& column : table.columns) {
    quote_identifier(column.name);
    for (const ColumnDef& other : table.columns)
      if (&other != &column && iequals(other.name, column.name))
        throw_layer(jet::kSyntax, "column '" + column.name + "' appears twice");
  }
  for (const IndexDef& index : table.indexes) quote_identifier(index.name);

  const ColumnDef* autonumber = nullptr;
  for (const ColumnDef& column : table.columns) {
    if (column.kind != Kind::AutoNumber) continue;
    if (autonumber != nullptr)
      throw_layer(jet::kSyntax, "table '" + table.name + "' has two AutoNumber columns");
    autonumber = &column;
  }
  for (const std::string& key : table.primary_key)
    if (find_column(table, key) == nullptr)
      throw_layer(jet::kItemNotFound, "item not found in this collection: column '" + key +
                                          "' of table '" + table.name + "'");
  // With an AutoNumber column, that column is SQLite's key; a primary key on
  // other columns becomes a UNIQUE constraint with NOT NULL columns, which
  // enforces the same thing.
  bool key_is_autonumber = autonumber != nullptr && table.primary_key.size() == 1 &&
                           iequals(table.primary_key[0], autonumber->name);
  bool separate_key = !table.primary_key.empty() && !key_is_autonumber;

  std::string create = "CREATE TABLE " + name + " (";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnDef& column = table.columns[i];
    bool in_key = false;
    if (separate_key)
      for (const std::string& key : table.primary_key) in_key = in_key || iequals(key, column.name);
    bool sole_key = in_key && table.primary_key.size() == 1;
    create += (i == 0 ? "\n  " : ",\n  ") + column_definition(column, sole_key, in_key);
  }
  if (separate_key) {
    create += autonumber != nullptr ? ",\n  UNIQUE (" : ",\n  PRIMARY KEY (";
    for (std::size_t i = 0; i < table.primary_key.size(); ++i)
      create += (i == 0 ? "" : ", ") + quote_identifier(table.primary_key[i]);
    create += ")";
  }
  create += "\n)";

  std::vector<std::string> statements{create};
  for (const IndexDef& index : table.indexes) {
    if (index.columns.empty())
      throw_layer(jet::kSyntax, "index '" + index.name + "' has no columns");
    for (const IndexColumn& column : index.columns)
      if (find_column(table, column.name) == nullptr)
        throw_layer(jet::kItemNotFound, "item not found in this collection: column '" +
                                            column.name + "' of index '" + index.name + "'");
    statements.push_back(index_definition(table.name, index));
  }
  // Jet keeps any non-zero Yes/No value as True (-1).
  for (const ColumnDef& column : table.columns) {
    auto triggers = yesno_triggers(table.name, column);
    statements.insert(statements.end(), triggers.begin(), triggers.end());
  }
  return statements;
}

}  // namespace zep::db
