// Parsing and running the one-column update (see column_update.h).
#include "column_update.h"

#include <cctype>
#include <thread>

#include "job_database.h"
#include "zep/smarel.h"
#include "zep/text.h"

namespace zep::smarel {

namespace {

// A cursor over the caller's text.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}
  void skip_blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  bool at_end() const { return pos_ >= text_.size(); }
  // The zero byte at the end matches no letter, digit, quote or blank, so callers can test the
  // next character without first asking for the end.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  // Moves the cursor only on a full match, so a caller can try one form after another from the
  // same place. Near the end substr yields a shorter piece, which simply does not match.
  bool take(std::string_view what) {
    if (text_.substr(pos_, what.size()) != what) return false;
    pos_ += what.size();
    return true;
  }
  // A name: letters, digits and "_".
  std::string_view name() {
    const std::size_t start = pos_;
    while (!at_end() && (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_')) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  // One literal, or nullopt.
  // A quoted text or a whole number into `out`; false when the text has
  // neither shape.
  bool literal(db::Value& out) {
    if (take("'")) {
      std::string text;
      for (;;) {
        if (at_end()) return false;  // no closing quote
        const char c = text_[pos_++];
        if (c != '\'') {
          text += c;
          continue;
        }
        // A quote directly after a quote is one character of the text; a single one closes it. So
        // 'O''Neil' gives O'Neil, and '' gives an empty text.
        if (take("'")) {
          text += '\'';
          continue;
        }
        out = db::Value(std::move(text));
        return true;
      }
    }
    const std::size_t start = pos_;
    take("-");
    const std::size_t digits = pos_;
    while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    // A lone "-" has no digits and is refused. Eighteen digits at most keep the number within
    // int64_t, so std::stoll cannot throw out of range.
    if (pos_ == digits || pos_ - digits > 18) return false;
    out = db::Value(static_cast<int64_t>(std::stoll(std::string(text_.substr(start, pos_ - start)))));
    return true;
  }

 private:
  // Only a view: the caller's text must outlive the scanner.
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::optional<Comparison> comparison(Scanner& scanner, const db::TableDef& table) {
  scanner.skip_blanks();
  std::string_view name = scanner.name();
  // The first name is known to be a table only once a dot follows. In "T_OutLog.RecId = 5" it must
  // match this table, and the column is then read after the dot.
  if (scanner.take(".")) {
    if (!text::equals_ignore_case(name, table.name)) return std::nullopt;
    name = scanner.name();
  }
  const db::ColumnDef* column = db::find_column(table, name);
  if (column == nullptr) return std::nullopt;
  scanner.skip_blanks();
  Comparison out;
  out.column = column->name;
  if (scanner.take("<>"))
    out.equal = false;
  else if (!scanner.take("="))
    return std::nullopt;
  scanner.skip_blanks();
  if (!scanner.literal(out.value)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<ColumnUpdate> parse_column_update(const db::TableDef& table, std::string_view column,
                                                std::string_view value, std::string_view condition) {
  ColumnUpdate update;
  Scanner column_text(column);
  column_text.skip_blanks();
  const db::ColumnDef* target = db::find_column(table, column_text.name());
  column_text.skip_blanks();
  // Text left after the name refuses the update, so "Status, ErrCode" fails at the comma.
  if (target == nullptr || !column_text.at_end()) return std::nullopt;
  update.column = target->name;

  Scanner value_text(value);
  value_text.skip_blanks();
  const bool is_literal = value_text.literal(update.value);
  value_text.skip_blanks();
  if (!is_literal || !value_text.at_end()) return std::nullopt;

  Scanner scanner(condition);
  // At least one comparison is required: an empty condition fails in the first round, so no update
  // can reach the whole table for lack of a WHERE part.
  for (;;) {
    std::optional<Comparison> next = comparison(scanner, table);
    if (!next) return std::nullopt;
    update.conditions.push_back(std::move(*next));
    scanner.skip_blanks();
    if (scanner.at_end()) break;
    // "AND" followed by a blank; any other text is refused.
    const std::string_view keyword = scanner.name();
    if (!text::equals_ignore_case(keyword, "AND") || (scanner.peek() != ' ' && scanner.peek() != '\t'))
      return std::nullopt;
  }
  return update;
}

int32_t run_column_update(const std::string& path, const db::TableDef& table, const char* column,
                          const char* value, const char* condition) {
  // Declared outside the try so that a failed open and a failed statement give different codes
  // while the connection stays alive for the statement.
  std::optional<db::Database> database;
  std::this_thread::sleep_for(open_delay());
  try {
    database = open_journal_database(path);
  } catch (const db::Error&) {
    return kUpdateNotOpened;
  }
  // Checked before the parse because a string_view cannot be made from a null pointer.
  if (column == nullptr || value == nullptr || condition == nullptr) return kUpdateRefused;
  const std::optional<ColumnUpdate> update = parse_column_update(table, column, value, condition);
  if (!update) return kUpdateRefused;

  // Names come from the table definition; values are bound.
  std::string sql = "UPDATE \"" + table.name + "\" SET \"" + update->column + "\" = ? WHERE ";
  // The new value comes first and the conditions follow in their order, matching the question
  // marks. Status, 1 and "RecId = 5 AND DelFlag <> 1" bind 1, 5, 1.
  std::vector<db::Param> params{db::Param(update->value)};
  for (std::size_t i = 0; i < update->conditions.size(); ++i) {
    const Comparison& c = update->conditions[i];
    sql += (i == 0 ? "\"" : " AND \"") + c.column + (c.equal ? "\" = ?" : "\" <> ?");
    params.emplace_back(c.value);
  }
  try {
    database->execute(sql, db::Params(std::span<const db::Param>(params)));
    return 1;
  } catch (const db::Error&) {
    return kUpdateRefused;
  }
}

}  // namespace zep::smarel
