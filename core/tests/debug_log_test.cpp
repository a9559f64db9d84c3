// The debug log: which records the mask lets through, how each record kind is
// rendered, the rollover at "Debug Log Size", the snapshot, and several
// processes writing one file at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "debug_log.h"
#include "temp_root.h"
#include "zep/kernel_objects.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;

// Wednesday 16 December 2026, 23:31:00.007.
constexpr q::LogTime kTime{2026, 12, 16, 23, 31, 0, 7, 3};
// The result, -8, is right-aligned in five characters, and the process and thread ids 123 and 45
// are padded to five digits.
constexpr const char* kHeader = "Wed Dec 16 23:31:00.007    -8 [00123.00045] ";

// Fixes the time, ids, result and mask, so that a test varies only kind, text, data and count and
// can compare the whole record with a literal.
std::string render(int32_t flags, const char* text, const void* data, uint32_t count) {
  return q::render_record(kTime, 123, 45, flags, text, -8, data, count, 0xffffff);
}

// Binary mode keeps each CR LF as it was written, which the size and line-end checks depend on. A
// file that can't be opened reads as an empty string.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DebugLogMask, CategoriesAgainstTheMask) {
  struct Case {
    int32_t mask;
    uint32_t flags;
    bool wanted;
  };
  // A category is compared with the mask after dropping the flags' low eight bits: 0x400 becomes
  // 0x4 and passes mask 0x4, while 0x40003 becomes 0x400 and does not. The low byte is the record
  // kind and takes no part.
  const Case cases[] = {
      {0, 0x0, false},              // a mask of 0 writes nothing at all
      {0, 0x80000000, false},
      {0xffffff, 0x400, true},
      {0x4, 0x10000, false},        // category 0x100 is not in the mask
      {0x4, 0x400, true},
      {0x4, 0x40003, false},
      {0x4, 0x80200000, true},      // bit 31: written whenever the mask is not 0
      {0x4, 0x3, true},             // kind alone: no category to test
      {0x1, 0x100, true},
  };
  // The flags are kept unsigned in the table because 0x80000000 does not fit an int32_t in a
  // braced initializer; the cast gives log_wanted the same bits.
  for (const Case& c : cases)
    EXPECT_EQ(q::log_wanted(c.mask, static_cast<int32_t>(c.flags)), c.wanted)
        << std::hex << "mask " << c.mask << " flags " << c.flags;
}

TEST(DebugLogRecord, KindsRenderAfterTheHeader) {
  int32_t numbers[20];
  // Runs from -1 to 18, so a cut after 16 numbers ends at 14 and the first one shows that the sign
  // is kept.
  for (int i = 0; i < 20; ++i) numbers[i] = i - 1;
  const uint32_t hex[] = {0xABCDEF01u, 0x10u};
  const int16_t shorts[] = {-2, 300};
  // The fields are year, month, day of the week, day, hour, minute, second and milliseconds. The
  // third is left out of the rendered text, and 999 ms must not round 13:05:09 up.
  const uint16_t system_times[2][8] = {{2024, 2, 4, 29, 13, 5, 9, 999}, {1999, 12, 5, 31, 23, 59, 58, 0}};
  // Days since 30 December 1899, with the time of day as the fraction: 2.25 is two days and six
  // hours later, 1900/01/01 06:00:00.
  const double ole_dates[] = {36526.5, 0.0, 2.25};
  const double doubles[] = {1.5};

  struct Case {
    const char* name;
    int32_t flags;
    const char* text;
    const void* data;
    uint32_t count;
    std::string expect_after_header;  // "" with expect_nothing: no record at all
    bool expect_nothing = false;
  };
  // The low byte of the flags selects the rendering, and the meaning of count follows from it: a
  // number of elements for arrays, a byte limit for text (0 takes the whole string), and the
  // number of repeats for 0x463. The shorts are passed twice to tell signed from unsigned output:
  // -2 is "-2" as kind 6 and "FFFE" as kind 7.
  const Case cases[] = {
      {"text", 0x400, "QuorrelX", "value", 0, "QuorrelX value\r\n"},
      {"text of count bytes", 0x400, "T", "abcdef", 3, "T abc\r\n"},
      {"no text", 0x400, nullptr, "v", 0, "v\r\n"},
      {"null data with any kind", 0x40002, "T", nullptr, 4, "T NULL\r\n"},
      {"at most 16 numbers", 0x402, "N", numbers, 20,
       "N -1 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14\r\n"},
      {"count 0 leaves header and text", 0x402, "N", numbers, 0, "N \r\n"},
      {"hexadecimal", 0x403, "H", hex, 2, "H ABCDEF01 00000010\r\n"},
      {"doubles", 0x405, "D", doubles, 1, "D 1.500000\r\n"},
      {"shorts", 0x406, "S", shorts, 2, "S -2 300\r\n"},
      {"unsigned shorts", 0x407, "U", shorts, 2, "U FFFE 012C\r\n"},
      {"date-time records", 0x408, "T", system_times, 2,
       "T 2024/02/29 13:05:09,1999/12/31 23:59:58\r\n"},
      {"OLE dates", 0x409, "O", ole_dates, 3,
       "O 2000/01/01 12:00:00,1899/12/30 00:00:00,1900/01/01 06:00:00\r\n"},
      {"text repeated", 0x463, "R", "ab", 3, "R ababab\r\n"},
      {"unknown kind writes nothing", 0x40A, "X", "v", 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string record = render(c.flags, c.text, c.data, c.count);
    // An unknown kind has to give an empty string, not a header with nothing behind it.
    if (c.expect_nothing) {
      EXPECT_EQ(record, "");
      continue;
    }
    EXPECT_EQ(record, kHeader + c.expect_after_header);
  }
}

TEST(DebugLogRecord, HexDumpRowsLineUpUnderTheHeader) {
  // Twenty bytes, 0x41 to 0x54 ("A" to "T"), fill one row of 16 and leave four for a second row.
  unsigned char bytes[20];
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<unsigned char>(0x41 + i);
  bytes[1] = 0x07;  // not printable
  const std::string record = render(0x401, "Dump", bytes, 20);
  const std::string prefix = std::string(kHeader) + "Dump ";
  const std::string first_row =
      " 41 07 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  A.CDEFGHIJKLMNOP\r\n";
  // The second row has blanks in place of header and text. Its 12 missing bytes are padded with
  // three blanks each, so the character column stays under that of the first row.
  const std::string second_row = std::string(prefix.size(), ' ') + " 51 52 53 54" +
                                 std::string(12 * 3, ' ') + "  QRST\r\n";
  EXPECT_EQ(record, prefix + first_row + second_row);
}

TEST(DebugLogRecord, FolderListing) {
  zep::testing::TempRoot root;
  root.write("list/sub/inner.txt", "12345");
  root.write("list/l10n.dat", "abc");
  root.write("list/other.dat", "abcdef");
  const std::string folder = (root / "list").string();

  // With count 1 the listing also goes into "sub", which is why inner.txt is expected.
  const std::string deep = render(0x45A, "L", folder.c_str(), 1);
  EXPECT_NE(deep.find(folder + "\r\n"), std::string::npos);
  EXPECT_NE(deep.find("[File Name]"), std::string::npos);
  EXPECT_NE(deep.find(std::string(12, ' ') + folder + "/sub\r\n"), std::string::npos);
  EXPECT_NE(deep.find("inner.txt"), std::string::npos);
  EXPECT_NE(deep.find("< DIR >"), std::string::npos);
  EXPECT_NE(deep.find("other.dat                      6  "), std::string::npos);

  // -1 lists only the locale files.
  const std::string locale = render(0x45A, "L", folder.c_str(), static_cast<uint32_t>(-1));
  EXPECT_NE(locale.find("l10n.dat"), std::string::npos);
  EXPECT_EQ(locale.find("other.dat"), std::string::npos);
  EXPECT_EQ(render(0x45A, "L", "", 0), "");
}

class DebugLogFile : public ::testing::Test {
 protected:
  // Each call returns a fresh copy that a test can change freely. The size limit is left at its
  // default, which the rollover test takes to be 2000000 bytes.
  q::LogSettings settings() const {
    q::LogSettings s;
    s.mask = 0xffffff;
    s.file = (root_ / "log" / "Quorrel.log").string();
    s.old_file = (root_ / "log" / "Quorrel_old.log").string();
    s.db_folder = (root_ / "settings").string();
    s.db_file = (root_ / "settings" / "Quorrel.mdb").string();
    return s;
  }
  zep::testing::TempRoot root_;
};

TEST_F(DebugLogFile, RollsOverOnlyPastTheSize) {
  q::LogSettings s = settings();
  // One record's length in this thread (the header has fixed widths).
  ASSERT_EQ(q::write_record(s, q::kLogTrace, "probe", 0, "x", 0), 0);
  const auto record_size = static_cast<std::size_t>(fs::file_size(s.file));
  fs::remove(s.file);

  // A file that the record brings to exactly the size stays.
  std::ofstream(s.file, std::ios::binary) << std::string(2000000 - record_size, 'a');
  // The file holds 2000000 - record_size bytes beforehand, so this record brings it to the limit
  // exactly; only a size above the limit may roll over.
  ASSERT_EQ(q::write_record(s, q::kLogTrace, "probe", 0, "x", 0), 0);
  EXPECT_EQ(fs::file_size(s.file), 2000000u);
  EXPECT_FALSE(fs::exists(s.old_file));

  // One more byte past it: the file becomes the old generation, replacing it.
  std::ofstream(s.old_file) << "previous";
  ASSERT_EQ(q::write_record(s, q::kLogTrace, "probe", 0, "x", 0), 0);
  // The record is appended first and the file renamed afterwards, so no current log exists until
  // the next write.
  EXPECT_FALSE(fs::exists(s.file));
  // The triggering record went along into the old generation, and "previous" was replaced, not
  // appended to.
  EXPECT_EQ(fs::file_size(s.old_file), 2000000u + record_size);
  ASSERT_EQ(q::write_record(s, q::kLogTrace, "next", 0, "x", 0), 0);
  // "next" is one character shorter than "probe", so this size means that the new file holds that
  // single record.
  EXPECT_EQ(fs::file_size(s.file), record_size - 1);
}

TEST_F(DebugLogFile, SnapshotOnlyWithItsMaskBit) {
  q::LogSettings s = settings();
  root_.write("settings/Quorrel.mdb", "database");
  root_.write("settings/Wyvel.log", "driver log");
  // Returns the names of the copied files without their stamps. The originals in the same folder
  // have no stamp and are skipped, and the names are sorted because directory iteration has no
  // fixed order.
  auto snapshots = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(s.db_folder)) {
      const std::string name = entry.path().filename().string();
      // A stamp of 17 digits, "_", and the copied file's name.
      const bool stamped = name.size() > 18 && name[17] == '_' &&
                           name.find_first_not_of("0123456789") == 17;
      if (stamped) names.push_back(name.substr(18));
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  // Mask 0x4 shares no category with 0x80200000, so no copies are made, yet bit 31 still gets the
  // record itself written.
  s.mask = 0x4;
  ASSERT_EQ(q::write_record(s, static_cast<int32_t>(0x80200000u), "snap", 0, "x", 0), 0);
  EXPECT_TRUE(snapshots().empty());
  EXPECT_NE(read_file(s.file).find("snap x"), std::string::npos);

  s.mask = 0xffffff;
  ASSERT_EQ(q::write_record(s, static_cast<int32_t>(0x80200000u), "snap", 0, "x", 0), 0);
  // The log is copied from its own folder into the database folder, next to the copies of the two
  // files already there.
  EXPECT_EQ(snapshots(), (std::vector<std::string>{"Quorrel.log", "Quorrel.mdb", "Wyvel.log"}));
}

TEST_F(DebugLogFile, WriterLockNotHadInTimeLosesTheRecord) {
  q::LogSettings s = settings();
  // A short wait keeps the test quick, since the write below has to run into the timeout.
  s.lock_wait_ms = 50;
  zep::NamedLock held = zep::NamedLock::acquire(q::kLogLockName, 1000);
  ASSERT_TRUE(held.held());
  int32_t result = 0;
  // The write runs in a second thread so that holder and waiter differ. The join comes before
  // result is read, so the two threads never touch it at once.
  std::thread other([&] { result = q::write_record(s, q::kLogTrace, "lost", 0, "x", 0); });
  other.join();
  EXPECT_EQ(result, q::kLogBusy);
  // The lock is needed before the file is created, so a lost record does not even leave an empty
  // log.
  EXPECT_FALSE(fs::exists(s.file));
  held.release();
  EXPECT_EQ(q::write_record(s, q::kLogTrace, "kept", 0, "x", 0), q::kLogWritten);
  EXPECT_TRUE(fs::exists(s.file));
}

TEST_F(DebugLogFile, FourProcessesWriteWholeRecords) {
  const q::LogSettings s = settings();
  std::vector<std::vector<std::string>> commands;
  for (const char* tag : {"A", "B", "C", "D"})
    commands.push_back({zep::testing::helper_path("debug_log_writer"), s.file, s.old_file, "60000",
                        "200", tag});
  for (int code : zep::testing::run_concurrently(commands)) EXPECT_EQ(code, 0);

  // The log rolled over at least once, and every line of both generations is
  // one whole record of one writer.
  ASSERT_TRUE(fs::exists(s.old_file));
  std::size_t lines = 0;
  for (const fs::path& file : {fs::path(s.old_file), fs::path(s.file)}) {
    // The current log may be missing, because the last record written can itself have caused a
    // rollover.
    if (!fs::exists(file)) continue;
    std::istringstream text(read_file(file));
    // getline splits at LF and leaves the CR, so a line without one was cut short or mixed with
    // another.
    for (std::string l; std::getline(text, l);) {
      ASSERT_FALSE(l.empty());
      ASSERT_EQ(l.back(), '\r') << l;
      l.pop_back();
      // "<stamp> <result> [<pid>.<tid>] <tag>-<n> <300 tag characters>"
      const auto header_end = l.find("] ");
      ASSERT_NE(header_end, std::string::npos) << l;
      const std::string record = l.substr(header_end + 2);
      const auto blank = record.find(' ');
      ASSERT_NE(blank, std::string::npos) << l;
      const char tag = record[0];
      EXPECT_TRUE(tag >= 'A' && tag <= 'D') << l;
      EXPECT_EQ(record[1], '-') << l;
      // Each writer fills its records with its own letter, so a piece of another process's record
      // would show as a foreign letter or a wrong length.
      EXPECT_EQ(record.substr(blank + 1), std::string(300, tag)) << l;
      ++lines;
    }
  }
  // Rollovers discard older generations, so the number of surviving lines is not fixed; this only
  // makes sure that the loop checked something.
  EXPECT_GT(lines, 0u);
}

}  // namespace
