// Seed rows of the suite's database schemas written as SQL text, so that a
// new file is made with its tables and rows in one all-or-nothing creation
// (db::Database::create takes statements, not bound values).
//
// Callers: the schema modules of common/ (quorrel_schema, norbelnet_schema).
// Invariant: only a module's own constants pass through here; no value from
// outside ever becomes SQL text this way (those are bound parameters).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace zep::seed {

struct SeedValue {
  enum class Type { Null, Integer, Real, Text } type;
  int64_t number = 0;
  double real = 0;
  std::string_view text = {};
};
inline SeedValue null() { return {SeedValue::Type::Null}; }
inline SeedValue n(int64_t v) { return {SeedValue::Type::Integer, v}; }
inline SeedValue r(double v) { return {SeedValue::Type::Real, 0, v}; }
inline SeedValue t(std::string_view v) { return {SeedValue::Type::Text, 0, 0, v}; }

// The value as an SQL literal: texts quoted with inner quotes doubled, reals
// written so that they read back exactly.
std::string literal(const SeedValue& value);

// "INSERT INTO "table" ("a", "b") VALUES (1, 'x')".
std::string insert(std::string_view table,
                   std::initializer_list<std::pair<const char*, SeedValue>> row);

}  // namespace zep::seed
