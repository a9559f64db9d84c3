// Character width: the one table of half-width and full-width katakana
// pairs, the full-width ASCII twins, and the small UTF-8 decode and encode
// that the width rules run on.
//
// Callers: the address book's reading heads (full width to half width) and
// the scheduler's address registration (half width to full width). Pure
// functions over constant tables; safe from any thread; no locale.
//
// Invariants:
//   - A decode and encode round trip gives back every byte of the text. A
//     malformed byte (one that starts no well-formed UTF-8 sequence, as
//     zep::text::utf8_char_length decides) decodes to a code point of its
//     own in U+DC80..U+DCFF, which well-formed UTF-8 never holds (they are
//     surrogates), and encodes back to that one byte. A malformed byte never
//     pulls in the bytes after it.
//   - Every half-width katakana U+FF61..U+FF9F has exactly one full-width
//     form, and that form narrows back to it. A few full-width letters narrow
//     to the letter of another (ヮ to ﾜ, ヰ to ｲ, ヱ to ｴ, ヵ to ｶ, ヶ to ｹ):
//     those are one-way.
//   - A voiced or semi-voiced full-width letter narrows to its letter and
//     sound mark (ガ to ｶﾞ), and the letter with that mark widens to the one
//     voiced letter again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zep::text_width {

// ---- UTF-8 ------------------------------------------------------------------

inline constexpr char32_t kFirstMalformedByte = 0xDC80;  // stands for byte 0x80
inline constexpr char32_t kLastMalformedByte = 0xDCFF;   // stands for byte 0xFF
constexpr bool is_malformed_byte(char32_t cp) { return cp >= kFirstMalformedByte && cp <= kLastMalformedByte; }

// The code points of the text, a malformed byte as its stand-in above.
std::u32string utf8_decode(std::string_view text);
// The UTF-8 bytes of the code points, a malformed byte's stand-in as the byte.
std::string utf8_encode(std::u32string_view text);

// ---- Width ------------------------------------------------------------------

inline constexpr char32_t kVoicedMark = 0xFF9E;      // ﾞ
inline constexpr char32_t kSemiVoicedMark = 0xFF9F;  // ﾟ

constexpr bool is_sound_mark(char32_t cp) { return cp == kVoicedMark || cp == kSemiVoicedMark; }
constexpr bool is_half_width_katakana(char32_t cp) { return cp >= 0xFF61 && cp <= 0xFF9F; }

// A half-width form: the letter and, for a voiced or semi-voiced letter, its
// sound mark (0 when there is none).
struct HalfWidth {
  char32_t letter;
  char32_t mark;
  bool operator==(const HalfWidth&) const = default;
};

// The half-width form of a full-width ASCII twin (U+FF01..U+FF5E), of the
// ideographic space (a blank), or of a katakana letter or sign of the
// Japanese block; nullopt for any other character.
std::optional<HalfWidth> half_width_form(char32_t cp);

// The full-width form of printable ASCII (the blank becomes the ideographic
// space) or of a half-width katakana. With a sound mark: the one voiced or
// semi-voiced letter that the half-width letter and the mark stand for. 0 when
// there is none (a character with no full-width form, or a letter the mark
// does not voice, as ｱﾞ).
char32_t full_width_form(char32_t cp, char32_t mark = 0);

}  // namespace zep::text_width
