// The cover-text converter: every placeholder of the table, the order that
// lets the message text and the title carry placeholders of their own, the
// date and time from the values record, and fields filled to their last byte.
#include "text_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zep/text.h"

namespace {

namespace q = zep::quorrel;

// Every field of one party and the placeholder that shows it.
struct PartyField {
  const char* suffix;
  char* (*field)(QUORREL_COVERPARTY&);
};
// A lambda without captures converts to the plain function pointer of PartyField. The returned
// char* no longer carries the array's length, so the caller must supply it.
#define ZEP_PARTY_FIELD(suffix, member) \
  { suffix, [](QUORREL_COVERPARTY& p) -> char* { return p.member; } }
const PartyField kPartyFields[] = {
    ZEP_PARTY_FIELD("NAME", name),         ZEP_PARTY_FIELD("KANA", kana),
    ZEP_PARTY_FIELD("MAIL", mail),         ZEP_PARTY_FIELD("FAX", fax),
    ZEP_PARTY_FIELD("TEL", tel),           ZEP_PARTY_FIELD("MOBILE", mobile),
    ZEP_PARTY_FIELD("COMPANY", company),   ZEP_PARTY_FIELD("DIVISION", division),
    ZEP_PARTY_FIELD("POSITION", position), ZEP_PARTY_FIELD("TITLE", title),
    ZEP_PARTY_FIELD("POSTALCODE", postalcode), ZEP_PARTY_FIELD("COUNTRY", country),
    ZEP_PARTY_FIELD("ADDRESS1", address1), ZEP_PARTY_FIELD("ADDRESS2", address2),
    ZEP_PARTY_FIELD("ADDRESS3", address3),
};
#undef ZEP_PARTY_FIELD

void put(char* field, std::size_t size, const std::string& value) {
  zep::text::copy_to_field(std::span<char>(field, size), value);
}

// googletest builds a new fixture for each test, so a test may overwrite values_ without affecting
// the others.
class CoverText : public ::testing::Test {
 protected:
  CoverText() {
    names_.am = "AM";
    names_.pm = "PM";
    // The month names are indexed from 0, so month 3 of the date below takes its name from entry
    // 2.
    names_.month[2] = "March";
    // The order is year, month, weekday, day, hour, minute, second, millisecond: 15 March 2024,
    // 14:05:09, which the default formats show as "2024/03/15" and "02:05 PM".
    values_.date = QUORREL_SYSTEMTIME{2024, 3, 0, 15, 14, 5, 9, 0};
    values_.pages = 3;
    put(values_.title, sizeof values_.title, "Quarterly report");
    put(values_.text, sizeof values_.text, "Please find the report attached.");
  }

  std::string convert(std::string text, const char* date_format = "$YYYY$/$MM$/$DD$",
                      const char* time_format = "$hh$:$mm$ $TT$") {
    // ConvertText rewrites its argument in place; text is a by-value copy, so the caller's string
    // stays as it was.
    q::ConvertText(text, date_format, time_format, values_, names_);
    return text;
  }

  q::DateNames names_;
  QUORREL_COVERVALUES values_{};
};

TEST_F(CoverText, EveryPartyPlaceholder) {
  std::string text;
  std::string expected;
  for (const auto& [head, party] : {std::pair<const char*, QUORREL_COVERPARTY*>{"TO", &values_.to},
                                    std::pair<const char*, QUORREL_COVERPARTY*>{"FROM", &values_.from}}) {
    for (const PartyField& f : kPartyFields) {
      // Head and suffix make each value unique, as in "TO-FAX-値", so a placeholder wired to the
      // wrong field or party fails the comparison.
      const std::string value = std::string(head) + "-" + f.suffix + "-値";
      char* field = f.field(*party);
      // The size must not exceed the member's array, or put could write into the next field.
      put(field, std::strcmp(f.suffix, "MAIL") == 0 ? 256 : 128, value);
      text += "$" + std::string(head) + "_" + f.suffix + "$|";
      expected += value + "|";
    }
  }
  EXPECT_EQ(convert(text), expected);
}

TEST_F(CoverText, MainPlaceholders) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"$TITLE$: $TEXT$", "Quarterly report: Please find the report attached."},
      {"$DATE$ $TIME$, $PAGES$ pages", "2024/03/15 02:05 PM, 3 pages"},
      {"$PAGES$$PAGES$", "33"},
      {"no placeholders, $UNKNOWN$ and $title$ stay", "no placeholders, $UNKNOWN$ and $title$ stay"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.text), c.expected) << c.text;
  EXPECT_EQ(convert("$DATE$", "$MMMM$ $d$"), "March 15");
}

// The expected text needs the message filled in first, then the title, then names and dates:
// "$TITLE$" arrives with the message, and the second "$TO_NAME$" only with the title.
TEST_F(CoverText, PlaceholdersInsideTheMessageAndTitle) {
  put(values_.to.name, 128, "Ms Sato");
  put(values_.text, sizeof values_.text, "Dear $TO_NAME$, re $TITLE$ on $DATE$. $TEXT$");
  put(values_.title, sizeof values_.title, "$TITLE$ for $TO_NAME$");
  // The message's own "$TEXT$" and the title's own "$TITLE$" are not filled again.
  EXPECT_EQ(convert("$TEXT$"), "Dear Ms Sato, re $TITLE$ for Ms Sato on 2024/03/15. $TEXT$");
}

TEST_F(CoverText, FieldsFilledToTheLastByte) {
  // A field without a terminator is read to its end, never past it.
  std::memset(values_.to.name, 'N', sizeof values_.to.name);
  // A read running on from name into kana would add K's to the 128 N's expected.
  std::memset(values_.to.kana, 'K', sizeof values_.to.kana);
  EXPECT_EQ(convert("$TO_NAME$"), std::string(128, 'N'));
}

TEST_F(CoverText, UnsetDateShowsToday) {
  values_.date = QUORREL_SYSTEMTIME{};
  const std::string shown = convert("$DATE$", "$YYYY$");
  // An unreplaced "$YYYY$" has six characters and stops the test here, before std::stoi could
  // throw on it.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_GE(std::stoi(shown), 2024);
}

TEST_F(CoverText, GrowsAndShrinks) {
  // Twelve characters of placeholders grow to 4094 here, while the empty fax number below shrinks
  // ten characters to two.
  put(values_.text, sizeof values_.text, std::string(2047, 'x'));
  EXPECT_EQ(convert("$TEXT$$TEXT$").size(), 2 * 2047u);
  put(values_.to.fax, 128, "");
  EXPECT_EQ(convert("[$TO_FAX$]"), "[]");
}

}  // namespace
