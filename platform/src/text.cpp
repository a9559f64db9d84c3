// UTF-8 cuts, fixed-width record fields and ASCII case folding.
//
// Everything here walks the text forward one character at a time with
// well_formed_length(): a well-formed UTF-8 sequence is one character; any
// other byte is a character of its own. Walking forward (rather than backing
// off from the cut over continuation bytes) keeps a run of stray continuation
// bytes from swallowing the text before it.
#include "zep/text.h"

#include <algorithm>
#include <cstring>

namespace zep::text {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence that starts at text[pos], or 0 when
// the bytes there are not one (a malformed byte, a truncated sequence, an
// overlong form, a surrogate or a code point above U+10FFFF).
std::size_t well_formed_length(std::string_view text, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const std::size_t left = text.size() - pos;
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && is_continuation(at(1)) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3 || !is_continuation(at(1)) || !is_continuation(at(2))) return 0;
    if (lead == 0xE0 && at(1) < 0xA0) return 0;  // overlong
    if (lead == 0xED && at(1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4 || !is_continuation(at(1)) || !is_continuation(at(2)) ||
        !is_continuation(at(3)))
      return 0;
    if (lead == 0xF0 && at(1) < 0x90) return 0;  // overlong
    if (lead == 0xF4 && at(1) > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

std::size_t utf8_char_length(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const std::size_t n = well_formed_length(text, pos);
  return n == 0 ? 1 : n;
}

std::size_t utf8_cut_length(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t next = pos + utf8_char_length(text, pos);
    if (next > max_bytes) break;
    pos = next;
  }
  return pos;
}

std::string_view utf8_cut(std::string_view text, std::size_t max_bytes) {
  return text.substr(0, utf8_cut_length(text, max_bytes));
}

std::size_t utf8_char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += utf8_char_length(text, pos)) ++count;
  return count;
}

bool utf8_valid(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t n = well_formed_length(text, pos);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

std::size_t copy_to_field(std::span<char> field, std::string_view text) {
  if (field.empty()) return 0;
  const std::size_t n = utf8_cut_length(text, field.size() - 1);
  if (n > 0) std::memcpy(field.data(), text.data(), n);
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), '\0');
  return n;
}

std::size_t copy_to_padded_field(std::span<char> field, std::string_view text, char pad) {
  const std::size_t n = utf8_cut_length(text, field.size());
  if (n > 0) std::memcpy(field.data(), text.data(), n);
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), pad);
  return n;
}

std::string_view read_field(std::span<const char> field) {
  const auto end = std::find(field.begin(), field.end(), '\0');
  return std::string_view(field.data(), static_cast<std::size_t>(end - field.begin()));
}

std::string_view read_padded_field(std::span<const char> field) {
  std::string_view text = read_field(field);
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}


std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string to_ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

int compare_ignore_case(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(ascii_lower(a[i]));
    const auto cb = static_cast<unsigned char>(ascii_lower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool ends_with_ignore_case(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         equals_ignore_case(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace zep::text
