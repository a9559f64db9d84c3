// Corrin.Log byte for byte: the record layout, cuts of a text, the hex dump
// and the wrap at the size limit, logging switched off by a zero limit, and
// the default path when no Debug Log Path can be read.
#include "corrin_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "corrin_root.h"
#include "temp_root.h"

namespace {

namespace zc = zep::corrin;
using zep::testing::read_file_bytes;
using zep::testing::ring_lines;

class CorrinLogTest : public ::testing::Test {
 protected:
  void TearDown() override { zc::init_log("", 0, 0); }
  std::string path() const { return (root_ / "log" / "Corrin.Log").string(); }
  std::string bytes() const { return read_file_bytes(path()); }
  zep::testing::TempRoot root_;
};

TEST_F(CorrinLogTest, TextLinesAreCutAtTheLimitAndAtTheFirstControlCharacter) {
  zc::init_log(path(), 256, 1048576);
  const std::string long_text(150, 'x');
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {long_text, std::string(100, 'x')},
      {"0123456789\nrest", "0123456789"},
      {"tab\there", "tab"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) zc::write_log(7, c.text.c_str());
  const std::string file = bytes();
  ASSERT_EQ(file.size(), 130u * 5);
  // Header: the next offset as decimal text, blank-padded, CR LF.
  EXPECT_EQ(file.substr(0, 3), "650");
  EXPECT_EQ(file.substr(3, 125), std::string(125, ' '));
  const auto lines = ring_lines(file);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(lines[i], "7|" + cases[i].shown);
  // Each record: "yy/mm/dd HH:MM:SS.mmm", the code as "%5d" at 22, text at
  // 28, blanks, CR LF; no thread id.
  const std::string record = file.substr(130 + 130 * 3, 130);
  EXPECT_EQ(record[2], '/');
  EXPECT_EQ(record[5], '/');
  EXPECT_EQ(record[8], ' ');
  EXPECT_EQ(record[11], ':');
  EXPECT_EQ(record[14], ':');
  EXPECT_EQ(record[17], '.');
  EXPECT_EQ(record.substr(21, 7), "     7 ");
  EXPECT_EQ(record.substr(28, 5), "plain");
  EXPECT_EQ(record.substr(33, 95), std::string(95, ' '));
  EXPECT_EQ(record.substr(128), "\r\n");
}

TEST_F(CorrinLogTest, DumpOfFortyBytesTakesThreeRecordsAndOnlyTheFirstIsStamped) {
  zc::init_log(path(), 256, 1048576);
  unsigned char data[40];
  for (int i = 0; i < 40; ++i) data[i] = static_cast<unsigned char>(i == 0 ? 'A' : i);
  zc::write_log(-3, data, 40);
  const std::string file = bytes();
  ASSERT_EQ(file.size(), 130u * 4);
  const std::string first = file.substr(130, 130);
  EXPECT_EQ(first.substr(22, 6), "   -3 ");
  EXPECT_EQ(first.substr(28, 9), "41 01 02 ");
  EXPECT_EQ(first[76], 'A');
  EXPECT_EQ(static_cast<unsigned char>(first[77]), 0xA5);  // a control byte in the character column
  const std::string third = file.substr(390, 130);
  EXPECT_EQ(third.substr(0, 28), std::string(28, ' '));  // no stamp, no code
  EXPECT_EQ(third.substr(28, 24), "20 21 22 23 24 25 26 27 ");
  EXPECT_EQ(third.substr(76, 8), " !\"#$%&'");
  EXPECT_EQ(third.substr(52, 24), std::string(24, ' '));
}

TEST_F(CorrinLogTest, DumpIsCutToTheDumpLimit) {
  zc::init_log(path(), 20, 1048576);
  const std::string data(40, 'z');
  zc::write_log(0, data.data(), 40);
  EXPECT_EQ(bytes().size(), 130u * 3);  // 16 + 4 bytes
}

TEST_F(CorrinLogTest, RecordsWrapToTheFirstDataRecordAtTheSizeLimit) {
  zc::init_log(path(), 256, 130 * 4);
  for (const char* text : {"one", "two", "three", "four"}) zc::write_log(0, text);
  const std::string file = bytes();
  ASSERT_EQ(file.size(), 130u * 4);
  EXPECT_EQ(file.substr(0, 4), "260 ");
  const auto lines = ring_lines(file);
  EXPECT_EQ(lines, (std::vector<std::string>{"0|four", "0|two", "0|three"}));
}

TEST_F(CorrinLogTest, ZeroLimitSwitchesLoggingOff) {
  for (auto [dump, size] : {std::pair<int64_t, int64_t>{0, 1048576}, {256, 0}}) {
    zc::init_log(path(), dump, size);
    zc::write_log(0, "nothing");
    EXPECT_FALSE(std::filesystem::exists(path())) << dump << " " << size;
  }
}

TEST_F(CorrinLogTest, EmptyPathTakesTheDefaultsAndNoLogFolderMeansTheTemporaryFolder) {
  // This test program has no BravCtrl.cfg naming a Debug Log Path.
  const auto temp = root_ / "tmp";
  std::filesystem::create_directories(temp);
  ::setenv("TMPDIR", temp.c_str(), 1);
  zc::init_log("", 0, 0);
  ::unsetenv("TMPDIR");
  EXPECT_EQ(zc::log_path(), (temp / "Corrin.Log").string());
  zc::write_log(0, "default");
  EXPECT_EQ(ring_lines(read_file_bytes(temp / "Corrin.Log")), (std::vector<std::string>{"0|default"}));
}

}  // namespace
