// Names and paths under which Osprel saves attachments: hostile names from a
// mail stay inside the save folder, the ".tif" rule, unique names, and paths
// cut to fit the 260-byte field without splitting a character, and the search
// for a free "_n" that stays short however many names are taken.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "attachment_names.h"
#include "zep/text.h"

namespace zep::osprel {
namespace {

TEST(SafeAttachmentName, CleansNamesFromTheMail) {
  struct Case {
    const char* mail_name;
    const char* saved;
  };
  const Case cases[] = {
      {"scan", "scan.tif"},                      // no dot: ".tif" added
      {"fax.001", "fax.001"},                    // a dot anywhere: kept
      {"report.final", "report.final"},
      {"../../etc/cron.d", "cron.d"},            // only the base name
      {"..\\..\\Windows\\fax.tif", "fax.tif"},
      {"dir/", "attachment.tif"},
      {"..", "attachment.tif"},
      {"", "attachment.tif"},
      {".profile", "profile.tif"},               // no hidden files
      {"a..b.tif", "a.b.tif"},                   // no ".."
      {"tab\tand\nbreak.pdf", "tab_and_break.pdf"},
      {"日本語の名前.tif", "日本語の名前.tif"},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_attachment_name(c.mail_name), c.saved) << c.mail_name;
}

TEST(AttachmentPath, JoinsAndNumbersAttempts) {
  EXPECT_EQ(attachment_path("/data/rcv", "a.tif", 0), "/data/rcv/a.tif");
  EXPECT_EQ(attachment_path("/data/rcv/", "a.tif", 0), "/data/rcv/a.tif");
  EXPECT_EQ(attachment_path("/data/rcv", "a.tif", 2), "/data/rcv/a_2.tif");
  EXPECT_EQ(attachment_path("/data/rcv", "fax.001", 1), "/data/rcv/fax_1.001");
  EXPECT_EQ(attachment_path("/", "a.tif", 0), "/a.tif");
}

TEST(AttachmentPath, LongNamesAreCutToFitTheField) {
  std::string folder = "/data/rcv";
  std::string japanese;
  for (int i = 0; i < 120; ++i) japanese += "受";  // 360 bytes
  struct Case {
    std::string folder, name;
    int attempt;
    std::string ends_with;
  };
  const std::string japanese_tif = japanese + ".tif";
  std::string long_tiff(400, 'n');
  long_tiff += ".tiff";
  std::string long_extension = "a.";
  long_extension.append(400, 'x');
  const std::vector<Case> cases = {
      {folder, japanese_tif, 0, ".tif"},
      {folder, japanese_tif, 12, "_12.tif"},
      {folder, long_tiff, 3, "_3.tiff"},
      {std::string(240, 'f'), "abcdefghijklmnop.tiff", 0, ".tiff"},
      {folder, long_extension, 0, "xxx"},  // the extension itself is cut
  };
  for (const Case& c : cases) {
    auto path = attachment_path(c.folder, c.name, c.attempt);
    ASSERT_TRUE(path.has_value()) << c.name;
    EXPECT_LE(path->size(), 259u);
    EXPECT_GE(path->size(), 250u);
    EXPECT_TRUE(path->starts_with(c.folder + "/"));
    EXPECT_TRUE(path->ends_with(c.ends_with)) << *path;
    EXPECT_TRUE(zep::text::utf8_valid(*path));
  }
}

TEST(AttachmentPath, FolderTooLongForAnyName) {
  EXPECT_FALSE(attachment_path(std::string(258, 'f'), "a.tif", 0).has_value());
  EXPECT_FALSE(attachment_path(std::string(256, 'f'), "a.tif", 10).has_value());
}

// The search lands on a free attempt at or after `from`, and a long run of
// taken names costs a few looks, not one per name.
TEST(FreeAttempt, FindsAFreeNumberInFewLooks) {
  struct Case {
    const char* name;
    std::set<int> taken;
    int from;
    int expected;  // -1: any free attempt after `from`
  };
  std::set<int> first_10003;
  for (int i = 0; i < 10003; ++i) first_10003.insert(i);
  std::set<int> with_gaps = first_10003;
  for (int i = 17; i < 10003; i += 1000) with_gaps.erase(i);
  const Case cases[] = {
      {"nothing taken", {}, 0, 0},
      {"from itself free", {0, 1, 2}, 3, 3},
      {"one taken", {0}, 0, 1},
      {"two taken", {0, 1}, 0, 2},
      {"a long run", first_10003, 0, 10003},
      {"a long run, searched from inside it", first_10003, 9000, 10003},
      {"a run with gaps", with_gaps, 0, -1},
  };
  for (const Case& c : cases) {
    int looks = 0;
    auto attempt = free_attempt(c.from, [&](int n) {
      ++looks;
      return c.taken.count(n) > 0;
    });
    ASSERT_TRUE(attempt.has_value()) << c.name;
    EXPECT_EQ(c.taken.count(*attempt), 0u) << c.name;
    EXPECT_GE(*attempt, c.from) << c.name;
    if (c.expected >= 0) {
      EXPECT_EQ(*attempt, c.expected) << c.name;
    }
    EXPECT_LE(looks, 2 * std::log2(c.taken.size() + 2) + 3) << c.name;
  }
}

TEST(FreeAttempt, NumbersRunOut) {
  int looks = 0;
  auto all_taken = [&](int) { return ++looks, true; };
  EXPECT_FALSE(free_attempt(0, all_taken).has_value());
  EXPECT_LT(looks, 64);
  EXPECT_FALSE(free_attempt(-1, all_taken).has_value());
}

}  // namespace
}  // namespace zep::osprel
