// Case-insensitive lookup of existing files: exact names first, any component
// folded, a search that tries every folder spelling, and relative paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include "temp_root.h"
#include "zep/paths.h"

namespace {

using zep::testing::TempRoot;
namespace paths = zep::paths;

TEST(PathLookup, FindsEachComponentWithoutRegardToCase) {
  TempRoot root;
  root.write("bin/BravCtrl.cfg", "");
  root.write("bin/bravctrl.CFG", "");  // two spellings: the exact one wins
  root.write("Data/Sub/dev.ini", "");
  // Two folders that differ in case only; just the second holds the file.
  root.write("Mixed/other.txt", "");
  root.write("mixed/Target.txt", "");

  struct Case {
    const char* asked;
    std::optional<std::string> found;  // relative to the root
  } cases[] = {
      {"bin/BravCtrl.cfg", "bin/BravCtrl.cfg"},
      {"bin/bravctrl.CFG", "bin/bravctrl.CFG"},
      {"bin/BRAVCTRL.cfg", "bin/BravCtrl.cfg"},  // of two folded matches the smaller name
      {"BIN/BravCtrl.Cfg", "bin/BravCtrl.cfg"},
      {"DATA/sub/DEV.INI", "Data/Sub/dev.ini"},
      {"data/sub", "Data/Sub"},
      {"MIXED/target.TXT", "mixed/Target.txt"},
      {"bin/missing.cfg", std::nullopt},
      {"nofolder/dev.ini", std::nullopt},
      {"bin/BravCtrl.cfg/below", std::nullopt},  // a file is no folder
  };
  for (const Case& c : cases) {
    auto found = paths::find_case_insensitive(root / c.asked);
    if (c.found) {
      ASSERT_TRUE(found.has_value()) << c.asked;
      EXPECT_EQ(*found, root / *c.found) << c.asked;
    } else {
      EXPECT_FALSE(found.has_value()) << c.asked;
    }
    EXPECT_EQ(paths::resolve_case_insensitive(root / c.asked), c.found ? root / *c.found : root / c.asked)
        << c.asked;
  }
  EXPECT_FALSE(paths::find_case_insensitive("").has_value());
}

TEST(PathLookup, RelativePathsStartInTheCurrentFolder) {
  TempRoot root;
  root.write("bin/BravCtrl.cfg", "");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(root / "bin");
  auto found = paths::find_case_insensitive("./BRAVCTRL.CFG");
  auto bare = paths::find_case_insensitive("bravctrl.cfg");
  std::filesystem::current_path(previous);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, std::filesystem::path("./BravCtrl.cfg"));
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(*bare, std::filesystem::path("BravCtrl.cfg"));
}

}  // namespace
