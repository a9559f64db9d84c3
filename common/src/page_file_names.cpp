// The names of jobs' page files (see page_file_names.h).
#include "zep/page_file_names.h"

#include "zep/text.h"

namespace zep::page_files {

namespace {

constexpr std::size_t kMinimumDigits = 5;

// `name` is `stem`, at least five digits, then `rest`; or, when `rest` is
// empty, a dot and any extension (the receive entry takes the caller's).
bool numbered(std::string_view name, std::string_view stem, std::string_view rest) {
  if (!text::starts_with_ignore_case(name, stem)) return false;
  const std::string_view after = name.substr(stem.size());
  const std::size_t digits = after.find_first_not_of("0123456789");
  if (digits == std::string_view::npos || digits < kMinimumDigits) return false;
  const std::string_view tail = after.substr(digits);
  if (!rest.empty()) return text::equals_ignore_case(tail, rest);
  return tail.size() > 1 && tail.front() == '.' &&
         tail.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

bool is_queued_page_file_name(std::string_view name) { return numbered(name, "S_TMP", ".tif"); }

bool is_page_file_name(std::string_view name) {
  return is_queued_page_file_name(name) || numbered(name, "SND", ".tif") || numbered(name, "RCV", "");
}

}  // namespace zep::page_files
