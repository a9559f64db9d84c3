// Tests of Smarel.log byte for byte: the header of a new file, the line
// layout (stamp, code column, text from byte 28, CR LF at 1,022), the cuts of
// the text, the wrap at 1 MiB, the log folder (the temporary folder when none
// is set, nothing written into a missing one), and the masking of a PIN
// stretch in numbers the log shows.
#include <gtest/gtest.h>

#include <string>

#include "smarel_log.h"
#include "store_fixture.h"
#include "text_shape.h"
#include "zep/ring_log.h"

namespace {

namespace sm = zep::smarel;
using zep::testing::read_file;
using zep::testing::StoreRoot;
namespace fs = std::filesystem;

std::string header_with(const std::string& offset) {
  std::string record = offset;
  record.resize(1022, ' ');
  return record + "\r\n";
}

TEST(SmarelLog, NewFileHasBlankHeaderThenOneFixedRecordPerLine) {
  StoreRoot store;
  ASSERT_EQ(sm::write_smarel_log(0, "[ZepCreateRecord] FAX Entry [BC ID]=-1"), 0);
  ASSERT_EQ(sm::write_smarel_log(-712, "second"), 0);

  const std::string bytes = read_file(store.log_file());
  ASSERT_EQ(bytes.size(), 3u * 1024);
  EXPECT_EQ(bytes.substr(0, 1024), header_with("3072"));

  const std::string first = bytes.substr(1024, 1024);
  EXPECT_TRUE(zep::testing::has_shape(first.substr(0, 21), "99/99/99 99:99:99.999"))
      << first.substr(0, 21);
  std::string expected_tail = "     0 [ZepCreateRecord] FAX Entry [BC ID]=-1";
  expected_tail.resize(1022 - 21, ' ');
  EXPECT_EQ(first.substr(21), expected_tail + "\r\n");
  EXPECT_EQ(bytes.substr(2048 + 21, 13), "  -712 second");
}

struct TextCut {
  const char* name;
  std::string text;
  std::string shown;
};

void PrintTo(const TextCut& cut, std::ostream* out) { *out << cut.name; }

class SmarelLogText : public ::testing::TestWithParam<TextCut> {};

TEST_P(SmarelLogText, TextIsCutAt994BytesOrItsFirstControlCharacter) {
  StoreRoot store;
  ASSERT_EQ(sm::write_smarel_log(0, GetParam().text), 0);
  const std::string record = read_file(store.log_file()).substr(1024);
  std::string body = GetParam().shown;
  body.resize(994, ' ');
  EXPECT_EQ(record.substr(28), body + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, SmarelLogText,
    ::testing::Values(TextCut{"empty", "", ""},
                      TextCut{"exactly994", std::string(994, 'a'), std::string(994, 'a')},
                      TextCut{"longer", std::string(1500, 'b'), std::string(994, 'b')},
                      TextCut{"lineBreak", "first\r\nsecond", "first"},
                      TextCut{"tab", "a\tb", "a"},
                      // A character that straddles the limit is dropped whole.
                      TextCut{"utf8", std::string(993, 'c') + "\xE3\x81\x82", std::string(993, 'c')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmarelLog, WrapsAfter1023LinesAndOverwritesTheOldestRecord) {
  StoreRoot store;
  for (int line = 1; line <= 1023; ++line)
    ASSERT_EQ(sm::write_smarel_log(0, "line " + std::to_string(line)), 0);
  std::string bytes = read_file(store.log_file());
  ASSERT_EQ(bytes.size(), 1048576u);
  EXPECT_EQ(bytes.substr(0, 1024), header_with("1024"));

  ASSERT_EQ(sm::write_smarel_log(0, "line 1024"), 0);
  bytes = read_file(store.log_file());
  EXPECT_EQ(bytes.size(), 1048576u);
  EXPECT_EQ(bytes.substr(0, 1024), header_with("2048"));
  EXPECT_EQ(bytes.substr(1024 + 28, 10), "line 1024 ");
  EXPECT_EQ(bytes.substr(2048 + 28, 7), "line 2 ");
}

TEST(SmarelLog, EmptyDebugLogPathWritesIntoTheTemporaryFolder) {
  StoreRoot store;
  store.set_registry((store.root() / "settings").string(), "");
  ASSERT_EQ(sm::write_smarel_log(0, "x"), 0);
  EXPECT_TRUE(fs::exists(store.root() / "tmp" / "Smarel.log"));
  EXPECT_FALSE(fs::exists(store.log_file()));
}

TEST(SmarelLog, MissingFolderIsNotCreatedAndTheLineIsLost) {
  StoreRoot store;
  const fs::path missing = store.root() / "nowhere" / "log";
  store.set_registry((store.root() / "settings").string(), missing.string());
  EXPECT_EQ(sm::write_smarel_log(0, "x"), zep::ring_log::kOpenFailed);
  EXPECT_FALSE(fs::exists(missing));
}

TEST(SmarelLog, PinStretchOfANumberIsStarredWithoutItsMarks) {
  const std::pair<const char*, const char*> cases[] = {
      {"0312345678", "0312345678"},
      {"03P1234N5678", "03****5678"},
      {"P12N34P5N", "**34*"},
      {"0P12", "0**"},       // a stretch that never ends runs to the end
      {"N12P", "N12"},       // an "N" before any "P" is an ordinary character
      {"", ""},
  };
  for (const auto& [number, shown] : cases) EXPECT_EQ(sm::mask_pin_stretch(number), shown) << number;
}

TEST(SmarelLog, RingLogRefusesLayoutsThatDoNotFitALine) {
  StoreRoot store;
  const std::string path = (store.root() / "log" / "odd.log").string();
  const zep::ring_log::Layout bad[] = {
      {20, 0, 1000},      // no room for the stamp
      {64, 40, 1000},     // text past CR LF
      {64, 34, 64},       // no room for a single line record
  };
  for (const auto& layout : bad) EXPECT_EQ(zep::ring_log::write_text_line(path, layout, 0, "x"), zep::ring_log::kWriteFailed);
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
