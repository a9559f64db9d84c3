// The width rules of full_width_text.h.
#include "zep/scheduler/full_width_text.h"

#include <cstdint>
#include <iterator>

#include "zep/text.h"

namespace zep::scheduler {

namespace {

constexpr char32_t kFirstHalfWidthKana = 0xFF61;  // ｡
constexpr char32_t kLastHalfWidthKana = 0xFF9F;   // ﾟ
constexpr char32_t kVoicedMark = 0xFF9E;          // ﾞ
constexpr char32_t kSemiVoicedMark = 0xFF9F;      // ﾟ

// Full-width forms of U+FF61 to U+FF9F, in code order.
constexpr char16_t kFullWidthKana[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2,                  // ｡｢｣､･ｦ
    0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5, 0x30E7,  // ｧｨｩｪｫｬｭｮ
    0x30C3, 0x30FC,                                                  // ｯｰ
    0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA,                          // ｱｲｳｴｵ
    0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,                          // ｶｷｸｹｺ
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD,                          // ｻｼｽｾｿ
    0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8,                          // ﾀﾁﾂﾃﾄ
    0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE,                          // ﾅﾆﾇﾈﾉ
    0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB,                          // ﾊﾋﾌﾍﾎ
    0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2,                          // ﾏﾐﾑﾒﾓ
    0x30E4, 0x30E6, 0x30E8,                                          // ﾔﾕﾖ
    0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED,                          // ﾗﾘﾙﾚﾛ
    0x30EF, 0x30F3, 0x309B, 0x309C,                                  // ﾜﾝﾞﾟ
};
static_assert(std::size(kFullWidthKana) == kLastHalfWidthKana - kFirstHalfWidthKana + 1);

constexpr bool is_half_width_kana(char32_t cp) { return cp >= kFirstHalfWidthKana && cp <= kLastHalfWidthKana; }

// The voiced (mark ﾞ) or semi-voiced (mark ﾟ) letter of a full-width
// katakana, or 0 when it has none.
char32_t voiced_letter(char32_t letter, char32_t mark) {
  const bool ka_to_chi = letter >= 0x30AB && letter <= 0x30C1 && letter % 2 == 1;  // カ..チ
  const bool tsu_to_to = letter == 0x30C4 || letter == 0x30C6 || letter == 0x30C8;  // ツテト
  const bool ha_to_ho = letter >= 0x30CF && letter <= 0x30DB && (letter - 0x30CF) % 3 == 0;  // ハヒフヘホ
  if (mark == kVoicedMark) {
    if (ka_to_chi || tsu_to_to || ha_to_ho) return letter + 1;
    if (letter == 0x30A6) return 0x30F4;  // ウ -> ヴ
  } else if (mark == kSemiVoicedMark && ha_to_ho) {
    return letter + 2;
  }
  return 0;
}

// Every character these rules look at or make is ASCII or lies in U+3000 to
// U+FFFF, where UTF-8 takes three bytes: that is all they decode or encode.
constexpr char32_t kNotLookedAt = 0x110000;  // any other character, and a malformed byte

struct Character {
  char32_t cp;
  std::size_t length;
};

Character character_at(std::string_view text, std::size_t at) {
  const std::size_t length = zep::text::utf8_char_length(text, at);
  const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + k])); };
  if (length == 1 && byte(0) < 0x80) return {byte(0), 1};
  if (length == 3 && byte(0) == 0xE3) return {0x3000 | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F), 3};
  if (length == 3 && byte(0) == 0xEF) return {0xF000 | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F), 3};
  return {kNotLookedAt, length};
}

void append_wide(std::string& out, char32_t cp) {
  out += static_cast<char>(0xE0 | (cp >> 12));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

}  // namespace

std::string to_full_width(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const Character c = character_at(text, at);
    if (c.cp == ' ') {
      append_wide(out, 0x3000);
    } else if (c.cp >= 0x21 && c.cp <= 0x7E) {
      append_wide(out, c.cp - 0x21 + 0xFF01);
    } else if (is_half_width_kana(c.cp)) {
      char32_t wide = kFullWidthKana[c.cp - kFirstHalfWidthKana];
      if (at + c.length < text.size()) {
        const Character next = character_at(text, at + c.length);
        if (const char32_t voiced = voiced_letter(wide, next.cp); voiced != 0) {
          wide = voiced;
          at += next.length;
        }
      }
      append_wide(out, wide);
    } else {
      out.append(text.substr(at, c.length));
    }
    at += c.length;
  }
  return out;
}

bool is_single_byte_text(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Character c = character_at(text, at);
    if (c.cp >= 0x80 && !is_half_width_kana(c.cp)) return false;
    at += c.length;
  }
  return true;
}

}  // namespace zep::scheduler
