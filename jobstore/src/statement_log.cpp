// Statement texts for Smarel.log (see statement_log.h).
#include "statement_log.h"

#include <cstdio>

#include "smarel_log.h"
#include "zep/text.h"

namespace zep::smarel {

namespace {

// O'Brien comes out as 'O''Brien', so an inner quote cannot be read as the end of the literal.
std::string quoted_text(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Fifteen significant digits show 0.1 as 0.1 and not as 0.10000000000000001; the longest such text
// fits the 32 bytes.
std::string real_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// Dot and brackets count as part of a name, so that "T_OutLog.[CSPass]" is picked up whole;
// bare_column takes it apart later.
bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '[' || c == ']';
}

// The column compared with or set to the mark at `mark`: the name in front
// of its "=" or "<>", or empty when there is none.
std::string_view column_before(std::string_view sql, std::size_t mark) {
  // Walks backwards from the mark: for "DelFlag = ?" over the blank, the "=" and the next blank,
  // then to the start of the name. After ">=" the result is empty, because ">" is no name
  // character. A mark in a VALUES list has no name either, which is why insert_statement passes
  // its column names to shown_literal itself.
  std::size_t at = mark;
  auto skip_blanks = [&] {
    while (at > 0 && sql[at - 1] == ' ') --at;
  };
  skip_blanks();
  if (at >= 1 && sql[at - 1] == '=') {
    --at;
  } else if (at >= 2 && sql.substr(at - 2, 2) == "<>") {
    at -= 2;
  } else {
    return {};
  }
  skip_blanks();
  const std::size_t end = at;
  while (at > 0 && is_name_char(sql[at - 1])) --at;
  return sql.substr(at, end - at);
}

std::string_view bare_column(std::string_view column) {
  // "T_OutLog.[CSPass]" loses the table first, then the brackets, leaving "CSPass" for the
  // comparison in shown_literal.
  if (const std::size_t dot = column.rfind('.'); dot != std::string_view::npos)
    column.remove_prefix(dot + 1);
  if (!column.empty() && column.front() == '[') column.remove_prefix(1);
  if (!column.empty() && column.back() == ']') column.remove_suffix(1);
  return column;
}

}  // namespace

std::string record_text(std::span<const char> field) { return std::string(text::read_padded_field(field)); }

// "-42" gives -42. An empty text, a lone "-", a "+" and a trailing blank all give nullopt. Leading
// zeros count towards the eighteen digits.
std::optional<int64_t> decimal_value(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  // Eighteen digits always fit; longer numbers fit no column anyway.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::string sql_literal(const db::Value& value) {
  switch (value.type()) {
    case db::Value::Type::Null:
      return "Null";
    case db::Value::Type::Integer:
      return std::to_string(value.as_int());
    case db::Value::Type::Real:
      return real_text(value.as_double());
    case db::Value::Type::Text:
    case db::Value::Type::Blob:
      return quoted_text(value.as_text());
  }
  return "Null";
}

// The column name decides the masking, whatever its case or table prefix. Only a Text value is
// replaced, so a Null in CSPass still shows as Null. CSNumber is masked before it is quoted.
std::string shown_literal(std::string_view column, const db::Value& value) {
  const std::string_view name = bare_column(column);
  if (value.type() == db::Value::Type::Text) {
    if (text::equals_ignore_case(name, "CSPass")) return "'********'";
    if (text::equals_ignore_case(name, "CSNumber")) return quoted_text(mask_pin_stretch(value.text_ref()));
  }
  return sql_literal(value);
}

// Parameters are used up in the order of the marks: "RecId = ? AND DelFlag = ?" with 7 and 0 shows
// as "RecId = 7 AND DelFlag = 0". The column is looked up in sql and not in the growing text, so
// literals already filled in cannot disturb it.
std::string shown_statement(std::string_view sql, std::span<const db::Param> params) {
  std::string shown;
  std::size_t next = 0;
  bool in_quotes = false;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    // A doubled quote inside a literal flips the state twice and so leaves it as it was.
    if (c == '\'') in_quotes = !in_quotes;
    if (c != '?' || in_quotes) {
      shown += c;
      continue;
    }
    // A mark beyond the parameters given shows as it stands; execute
    // refuses such a statement anyway.
    if (next >= params.size()) {
      shown += c;
      continue;
    }
    shown += shown_literal(column_before(sql, i), params[next++].to_value());
  }
  return shown;
}

int64_t execute_logged(db::Database& database, std::string_view sql, db::Params params) {
  // Logged first, so a statement that throws still leaves its text. It goes through "%s" because a
  // percent sign in a value would otherwise be read as a format.
  log_line("[SQL]=%s", shown_statement(sql, params.items()).c_str());
  return database.execute(sql, params);
}

// Names, marks, literals and values grow in step, so the nth mark binds the nth value. The
// caller's column order is therefore the binding order.
ShapedStatement insert_statement(std::string_view table, const std::vector<Assignment>& columns) {
  const std::string name(table);
  std::string names;
  std::string marks;
  std::string literals;
  ShapedStatement statement;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const bool last = i + 1 == columns.size();
    names += columns[i].column + (last ? " " : ", ");
    marks += last ? "?" : "?, ";
    literals += shown_literal(columns[i].column, columns[i].value) + (last ? "" : ", ");
    statement.values.push_back(columns[i].value);
  }
  statement.sql = "INSERT INTO " + name + " ( " + names + ") VALUES ( " + marks + ")";
  statement.shown = "INSERT INTO " + name + " ( " + names + ") VALUES ( " + literals + ")";
  return statement;
}

// The marks of the SET part come before those of the WHERE part, so the values must be collected
// in that order too: sets first, then conditions. Reversing the loops would bind condition values
// to the set columns.
ShapedStatement update_statement(std::string_view table, const std::vector<Assignment>& sets,
                                 const std::vector<Assignment>& conditions) {
  const std::string name(table);
  ShapedStatement statement;
  std::string set_marks;
  statement.shown = "UPDATE " + name + " SET ";
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const bool last = i + 1 == sets.size();
    set_marks += sets[i].column + " = ?" + (last ? "" : ", ");
    statement.shown += " " + name + "." + sets[i].column + " = " +
                       shown_literal(sets[i].column, sets[i].value) + (last ? "" : ",");
    statement.values.push_back(sets[i].value);
  }
  std::string where_marks;
  std::string where_shown;
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    where_marks += (i == 0 ? "" : " AND ") + conditions[i].column + " = ?";
    where_shown += std::string(i == 0 ? "" : " AND") + " " + name + "." + conditions[i].column + " = " +
                   shown_literal(conditions[i].column, conditions[i].value);
    statement.values.push_back(conditions[i].value);
  }
  statement.sql = "UPDATE " + name + " SET " + set_marks;
  // Without conditions there is no WHERE and the statement changes every row of the table.
  if (!conditions.empty()) {
    statement.sql += " WHERE " + where_marks;
    statement.shown += " WHERE" + where_shown;
  }
  return statement;
}

int64_t run_logged(db::Database& database, const ShapedStatement& statement) {
  log_line("[SQL]=%s", statement.shown.c_str());
  // The span does not own its elements, so this vector has to live until execute returns.
  std::vector<db::Param> params(statement.values.begin(), statement.values.end());
  return database.execute(statement.sql, db::Params(std::span<const db::Param>(params)));
}

}  // namespace zep::smarel
