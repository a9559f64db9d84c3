// Text helpers for the suite's byte strings.
//
// Text is bytes in the system code page, and the system code page is UTF-8.
// Byte limits and fixed-width record fields count UTF-8 bytes, and every cut
// made here ends on a character boundary, so a cut text never ends in half a
// character. Malformed bytes count as one-byte characters: they are kept or
// dropped whole, never used to pull in or push out the bytes around them.
//
// Fixed-width fields come in the two forms the suite's records use:
//   - zero-terminated fields (char[N]): at most N-1 bytes of text, a zero after
//     it, and the rest of the field zero-filled, so a record never carries stale
//     bytes and a reader always finds a terminator;
//   - space-padded fields: the text cut to N bytes, left-aligned and padded with
//     blanks to N, with no terminator.
// Every writer here stays inside the field it is given; the readers stop at the
// end of the field even when the field holds no terminator.
//
// Used by every deliverable that fills or reads records, and by the profile and
// database layers for their size limits. Stateless; safe from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "zep/api.h"

namespace zep::text {

// The largest n <= max_bytes such that text.substr(0, n) does not end inside a
// UTF-8 character.
ZEP_API std::size_t utf8_cut_length(std::string_view text, std::size_t max_bytes);

// text cut to at most max_bytes bytes without splitting a character.
ZEP_API std::string_view utf8_cut(std::string_view text, std::size_t max_bytes);

// Bytes of the character that starts at text[pos]: the length of a
// well-formed sequence, or 1 for a malformed byte; 0 when pos is at or past
// the end.
ZEP_API std::size_t utf8_char_length(std::string_view text, std::size_t pos);

// Number of characters (malformed bytes count one each), as a limit given in
// characters counts them.
ZEP_API std::size_t utf8_char_count(std::string_view text);

// True when every byte sequence is well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
ZEP_API bool utf8_valid(std::string_view text);

// Zero-terminated field: copies at most field.size()-1 bytes of text (cut at a
// character boundary), then zero-fills the rest of the field. Returns the bytes
// of text copied. An empty field is left alone.
ZEP_API std::size_t copy_to_field(std::span<char> field, std::string_view text);

// Space-padded field: copies at most field.size() bytes of text (cut at a
// character boundary) and fills the rest with `pad` (a blank unless told).
// Returns the bytes of text copied.
ZEP_API std::size_t copy_to_padded_field(std::span<char> field, std::string_view text,
                                         char pad = ' ');

// The text of a zero-terminated field: its bytes up to the first zero, or the
// whole field when it holds none.
ZEP_API std::string_view read_field(std::span<const char> field);

// The text of a space-padded field: its bytes up to the first zero (if any),
// with trailing blanks removed.
ZEP_API std::string_view read_padded_field(std::span<const char> field);

// ASCII case folding: only 'A'..'Z' and 'a'..'z' change; bytes from 0x80 up
// are compared as they are.
// Inline: the settings files compare every name they pass with these.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
ZEP_API std::string to_ascii_lower(std::string_view text);
ZEP_API std::string to_ascii_upper(std::string_view text);

// Compare ignoring ASCII case: < 0, 0 or > 0 (bytes compared as unsigned).
ZEP_API int compare_ignore_case(std::string_view a, std::string_view b);
constexpr bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}
constexpr bool starts_with_ignore_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignore_case(text.substr(0, prefix.size()), prefix);
}
ZEP_API bool ends_with_ignore_case(std::string_view text, std::string_view suffix);

// Ordering for maps and sets keyed case-insensitively.
struct LessIgnoreCase {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return compare_ignore_case(a, b) < 0;
  }
};

// Convenience forms for record members declared as char arrays.
template <std::size_t N>
std::size_t copy_to_field(char (&field)[N], std::string_view text) {
  return copy_to_field(std::span<char>(field, N), text);
}
template <std::size_t N>
std::size_t copy_to_padded_field(char (&field)[N], std::string_view text, char pad = ' ') {
  return copy_to_padded_field(std::span<char>(field, N), text, pad);
}
template <std::size_t N>
std::string_view read_field(const char (&field)[N]) {
  return read_field(std::span<const char>(field, N));
}
template <std::size_t N>
std::string_view read_padded_field(const char (&field)[N]) {
  return read_padded_field(std::span<const char>(field, N));
}

}  // namespace zep::text
