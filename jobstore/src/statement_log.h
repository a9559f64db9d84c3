// The "[SQL]=" lines of Smarel.log: every statement that a record operation
// of the store runs is written to the log just before it runs, as the text
// of a statement with its values spelled out as literals. The statement that
// really runs has every value bound; the logged text is made for the log
// alone and is never executed.
//
// Callers: the send entry, the send-job moves and the receive-job
// operations, inside the access frame.
//
// Invariants:
// - A logged value is a literal as a statement would spell it: a number
//   bare, a text in single quotes with every inner quote doubled, Null as
//   "Null".
// - Secrets never reach the log: the value of a column CSPass is shown as
//   '********' and in the value of a column CSNumber the PIN stretch (from a
//   "P" to the next "N") is starred, the marks themselves left out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zep/db.h"

namespace zep::smarel {

// A number as the statement rule takes it from a record or an argument: a
// bare decimal integer with an optional leading minus (leading blanks
// skipped, as a statement's parser skips them); nullopt for anything else,
// and the statement must then not run.
std::optional<int64_t> decimal_value(std::string_view text);

// A text field of a caller's record as the statements take it: up to its
// first zero byte, trailing blanks cut.
std::string record_text(std::span<const char> field);

// A literal as a statement spells it (see the invariants).
std::string sql_literal(const db::Value& value);

// The literal the log shows for a value of `column` (a bare column name or
// "Table.Column"): masked for CSPass and CSNumber, else sql_literal.
std::string shown_literal(std::string_view column, const db::Value& value);

// The statement with each "?" mark (outside quoted literals) replaced by the
// shown literal of its parameter. The column of a mark is the name in front
// of its "=" or "<>"; a mark without one shows its plain literal.
std::string shown_statement(std::string_view sql, std::span<const db::Param> params);

// Logs "[SQL]=<shown statement>" and runs the statement with its parameters
// bound; answers the rows it changed. Throws db::Error as execute does.
int64_t execute_logged(db::Database& database, std::string_view sql, db::Params params = {});

// One column and its value, for the statements of the entries.
struct Assignment {
  std::string column;
  db::Value value;
};

// A statement of an entry: the text that runs (values as marks), the text
// the log shows, and the values bound in order.
struct ShapedStatement {
  std::string sql;
  std::string shown;
  std::vector<db::Value> values;
};

// "INSERT INTO T ( A, B ) VALUES ( 1, 'x' )", the shape the entries log.
ShapedStatement insert_statement(std::string_view table, const std::vector<Assignment>& columns);

// "UPDATE T SET  T.A = 1, T.B = 'x' WHERE T.RecId = 3 AND T.DelFlag = 1",
// the shape the entries log when they take over a free row: the conditions
// are equalities joined by AND.
ShapedStatement update_statement(std::string_view table, const std::vector<Assignment>& sets,
                                 const std::vector<Assignment>& conditions);

// Logs the statement's shown text and runs it; answers the rows changed.
// Throws db::Error as execute does.
int64_t run_logged(db::Database& database, const ShapedStatement& statement);

}  // namespace zep::smarel
