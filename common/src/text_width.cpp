// The width table and the UTF-8 walk of text_width.h.
#include "zep/text_width.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "zep/text.h"

namespace zep::text_width {

namespace {

// ---- The table --------------------------------------------------------------

struct Pair {
  // Sort key of kPairs, which must rise strictly from one entry to the next, because
  // half_width_form finds its entry by binary search.
  char32_t full;
  HalfWidth half;
  bool one_way;  // narrows only: the half-width letter widens to another letter
};

constexpr Pair plain(char32_t full, char32_t half) { return {full, {half, 0}, false}; }
// A sounded letter has no half-width code of its own here, so it narrows to two: ガ becomes ｶ
// followed by kVoicedMark.
constexpr Pair voiced(char32_t full, char32_t half) { return {full, {half, kVoicedMark}, false}; }
constexpr Pair semi_voiced(char32_t full, char32_t half) { return {full, {half, kSemiVoicedMark}, false}; }
// For a letter whose half-width form already belongs to another pair: ヮ narrows to ﾜ, but ﾜ widens
// to ワ.
constexpr Pair one_way(char32_t full, char32_t half) { return {full, {half, 0}, true}; }

// Every katakana letter and sign of the Japanese block with a half-width
// form, in the order of the full-width codes (half_width_form searches it).
constexpr Pair kPairs[] = {
    plain(U'、', U'､'), plain(U'。', U'｡'), plain(U'「', U'｢'), plain(U'」', U'｣'),
    plain(U'゛', U'ﾞ'), plain(U'゜', U'ﾟ'),
    plain(U'ァ', U'ｧ'), plain(U'ア', U'ｱ'), plain(U'ィ', U'ｨ'), plain(U'イ', U'ｲ'),
    plain(U'ゥ', U'ｩ'), plain(U'ウ', U'ｳ'), plain(U'ェ', U'ｪ'), plain(U'エ', U'ｴ'),
    plain(U'ォ', U'ｫ'), plain(U'オ', U'ｵ'),
    plain(U'カ', U'ｶ'), voiced(U'ガ', U'ｶ'), plain(U'キ', U'ｷ'), voiced(U'ギ', U'ｷ'),
    plain(U'ク', U'ｸ'), voiced(U'グ', U'ｸ'), plain(U'ケ', U'ｹ'), voiced(U'ゲ', U'ｹ'),
    plain(U'コ', U'ｺ'), voiced(U'ゴ', U'ｺ'),
    plain(U'サ', U'ｻ'), voiced(U'ザ', U'ｻ'), plain(U'シ', U'ｼ'), voiced(U'ジ', U'ｼ'),
    plain(U'ス', U'ｽ'), voiced(U'ズ', U'ｽ'), plain(U'セ', U'ｾ'), voiced(U'ゼ', U'ｾ'),
    plain(U'ソ', U'ｿ'), voiced(U'ゾ', U'ｿ'),
    plain(U'タ', U'ﾀ'), voiced(U'ダ', U'ﾀ'), plain(U'チ', U'ﾁ'), voiced(U'ヂ', U'ﾁ'),
    plain(U'ッ', U'ｯ'), plain(U'ツ', U'ﾂ'), voiced(U'ヅ', U'ﾂ'), plain(U'テ', U'ﾃ'),
    voiced(U'デ', U'ﾃ'), plain(U'ト', U'ﾄ'), voiced(U'ド', U'ﾄ'),
    plain(U'ナ', U'ﾅ'), plain(U'ニ', U'ﾆ'), plain(U'ヌ', U'ﾇ'), plain(U'ネ', U'ﾈ'),
    plain(U'ノ', U'ﾉ'),
    plain(U'ハ', U'ﾊ'), voiced(U'バ', U'ﾊ'), semi_voiced(U'パ', U'ﾊ'),
    plain(U'ヒ', U'ﾋ'), voiced(U'ビ', U'ﾋ'), semi_voiced(U'ピ', U'ﾋ'),
    plain(U'フ', U'ﾌ'), voiced(U'ブ', U'ﾌ'), semi_voiced(U'プ', U'ﾌ'),
    plain(U'ヘ', U'ﾍ'), voiced(U'ベ', U'ﾍ'), semi_voiced(U'ペ', U'ﾍ'),
    plain(U'ホ', U'ﾎ'), voiced(U'ボ', U'ﾎ'), semi_voiced(U'ポ', U'ﾎ'),
    plain(U'マ', U'ﾏ'), plain(U'ミ', U'ﾐ'), plain(U'ム', U'ﾑ'), plain(U'メ', U'ﾒ'),
    plain(U'モ', U'ﾓ'),
    plain(U'ャ', U'ｬ'), plain(U'ヤ', U'ﾔ'), plain(U'ュ', U'ｭ'), plain(U'ユ', U'ﾕ'),
    plain(U'ョ', U'ｮ'), plain(U'ヨ', U'ﾖ'),
    plain(U'ラ', U'ﾗ'), plain(U'リ', U'ﾘ'), plain(U'ル', U'ﾙ'), plain(U'レ', U'ﾚ'),
    plain(U'ロ', U'ﾛ'),
    one_way(U'ヮ', U'ﾜ'), plain(U'ワ', U'ﾜ'), one_way(U'ヰ', U'ｲ'), one_way(U'ヱ', U'ｴ'),
    plain(U'ヲ', U'ｦ'), plain(U'ン', U'ﾝ'), voiced(U'ヴ', U'ｳ'), one_way(U'ヵ', U'ｶ'),
    one_way(U'ヶ', U'ｹ'),
    plain(U'・', U'･'), plain(U'ー', U'ｰ'),
};

// The >= also catches two equal neighbours, so reaching the end means the codes rise strictly and
// no full-width letter stands twice.
constexpr bool rising_full_width_codes() {
  return std::ranges::adjacent_find(kPairs, [](const Pair& a, const Pair& b) { return a.full >= b.full; }) ==
         std::end(kPairs);
}
static_assert(rising_full_width_codes(), "half_width_form searches the table by its full-width codes");

// The full-width form of each half-width katakana, plain and with each sound
// mark, made from the two-way pairs of the table.
constexpr char32_t kFirstHalfWidth = 0xFF61;
// Both ends count, which gives 63 slots.
constexpr std::size_t kHalfWidthCount = 0xFF9F - kFirstHalfWidth + 1;
// The three arrays share one index, the half-width code less kFirstHalfWidth. A slot left at 0
// means that the letter does not combine with that mark.
struct FullWidthForms {
  std::array<char32_t, kHalfWidthCount> plain{};
  std::array<char32_t, kHalfWidthCount> voiced{};
  std::array<char32_t, kHalfWidthCount> semi_voiced{};
  bool unique = true;  // no half-width letter and mark claimed by two pairs
};

constexpr FullWidthForms make_full_width_forms() {
  FullWidthForms forms;
  for (const Pair& pair : kPairs) {
    // Without this skip ヮ and ワ would both claim the plain slot of ﾜ, and the check of `unique`
    // below would stop the build.
    if (pair.one_way) continue;
    // Each half-width letter in the table must be at or above kFirstHalfWidth: ｱ, 0xFF71, gets
    // index 16. As this runs at compile time, an index outside the arrays does not build.
    const std::size_t index = pair.half.letter - kFirstHalfWidth;
    char32_t& slot = pair.half.mark == kVoicedMark       ? forms.voiced[index]
                     : pair.half.mark == kSemiVoicedMark ? forms.semi_voiced[index]
                                                         : forms.plain[index];
    if (slot != 0) forms.unique = false;
    slot = pair.full;
  }
  return forms;
}
constexpr FullWidthForms kFullWidthForms = make_full_width_forms();
static_assert(kFullWidthForms.unique, "a half-width letter and mark widen to one letter only");
static_assert(std::ranges::find(kFullWidthForms.plain, char32_t{0}) == kFullWidthForms.plain.end(),
              "every half-width katakana has a full-width form");

constexpr char32_t kIdeographicSpace = 0x3000;
constexpr char32_t kFirstFullWidthAscii = 0xFF01;  // ！, the twin of '!'
constexpr char32_t kLastFullWidthAscii = 0xFF5E;   // ～, the twin of '~'
// The two ASCII ranges run in parallel, so one offset, 0xFEE0, serves both directions: 'A', 0x41,
// pairs with 0xFF21.
constexpr char32_t kFullWidthAsciiOffset = kFirstFullWidthAscii - U'!';

// ---- UTF-8 --------------------------------------------------------------------

// The code point of the well-formed sequence of `length` bytes at text[at].
char32_t decode_sequence(std::string_view text, std::size_t at, std::size_t length) {
  // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended where
  // char is signed.
  const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + k])); };
  if (length == 1) return byte(0);
  // The mask is 0x1F, 0x0F or 0x07 for two, three or four bytes. E3 81 82 starts with 3, then
  // becomes 0xC1 and finally 0x3042. A single byte returns earlier, since this mask would cut its
  // bit 6.
  char32_t cp = byte(0) & (0x7F >> length);  // the lead byte's payload bits
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (byte(k) & 0x3F);
  return cp;
}

}  // namespace

// Malformed input is kept, not dropped: a stray byte b becomes the code kFirstMalformedByte + (b -
// 0x80), which utf8_encode turns back into the same byte.
std::u32string utf8_decode(std::string_view text) {
  std::u32string out;
  // A code point takes at least one byte, so the byte count is enough room for the whole result.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = zep::text::utf8_char_length(text, at);
    const auto lead = static_cast<unsigned char>(text[at]);
    // utf8_char_length gives 1 both for ASCII and for a malformed byte.
    out += length == 1 && lead >= 0x80 ? kFirstMalformedByte - 0x80 + lead : decode_sequence(text, at, length);
    at += length;
  }
  return out;
}

std::string utf8_encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t cp : text) {
    if (is_malformed_byte(cp)) {
      out += static_cast<char>(cp - kFirstMalformedByte + 0x80);
    } else if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: 0x3042 is written as E3 81 82.
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Space and ASCII are computed, the rest is looked up in kPairs. A result with a mark stands for
// two characters; nullopt means that there is no narrower form.
std::optional<HalfWidth> half_width_form(char32_t cp) {
  if (cp == kIdeographicSpace) return HalfWidth{U' ', 0};
  if (cp >= kFirstFullWidthAscii && cp <= kLastFullWidthAscii) return HalfWidth{cp - kFullWidthAsciiOffset, 0};
  // lower_bound stops at the first code not below cp, which may be a later letter or the end, so
  // the match still has to be checked.
  const auto pair = std::ranges::lower_bound(kPairs, cp, {}, &Pair::full);
  if (pair == std::end(kPairs) || pair->full != cp) return std::nullopt;
  return pair->half;
}

// Returns 0 where nothing wider exists. ｶ with kVoicedMark gives ガ, while ｱ with the same mark
// gives 0 from its empty slot. Space and ASCII widen only without a mark.
char32_t full_width_form(char32_t cp, char32_t mark) {
  if (mark == 0) {
    if (cp == U' ') return kIdeographicSpace;
    if (cp >= U'!' && cp <= U'~') return cp + kFullWidthAsciiOffset;
  }
  if (!is_half_width_katakana(cp)) return 0;
  const std::size_t index = cp - kFirstHalfWidth;
  if (mark == 0) return kFullWidthForms.plain[index];
  if (mark == kVoicedMark) return kFullWidthForms.voiced[index];
  if (mark == kSemiVoicedMark) return kFullWidthForms.semi_voiced[index];
  return 0;
}

}  // namespace zep::text_width
