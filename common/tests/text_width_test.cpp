// The shared width table both ways, its sound marks and one-way letters, and
// the UTF-8 walk under it: every byte of a text survives a round trip.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "zep/text_width.h"

namespace {

namespace tw = zep::text_width;

std::string utf8(char32_t cp) { return tw::utf8_encode(std::u32string(1, cp)); }

// Every half-width katakana widens to a full-width character that narrows
// back to it; with each sound mark, every voiced letter narrows back to the
// letter and that mark.
TEST(TextWidth, EveryHalfWidthKatakanaRoundTrips) {
  int voiced = 0;
  int semi_voiced = 0;
  for (char32_t half = 0xFF61; half <= 0xFF9F; ++half) {
    SCOPED_TRACE(utf8(half));
    const char32_t full = tw::full_width_form(half);
    ASSERT_NE(full, 0u);
    EXPECT_EQ(tw::half_width_form(full), (tw::HalfWidth{half, 0}));
    for (const char32_t mark : {tw::kVoicedMark, tw::kSemiVoicedMark}) {
      const char32_t marked = tw::full_width_form(half, mark);
      if (marked == 0) continue;
      (mark == tw::kVoicedMark ? voiced : semi_voiced) += 1;
      EXPECT_EQ(tw::half_width_form(marked), (tw::HalfWidth{half, mark})) << utf8(marked);
    }
  }
  // ガ to ゴ, ザ to ゾ, ダ to ド, バ to ボ and ヴ; パ to ポ.
  EXPECT_EQ(voiced, 21);
  EXPECT_EQ(semi_voiced, 5);
}

// Every full-width katakana from ァ to ヶ, and the signs, narrows; it widens
// back to itself except for the letters whose half-width form is another's.
TEST(TextWidth, EveryFullWidthKatakanaRoundTripsOrIsOneWay) {
  const std::u32string one_way = U"ヮヰヱヵヶ";
  const std::u32string one_way_to = U"ワイエカケ";
  std::u32string full_width;
  for (char32_t cp = U'ァ'; cp <= U'ヶ'; ++cp) full_width += cp;
  full_width += U"、。「」・ー゛゜";
  for (const char32_t full : full_width) {
    SCOPED_TRACE(utf8(full));
    const std::optional<tw::HalfWidth> half = tw::half_width_form(full);
    ASSERT_TRUE(half.has_value());
    EXPECT_TRUE(tw::is_half_width_katakana(half->letter));
    const std::size_t at = one_way.find(full);
    const char32_t expected = at == std::u32string::npos ? full : one_way_to[at];
    EXPECT_EQ(tw::full_width_form(half->letter, half->mark), expected);
  }
}

TEST(TextWidth, AsciiAndTheIdeographicSpace) {
  for (char32_t ascii = U'!'; ascii <= U'~'; ++ascii) {
    const char32_t full = tw::full_width_form(ascii);
    EXPECT_EQ(full, ascii - U'!' + U'！') << utf8(ascii);
    EXPECT_EQ(tw::half_width_form(full), (tw::HalfWidth{ascii, 0})) << utf8(ascii);
  }
  EXPECT_EQ(tw::full_width_form(U' '), U'　');
  EXPECT_EQ(tw::half_width_form(U'　'), (tw::HalfWidth{U' ', 0}));
}

TEST(TextWidth, SoundMarksAndCharactersWithoutAForm) {
  struct Widen {
    char32_t letter, mark, full;
  };
  const Widen widen[] = {
      {U'ｶ', tw::kVoicedMark, U'ガ'},     {U'ﾁ', tw::kVoicedMark, U'ヂ'},
      {U'ﾂ', tw::kVoicedMark, U'ヅ'},     {U'ﾎ', tw::kVoicedMark, U'ボ'},
      {U'ﾊ', tw::kSemiVoicedMark, U'パ'}, {U'ﾎ', tw::kSemiVoicedMark, U'ポ'},
      {U'ｳ', tw::kVoicedMark, U'ヴ'},
      {U'ｱ', tw::kVoicedMark, 0},         // no voiced form
      {U'ｶ', tw::kSemiVoicedMark, 0},     // no semi-voiced form
      {U'ﾅ', tw::kSemiVoicedMark, 0},
      {U'ﾞ', tw::kVoicedMark, 0},         // a mark voices no mark
      {U'a', tw::kVoicedMark, 0},         // nor ASCII
      {U'ｶ', U'x', 0},                    // only the two marks voice
      {U'ﾞ', 0, U'゛'},                   // a mark alone is a sign
      {U'ﾟ', 0, U'゜'},
      {U'\t', 0, 0},                      // control characters keep their form
      {0x7F, 0, 0},
      {U'é', 0, 0},
      {U'漢', 0, 0},
      {U'ア', 0, 0},                      // already full width
  };
  for (const Widen& c : widen)
    EXPECT_EQ(tw::full_width_form(c.letter, c.mark), c.full) << utf8(c.letter) << " " << utf8(c.mark);

  for (const char32_t cp : std::u32string(U"a 漢あ゠ヷヸヹヺヽ\u3099ｶ") + U'\0')
    EXPECT_EQ(tw::half_width_form(cp), std::nullopt) << utf8(cp);
}

TEST(TextWidth, Utf8RoundTripKeepsEveryByte) {
  struct Case {
    const char* name;
    std::string text;
    std::u32string code_points;
  };
  // The stand-in of a malformed byte.
  const auto bad = [](unsigned char byte) { return static_cast<char32_t>(0xDC00 + byte); };
  const Case cases[] = {
      {"empty", "", U""},
      {"ASCII with a zero", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
      {"two, three and four bytes", "éア𝄞", U"éア𝄞"},
      {"a stray continuation byte", "a\x80z", {U'a', bad(0x80), U'z'}},
      {"0xFF", "\xFF", {bad(0xFF)}},
      {"a sequence cut at the end", "ア\xE3\x82", {U'ア', bad(0xE3), bad(0x82)}},
      {"a lead byte pulls in no ASCII", "\xE3" "AB", {bad(0xE3), U'A', U'B'}},
      {"an overlong zero", "\xC0\x80x", {bad(0xC0), bad(0x80), U'x'}},
      {"a surrogate", "\xED\xA0\x80", {bad(0xED), bad(0xA0), bad(0x80)}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {bad(0xF4), bad(0x90), bad(0x80), bad(0x80)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tw::utf8_decode(c.text), c.code_points);
    EXPECT_EQ(tw::utf8_encode(tw::utf8_decode(c.text)), c.text);
  }
  EXPECT_TRUE(tw::is_malformed_byte(0xDC80));
  EXPECT_FALSE(tw::is_malformed_byte(0xDC7F));  // no byte below 0x80 is malformed
}

}  // namespace
