// Reading delimited files through Delvor.so's exports: a table of byte fixtures
// run through the address book's calling order (open, set the delimiter, count,
// read line by line), then the codes that need more than a file's bytes (no
// path, unreadable paths, a file that cannot be positioned, close twice).
//
// In the expected arrays "~" marks an element the call left alone: every read
// gets a fresh array of N elements that all hold "~".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "delvor_support.h"
#include "temp_root.h"

namespace {

using delvor_test::api;
using delvor_test::Array;
using delvor_test::Ins;
using delvor_test::listed;
using delvor_test::shown;
using std::string_literals::operator""s;

struct Read {
  int32_t result;
  std::vector<std::string> elements;  // the array after the call
};

struct ReadCase {
  const char* name;
  std::string bytes;
  char delimiter;
  int32_t open_result;
  int32_t info_result;
  int32_t items;
  int32_t lines;
  std::vector<Read> reads;  // in order; the case ends after the last one
};

const std::string x259(259, 'x');
const std::string x258(258, 'x');

std::vector<ReadCase> read_cases() {
  return {
      {"empty file", "", ',', kDelvorNoData, kDelvorNoData, 0, 0, {{kDelvorNoData, {}}}},
      {"two lines ended by CR LF", "ab,cd\r\nef,gh\r\n", ',', 0, 0, 2, 3,
       {{0, {"ab", "cd"}}, {0, {"ef", "gh"}}, {kDelvorNoData, {"~", "~"}}}},
      {"last line without line end", "ab,cd\r\nef,gh", ',', 0, 0, 2, 2,
       {{0, {"ab", "cd"}}, {0, {"ef", "gh"}}, {kDelvorNoData, {"~", "~"}}}},
      {"short line keeps the other elements, long line drops the rest",
       "ab,cd,ef\r\ngh\r\nij,kl,mn,op,qr\r\n", ',', 0, 0, 3, 4,
       {{0, {"ab", "cd", "ef"}}, {0, {"gh", "~", "~"}}, {0, {"ij", "kl", "mn"}},
        {kDelvorNoData, {"~", "~", "~"}}}},
      {"empty line delivers one empty element", "ab,cd\n\nef,gh", ',', 0, 0, 2, 3,
       {{0, {"ab", "cd"}}, {0, {"", "~"}}, {0, {"ef", "gh"}}}},
      {"empty items between delimiters", "ab,,\r\n,cd,\r\n", ',', 0, 0, 3, 3,
       {{0, {"ab", "", ""}}, {0, {"", "cd", ""}}}},
      {"odd lengths get one zero byte", "abc,defg,,h", ',', 0, 0, 4, 1,
       {{0, {"abc\0"s, "defg", "", "h\0"s}}}},
      {"quoted delimiter and doubled quotes", "\"x,y\",z\r\n\"say\"\"hi\"\"\",b", ',', 0, 0,
       2, 2, {{0, {"x,y\0"s, "z\0"s}}, {0, {"say\"hi\"\0"s, "b\0"s}}}},
      {"a doubled quote keeps the stretch open", "\"a\"\",b\",c\r\n", ',', 0, 0, 2, 2,
       {{0, {"a\",b", "c\0"s}}}},
      {"quote removal", "\"abc\",\"a\"\"b\",\"a\"\"\",\"\",ab\"c,a\"\"b,ab\",\"a\"b\",\"abc", ',',
       0, 0, 9, 1,
       {{0,
         {"abc\0"s, "a\"b\0"s, "a\"", "", "ab\"c", "a\"\"b", "ab\"\0"s, "a\"b\"", "abc\0"s}}}},
      {"a lone quote at the end is removed", "ab,\"", ',', 0, 0, 2, 1, {{0, {"ab", ""}}}},
      {"quoted line ends stay in the item; CR LF inside arrives as LF",
       "\"a\r\nb\",cd\r\nef,\"g\nh\"\r\n\"i\nj\",kl\r\n", ',', 0, 0, 2, 5,
       // The count sees the LF inside "i\nj": a later line's first quote opens
       // nothing there, while the reader opens it at every line's start.
       {{0, {"a\nb\0"s, "cd"}}, {0, {"ef", "g\nh\0"s}}, {0, {"i\nj\0"s, "kl"}},
        {kDelvorNoData, {"~", "~"}}}},
      {"a quoted item ending with the delimiter runs on to the next quote",
       "\"a,\",b\r\nc\"d,e\r\nf,g\r\n", ',', 0, 0, 2, 3,
       {{0, {"a,\",b\nc\"d\0"s, "e\0"s}}, {0, {"f\0"s, "g\0"s}}, {kDelvorNoData, {"~", "~"}}}},
      {"item of 300 bytes keeps 259", std::string(300, 'x') + ",b", ',', 0, 0, 2, 1,
       {{0, {x259 + "\0"s, "b\0"s}}}},
      {"cut comes before quote removal", "\"" + std::string(300, 'x') + "\",bc", ',', 0, 0, 2, 1,
       {{0, {x258, "bc"}}}},
      {"one item: 259 bytes and LF fill the 260-byte line", x259 + "\n", ',', 0, 0, 1, 2,
       {{0, {x259 + "\0"s}}, {kDelvorNoData, {"~"}}}},
      {"one item: 260 bytes and LF overflow", std::string(260, 'x') + "\n", ',', 0, 0, 1, 2,
       {{kDelvorLineTooLong, {"~"}}}},
      {"one item: 260 bytes at the end of data fit, cut to 259", std::string(260, 'x'), ',', 0, 0,
       1, 1, {{0, {x259 + "\0"s}}}},
      {"two items: 521-byte line fits", "ab," + std::string(517, 'x') + "\n", ',', 0, 0, 2, 2,
       {{0, {"ab", x259 + "\0"s}}}},
      {"two items: 522-byte line overflows", "ab," + std::string(518, 'x') + "\n", ',', 0, 0, 2,
       2, {{kDelvorLineTooLong, {"~", "~"}}}},
      {"a line starting with a zero byte delivers nothing", "\0x,y\nab,cd"s, ',',
       kDelvorRefusedByte, 0, 2, 2,
       {{0, {"~", "~"}}, {0, {"ab", "cd"}}, {kDelvorNoData, {"~", "~"}}}},
      {"refused byte: the file stays open at its start", "ab\x7f,cd", ',', kDelvorRefusedByte, 0,
       2, 1, {{0, {"ab\x7f\0"s, "cd"}}}},
      {"refused byte after CR LF is checked", "ab\r\n\x01", ',', kDelvorRefusedByte, 0, 1, 2,
       {{0, {"ab"}}, {0, {"\x01\0"s}}}},
      {"check ends at a lone CR, which also ends a line", "ab,cd\ref\x01,gh\r\r\nij", ',', 0, 0,
       2, 4,
       {{0, {"ab", "cd"}}, {0, {"ef\x01\0"s, "gh"}}, {0, {"", "~"}}, {0, {"ij", "~"}},
        {kDelvorNoData, {"~", "~"}}}},
      {"byte 0x1A ends the data", "ab,cd\r\nef\x1a\x01gh,ij\r\n", ',', 0, 0, 2, 2,
       {{0, {"ab", "cd"}}, {0, {"ef", "~"}}, {kDelvorNoData, {"~", "~"}}}},
      {"byte 0x1A first: no data", "\x1a" "ab,cd", ',', kDelvorNoData, kDelvorNoData, 0, 0,
       {{kDelvorNoData, {}}}},
      {"tab delimiter; commas are ordinary", "ab\tc,d\r\n", '\t', 0, 0, 2, 2,
       {{0, {"ab", "c,d\0"s}}}},
      {"system code page bytes from 0x80 up", "名前,電話\r\n", ',', 0, 0, 2, 2,
       {{0, {"名前", "電話"}}}},
      // LF as the delimiter: one byte ends an item and the line; the item
      // after it is empty (never of negative length).
      {"LF as delimiter", "ab\ncd\n", '\n', 0, 0, 2, 3,
       {{0, {"ab", ""}}, {0, {"cd", ""}}, {kDelvorNoData, {"~", "~"}}}},
  };
}

class DelvorReaderTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    return root_.write(name, bytes).string();
  }
  // Opens a file of these bytes in `reader` and counts it with the delimiter
  // comma; the reading then starts at the file's start.
  void open_and_count(const Ins& reader, const std::string& bytes, int32_t* items, int32_t* lines) {
    const std::string path = write("counted.csv", bytes);
    const char* p = path.c_str();
    ASSERT_EQ(api().ImFileOpen(reader.h(), &p), 0);
    api().ImSetDelimiter(reader.h(), ',');
    EXPECT_EQ(api().ImGetCsvInfo(reader.h(), items, lines), 0);
  }
  zep::testing::TempRoot root_;
};

TEST_F(DelvorReaderTest, ByteFixtures) {
  for (const ReadCase& c : read_cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = write("in.csv", c.bytes);
    const char* p = path.c_str();
    Ins reader(kDelvorReader);
    ASSERT_NE(reader.h(), 0);
    EXPECT_EQ(api().ImFileOpen(reader.h(), &p), c.open_result);
    EXPECT_EQ(api().ImSetDelimiter(reader.h(), c.delimiter), c.delimiter);
    int32_t items = -1;
    int32_t lines = -1;
    EXPECT_EQ(api().ImGetCsvInfo(reader.h(), &items, &lines), c.info_result);
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(lines, c.lines);
    for (size_t i = 0; i < c.reads.size(); ++i) {
      SCOPED_TRACE("read " + std::to_string(i + 1));
      Array array(items);
      EXPECT_EQ(api().ImGetLineData(reader.h(), array.ref()), c.reads[i].result);
      EXPECT_EQ(listed(array.values()), listed(c.reads[i].elements));
    }
    EXPECT_EQ(api().ImFileClose(reader.h()), 0);
  }
}

// Every byte value in the middle of a small file, as the open check sees it.
TEST_F(DelvorReaderTest, OpenChecksEveryByteValue) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE("byte " + std::to_string(b));
    const bool refused = (b <= 0x08) || b == 0x0B || b == 0x0C || (b >= 0x0E && b <= 0x1F && b != 0x1A) || b == 0x7F;
    const std::string path = write("byte.csv", "a"s + static_cast<char>(b) + "b");
    const char* p = path.c_str();
    Ins reader(kDelvorReader);
    EXPECT_EQ(api().ImFileOpen(reader.h(), &p), refused ? kDelvorRefusedByte : kDelvorOk);
    EXPECT_EQ(api().ImFileClose(reader.h()), 0);
  }
}

TEST_F(DelvorReaderTest, OpenRefusesWhatCannotBeRead) {
  Ins reader(kDelvorReader);
  EXPECT_EQ(api().ImFileOpen(reader.h(), nullptr), kDelvorNoPath);
  const char* none = nullptr;
  EXPECT_EQ(api().ImFileOpen(reader.h(), &none), kDelvorNoPath);

  const std::string missing = (root_ / "missing.csv").string();
  const std::string folder = (root_ / "settings").string();
  const std::string empty_name;
  for (const std::string& path : {missing, folder, empty_name}) {
    SCOPED_TRACE(path);
    const char* p = path.c_str();
    EXPECT_EQ(api().ImFileOpen(reader.h(), &p), kDelvorCannotOpen);
    // A failed open leaves no file behind.
    EXPECT_EQ(api().ImFileClose(reader.h()), kDelvorNoOpenFile);
  }
}

TEST_F(DelvorReaderTest, UnreadableFileIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  const std::string path = write("locked.csv", "a,b\n");
  std::filesystem::permissions(path, std::filesystem::perms::none);
  const char* p = path.c_str();
  Ins reader(kDelvorReader);
  EXPECT_EQ(api().ImFileOpen(reader.h(), &p), kDelvorCannotOpen);
}

TEST_F(DelvorReaderTest, CloseTwiceAndCallsWithoutFile) {
  const std::string path = write("in.csv", "ab,cd\n");
  const char* p = path.c_str();
  Ins reader(kDelvorReader);
  Array array(2);
  int32_t items = -1;
  int32_t lines = -1;
  // Before any open: the reader holds no file.
  EXPECT_EQ(api().ImGetCsvInfo(reader.h(), &items, &lines), kDelvorNoOpenFile);
  EXPECT_EQ(items, 0);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(api().ImResetFilePointer(reader.h()), kDelvorNoOpenFile);
  EXPECT_EQ(api().ImGetLineData(reader.h(), array.ref()), kDelvorNoOpenFile);
  EXPECT_EQ(api().ImFileClose(reader.h()), kDelvorNoOpenFile);

  ASSERT_EQ(api().ImFileOpen(reader.h(), &p), 0);
  EXPECT_EQ(api().ImFileClose(reader.h()), 0);
  EXPECT_EQ(api().ImFileClose(reader.h()), kDelvorNoOpenFile);
  EXPECT_EQ(api().ImGetLineData(reader.h(), array.ref()), kDelvorNoOpenFile);
  EXPECT_EQ(listed(array.values()), listed({"~", "~"}));
}

// Counting goes from the current position and always ends at the start, and a
// rewind starts the reading over: the address book's sample pass relies on it.
TEST_F(DelvorReaderTest, CountAndRewindSetTheReadingBackToTheStart) {
  const std::string path = write("in.csv", "ab,cd\r\nef\r\ngh,ij,kl\r\n");
  const char* p = path.c_str();
  Ins reader(kDelvorReader);
  ASSERT_EQ(api().ImFileOpen(reader.h(), &p), 0);
  api().ImSetDelimiter(reader.h(), ',');
  int32_t items = 0;
  int32_t lines = 0;
  ASSERT_EQ(api().ImGetCsvInfo(reader.h(), &items, &lines), 0);
  ASSERT_EQ(items, 2);

  Array first(2);
  ASSERT_EQ(api().ImGetLineData(reader.h(), first.ref()), 0);
  // From the second line on: "ef" has no delimiter before its line end.
  ASSERT_EQ(api().ImGetCsvInfo(reader.h(), &items, &lines), 0);
  EXPECT_EQ(items, 1);
  EXPECT_EQ(lines, 3);
  // The count left the reading at the start, now with one item per line: the
  // first delimiter ends the line's data.
  Array again(1);
  ASSERT_EQ(api().ImGetLineData(reader.h(), again.ref()), 0);
  EXPECT_EQ(listed(again.values()), listed({"ab"}));
  ASSERT_EQ(api().ImGetLineData(reader.h(), again.ref()), 0);
  EXPECT_EQ(listed(again.values()), listed({"ef"}));

  ASSERT_EQ(api().ImResetFilePointer(reader.h()), 0);
  ASSERT_EQ(api().ImGetLineData(reader.h(), again.ref()), 0);
  EXPECT_EQ(listed(again.values()), listed({"ab"}));

  // Read to the end: the end stays the end, and counting there finds nothing.
  while (api().ImGetLineData(reader.h(), again.ref()) == 0) {
  }
  EXPECT_EQ(api().ImGetLineData(reader.h(), again.ref()), kDelvorNoData);
  EXPECT_EQ(api().ImGetCsvInfo(reader.h(), &items, &lines), kDelvorNoData);
  EXPECT_EQ(items, 0);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(api().ImGetCsvInfo(reader.h(), &items, &lines), 0);  // from the start again
  EXPECT_EQ(items, 2);
  EXPECT_EQ(lines, 4);
}

// The item count comes from ImGetCsvInfo; without it no line fits, and an
// array shorter than the count is refused before anything is read.
TEST_F(DelvorReaderTest, ItemCountAndArraySize) {
  const std::string path = write("in.csv", "ab,cd,ef\r\ngh\r\n");
  const std::string empty = write("empty.csv", "");
  Ins reader(kDelvorReader);
  const char* p = empty.c_str();
  ASSERT_EQ(api().ImFileOpen(reader.h(), &p), kDelvorNoData);
  Array none(0);
  EXPECT_EQ(api().ImGetLineData(reader.h(), none.ref()), kDelvorNoData);

  p = path.c_str();
  ASSERT_EQ(api().ImFileOpen(reader.h(), &p), 0);
  Array three(3);
  EXPECT_EQ(api().ImGetLineData(reader.h(), three.ref()), kDelvorLineTooLong);
  EXPECT_EQ(listed(three.values()), listed({"~", "~", "~"}));

  int32_t items = 0;
  int32_t lines = 0;
  ASSERT_EQ(api().ImResetFilePointer(reader.h()), 0);
  ASSERT_EQ(api().ImGetCsvInfo(reader.h(), &items, &lines), 0);
  ASSERT_EQ(items, 3);
  Array two(2);
  EXPECT_EQ(api().ImGetLineData(reader.h(), two.ref()), kDelvorLineTooLong);
  EXPECT_EQ(listed(two.values()), listed({"~", "~"}));
  EXPECT_EQ(api().ImGetLineData(reader.h(), nullptr), kDelvorLineTooLong);
  ZepStrArray* null_array = nullptr;
  EXPECT_EQ(api().ImGetLineData(reader.h(), &null_array), kDelvorLineTooLong);
  // Nothing was consumed: the first line is still the next one. A longer
  // array keeps its extra elements.
  Array four(4);
  EXPECT_EQ(api().ImGetLineData(reader.h(), four.ref()), 0);
  EXPECT_EQ(listed(four.values()), listed({"ab", "cd", "ef", "~"}));
  EXPECT_EQ(api().ImFileClose(reader.h()), 0);
}

// A pipe cannot be set back to its start: -40 from every call that rewinds,
// with the counts delivered all the same and the file kept open on close.
TEST_F(DelvorReaderTest, FileThatCannotBeRewound) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
  // The check stops at the lone CR, so the open does not wait for more data.
  ASSERT_EQ(::write(fds[1], "ab,cd\ref", 8), 8);
  const char* p = path.c_str();
  Ins reader(kDelvorReader);
  EXPECT_EQ(api().ImFileOpen(reader.h(), &p), kDelvorCannotRewind);
  EXPECT_EQ(api().ImResetFilePointer(reader.h()), kDelvorCannotRewind);
  ::close(fds[1]);
  ::close(fds[0]);
  int32_t items = 0;
  int32_t lines = 0;
  EXPECT_EQ(api().ImGetCsvInfo(reader.h(), &items, &lines), kDelvorCannotRewind);
  EXPECT_EQ(items, 1);  // counted from where the check stopped, after the CR
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(api().ImFileClose(reader.h()), kDelvorCannotRewind);
  EXPECT_EQ(api().ImFileClose(reader.h()), kDelvorCannotRewind);  // still open
}

// Files longer than the reader's 64 KiB buffer: each tail is placed so that
// its byte `at` is the file's byte `landing`, just before or at a buffer
// boundary, behind lines "ab,cd" and a pad line of p's.
struct BoundaryCase {
  const char* name;
  std::string tail;
  size_t at;
  size_t landing;
  int32_t open_result;
  std::vector<Read> reads;  // after the filler lines
};

TEST_F(DelvorReaderTest, LinesAcrossTheReadBuffer) {
  constexpr size_t kBuffer = 64 * 1024;
  const std::vector<BoundaryCase> cases = {
      {"CR LF split by the boundary", "ef,gh\r\nij,kl\r\n", 5, kBuffer - 1, 0,
       {{0, {"ef", "gh"}}, {0, {"ij", "kl"}}, {kDelvorNoData, {"~", "~"}}}},
      {"lone CR last in the buffer", "ef,gh\rij,kl\r\n", 5, kBuffer - 1, 0,
       {{0, {"ef", "gh"}}, {0, {"ij", "kl"}}, {kDelvorNoData, {"~", "~"}}}},
      {"CR LF right after the boundary", "ef,gh\r\nij,kl", 5, kBuffer, 0,
       {{0, {"ef", "gh"}}, {0, {"ij", "kl"}}, {kDelvorNoData, {"~", "~"}}}},
      {"quoted item across the boundary", "\"qu,oted\r\nitem\",gh\r\n", 4, kBuffer, 0,
       {{0, {"qu,oted\nitem", "gh"}}, {kDelvorNoData, {"~", "~"}}}},
      {"end mark first in the next buffer", "ef,gh\r\n\x1aij,kl\r\n", 7, kBuffer, 0,
       {{0, {"ef", "gh"}}, {kDelvorNoData, {"~", "~"}}}},
      {"end mark last in the buffer", "ef,gh\r\n\x1aij,kl\r\n", 7, kBuffer - 1, 0,
       {{0, {"ef", "gh"}}, {kDelvorNoData, {"~", "~"}}}},
      {"longest line across the boundary", "ab," + std::string(517, 'x') + "\n", 200, kBuffer, 0,
       {{0, {"ab", x259 + "\0"s}}, {kDelvorNoData, {"~", "~"}}}},
      {"too long a line across the boundary", "ab," + std::string(518, 'x') + "\n", 200, kBuffer,
       0, {{kDelvorLineTooLong, {"~", "~"}}}},
      {"refused byte in the second buffer", "ef\x01gh,ij\r\n", 2, kBuffer + 10,
       kDelvorRefusedByte, {{0, {"ef\x01gh\0"s, "ij"}}, {kDelvorNoData, {"~", "~"}}}},
      // The open check looks at each buffer as it is read: a CR last in one
      // buffer is judged by the first byte of the next.
      {"refused byte after a CR LF split by the boundary", "ef\r\n\x01g\r\n", 2, kBuffer - 1,
       kDelvorRefusedByte, {{0, {"ef", "~"}}, {0, {"\x01g", "~"}}, {kDelvorNoData, {"~", "~"}}}},
      {"refused byte after a lone CR last in the buffer", "ef\r\x01g\r\n", 2, kBuffer - 1, 0,
       {{0, {"ef", "~"}}, {0, {"\x01g", "~"}}, {kDelvorNoData, {"~", "~"}}}},
  };
  for (const BoundaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Filler: m lines "ab,cd" (7 bytes each) and one pad line of r p's, r in 1..7.
    const size_t filler = c.landing - c.at;
    size_t pad = 1;
    while ((filler - 2 - pad) % 7 != 0) ++pad;
    const size_t m = (filler - 2 - pad) / 7;
    std::string bytes;
    for (size_t i = 0; i < m; ++i) bytes += "ab,cd\r\n";
    bytes += std::string(pad, 'p') + "\r\n";
    ASSERT_EQ(bytes.size(), filler);
    bytes += c.tail;
    const std::string path = write("long.csv", bytes);
    const char* p = path.c_str();
    Ins reader(kDelvorReader);
    EXPECT_EQ(api().ImFileOpen(reader.h(), &p), c.open_result);
    api().ImSetDelimiter(reader.h(), ',');
    int32_t items = 0;
    int32_t lines = 0;
    ASSERT_EQ(api().ImGetCsvInfo(reader.h(), &items, &lines), 0);
    ASSERT_EQ(items, 2);
    Array array(2);
    for (size_t i = 0; i < m; ++i) {
      ASSERT_EQ(api().ImGetLineData(reader.h(), array.ref()), 0);
      ASSERT_EQ(listed(array.values()), listed({"ab", "cd"})) << "filler line " << i;
    }
    Array pad_line(2);
    ASSERT_EQ(api().ImGetLineData(reader.h(), pad_line.ref()), 0);
    EXPECT_EQ(listed(pad_line.values()),
              listed({std::string(pad, 'p') + (pad % 2 != 0 ? "\0"s : ""s), "~"}));
    for (size_t i = 0; i < c.reads.size(); ++i) {
      SCOPED_TRACE("tail read " + std::to_string(i + 1));
      Array tail(2);
      EXPECT_EQ(api().ImGetLineData(reader.h(), tail.ref()), c.reads[i].result);
      EXPECT_EQ(listed(tail.values()), listed(c.reads[i].elements));
    }
    EXPECT_EQ(api().ImFileClose(reader.h()), 0);
  }
}

// Counting in files of many lines, where the lines after the first are
// counted 64 bytes at a time: each body below is repeated so that it falls at
// every offset of those blocks, its line ends (outside quotes) counted once
// per copy. Every body ends outside quotes with CR LF, as the first line does,
// so the copies count alike.
struct LaterLinesCase {
  const char* name;
  std::string body;
  int32_t line_ends;  // per copy of the body
};

TEST_F(DelvorReaderTest, CountOverManyLines) {
  const std::vector<LaterLinesCase> cases = {
      {"quoted LF", "x,\"a\nb\",y\r\n", 1},
      {"a quote first on a later line opens nothing", "\"q\nr\",s\r\n", 2},
      {"a closing quote after the delimiter opens again", "x,\"a,\",b\nc\"d\r\n", 1},
      {"doubled quotes inside a stretch", "x,\"a\"\"\nb\"\"\",c\r\n", 1},
      // The second quote after ",": it closes and, following the delimiter,
      // opens again; the next quote, right after that closing one, does too.
      {"a reopened stretch is reopened again by a doubled quote",
       "x,\"\"\",\"\"\nq\"\r\n", 1},
      {"lone CR ends a line", "x,y\rz\r\n", 2},
      {"quote in the middle of an item is ordinary", "ab\"c\nd\r\n", 2},
  };
  constexpr int kCopies = 80;
  for (const LaterLinesCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = "a,b\r\n";
    for (int i = 0; i < kCopies; ++i) bytes += c.body;
    Ins reader(kDelvorReader);
    int32_t items = 0;
    int32_t lines = 0;
    open_and_count(reader, bytes, &items, &lines);
    EXPECT_EQ(items, 2);
    EXPECT_EQ(lines, 1 + kCopies * c.line_ends + 1);
  }

  // The end mark halfway: nothing after it is counted.
  std::string marked = "a,b\r\n";
  for (int i = 0; i < 40; ++i) marked += "x,\"y\ny\"\r\n";
  marked += "\x1a";
  for (int i = 0; i < 40; ++i) marked += "x,y\r\n";
  Ins reader(kDelvorReader);
  int32_t items = 0;
  int32_t lines = 0;
  open_and_count(reader, marked, &items, &lines);
  EXPECT_EQ(lines, 1 + 40 + 1);
}

// Lines longer than the reader's 64-byte steps, with the quoting cases placed
// at every offset of those steps: a lead item of 0 to 130 x's shifts the rest.
// The second item's closing quote follows the delimiter and so opens a new
// stretch, which runs over the LF up to the next quote; the third holds a
// doubled quote.
TEST_F(DelvorReaderTest, QuotingAtEveryPlaceInLongLines) {
  constexpr size_t kLongestLead = 130;
  std::string bytes;
  for (size_t lead = 0; lead <= kLongestLead; ++lead) {
    bytes += std::string(lead, 'x') + ",\"a,\",b\nc\"d,\"q\"\"r\"\r\n";
  }
  Ins reader(kDelvorReader);
  int32_t items = 0;
  int32_t lines = 0;
  open_and_count(reader, bytes, &items, &lines);
  ASSERT_EQ(items, 3);
  for (size_t lead = 0; lead <= kLongestLead; ++lead) {
    SCOPED_TRACE("lead " + std::to_string(lead));
    Array array(3);
    ASSERT_EQ(api().ImGetLineData(reader.h(), array.ref()), 0);
    const std::string first = std::string(lead, 'x') + (lead % 2 != 0 ? "\0"s : ""s);
    EXPECT_EQ(listed(array.values()), listed({first, "a,\",b\nc\"d\0"s, "q\"r\0"s}));
  }
  Array after(3);
  EXPECT_EQ(api().ImGetLineData(reader.h(), after.ref()), kDelvorNoData);
}

TEST_F(DelvorReaderTest, DelimiterCanChangeBetweenCalls) {
  const std::string path = write("in.csv", "a;b,cd\r\nef;gh,ij\r\n");
  const char* p = path.c_str();
  Ins reader(kDelvorReader);
  ASSERT_EQ(api().ImFileOpen(reader.h(), &p), 0);
  // Only the low byte of the argument is the delimiter; the result is the argument.
  EXPECT_EQ(api().ImSetDelimiter(reader.h(), 0x13B), 0x13B);
  int32_t items = 0;
  int32_t lines = 0;
  ASSERT_EQ(api().ImGetCsvInfo(reader.h(), &items, &lines), 0);
  ASSERT_EQ(items, 2);
  Array array(2);
  ASSERT_EQ(api().ImGetLineData(reader.h(), array.ref()), 0);
  EXPECT_EQ(listed(array.values()), listed({"a\0"s, "b,cd"}));
  api().ImSetDelimiter(reader.h(), ',');
  ASSERT_EQ(api().ImGetLineData(reader.h(), array.ref()), 0);
  EXPECT_EQ(listed(array.values()), listed({"ef;gh\0"s, "ij"}));
}

}  // namespace
