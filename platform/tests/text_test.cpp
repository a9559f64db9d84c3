// UTF-8 cuts, fixed-width fields and ASCII case folding.
#include "zep/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace zep::text;

// "日本" is two 3-byte characters, "é" one 2-byte, "😀" one 4-byte.
const std::string kNihon = "\xE6\x97\xA5\xE6\x9C\xAC";
const std::string kE = "\xC3\xA9";
const std::string kSmile = "\xF0\x9F\x98\x80";

struct CutCase {
  std::string text;
  std::size_t max;
  std::size_t expected;
};

TEST(Utf8Cut, NeverSplitsACharacter) {
  const std::vector<CutCase> cases = {
      {"abc", 5, 3},
      {"abc", 3, 3},
      {"abc", 2, 2},
      {"abc", 0, 0},
      {kNihon, 6, 6},
      {kNihon, 5, 3},  // the second character does not fit whole
      {kNihon, 3, 3},
      {kNihon, 2, 0},
      {"a" + kE, 2, 1},
      {"a" + kE, 3, 3},
      {"ab" + kSmile, 5, 2},
      {"ab" + kSmile, 6, 6},
      // Malformed bytes stand alone: a stray continuation byte and a lead
      // byte without its continuation are cut like ASCII.
      {std::string("a\x80\x80\x80\x80"), 3, 3},
      {std::string("ab\xE6"), 3, 3},
      {std::string("\xE6\x97") + "x", 1, 1},
      // An overlong form is malformed, so each of its bytes is a character.
      {std::string("\xC0\xAF"), 1, 1},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "text of " << c.text.size() << " bytes, max " << c.max);
    EXPECT_EQ(utf8_cut_length(c.text, c.max), c.expected);
    EXPECT_EQ(utf8_cut(c.text, c.max), c.text.substr(0, c.expected));
  }
}

TEST(Utf8Cut, CharacterCountAndValidity) {
  EXPECT_EQ(utf8_char_count(kNihon + "a" + kSmile), 4u);
  EXPECT_EQ(utf8_char_count(std::string("\xFF\xFE")), 2u);
  EXPECT_TRUE(utf8_valid(kNihon + kE + kSmile + "plain"));
  EXPECT_FALSE(utf8_valid(std::string("\xED\xA0\x80")));      // surrogate
  EXPECT_FALSE(utf8_valid(std::string("\xF4\x90\x80\x80")));  // above U+10FFFF
  EXPECT_FALSE(utf8_valid(std::string("\xE0\x80\xAF")));      // overlong
  EXPECT_FALSE(utf8_valid(kNihon.substr(0, 4)));              // truncated
  EXPECT_EQ(utf8_char_length(kNihon, 0), 3u);
  EXPECT_EQ(utf8_char_length(kNihon, 1), 1u);  // inside a character: a lone byte
  EXPECT_EQ(utf8_char_length(kNihon, 6), 0u);
}

// A field inside a record with guard bytes on both sides, to see that writers
// stay inside the field.
struct Guarded {
  char before[4];
  char field[8];
  char after[4];
};

Guarded guarded() {
  Guarded g;
  std::memset(&g, 'G', sizeof g);
  return g;
}

void expect_guards_intact(const Guarded& g) {
  EXPECT_EQ(std::string(g.before, 4), "GGGG");
  EXPECT_EQ(std::string(g.after, 4), "GGGG");
}

TEST(FixedField, ZeroTerminatedCutsAtBoundaryAndZeroFills) {
  struct Case {
    std::string text;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"abc", "abc"},
      {"1234567", "1234567"},          // exactly N-1 bytes
      {"12345678", "1234567"},         // N bytes: one is dropped for the zero
      {"a" + kNihon + "z", "a" + kNihon},  // 1 + 6 bytes fit, "z" does not
      {"ab" + kNihon, "ab" + kNihon.substr(0, 3)},  // second character would need byte 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Guarded g = guarded();
    const std::size_t copied = copy_to_field(g.field, c.text);
    EXPECT_EQ(copied, c.stored.size());
    EXPECT_EQ(read_field(g.field), c.stored);
    // Everything after the text is zero: no stale bytes, always terminated.
    for (std::size_t i = c.stored.size(); i < sizeof g.field; ++i) EXPECT_EQ(g.field[i], '\0');
    expect_guards_intact(g);
  }
}

TEST(FixedField, ZeroTerminatedReplacesLongerOldContent) {
  char field[8];
  copy_to_field(field, "1234567");
  copy_to_field(field, "ab");
  EXPECT_EQ(std::string(field, 8), std::string("ab\0\0\0\0\0\0", 8));
}

TEST(FixedField, SpacePaddedUsesWholeWidthWithoutTerminator) {
  struct Case {
    std::string text;
    std::string field;  // all 8 bytes
  };
  const std::vector<Case> cases = {
      {"", "        "},
      {"abc", "abc     "},
      {"12345678", "12345678"},
      {"123456789", "12345678"},
      {"ab" + kNihon, "ab" + kNihon},  // exactly 8 bytes
      {"abc" + kNihon, "abc" + kNihon.substr(0, 3) + "  "},
      {"abcdefg" + kE, "abcdefg "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Guarded g = guarded();
    copy_to_padded_field(g.field, c.text);
    EXPECT_EQ(std::string(g.field, 8), c.field);
    expect_guards_intact(g);
  }
  char zero_padded[4];
  copy_to_padded_field(zero_padded, "a", '\0');
  EXPECT_EQ(std::string(zero_padded, 4), std::string("a\0\0\0", 4));
}

TEST(FixedField, ReadingStopsAtTheFieldEnd) {
  // A field full to the brim has no terminator: the reader takes the field
  // and no byte beyond it.
  Guarded g = guarded();
  std::memcpy(g.field, "ABCDEFGH", 8);
  EXPECT_EQ(read_field(g.field), "ABCDEFGH");
  EXPECT_EQ(read_padded_field(g.field), "ABCDEFGH");

  const char padded[8] = {'a', ' ', 'b', ' ', ' ', ' ', ' ', ' '};
  EXPECT_EQ(read_padded_field(padded), "a b");  // inner blanks stay
  const char blank[4] = {' ', ' ', ' ', ' '};
  EXPECT_EQ(read_padded_field(blank), "");
  const char zero_inside[6] = {'x', 'y', ' ', '\0', 'z', 'z'};
  EXPECT_EQ(read_padded_field(zero_inside), "xy");
}

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(equals_ignore_case("BravCtrl.CFG", "bravctrl.cfg"));
  EXPECT_FALSE(equals_ignore_case("abc", "abcd"));
  // Bytes from 0x80 up compare as they are: "É" and "é" differ.
  EXPECT_FALSE(equals_ignore_case("\xC3\x89", kE));
  EXPECT_EQ(to_ascii_upper("ab" + kE + "z"), "AB" + kE + "Z");
  EXPECT_EQ(to_ascii_lower("[Device01]"), "[device01]");

  EXPECT_EQ(compare_ignore_case("abc", "ABC"), 0);
  EXPECT_LT(compare_ignore_case("abc", "ABD"), 0);
  EXPECT_GT(compare_ignore_case("abcd", "ABC"), 0);
  EXPECT_LT(compare_ignore_case("Z", "\xC3\xA9"), 0);  // unsigned bytes: 0x5A < 0xC3
  // "_" (0x5F) sorts after "Z" but before "a" bytewise; folding to lower case
  // puts it before letters.
  EXPECT_LT(compare_ignore_case("_", "a"), 0);
  EXPECT_LT(compare_ignore_case("_", "A"), 0);

  EXPECT_TRUE(starts_with_ignore_case("Device01", "DEVICE"));
  EXPECT_FALSE(starts_with_ignore_case("Dev", "Device"));
  EXPECT_TRUE(ends_with_ignore_case("Quorrel.DLL", ".dll"));
  EXPECT_FALSE(ends_with_ignore_case("dll", ".dll"));

  LessIgnoreCase less;
  EXPECT_FALSE(less("KEY", "key"));
  EXPECT_FALSE(less("key", "KEY"));
  EXPECT_TRUE(less("a", "B"));
}

}  // namespace
