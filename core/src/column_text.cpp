// Texts cut to their column (see column_text.h).
#include "column_text.h"

#include "zep/quorrel_schema.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {
constexpr std::size_t kDefaultTextColumn = 255;
}

std::size_t column_limit(const db::TableDef& table, std::string_view column) {
  const db::ColumnDef* def = quorrel_schema::find_column(table, column);
  // The null test comes first because the size is read through the pointer, and only a positive
  // size reaches the cast.
  return def == nullptr || def->size <= 0 ? kDefaultTextColumn : static_cast<std::size_t>(def->size);
}

std::string_view fit_to_column(const db::TableDef& table, std::string_view column, std::string_view text) {
  const std::size_t limit = column_limit(table, column);
  std::size_t end = 0;
  // The counter runs in characters while end runs in bytes: with a limit of 2, "aéb" stops at byte
  // 3 and keeps "aé".
  for (std::size_t characters = 0; end < text.size() && characters < limit; ++characters)
    end += text::utf8_char_length(text, end);
  return text.substr(0, end);
}

}  // namespace zep::quorrel
