// Tests of the address book's text helpers and person entry field rules:
// quotes for hand-written SQL texts, fax-number characters against
// Norbel.cfg, the kana and width table, the reading heads, the entry boxes,
// the country layout, the required entries, the reading rule and the index
// folder, each as a table of the cases that tell the rules apart.
#include "zep/addressbook/text_rules.h"

#include "addressbook_fixture.h"

namespace zep::addressbook::testing {
namespace {

TEST(TextRules, EscapeQuoteDoublesQuotesOfTextsThatAreNotBlank) {
  const std::pair<const char*, const char*> cases[] = {
      {"O'Neil", "O''Neil"}, {"  'x'  ", "  ''x''  "}, {"   ", ""}, {"", ""}, {"''", "''''"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(EscapeQuote(text), expected) << text;
}

class FaxNumbers : public AddressBookWorld {};

TEST_F(FaxNumbers, CharactersOfTheSettingsAndTheExtraOnes) {
  struct Case {
    const char* settings;
    const char* text;
    int16_t mode;
    const char* extra;
    bool ok;
    const char* result;
  };
  const Case cases[] = {
      {"", "03-1234-5678", kFaxNumberValidate, "", true, ""},
      {"", "123,,456", kFaxNumberValidate, "", true, ""},
      {"", "03(12)45", kFaxNumberValidate, "", false, ""},
      {"", "03(12)45", kFaxNumberFilter, "", true, "031245"},
      {"", "", kFaxNumberValidate, "", true, ""},
      {"", "0t1", kFaxNumberValidate, "", false, ""},        // letter case counts
      {"", "0T1", kFaxNumberValidate, "", true, ""},
      {"", "０３", kFaxNumberValidate, "", false, ""},        // full width is another character
      {"", "p12P", kFaxNumberFilter, "pP", true, "p12P"},
      // Mode 2 validates and drops the hyphens, nothing else.
      {"", "1-23", kFaxNumberDigits, "", true, "123"},
      {"", "03 12-34,5#", kFaxNumberDigits, "", true, "03 1234,5#"},
      {"", "1(2)", kFaxNumberDigits, "", false, ""},
      {"", "12-3x", kFaxNumberDigits, "", false, ""},
      {"[AddressBook]\nFaxNumberEffectiveCharacter=0123\n", "0-1", kFaxNumberValidate, "", false, ""},
      {"[AddressBook]\nFaxNumberEffectiveCharacter=0123\n", "0-1", kFaxNumberFilter, "", true, "01"},
      {"[AddressBook]\nFaxNumberEffectiveCharacter=\n", "12", kFaxNumberFilter, "1", true, "1"},
  };
  for (const Case& c : cases) {
    write_settings(c.settings);
    std::string result = "stale";
    EXPECT_EQ(CheckFaxNumber(c.text, result, c.mode, c.extra), c.ok) << c.text << " " << c.settings;
    EXPECT_EQ(result, c.result) << c.text << " " << c.settings;
  }
}

TEST(TextRules, KanaAndWidthTable) {
  const std::pair<const char*, const char*> katakana[] = {
      {"やまだ たろう", "ヤマダ タロウ"}, {"ぁゖ", "ァヶ"}, {"漢字abc", "漢字abc"},
  };
  for (const auto& [text, expected] : katakana) EXPECT_EQ(to_katakana(text), expected) << text;
  const std::pair<const char*, const char*> narrow[] = {
      {"ヤマダ", "ﾔﾏﾀﾞ"}, {"パピプペポ", "ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ"}, {"ヴァ", "ｳﾞｧ"},
      {"ッャュョ", "ｯｬｭｮ"}, {"ヲン", "ｦﾝ"}, {"ヰヱヮヵヶ", "ｲｴﾜｶｹ"},
      {"ＡＢＣ　１２３！～", "ABC 123!~"}, {"「ー」、。・", "｢ｰ｣､｡･"}, {"漢", "漢"},
  };
  for (const auto& [text, expected] : narrow) EXPECT_EQ(to_narrow(text), expected) << text;
}

// A byte that starts no UTF-8 character is kept as it is: it becomes no
// other character and swallows none of the bytes after it.
TEST(TextRules, MalformedBytesPassThroughTheMappingsAndHeads) {
  const std::pair<std::string, std::string> narrow[] = {
      {"a\x80z", "a\x80z"},
      {"ア\xE3\x82", "ｱ\xE3\x82"},        // a character cut at the end
      {"\xE3" "ABア", "\xE3" "ABｱ"},      // a lead byte followed by ASCII
      {"\xC0\x80x", "\xC0\x80x"},         // an overlong zero stays two bytes
      {"\xF8\x88\x80\x80\x80", "\xF8\x88\x80\x80\x80"},
  };
  for (const auto& [text, expected] : narrow) {
    EXPECT_EQ(to_narrow(text), expected) << text;
    EXPECT_EQ(to_katakana(text), text) << text;
  }
  std::string alpha;
  EXPECT_TRUE(GetAlphaHead("ab\xFF" "c", alpha));
  EXPECT_EQ(alpha, "ab\xFF" "c");  // a malformed byte is a single-byte character
  std::string kana;
  EXPECT_TRUE(GetKanaHead("やま\xFF", kana));
  EXPECT_EQ(kana, "ﾔﾏ");
}

TEST(TextRules, ReadingHeads) {
  struct Case {
    const char* text;
    bool kana_found;
    const char* kana;
    bool alpha_found;
    const char* alpha;
  };
  const Case cases[] = {
      {"やまだ たろう", true, "ﾔﾏﾀﾞ", false, ""},
      {"ーあ", false, "", false, ""},          // ｰ may not come first
      {"-ｱ", true, "-ｱ", false, ""},
      {"―ｱ", true, "-ｱ", false, ""},           // a dash reads as a hyphen
      {"山田", false, "", false, ""},
      {"ｱｲｳ   ", true, "ｱｲｳ", false, ""},
      {"  ｶﾞｯｺｳ", true, "ｶﾞｯｺｳ", false, ""},
      {"ｱｰｲ漢", true, "ｱｰｲ", false, ""},
      {"Wang Li", false, "", true, "Wang Li"},
      {"1abc", false, "", false, ""},
      {"ＡＢＣ", false, "", true, "ABC"},
      {"Li 明", false, "", true, "Li "},       // the run ends at a wide character
      {"Aｱ", false, "", true, "Aｱ"},           // half-width kana are single-byte
      {"", false, "", false, ""},
  };
  for (const Case& c : cases) {
    std::string kana = "untouched", alpha = "untouched";
    EXPECT_EQ(GetKanaHead(c.text, kana), c.kana_found) << c.text;
    EXPECT_EQ(kana, c.kana_found ? c.kana : "untouched") << c.text;
    EXPECT_EQ(GetAlphaHead(c.text, alpha), c.alpha_found) << c.text;
    EXPECT_EQ(alpha, c.alpha_found ? c.alpha : "untouched") << c.text;
  }
}

TEST(EntryRules, BoxesLayoutAndInputModes) {
  const auto boxes = entry_boxes();
  ASSERT_EQ(boxes.size(), 10u);
  int limits = 0, numbers = 0;
  for (const EntryBox& box : boxes) {
    limits += box.byte_limit;
    numbers += box.number_box;
    EXPECT_EQ(ime_mode_for(box, 1), ImeMode::NotSet) << box.control;
    EXPECT_EQ(ime_mode_for(box, 44), ImeMode::NotSet) << box.control;
  }
  EXPECT_EQ(limits, 32 + 32 + 36 + 36 + 64 + 32 + 32 + 64 + 36 + 36);
  EXPECT_EQ(numbers, 4);
  EXPECT_EQ(ime_mode_for(boxes[1], 81), ImeMode::HalfWidthKatakana);
  EXPECT_EQ(ime_mode_for(boxes[1], 86), ImeMode::Off);
  EXPECT_EQ(ime_mode_for(boxes[4], 86), ImeMode::NotSet);

  const std::tuple<int32_t, bool, bool> layouts[] = {
      {1, false, false}, {86, true, false}, {81, true, true}, {44, true, true},
  };
  for (const auto& [country, reading, honorific] : layouts) {
    EXPECT_EQ(layout_for(country).reading_shown, reading) << country;
    EXPECT_EQ(layout_for(country).honorific_shown, honorific) << country;
  }
  EXPECT_EQ(check_required("  ", "03"), RequiredEntry::NameMissing);
  EXPECT_EQ(check_required("Ann", " "), RequiredEntry::FaxNumberMissing);
  EXPECT_EQ(check_required("Ann", "03"), RequiredEntry::Complete);
}

TEST(EntryRules, ReadingsAndIndexFolders) {
  struct Case {
    int32_t country;
    const char* name;
    const char* reading;
    ReadingVerdict verdict;
    int16_t folder;
  };
  using enum ReadingVerdict;
  const Case cases[] = {
      {81, "小林", "ｺ-ﾋ-", Accepted, 103},
      {81, "学校", "ｶﾞｯｺｳ", Accepted, 103},
      {81, "x", "ﾝｼﾞ", BadFirst, 112},
      {81, "x", "ｰｱ", BadFirst, 112},
      {81, "x", "ｱｲｳ ", BadCharacter, 102},     // a trailing blank fails
      {81, "x", "アイウ", BadFirst, 112},        // full-width katakana
      {81, "x", "", EmptyAsk, 112},
      {81, "x", "ﾜﾀﾅﾍﾞ", Accepted, 111},
      {81, "x", "ﾗｲｵﾝ", Accepted, 110},
      {81, "x", "ﾖｼﾀﾞ", Accepted, 109},
      {81, "x", "-ｱ", BadFirst, 112},
      {86, "李明", "Li Ming", Accepted, 105},
      {86, "李明", "Li 明", BadCharacter, 105},
      {86, "李明", "", EmptyAsk, 110},
      {1, "Smith", "", Accepted, 107},
      {1, "yamada", "", Accepted, 109},
      {1, "3M", "", Accepted, 110},
      {44, "Zoe", "ｱｲ", Accepted, 109},  // the reading is not read
      {44, "", "", Accepted, 110},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_reading(c.country, c.reading), c.verdict) << c.country << " " << c.reading;
    EXPECT_EQ(GetIndexFolder(c.country, c.name, c.reading), c.folder)
        << c.country << " " << c.name << " " << c.reading;
  }
}

}  // namespace
}  // namespace zep::addressbook::testing
