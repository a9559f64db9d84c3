// The two character-width rules of the address registration's automatic
// filling, over UTF-8 text: the scanners show some entries only in the
// full-width forms, others only in single-byte characters.
//
// "Single-byte" characters are those the system code page stores in one
// byte: ASCII and the half-width katakana U+FF61-U+FF9F. The full-width form
// of ASCII is its U+FF01-U+FF5E twin (the blank becomes the ideographic
// space U+3000); a half-width katakana becomes its katakana or sign, a letter
// followed by its voiced or semi-voiced sound mark becoming the one voiced
// letter (ｶﾞ -> ガ). Every other character, and every malformed byte, is
// kept as it is. Pure functions over the shared width table (zep/text_width.h).
#pragma once

#include <string>
#include <string_view>

namespace zep::scheduler {

// ToFullWidth.
std::string to_full_width(std::string_view text);
// IsSingleByteText: every character is ASCII or a half-width katakana (true
// for an empty text).
bool is_single_byte_text(std::string_view text);

}  // namespace zep::scheduler
