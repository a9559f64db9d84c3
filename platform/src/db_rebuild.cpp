// Schema changes of zep::db that SQLite has no statement for: Jet's
// "ALTER TABLE t ALTER COLUMN c <kind>" (Database::alter_column) and, beside
// it, Jet's "CREATE INDEX" of one index (Database::create_index).
//
// SQLite cannot change a column's type or constraints in place, so
// alter_column rebuilds the table, in one transaction, in the order SQLite's
// own documentation gives for arbitrary table changes:
//   1. foreign keys off (only possible outside a transaction; back on at the end,
//      also on failure);
//   2. BEGIN IMMEDIATE;
//   3. remember the table's indexes and triggers and every view of the file;
//   4. CREATE TABLE under a temporary name with the changed column;
//   5. copy every row, rowid included, so AutoNumber ids stay what they were;
//   6. remember the AutoNumber sequence, DROP the old table (its indexes and
//      triggers go with it), drop the views;
//   7. RENAME the new table to the old name;
//   8. put the sequence back, so numbers given out before are never given again;
//   9. indexes, triggers and views back from their stored text;
//  10. PRAGMA foreign_key_check: any broken reference fails the change (3201);
//  11. COMMIT.
// Any failure rolls everything back: the file then holds the table as it was.
// A value that the new kind refuses (text longer than the new size, text in a
// number column) fails the copy with the Jet number of that refusal, so no row
// is ever cut or lost.
//
// The table's CREATE text is the one table_ddl() wrote: a column is found as
// the part of the column list (split at commas outside brackets and quotes)
// whose first token is the column's name, and the key is the table-level
// PRIMARY KEY or UNIQUE part. A column whose definition would not change is
// left alone and the table is not rewritten: an upgrade that runs at every
// start costs nothing once done.
#include <algorithm>
#include <cctype>

#include "db_internal.h"
#include "ini_text.h"
#include "zep/text.h"

namespace zep::db {

namespace {

// Runs one statement to its end, uncached (schema statements run once).
void run(Connection& c, const std::string& sql, Params params = {}) {
  StatementPtr stmt = c.prepare(sql);
  bind_params(c.handle(), stmt.get(), params, false);
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) throw_sqlite(c.handle(), rc, "rebuild", true);
}

// Rows of a query as texts (Null as empty), uncached.
std::vector<std::vector<std::string>> rows_of(Connection& c, const std::string& sql,
                                              Params params = {}) {
  StatementPtr stmt = c.prepare(sql);
  bind_params(c.handle(), stmt.get(), params, false);
  std::vector<std::vector<std::string>> rows;
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), i));
      row.emplace_back(text != nullptr ? text : "");
    }
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) throw_sqlite(c.handle(), rc, "rebuild", false);
  return rows;
}

// The stored name and CREATE text of a table; 3078 when there is none.
std::pair<std::string, std::string> stored_table(Connection& c, std::string_view table) {
  quote_identifier(table);
  Param name(table);
  auto rows = rows_of(c, "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name = ?1 "
                         "COLLATE NOCASE",
                      Params({name}));
  if (rows.empty())
    throw_layer(jet::kTableNotFound, "the table '" + std::string(table) + "' cannot be found");
  return {rows[0][0], rows[0][1]};
}

// A CREATE TABLE text cut into the text before the column list, the parts of
// the list (each with its leading blanks), and the text after it.
struct TableText {
  std::string head;
  std::vector<std::string> parts;
  std::string tail;
};

// The index just past a quoted run that starts at `i` (quote char sql[i]).
std::size_t skip_quoted(const std::string& sql, std::size_t i) {
  char close = sql[i] == '[' ? ']' : sql[i];
  for (++i; i < sql.size(); ++i) {
    if (sql[i] != close) continue;
    // A doubled quote stands for itself (not inside [...]).
    if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return i;
}

bool is_quote(char ch) { return ch == '"' || ch == '\'' || ch == '`' || ch == '['; }

TableText split_create(const std::string& sql) {
  std::size_t open = sql.find('(');
  if (open == std::string::npos) throw_layer(jet::kSyntax, "unreadable table definition");
  TableText text;
  text.head = sql.substr(0, open);
  int depth = 0;
  std::string current;
  std::size_t i = open + 1;
  while (i < sql.size()) {
    char ch = sql[i];
    if (is_quote(ch)) {
      std::size_t end = skip_quoted(sql, i);
      current.append(sql, i, end - i);
      i = end;
      continue;
    }
    if (ch == '(') ++depth;
    if (ch == ')') {
      if (depth == 0) {
        text.parts.push_back(current);
        text.tail = sql.substr(i + 1);
        return text;
      }
      --depth;
    }
    if (ch == ',' && depth == 0) {
      text.parts.push_back(current);
      current.clear();
    } else {
      current += ch;
    }
    ++i;
  }
  throw_layer(jet::kSyntax, "unreadable table definition");
}

// The first token of a part, unquoted; `quoted` says whether it was.
std::string first_token(const std::string& part, bool& quoted) {
  std::string s(ini_text::trim(part));
  quoted = false;
  if (s.empty()) return {};
  if (is_quote(s[0])) {
    quoted = true;
    std::size_t end = skip_quoted(s, 0);
    char close = s[0] == '[' ? ']' : s[0];
    std::string inner = s.substr(1, end >= 2 ? end - 2 : 0);
    std::string out;
    for (std::size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      if (close != ']' && inner[i] == close && i + 1 < inner.size() && inner[i + 1] == close) ++i;
    }
    return out;
  }
  std::size_t n = 0;
  while (n < s.size() && (std::isalnum(static_cast<unsigned char>(s[n])) || s[n] == '_' ||
                          static_cast<unsigned char>(s[n]) >= 0x80))
    ++n;
  return s.substr(0, n);
}

// Whether a part is a table constraint rather than a column.
bool is_table_constraint(const std::string& part) {
  bool quoted = false;
  std::string token = first_token(part, quoted);
  if (quoted) return false;
  for (const char* keyword : {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"})
    if (iequals(token, keyword)) return true;
  return false;
}

// The columns named by the table-level PRIMARY KEY or UNIQUE part, if any.
std::vector<std::string> key_columns(const TableText& text) {
  for (const std::string& part : text.parts) {
    if (!is_table_constraint(part)) continue;
    bool quoted = false;
    std::string token = first_token(part, quoted);
    if (!iequals(token, "PRIMARY") && !iequals(token, "UNIQUE")) continue;
    std::size_t open = part.find('(');
    std::size_t close = part.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::vector<std::string> columns;
    std::string list = part.substr(open + 1, close - open - 1);
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t comma = list.find(',', start);
      std::string item = list.substr(start, comma == std::string::npos ? std::string::npos
                                                                        : comma - start);
      columns.push_back(first_token(item, quoted));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return columns;
  }
  return {};
}

// Foreign keys off for the rebuild and on again afterwards, whatever happens.
class ForeignKeysOff {
 public:
  explicit ForeignKeysOff(Connection& c) : c_(c) { c_.exec_plain("PRAGMA foreign_keys = OFF", false); }
  ForeignKeysOff(const ForeignKeysOff&) = delete;
  ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;
  ~ForeignKeysOff() { sqlite3_exec(c_.handle(), "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr); }

 private:
  Connection& c_;
};

}  // namespace

void Database::create_index(std::string_view table, const IndexDef& index) {
  Connection& c = connection();
  if (index.columns.empty()) throw_layer(jet::kSyntax, "index '" + index.name + "' has no columns");
  quote_identifier(index.name);
  std::string stored = stored_table(c, table).first;
  // Checked here: SQLite would take a quoted name that is no column for a
  // text constant and index that.
  const std::vector<ColumnInfo> columns = open_table_def(stored).columns;
  for (const IndexColumn& wanted : index.columns) {
    const bool found = std::any_of(columns.begin(), columns.end(), [&](const ColumnInfo& column) {
      return iequals(column.name, wanted.name);
    });
    if (!found)
      throw_layer(jet::kItemNotFound, "item not found in this collection: column '" + wanted.name +
                                          "' of index '" + index.name + "'");
  }
  run(c, index_definition(stored, index));
}

void Database::alter_column(std::string_view table, const ColumnDef& column) {
  Connection& c = connection();
  quote_identifier(column.name);
  if (column.kind == Kind::AutoNumber)
    throw_layer(jet::kSyntax, "ALTER COLUMN cannot make an AutoNumber column");
  auto [name, create_sql] = stored_table(c, table);
  TableText text = split_create(create_sql);

  // The column's part and its place in the key.
  std::size_t index = text.parts.size();
  std::string stored_column;
  for (std::size_t i = 0; i < text.parts.size(); ++i) {
    if (is_table_constraint(text.parts[i])) continue;
    bool quoted = false;
    std::string token = first_token(text.parts[i], quoted);
    if (iequals(token, column.name)) {
      index = i;
      stored_column = token;
      break;
    }
  }
  if (index == text.parts.size())
    throw_layer(jet::kItemNotFound, "item not found in this collection: column '" + column.name +
                                        "' of table '" + name + "'");
  const std::string old_definition(ini_text::trim(text.parts[index]));
  // The rowid key is the AutoNumber; Jet cannot change it by ALTER COLUMN.
  if (zep::text::to_ascii_upper(old_definition).find("PRIMARY KEY") != std::string::npos)
    throw_layer(jet::kSyntax, "the key column '" + stored_column + "' cannot be altered");
  std::vector<std::string> key = key_columns(text);
  bool in_key = false;
  for (const std::string& k : key) in_key = in_key || iequals(k, stored_column);
  ColumnDef changed = column;
  changed.name = stored_column;
  std::string new_definition = column_definition(changed, in_key && key.size() == 1, in_key);
  if (new_definition == old_definition) return;

  // Is the column's old kind Yes/No? Its triggers are then left behind.
  const std::string yesno_prefix = yesno_trigger_prefix(name, stored_column);

  ForeignKeysOff foreign_keys_off(c);
  Transaction transaction(*this);

  Param table_param(name);
  auto saved_indexes = rows_of(c,
                               "SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1 "
                               "AND sql IS NOT NULL ORDER BY rowid",
                               Params({table_param}));
  auto saved_triggers = rows_of(c,
                                "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND "
                                "tbl_name = ?1 ORDER BY rowid",
                                Params({table_param}));
  auto saved_views = rows_of(c, "SELECT name, sql FROM sqlite_master WHERE type = 'view' ORDER BY rowid");

  std::string temp = "zep_rebuild_" + name;
  // The changed column keeps its place and the blanks before it.
  std::string& part = text.parts[index];
  part = part.substr(0, part.size() - ini_text::trim_left(part).size()) + new_definition;
  std::string create = "CREATE TABLE " + quote_composed(temp) + " (";
  for (std::size_t i = 0; i < text.parts.size(); ++i) create += (i == 0 ? "" : ",") + text.parts[i];
  create += ")" + text.tail;
  run(c, create);

  // Does the table have its own rowid key (an AutoNumber)? Then that column
  // carries the row ids; otherwise the hidden rowid is copied by name. Only a
  // key of one column declared INTEGER is the rowid: in a key of several
  // columns an INTEGER first column is an ordinary column.
  int key_columns = 0;
  bool integer_key = false;
  std::string columns;
  for (const auto& row : rows_of(c, "SELECT name, type, pk FROM pragma_table_info(?1) ORDER BY cid",
                                 Params({table_param}))) {
    columns += (columns.empty() ? "" : ", ") + quote_composed(row[0]);
    if (row[2] != "0") {
      ++key_columns;
      integer_key = iequals(row[1], "INTEGER");
    }
  }
  const bool has_rowid_alias = key_columns == 1 && integer_key;
  if (!has_rowid_alias) columns = "rowid, " + columns;
  run(c, "INSERT INTO " + quote_composed(temp) + " (" + columns + ") SELECT " + columns + " FROM " +
             quote_composed(name));

  std::optional<std::string> sequence;
  if (table_exists("sqlite_sequence")) {
    auto rows = rows_of(c, "SELECT seq FROM sqlite_sequence WHERE name = ?1", Params({table_param}));
    if (!rows.empty()) sequence = rows[0][0];
  }

  for (const auto& view : saved_views) run(c, "DROP VIEW " + quote_composed(view[0]));
  run(c, "DROP TABLE " + quote_composed(name));
  // The legacy rename touches nothing but the table itself: no view or
  // trigger refers to the temporary name, and none is left to rewrite.
  c.exec_plain("PRAGMA legacy_alter_table = ON", false);
  struct LegacyOff {
    Connection& c;
    ~LegacyOff() { sqlite3_exec(c.handle(), "PRAGMA legacy_alter_table = OFF", nullptr, nullptr, nullptr); }
  } legacy_off{c};
  run(c, "ALTER TABLE " + quote_composed(temp) + " RENAME TO " + quote_composed(name));

  if (sequence) {
    int64_t seq = std::stoll(*sequence);
    Param seq_param(seq);
    run(c, "UPDATE sqlite_sequence SET seq = max(seq, ?1) WHERE name = ?2",
        Params({seq_param, table_param}));
    if (sqlite3_changes64(c.handle()) == 0)
      run(c, "INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)", Params({table_param, seq_param}));
  }

  for (const auto& row : saved_indexes) run(c, row[0]);
  for (const auto& trigger : saved_triggers)
    if (trigger[0].compare(0, yesno_prefix.size(), yesno_prefix) != 0) run(c, trigger[1]);
  for (const std::string& trigger : yesno_triggers(name, changed)) run(c, trigger);
  for (const auto& view : saved_views) run(c, view[1]);

  if (!rows_of(c, "PRAGMA foreign_key_check").empty())
    throw_layer(jet::kRelatedRecord, "a related record is required: the change of '" +
                                         stored_column + "' breaks a reference");
  transaction.commit();
}

}  // namespace zep::db
