// Tests of the statement texts that Smarel.log shows: values spelled out as
// literals in place of their marks, quotes doubled, Null, marks inside quoted
// literals left alone, and the secrets (CSPass, the PIN stretch of CSNumber)
// masked whatever form names their column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "statement_log.h"

namespace {

namespace db = zep::db;
namespace sm = zep::smarel;

// Checks pure text building: each case gives a statement with ? marks, its values and the text
// shown_statement must make of them, and one parameterised test runs them. The later tests cover
// insert_statement and update_statement, which return the text to execute, the text for the log
// and the bound values together, and the integer parser decimal_value. No test here opens a
// database.
struct ShownCase {
  const char* name;
  const char* sql;
  std::vector<db::Value> values;
  const char* shown;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ShownCase;
// without it a failure prints the case's raw bytes.
void PrintTo(const ShownCase& c, std::ostream* out) { *out << c.name; }

class ShownStatement : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownStatement, SpellsEveryValueAsTheLogShowsIt) {
  const ShownCase& c = GetParam();
  const std::vector<db::Param> params(c.values.begin(), c.values.end());
  EXPECT_EQ(sm::shown_statement(c.sql, params), c.shown);
}

// The password mask has a fixed width: the one-letter "a" shows as eight asterisks. In
// 03P4321N5678 the stretch from P to N becomes four asterisks, giving 03****5678. The case names
// become test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, ShownStatement,
    ::testing::Values(
        ShownCase{"numbersAndTexts", "UPDATE T SET A = ?, B = ? WHERE RecId = ?",
                  {db::Value(-7), db::Value("it's"), db::Value(3)},
                  "UPDATE T SET A = -7, B = 'it''s' WHERE RecId = 3"},
        ShownCase{"null", "UPDATE T SET CSBps = ?", {db::Value()}, "UPDATE T SET CSBps = Null"},
        ShownCase{"markInsideALiteralStays", "UPDATE T SET A = '?', B = ? WHERE C <> ''", {db::Value(1)},
                  "UPDATE T SET A = '?', B = 1 WHERE C <> ''"},
        ShownCase{"password", "UPDATE T SET CSPass = ? WHERE T.cspass <> ?", {db::Value("a"), db::Value("b")},
                  "UPDATE T SET CSPass = '********' WHERE T.cspass <> '********'"},
        ShownCase{"pinStretch", "UPDATE T SET [CSNumber] = ?", {db::Value("03P4321N5678")},
                  "UPDATE T SET [CSNumber] = '03****5678'"},
        ShownCase{"markWithoutAColumn", "SELECT ? + 1", {db::Value("x")}, "SELECT 'x' + 1"},
        ShownCase{"moreMarksThanValues", "UPDATE T SET A = ?, B = ?", {db::Value(1)},
                  "UPDATE T SET A = 1, B = ?"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EntryStatements, HaveTheShapesTheEntriesLog) {
  const std::vector<sm::Assignment> columns = {
      {"RecId", db::Value(4)}, {"CSPass", db::Value("hush")}, {"CSBps", db::Value()}};
  const sm::ShapedStatement insert = sm::insert_statement("T_InLog", columns);
  EXPECT_EQ(insert.sql, "INSERT INTO T_InLog ( RecId, CSPass, CSBps ) VALUES ( ?, ?, ?)");
  EXPECT_EQ(insert.shown, "INSERT INTO T_InLog ( RecId, CSPass, CSBps ) VALUES ( 4, '********', Null)");
  EXPECT_EQ(insert.values.size(), 3u);

  const sm::ShapedStatement update =
      sm::update_statement("T_InLog", columns, {{"RecId", db::Value(4)}, {"DelFlag", db::Value(1)}});
  EXPECT_EQ(update.sql, "UPDATE T_InLog SET RecId = ?, CSPass = ?, CSBps = ? WHERE RecId = ? AND DelFlag = ?");
  // Only the shown text puts the table before each column and two blanks after SET.
  EXPECT_EQ(update.shown,
            "UPDATE T_InLog SET  T_InLog.RecId = 4, T_InLog.CSPass = '********', T_InLog.CSBps = Null "
            "WHERE T_InLog.RecId = 4 AND T_InLog.DelFlag = 1");
  // Three assignments and two conditions each bind a value, so RecId counts twice.
  EXPECT_EQ(update.values.size(), 5u);
}

TEST(DecimalValue, TakesOnlyBareDecimalIntegers) {
  EXPECT_EQ(sm::decimal_value("  42"), 42);
  EXPECT_EQ(sm::decimal_value("-10"), -10);
  EXPECT_EQ(sm::decimal_value("0"), 0);
  // The last text has 19 digits and would fit a signed 64-bit integer, so the parser's limit is
  // tighter than that type's.
  for (const char* refused : {"", " ", "-", "4 2", "1e3", "0x1", "+1", "12a", "1234567890123456789"})
    EXPECT_EQ(sm::decimal_value(refused), std::nullopt) << refused;
}

}  // namespace
