// The pieces the entry exports share, called directly: stored dates and
// their clamping, the redial count rule, the names of an entry's files (and
// the refusal of names that would leave the entry folder), and the file copy
// rule on real files, with its fallback into the image folder and the page
// pictures that stop at the first missing page.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "date_time.h"
#include "log_entry.h"
#include "temp_root.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;
using q::EntryFile;

QUORREL_SYSTEMTIME time_of(int year, int month, int day, int hour, int minute, int second) {
  QUORREL_SYSTEMTIME t{};
  t.wYear = static_cast<uint16_t>(year);
  t.wMonth = static_cast<uint16_t>(month);
  t.wDay = static_cast<uint16_t>(day);
  t.wHour = static_cast<uint16_t>(hour);
  t.wMinute = static_cast<uint16_t>(minute);
  t.wSecond = static_cast<uint16_t>(second);
  return t;
}

TEST(EntryDates, EveryFieldIsClampedBeforeStoring) {
  struct Case {
    const char* name;
    QUORREL_SYSTEMTIME given;
    QUORREL_SYSTEMTIME stored;
  };
  QUORREL_SYSTEMTIME with_extras = time_of(2010, 6, 15, 10, 20, 30);
  with_extras.wDayOfWeek = 5;
  with_extras.wMilliseconds = 999;
  const Case cases[] = {
      {"all zero is 2003-01-01 00:00:00", time_of(0, 0, 0, 0, 0, 0), time_of(2003, 1, 1, 0, 0, 0)},
      {"hour 25 is 23", time_of(2010, 6, 15, 25, 0, 0), time_of(2010, 6, 15, 23, 0, 0)},
      {"month 0 is 1", time_of(2010, 0, 15, 1, 2, 3), time_of(2010, 1, 15, 1, 2, 3)},
      {"month 13, day 40, minute and second 60", time_of(2010, 13, 40, 12, 60, 60), time_of(2010, 12, 31, 12, 59, 59)},
      {"years before 2003", time_of(1999, 5, 5, 5, 5, 5), time_of(2003, 5, 5, 5, 5, 5)},
      {"years after 9999", time_of(65535, 5, 5, 5, 5, 5), time_of(9999, 5, 5, 5, 5, 5)},
      {"day of week and milliseconds dropped", with_extras, time_of(2010, 6, 15, 10, 20, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QUORREL_SYSTEMTIME clamped = q::clamp_entry_time(c.given);
    EXPECT_EQ(std::memcmp(&clamped, &c.stored, sizeof clamped), 0);
    EXPECT_EQ(q::stored_entry_date(c.given), q::DateTimeToDate(c.stored));
  }
  // A day past the end of its month counts on into the next one.
  EXPECT_EQ(q::stored_entry_date(time_of(2010, 4, 31, 0, 0, 0)), q::DateTimeToDate(time_of(2010, 5, 1, 0, 0, 0)));
}

TEST(EntryRedials, CountFollowsTheSetting) {
  struct Case {
    int32_t given, setting, stored;
  };
  const Case cases[] = {
      {0, 3, 3}, {-5, 3, 3}, {2, 3, 2}, {7, 0, 7}, {0, 0, 0},
      {0, -1, 0}, {-5, -1, -5}, {2, -1, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(q::stored_redial_count(c.given, c.setting), c.stored) << c.given << " under " << c.setting;
}

TEST(EntryFileNames, StoredNamesAndRefusals) {
  EXPECT_EQ(q::entry_folder_name(42), "0000000042");
  EXPECT_EQ(q::entry_folder_name(2147483647), "2147483647");
  struct Case {
    EntryFile file;
    const char* source;
    const char* stored;
  };
  const Case cases[] = {
      {EntryFile::kImageTiff, "/any/where.tif", "0000000042/image.tif"},
      {EntryFile::kImagePdf, "x", "0000000042/image.pdf"},
      {EntryFile::kImageJpeg, "/pages", "0000000042/tmb"},
      {EntryFile::kCoverPdf, "c", "0000000042/cover.pdf"},
      {EntryFile::kCoverJpeg, "c", "0000000042/cover.jpg"},
      {EntryFile::kOrgFile, "/docs/report.doc", "0000000042/report.doc"},
      {EntryFile::kOrgFile, "C:\\docs\\Report.DOC", "0000000042/Report.DOC"},
      {EntryFile::kOrgFile, "plain", "0000000042/plain"},
      // Sources whose own name would not stay inside the entry folder.
      {EntryFile::kOrgFile, "/docs/..", ""},
      {EntryFile::kOrgFile, "a\\..", ""},
      {EntryFile::kOrgFile, "/docs/", ""},
      {EntryFile::kOrgFile, "/docs/.", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(q::entry_file_name(c.file, 42, c.source), c.stored) << c.source;
}

TEST(EntryFileNames, OnlyTheEntrysOwnNamesAreUsedAsPaths) {
  struct Case {
    const char* stored;
    bool usable;
  };
  const Case cases[] = {
      {"0000000042/image.tif", true},   {"0000000042\\tmb", true},      {"0000000042/report.doc", true},
      {"0000000043/image.tif", false},  {"0000000042/../x", false},     {"0000000042/a/b", false},
      {"0000000042\\..", false},        {"../0000000042/x", false},     {"/etc/passwd", false},
      {"0000000042/", false},           {"image.tif", false},           {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(q::is_entry_file_name(c.stored, 42), c.usable) << c.stored;
}

TEST(EntryFileNames, SameTextIgnoresCaseAndSeparator) {
  EXPECT_TRUE(q::same_file_text("0000000042/Image.TIF", "0000000042\\image.tif"));
  EXPECT_TRUE(q::same_file_text("", ""));
  EXPECT_FALSE(q::same_file_text("0000000042/image.tif", "0000000042/image.pdf"));
  EXPECT_FALSE(q::same_file_text("a", ""));
}

// An image folder with sources inside and outside it; the current folder is
// the root, so relative sources are first looked for there.
class EntryFileCopyRule : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    fs::current_path(root_.path());
    fs::create_directories(image_ / "0000000042");
  }
  void TearDown() override { fs::current_path(saved_); }

  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  zep::testing::TempRoot root_;
  fs::path saved_;
  fs::path image_ = root_ / "img";
};

TEST_F(EntryFileCopyRule, AbsoluteRelativeAndMissingSources) {
  const fs::path absolute = root_.write("outside/fax.tif", "absolute");
  root_.write("img/inbox/fax.pdf", "inside");
  root_.write("inbox/cover.pdf", "current folder");
  root_.write("img/inbox/cover.pdf", "image folder");

  q::EntryFileCopy copy = q::copy_entry_file(image_, EntryFile::kImageTiff, 42, absolute.string(), 0);
  EXPECT_EQ(copy.stored, "0000000042/image.tif");
  EXPECT_EQ(read(image_ / "0000000042/image.tif"), "absolute");
  ASSERT_EQ(copy.made.size(), 1u);

  // Not in the current folder: taken inside the image folder.
  copy = q::copy_entry_file(image_, EntryFile::kImagePdf, 42, "inbox/fax.pdf", 0);
  EXPECT_EQ(copy.stored, "0000000042/image.pdf");
  EXPECT_EQ(read(image_ / "0000000042/image.pdf"), "inside");

  // Found in the current folder first.
  copy = q::copy_entry_file(image_, EntryFile::kCoverPdf, 42, "inbox/cover.pdf", 0);
  EXPECT_EQ(read(image_ / "0000000042/cover.pdf"), "current folder");

  // Missing everywhere: nothing stored, the old target gone.
  root_.write("img/0000000042/cover.jpg", "old");
  copy = q::copy_entry_file(image_, EntryFile::kCoverJpeg, 42, "/no/such.jpg", 0);
  EXPECT_EQ(copy.stored, "");
  EXPECT_EQ(copy.error, ENOENT);
  EXPECT_TRUE(copy.made.empty());
  EXPECT_FALSE(fs::exists(image_ / "0000000042/cover.jpg"));

  // An org_file keeps its own name; one without a plain name is refused.
  copy = q::copy_entry_file(image_, EntryFile::kOrgFile, 42, absolute.string(), 0);
  EXPECT_EQ(copy.stored, "0000000042/fax.tif");
  copy = q::copy_entry_file(image_, EntryFile::kOrgFile, 42, "/outside/..", 0);
  EXPECT_EQ(copy.stored, "");
  EXPECT_EQ(copy.error, EINVAL);
}

TEST_F(EntryFileCopyRule, AReadOnlyTargetIsReplaced) {
  root_.write("img/0000000042/image.tif", "old");
  fs::permissions(image_ / "0000000042/image.tif", fs::perms::owner_read, fs::perm_options::replace);
  const fs::path source = root_.write("new.tif", "new");
  const q::EntryFileCopy copy = q::copy_entry_file(image_, EntryFile::kImageTiff, 42, source.string(), 0);
  EXPECT_EQ(copy.stored, "0000000042/image.tif");
  EXPECT_EQ(read(image_ / "0000000042/image.tif"), "new");
}

TEST_F(EntryFileCopyRule, PagePicturesStopAtTheFirstMissingPage) {
  for (const char* page : {"0001.jpg", "0002.jpg", "0003.jpg"}) root_.write(std::string("pages/") + page, page);
  root_.write("img/0000000042/tmb/0009.jpg", "left over");

  q::EntryFileCopy copy = q::copy_entry_file(image_, EntryFile::kImageJpeg, 42, (root_ / "pages").string(), 3);
  EXPECT_EQ(copy.stored, "0000000042/tmb");
  for (const char* page : {"0001.jpg", "0002.jpg", "0003.jpg"}) EXPECT_EQ(read(image_ / "0000000042/tmb" / page), page);
  EXPECT_FALSE(fs::exists(image_ / "0000000042/tmb/0009.jpg"));  // the folder was made anew

  // No pages: an empty folder that keeps its name.
  copy = q::copy_entry_file(image_, EntryFile::kImageJpeg, 42, (root_ / "pages").string(), 0);
  EXPECT_EQ(copy.stored, "0000000042/tmb");
  EXPECT_TRUE(fs::is_empty(image_ / "0000000042/tmb"));

  // Page 2 missing: page 1 only, and no name.
  fs::remove(root_ / "pages/0002.jpg");
  copy = q::copy_entry_file(image_, EntryFile::kImageJpeg, 42, (root_ / "pages").string(), 3);
  EXPECT_EQ(copy.stored, "");
  EXPECT_TRUE(fs::exists(image_ / "0000000042/tmb/0001.jpg"));
  EXPECT_FALSE(fs::exists(image_ / "0000000042/tmb/0003.jpg"));

  // A folder given relative to the image folder.
  root_.write("img/scan/0001.jpg", "scan");
  copy = q::copy_entry_file(image_, EntryFile::kImageJpeg, 42, "scan", 1);
  EXPECT_EQ(copy.stored, "0000000042/tmb");
  EXPECT_EQ(read(image_ / "0000000042/tmb/0001.jpg"), "scan");
}

}  // namespace
