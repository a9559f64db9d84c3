// The screens report over every program's windows: scripts/screens draws
// every window and dialog of every screen renderer of the build at its
// first-start size and writes what each shows cut off, out of sight or
// covered (formcommon's screen_report.h). Every finding must be listed, with
// its reason, in tests/screens-allowed.txt; an entry of that list that no
// finding matches any more is stale and fails too, so the list stays short.
// A renderer that the build makes but scripts/screens does not run would
// leave its program's windows out of the report: that fails as well.
#include <gtest/gtest.h>

#include <fnmatch.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_root.h"

namespace {

namespace fs = std::filesystem;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;

constexpr auto kScreensLimit = std::chrono::minutes(5);

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
  return fields;
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Allowed {
  std::string screen;   // patterns with * and ?
  std::string control;
  std::string kind;
  std::string reason;
  int line = 0;
  bool used = false;
};

std::vector<Allowed> allow_list() {
  std::vector<Allowed> list;
  int number = 0;
  for (const std::string& line : lines_of(fs::path(ZEP_SOURCE_DIR) / "tests" / "screens-allowed.txt")) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = split(line, '\t');
    EXPECT_EQ(f.size(), 4u) << "screens-allowed.txt line " << number << ": screen, control, kind, reason";
    if (f.size() != 4 || f[3].empty()) continue;
    list.push_back({f[0], f[1], f[2], f[3], number});
  }
  return list;
}

bool matches(const std::string& pattern, const std::string& text) {
  return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

TEST(ScreensReport, EveryFindingIsAllowedWithItsReason) {
  const zep::testing::TempRoot root;
  const fs::path out = root.path() / "screens";
  const fs::path build = fs::path(ZEP_TEST_BIN_DIR).parent_path();
  ChildProcess screens({"/bin/bash", (fs::path(ZEP_SOURCE_DIR) / "scripts" / "screens").string(), out.string(),
                        build.string()},
                       ChildOptions{.pipe_stdout = true});
  const zep::testing::ChildResult result = screens.finish(kScreensLimit);
  ASSERT_EQ(result.exit_code, 0) << result.output;

  std::vector<Allowed> allowed = allow_list();
  std::vector<std::string> unlisted;
  for (const std::string& line : lines_of(out / "screens-report.txt")) {
    const std::vector<std::string> f = split(line, '\t');
    ASSERT_GE(f.size(), 3u) << line;
    const auto entry = std::find_if(allowed.begin(), allowed.end(), [&](const Allowed& a) {
      return a.kind == f[2] && matches(a.screen, f[0]) && matches(a.control, f[1]);
    });
    if (entry == allowed.end())
      unlisted.push_back(line);
    else
      entry->used = true;
  }
  EXPECT_EQ(unlisted, std::vector<std::string>{}) << "findings not in tests/screens-allowed.txt";
  for (const Allowed& a : allowed)
    EXPECT_TRUE(a.used) << "screens-allowed.txt line " << a.line << " matches no finding any more: " << a.screen
                        << " " << a.control << " " << a.kind;
}

TEST(ScreensReport, EveryRendererOfTheBuildIsRun) {
  std::set<std::string> listed;
  for (const std::string& line : lines_of(fs::path(ZEP_SOURCE_DIR) / "scripts" / "screens")) {
    const std::size_t start = line.find("\"zep-render-");
    if (start == std::string::npos) continue;
    // The program is the first word of its line; arguments may follow.
    listed.insert(split(split(line.substr(start + 1), '"').front(), ' ').front());
  }
  std::vector<std::string> missing;
  for (const auto& entry : fs::directory_iterator(ZEP_TEST_BIN_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("zep-render-", 0) == 0 && !listed.contains(name)) missing.push_back(name);
  }
  EXPECT_EQ(missing, std::vector<std::string>{}) << "renderers built but not in scripts/screens";
}

}  // namespace
