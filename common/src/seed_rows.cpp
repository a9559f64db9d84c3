// Seed rows as SQL text (see seed_rows.h).
#include "zep/seed_rows.h"

#include <cstdio>

namespace zep::seed {

std::string literal(const SeedValue& value) {
  switch (value.type) {
    case SeedValue::Type::Null:
      return "NULL";
    case SeedValue::Type::Integer:
      return std::to_string(value.number);
    case SeedValue::Type::Real: {
      char text[40];
      // Seventeen significant digits let a double read back as the same value; 0.1 becomes
      // 0.10000000000000001.
      std::snprintf(text, sizeof text, "%.17g", value.real);
      std::string out = text;
      // A whole number written without a point would be stored as an integer.
      if (out.find_first_of(".e") == std::string::npos) out += ".0";
      return out;
    }
    case SeedValue::Type::Text: {
      std::string out = "'";
      for (char ch : value.text) {
        // SQL escapes a quote inside a string by doubling it, so O'Brien becomes 'O''Brien'.
        if (ch == '\'') out += '\'';
        out += ch;
      }
      return out + "'";
    }
  }
  // Reached only when type matches none of the cases above.
  return "NULL";
}

std::string insert(std::string_view table,
                   std::initializer_list<std::pair<const char*, SeedValue>> row) {
  std::string names, values;
  for (const auto& [name, value] : row) {
    names += (names.empty() ? "\"" : ", \"") + std::string(name) + "\"";
    // An empty string here marks the first column; the test holds because literal() never returns
    // empty text, as even an empty Text gives two quotes.
    values += (values.empty() ? "" : ", ") + literal(value);
  }
  return "INSERT INTO \"" + std::string(table) + "\" (" + names + ") VALUES (" + values + ")";
}

}  // namespace zep::seed
