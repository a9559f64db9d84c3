// The entry-to-row link (see send_link.h).
#include "send_link.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "zep/text.h"

namespace zep::corrin {

namespace {
// Packs a job row's identity into a title field and reads it back. Writer and readers share this
// width and the name's offset, so a change to either affects links already stored.
constexpr std::size_t kRecIdDigits = 10;
}  // namespace

void write_link(char (&title)[128], const SendJobParamRecord& job) {
  std::memset(title, 0, sizeof title);
  char digits[kRecIdDigits + 1];
  // RecId 42 becomes eight blanks and "42"; the terminator is not copied.
  std::snprintf(digits, sizeof digits, "%10d", static_cast<int>(job.RecId));
  std::memcpy(title, digits, kRecIdDigits);
  std::memcpy(title + kLinkComNameAt, job.ComName, kComNameSize);
}

int32_t linked_rec_id(const char (&title)[128]) {
  // The extra zero byte ends the number; in the title the computer name follows directly and could
  // begin with digits.
  char digits[kRecIdDigits + 1] = {};
  std::memcpy(digits, title, kRecIdDigits);
  return static_cast<int32_t>(std::strtol(digits, nullptr, 10));
}

void copy_linked_com_name(const char (&title)[128], char (&com_name)[kComNameSize]) {
  std::memcpy(com_name, title + kLinkComNameAt, kComNameSize);
}

std::string linked_com_name(const char (&title)[128]) {
  return std::string(zep::text::read_field(std::span<const char>(title + kLinkComNameAt, kComNameSize)));
}

std::string as_com_name(std::string_view name) {
  char field[kComNameSize] = {};
  zep::text::copy_to_field(field, name);
  return std::string(zep::text::read_field(field));
}

}  // namespace zep::corrin
