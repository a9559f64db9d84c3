// Save-file names from templates: token expansion, the "-" rules, invalid
// characters, uniqueness in a real folder, and the export's C boundary.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_name.h"
#include "store_fixture.h"
#include "zep/smarel_journal.h"

namespace {

namespace fs = std::filesystem;
using zep::smarel::FileNameRequest;
using zep::smarel::make_file_name;

// The fields differ from one another, so that a mixed-up month (03) and minute (08) would show in
// the expected names.
constexpr const char* kTime = "24/03/05 07:08:09";

// One row of the expansion table. The field "what" also becomes the test's name through case_name,
// so two rows must not differ in punctuation alone.
struct ExpansionCase {
  const char* what;
  const char* name_template;
  const char* computer;
  const char* device;
  const char* remote;
  const char* fax;
  const char* invalid;
  const char* replacement;
  const char* expected;
};

// Prints a case by what it shows, so that test lists name it.
void PrintTo(const ExpansionCase& c, std::ostream* out) { *out << c.what; }

std::string case_name(const ::testing::TestParamInfo<ExpansionCase>& info) {
  std::string name;
  // GoogleTest allows only letters, digits and underscores in these names, so "send default"
  // becomes "send_default". The cast is needed because isalnum is undefined for negative char
  // values.
  for (const char* c = info.param.what; *c != '\0'; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

class ExpansionTest : public ::testing::TestWithParam<ExpansionCase> {};

// With no folder and no extension set, there is nothing to test for uniqueness and nothing to
// append, so the result is the bare expansion.
TEST_P(ExpansionTest, ExpandsWithoutFolder) {
  const ExpansionCase& c = GetParam();
  FileNameRequest request;
  request.name_template = c.name_template;
  request.computer = c.computer;
  request.device = c.device;
  request.remote = c.remote;
  request.fax_number = c.fax;
  request.invalid_chars = c.invalid;
  request.replacement = c.replacement;
  request.time_text = kTime;
  EXPECT_EQ(make_file_name(request), c.expected) << c.what;
}

constexpr const char* kSend = "$PC-$YYYY$MM$DD-$hh$mm$ss-$FAX";
constexpr const char* kRecv = "$DV-$YYYY$MM$DD-$hh$mm$ss-$ID";
// The first character is a single backslash, escaped for C++.
constexpr const char* kInvalid = "\\/,;:*?<>|";

// A dash stays only after a token that gave text and before further text: in "a-$PC--$FAX" with x
// and 9, the dash after the literal goes, the first one after x stays, the second goes, giving
// "ax-9". An empty replacement cuts the name at the first invalid character; a longer one counts
// with its first character. The split literal before "b" keeps the hex escape from swallowing the
// b as another digit.
INSTANTIATE_TEST_SUITE_P(
    Templates, ExpansionTest,
    ::testing::Values(
        ExpansionCase{"send default", kSend, "PC01", "", "", "0312345678", kInvalid, "_",
                      "PC01-20240305-070809-0312345678"},
        ExpansionCase{"empty computer drops the leading dash", kSend, "", "", "", "0312345678", kInvalid, "_",
                      "20240305-070809-0312345678"},
        ExpansionCase{"empty number drops the trailing dash", kSend, "PC01", "", "", "", kInvalid, "_",
                      "PC01-20240305-070809"},
        ExpansionCase{"receive default", kRecv, "", "FAX-1", "0312", "", kInvalid, "_", "FAX-1-20240305-070809-0312"},
        ExpansionCase{"receive without device and station", kRecv, "", "", "", "", kInvalid, "_", "20240305-070809"},
        ExpansionCase{"two-digit year, month against minute", "$YY$MM$DD $MM-$mm", "", "", "", "", kInvalid, "_",
                      "240305 03-08"},
        ExpansionCase{"a dash after a literal is dropped", "a-$PC--$FAX", "x", "", "", "9", kInvalid, "_", "ax-9"},
        ExpansionCase{"counter without folder", "job$3N", "", "", "", "", kInvalid, "_", "job000"},
        ExpansionCase{"unknown tokens stay literal", "$Q$0N$y$", "", "", "", "", kInvalid, "_", "$Q$0N$y$"},
        ExpansionCase{"slash becomes the replacement", "$PC", "A/B", "", "", "", kInvalid, "_", "A_B"},
        ExpansionCase{"every invalid character goes", "$PC", "a\\b,c;d:e*f?g<h>i|j", "", "", "", kInvalid, "-",
                      "a-b-c-d-e-f-g-h-i-j"},
        ExpansionCase{"slash goes even when not configured", "$PC", "a/b*c", "", "", "", "*", "+", "a+b+c"},
        ExpansionCase{"a slash as replacement is not used", "$PC", "a*b", "", "", "", "*", "/", "a_b"},
        ExpansionCase{"empty replacement ends the name", "$PC-x", "ab/cd", "", "", "", kInvalid, "", "ab"},
        ExpansionCase{"multi-byte characters stay whole", "$PC", "\xE8\xA1\xA8\xE7\xA4\xBA", "", "", "", kInvalid, "_",
                      "\xE8\xA1\xA8\xE7\xA4\xBA"},
        ExpansionCase{"a multi-byte invalid character is replaced whole", "$PC", "a\xEF\xBC\x8A" "b", "", "", "",
                      "\xEF\xBC\x8A", "_", "a_b"},
        ExpansionCase{"the first character of a multi-byte replacement", "$PC", "a*b", "", "", "", "*",
                      "\xEF\xBC\xBF" "x", "a\xEF\xBC\xBF" "b"}),
    case_name);

// A folder of the test's own with files made on demand.
class FolderTest : public ::testing::Test {
 protected:
  // The stream is a temporary, so the file is written and closed when the statement ends and the
  // next make() sees it.
  void touch(const std::string& name) { std::ofstream(root_ / "faxdata" / name) << "x"; }
  // The trailing slash is part of the folder's form, as the file name is put directly behind it.
  std::string folder() const { return (root_ / "faxdata").string() + "/"; }
  std::string make(const char* name_template, const char* extension = "tif") {
    FileNameRequest request;
    // The member keeps the folder text alive until the request has been used, even if the
    // request's field merely refers to it.
    request.folder = folder_ = folder();
    request.extension = extension;
    request.name_template = name_template;
    request.invalid_chars = kInvalid;
    request.replacement = "_";
    request.computer = "PC01";
    request.time_text = kTime;
    return make_file_name(request);
  }
  zep::testing::TempRoot root_;
  std::string folder_;
};

// The plain name is tried first, then suffixes from (2) upwards, until one is not found in the
// folder.
TEST_F(FolderTest, SuffixesMakeTheNameUnique) {
  EXPECT_EQ(make("$PC"), "PC01.tif");
  touch("PC01.tif");
  EXPECT_EQ(make("$PC"), "PC01(2).tif");
  touch("PC01(2).tif");
  EXPECT_EQ(make("$PC"), "PC01(3).tif");
  // A folder of that name counts as taken too.
  fs::create_directory(root_ / "faxdata" / "PC01(3).tif");
  EXPECT_EQ(make("$PC"), "PC01(4).tif");
}

TEST_F(FolderTest, CounterRunsBeforeTheSuffix) {
  touch("n000.tif");
  EXPECT_EQ(make("n$3N"), "n001.tif");
  // Uses up all ten values of a one-digit counter. The name then stays at the last one, 9, and the
  // suffix takes over with "9(2).tif".
  for (int i = 0; i <= 9; ++i) touch(std::to_string(i) + ".tif");
  EXPECT_EQ(make("$1N"), "9(2).tif");
  touch("9(2).tif");
  EXPECT_EQ(make("$1N"), "9(3).tif");
}

TEST_F(FolderTest, ExtensionIsOptionalAndAMissingFolderIsFree) {
  touch("PC01");
  // With an empty extension no dot is added, and the suffix ends the name.
  EXPECT_EQ(make("$PC", ""), "PC01(2)");
  FileNameRequest request;
  // Nothing can be found in a missing folder, so the first candidate counts as free; the call
  // reports no error.
  request.folder = "/nonexistent/folder/";
  request.extension = "tif";
  request.name_template = "$PC";
  request.computer = "PC01";
  EXPECT_EQ(make_file_name(request), "PC01.tif");
}

TEST_F(FolderTest, LongNamesAreCutBeforeTheSuffix) {
  const std::string long_value(400, 'a');
  FileNameRequest request;
  request.folder = folder_ = folder();
  request.extension = "tif";
  request.name_template = "$PC";
  request.computer = long_value;
  const std::string first = make_file_name(request);
  ASSERT_LE(first.size(), zep::smarel::kMaxFileNameBytes);
  EXPECT_TRUE(first.ends_with(".tif"));
  // Takes the first name, so that the second call needs a suffix although the base already fills
  // the limit.
  std::ofstream(fs::path(folder_) / first) << "x";
  const std::string second = make_file_name(request);
  EXPECT_LE(second.size(), zep::smarel::kMaxFileNameBytes);
  // Shows that the base is what gets shortened: cutting the finished name at its end would lose
  // the suffix or the extension.
  EXPECT_TRUE(second.ends_with("(2).tif")) << second;
}

// Each field is two digits at its own offset, and the year counts from 2000, so 99 is 2099. The
// additions undo std::tm's own counting, years from 1900 and months from 0.
TEST(EntryTime, FieldsAtFixedPositions) {
  const std::tm time = zep::smarel::parse_entry_time("99/12/31 23:59:58");
  EXPECT_EQ(time.tm_year + 1900, 2099);
  EXPECT_EQ(time.tm_mon + 1, 12);
  EXPECT_EQ(time.tm_mday, 31);
  EXPECT_EQ(time.tm_hour, 23);
  EXPECT_EQ(time.tm_min, 59);
  EXPECT_EQ(time.tm_sec, 58);
  // Text too short to hold the fields gives no failure signal: the year reads as 00, hence 2000,
  // and the seconds as 0.
  const std::tm broken = zep::smarel::parse_entry_time("x");
  EXPECT_EQ(broken.tm_year + 1900, 2000);
  EXPECT_EQ(broken.tm_sec, 0);
}

// The export as its callers bind it.
class ExportTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so the tests can call make_ without
  // checking it.
  void SetUp() override {
    ASSERT_TRUE(smarel_.loaded());
    // Taking the type from the header's declaration keeps the pointer's signature in step with the
    // export.
    make_ = smarel_.bind<decltype(&ZepMakeFileName)>("ZepMakeFileName");
    ASSERT_NE(make_, nullptr);
  }
  zep::testing::SmarelLibrary smarel_;
  decltype(&ZepMakeFileName) make_ = nullptr;
};

TEST_F(ExportTest, NullsCountAsEmptyAndTheLengthIsAnswered) {
  char out[260];
  // Filled with a non-zero byte, so that the string comparison also proves that the export wrote
  // the terminator.
  std::memset(out, 'z', sizeof out);
  const int32_t length = make_(nullptr, nullptr, kSend, kInvalid, "_", "PC01", nullptr, nullptr, nullptr, kTime, out);
  EXPECT_STREQ(out, "PC01-20240305-070809");
  // 4 + 1 + 8 + 1 + 6 characters, without the terminator. The null fax number also drops the dash
  // before it.
  EXPECT_EQ(length, 20);
}

TEST_F(ExportTest, WithoutTimeTextTheCurrentTimeIsUsed) {
  char out[260] = {};
  // The call lies between two clock readings, so a run across midnight still matches one of the
  // two days.
  const std::time_t before = std::time(nullptr);
  make_("", "", "$YYYY$MM$DD", "", "_", nullptr, nullptr, nullptr, nullptr, nullptr, out);
  const std::time_t after = std::time(nullptr);
  auto day = [](std::time_t t) {
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return std::string(text);
  };
  EXPECT_TRUE(out == day(before) || out == day(after)) << out;
}

TEST_F(ExportTest, TheNameFitsTheBuffer) {
  const std::string long_value(400, 'b');
  // Larger than the 260 bytes the export may fill, so that a write past them lands in memory the
  // test owns and can look at.
  std::vector<char> out(300, 'z');
  const int32_t length =
      make_(nullptr, nullptr, "$PC", kInvalid, "_", long_value.c_str(), nullptr, nullptr, nullptr, kTime, out.data());
  // At most 259 characters leave one of the 260 bytes for the terminator.
  EXPECT_LE(length, 259);
  EXPECT_EQ(std::strlen(out.data()), static_cast<std::size_t>(length));
  EXPECT_EQ(out[260], 'z');  // nothing written behind the 260 bytes
}

}  // namespace
