// Lorvic, run as the scheduler runs it, with a recording xdg-open first on
// PATH: each named file is opened by its absolute path, and the program
// ships with the version file and the Default.cfg names the scheduler checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "child_process.h"
#include "temp_root.h"
#include "zep/profile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class LorvicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.write("tools/xdg-open", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"$LORVIC_TEST_RECORD\"\n");
    fs::permissions(root_ / "tools/xdg-open", fs::perms::owner_all);
    saved_path_ = std::getenv("PATH");
    ::setenv("PATH", ((root_ / "tools").string() + ":" + saved_path_).c_str(), 1);
    ::setenv("LORVIC_TEST_RECORD", (root_ / "opened").c_str(), 1);
    ::unsetenv("ZEP_DOCUMENT_OPENER");
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    ::unsetenv("LORVIC_TEST_RECORD");
  }

  // Runs Lorvic in the root's scans folder; its exit code.
  int run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), std::string(ZEP_TEST_BIN_DIR) + "/Lorvic");
    const fs::path before = fs::current_path();
    fs::create_directories(root_ / "scans");
    fs::current_path(root_ / "scans");
    zep::testing::ChildProcess viewer(arguments);
    fs::current_path(before);
    return viewer.wait_exit(20s);
  }

  // The opener's records once `lines` of them are there (the openers run on
  // their own after Lorvic has ended).
  std::string opened(std::size_t lines) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
      text = read_text(root_ / "opened");
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
      std::this_thread::sleep_for(10ms);
    }
    return text;
  }

  zep::testing::TempRoot root_;
  std::string saved_path_;
};

TEST_F(LorvicTest, OpensEachFileByItsAbsolutePath) {
  const fs::path scans = root_ / "scans";
  EXPECT_EQ(run({(scans / "page1.jpg").string(), "-page2.jpg"}), 0);
  const std::string text = opened(2);
  // One opener per file, each with the one absolute path; the order of two
  // openers running side by side is theirs.
  EXPECT_NE(text.find("1|" + (scans / "page1.jpg").string() + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("1|" + (scans / "-page2.jpg").string() + "\n"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST_F(LorvicTest, ReportsAMissingFileArgumentAndAMissingOpener) {
  EXPECT_EQ(run({}), 2);
  ::setenv("PATH", (root_ / "empty").c_str(), 1);
  EXPECT_EQ(run({"scan.tif"}), 1);
}

TEST_F(LorvicTest, ShipsWithTheVersionAndNameThatDefaultCfgGives) {
  const fs::path defaults = fs::path(ZEP_SOURCE_DIR) / "dist/bin/Default.cfg";
  const std::string exec_name = zep::profile::get_string(defaults, "Hestor.Cfg$Lorvic", "Lorvic Exec Name", "");
  const std::string version = zep::profile::get_string(defaults, "Hestor.Cfg$Lorvic", "Lorvic Version", "");
  ASSERT_EQ(exec_name, "Lorvic");
  EXPECT_TRUE(fs::is_regular_file(fs::path(ZEP_TEST_BIN_DIR) / exec_name));
  // The first line of "<program>.version" beside the program.
  std::ifstream file(fs::path(ZEP_TEST_BIN_DIR) / (exec_name + ".version"));
  std::string first_line;
  ASSERT_TRUE(std::getline(file, first_line));
  EXPECT_EQ(first_line, version);
}

}  // namespace
