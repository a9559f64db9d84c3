// Wyvel.Log byte for byte: the thread id column, the 89-byte text, dumps over
// several records, the wrap, and the folder used when none is configured.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "temp_root.h"
#include "wyvel_log.h"
#include "zep/paths.h"

namespace {

std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each record is 130 bytes, line end included, so n counts from the header at 0: record 2 starts
// at byte 260. substr throws when the start lies past the end, which is why the tests check the
// size first.
std::string record(const std::string& file, int n) { return file.substr(static_cast<std::size_t>(n) * 130, 130); }

std::string thread_column() {
  char id[16];
  // Ten characters and the terminator, so 16 bytes are enough. The id is that of the calling
  // thread, so this matches only records written from the test's own thread.
  std::snprintf(id, sizeof id, "[%08x]", static_cast<unsigned>(::gettid()));
  return id;
}

class WyvelLog : public ::testing::Test {
 protected:
  zep::testing::TempRoot root;
  // Built from root, so it has to stay declared after it: members are initialized in declaration
  // order.
  std::filesystem::path file = root / "log" / "Wyvel.Log";
  void SetUp() override { zep::wyvel::init_log(file.c_str(), 1024, 1048576); }
};

TEST_F(WyvelLog, TextLinesCarryTheThreadIdAndAtMost89BytesUpToTheFirstControlByte) {
  const std::string long_text(120, 'x');
  // A length of 0 means the text runs to its terminator; a length above 0, as in the next test,
  // asks for a dump.
  ASSERT_EQ(zep::wyvel::write_log(7, long_text.c_str(), 0), 0);
  ASSERT_EQ(zep::wyvel::write_log(-1, "0123456789\nhidden", 0), 0);
  const std::string all = read_all(file);
  ASSERT_EQ(all.size(), 3u * 130);
  // The header holds the offset of the next write: header plus two records is 3 * 130 = 390.
  EXPECT_EQ(record(all, 0).substr(0, 4), "390 ");
  const std::string first = record(all, 1);
  EXPECT_EQ(first.substr(21, 7), "     7 ");
  EXPECT_EQ(first.substr(28, 10), thread_column());
  EXPECT_EQ(first[38], ' ');
  EXPECT_EQ(first.substr(39, 89), std::string(89, 'x'));
  EXPECT_EQ(first.substr(128), "\r\n");
  const std::string second = record(all, 2);
  EXPECT_EQ(second.substr(22, 5), "   -1");
  EXPECT_EQ(second.substr(39, 11), "0123456789 ");
}

TEST_F(WyvelLog, ADumpOf40BytesTakesThreeRecordsWithTheStampOnlyOnTheFirst) {
  std::string bytes;
  for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<char>(i + 0x1E));
  ASSERT_EQ(zep::wyvel::write_log(5, bytes.data(), 40), 0);
  const std::string all = read_all(file);
  ASSERT_EQ(all.size(), 4u * 130);
  const std::string first = record(all, 1), third = record(all, 3);
  EXPECT_EQ(first.substr(39, 9), "1e 1f 20 ");
  // The character column starts at 87, after 16 bytes of three columns each (39 + 48). 0x1e and
  // 0x1f are shown as A5, 0x20 as itself.
  EXPECT_EQ(first.substr(87, 3), "\xA5\xA5 ");
  EXPECT_EQ(third.substr(0, 28), std::string(28, ' '));  // no stamp, no code
  EXPECT_EQ(third.substr(28, 10), thread_column());
  // Two full records took 32 bytes, so the last eight start at 0x1e + 32 = 0x3e and fill 24
  // columns; the rest of the hex part is blank.
  EXPECT_EQ(third.substr(39, 24), "3e 3f 40 41 42 43 44 45 ");
  EXPECT_EQ(third.substr(63, 3), "   ");
  EXPECT_EQ(third.substr(87, 9), ">?@ABCDE ");
}

TEST_F(WyvelLog, ADumpStopsAtTheDumpLimitAndTheRingWrapsAtTheSizeLimit) {
  const std::string big(5000, 'a');
  ASSERT_EQ(zep::wyvel::write_log(0, big.data(), 5000), 0);
  EXPECT_EQ(read_all(file).size(), 65u * 130);  // header + 64 records of 16 bytes

  // The dump left 65 records, far above the new limit of four, so the ring starts from no file.
  std::filesystem::remove(file);
  zep::wyvel::init_log(file.c_str(), 1024, 4 * 130);
  for (const char* line : {"one", "two", "three", "four"}) zep::wyvel::write_log(0, line, 0);
  const std::string all = read_all(file);
  EXPECT_EQ(all.size(), 4u * 130);
  // Lines one to three fill records 1 to 3 and reach the limit of 520 bytes. The fourth goes back
  // to record 1, not 0, which keeps the header, and the next write is then due at 260.
  EXPECT_EQ(record(all, 1).substr(39, 4), "four");
  EXPECT_EQ(record(all, 0).substr(0, 4), "260 ");
}

TEST_F(WyvelLog, ZeroLimitsSwitchItOffAndNoConfiguredFolderMeansTheTemporaryFolder) {
  zep::wyvel::init_log(file.c_str(), 0, 1048576);
  EXPECT_EQ(zep::wyvel::write_log(0, "x", 0), -1);
  EXPECT_FALSE(std::filesystem::exists(file));
  zep::wyvel::init_log(nullptr, 0, 0);
  EXPECT_EQ(zep::wyvel::log_path(), zep::paths::join(zep::paths::temp_folder().string(), "Wyvel.Log"));
}

}  // namespace
