// Writing delimited files through Delvor.so's exports: the exact bytes of a
// line for a table of item arrays and delimiter texts, the failure codes, and
// a round trip in the address book's form (14 items, quoted by the caller) back
// through the reader.
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>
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

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct WriteCase {
  const char* name;
  int32_t count;
  std::vector<std::string> items;
  const char* delimiter;  // null: the reference holds no text
  std::string expected;   // the whole file after one line
};

std::vector<WriteCase> write_cases() {
  return {
      {"first byte of the delimiter text; empty item kept", 3, {"a", "", "c"}, ";x", "a;;c\r\n"},
      {"count 0 writes a bare line end", 0, {"a", "b"}, ",", "\r\n"},
      {"negative count writes a bare line end", -1, {"a"}, ",", "\r\n"},
      {"no delimiter after the last item", 1, {"only"}, ",", "only\r\n"},
      {"only the first count elements", 2, {"a", "b", "c"}, ",", "a,b\r\n"},
      {"items cut to 260 bytes", 2, {std::string(300, 'x'), "b"}, ",",
       std::string(260, 'x') + ",b\r\n"},
      {"items written unchanged, zero bytes and quotes too", 3, {"a\0"s, "\"q\"", "\xe5\x90\x8d"},
       "\t", "a\0\t\"q\"\t\xe5\x90\x8d\r\n"s},
      {"empty delimiter text gives a zero byte", 2, {"a", "b"}, "", "a\0b\r\n"s},
      {"absent delimiter text gives a zero byte", 2, {"a", "b"}, nullptr, "a\0b\r\n"s},
  };
}

class DelvorWriterTest : public ::testing::Test {
 protected:
  zep::testing::TempRoot root_;
};

TEST_F(DelvorWriterTest, ExactBytes) {
  for (const WriteCase& c : write_cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = (root_ / "out.csv").string();
    const char* p = path.c_str();
    Ins writer(kDelvorWriter);
    ASSERT_NE(writer.h(), 0);
    ASSERT_EQ(api().ExCreateFile(writer.h(), &p), 0);
    EXPECT_EQ(api().ExSetItemCnt(writer.h(), c.count), 0);
    Array items(c.items);
    const char* d = c.delimiter;
    EXPECT_EQ(api().ExSetLineData(writer.h(), items.ref(), &d), 0);
    EXPECT_EQ(api().ExFileClose(writer.h()), 0);
    EXPECT_EQ(shown(slurp(path)), shown(c.expected));
  }
}

TEST_F(DelvorWriterTest, LinesAppendAndCreateEmptiesAnExistingFile) {
  const std::string path = root_.write("out.csv", "old content that must go\r\n").string();
  const char* p = path.c_str();
  Ins writer(kDelvorWriter);
  // The writer's delimiter field is kept but never used for writing.
  EXPECT_EQ(api().ExSetDelimiter(writer.h(), '|'), '|');
  ASSERT_EQ(api().ExCreateFile(writer.h(), &p), 0);
  EXPECT_EQ(slurp(path), "");
  ASSERT_EQ(api().ExSetItemCnt(writer.h(), 2), 0);
  const char* comma = ",";
  Array first(std::vector<std::string>{"a", "b"});
  Array second(std::vector<std::string>{"c", "d"});
  ASSERT_EQ(api().ExSetLineData(writer.h(), first.ref(), &comma), 0);
  // Each line is in the file as soon as the call returns.
  EXPECT_EQ(slurp(path), "a,b\r\n");
  ASSERT_EQ(api().ExSetLineData(writer.h(), second.ref(), &comma), 0);
  EXPECT_EQ(api().ExFileClose(writer.h()), 0);
  EXPECT_EQ(slurp(path), "a,b\r\nc,d\r\n");
}

// One writer, lines of very different lengths in turn: a line of over a
// megabyte (its memory is let go afterwards), then short and longer ones; no
// line carries bytes of the one before.
TEST_F(DelvorWriterTest, LinesOfChangingLengthOnOneWriter) {
  const std::string path = (root_ / "out.csv").string();
  const char* p = path.c_str();
  Ins writer(kDelvorWriter);
  ASSERT_EQ(api().ExCreateFile(writer.h(), &p), 0);
  const char* comma = ",";
  std::string expected;
  const auto write_line = [&](const std::vector<std::string>& items) {
    ASSERT_EQ(api().ExSetItemCnt(writer.h(), static_cast<int32_t>(items.size())), 0);
    Array array(items);
    ASSERT_EQ(api().ExSetLineData(writer.h(), array.ref(), &comma), 0);
    for (size_t i = 0; i < items.size(); ++i) {
      expected += items[i].substr(0, 260) + (i + 1 < items.size() ? "," : "");
    }
    expected += "\r\n";
  };
  std::vector<std::string> huge;
  for (int i = 0; i < 5000; ++i) huge.push_back(std::string(300, static_cast<char>('a' + i % 26)));
  write_line(huge);
  write_line({"s", "t"});
  write_line({std::string(200, 'y'), "", std::string(260, 'z'), "w"});
  write_line({"u"});
  EXPECT_EQ(api().ExFileClose(writer.h()), 0);
  EXPECT_EQ(slurp(path), expected);
}

TEST_F(DelvorWriterTest, CreateFailures) {
  Ins writer(kDelvorWriter);
  const std::string in_missing_folder = (root_ / "no" / "such" / "out.csv").string();
  const std::string folder = (root_ / "settings").string();
  const std::string empty_name;
  for (const std::string& path : {in_missing_folder, folder, empty_name}) {
    SCOPED_TRACE(path);
    const char* p = path.c_str();
    EXPECT_EQ(api().ExCreateFile(writer.h(), &p), kDelvorCannotCreate);
    EXPECT_EQ(api().ExFileClose(writer.h()), kDelvorNoOpenFile);
  }
  EXPECT_EQ(api().ExCreateFile(writer.h(), nullptr), kDelvorCannotCreate);
  const char* none = nullptr;
  EXPECT_EQ(api().ExCreateFile(writer.h(), &none), kDelvorCannotCreate);
  // A failed create leaves no file, also after an earlier successful one.
  const std::string good = (root_ / "good.csv").string();
  const char* g = good.c_str();
  ASSERT_EQ(api().ExCreateFile(writer.h(), &g), 0);
  const char* bad = in_missing_folder.c_str();
  EXPECT_EQ(api().ExCreateFile(writer.h(), &bad), kDelvorCannotCreate);
  EXPECT_EQ(api().ExFileClose(writer.h()), kDelvorNoOpenFile);
}

TEST_F(DelvorWriterTest, CloseWithoutFileAndTwice) {
  Ins writer(kDelvorWriter);
  EXPECT_EQ(api().ExFileClose(writer.h()), kDelvorNoOpenFile);
  const std::string path = (root_ / "out.csv").string();
  const char* p = path.c_str();
  ASSERT_EQ(api().ExCreateFile(writer.h(), &p), 0);
  EXPECT_EQ(api().ExFileClose(writer.h()), 0);
  EXPECT_EQ(api().ExFileClose(writer.h()), kDelvorNoOpenFile);
}

// -60: a device that refuses every write, a writer without a file, and an
// array shorter than the item count (which writes nothing at all).
TEST_F(DelvorWriterTest, WriteFailures) {
  const char* comma = ",";
  Array two(std::vector<std::string>{"a", "b"});
  {
    Ins writer(kDelvorWriter);
    const char* full = "/dev/full";
    ASSERT_EQ(api().ExCreateFile(writer.h(), &full), 0);
    ASSERT_EQ(api().ExSetItemCnt(writer.h(), 2), 0);
    EXPECT_EQ(api().ExSetLineData(writer.h(), two.ref(), &comma), kDelvorWriteFailed);
    // Count 0 still writes a line end, which fails there too.
    ASSERT_EQ(api().ExSetItemCnt(writer.h(), 0), 0);
    EXPECT_EQ(api().ExSetLineData(writer.h(), two.ref(), &comma), kDelvorWriteFailed);
    EXPECT_EQ(api().ExFileClose(writer.h()), 0);
  }
  {
    Ins writer(kDelvorWriter);
    ASSERT_EQ(api().ExSetItemCnt(writer.h(), 2), 0);
    EXPECT_EQ(api().ExSetLineData(writer.h(), two.ref(), &comma), kDelvorWriteFailed);
  }
  {
    const std::string path = (root_ / "short.csv").string();
    const char* p = path.c_str();
    Ins writer(kDelvorWriter);
    ASSERT_EQ(api().ExCreateFile(writer.h(), &p), 0);
    ASSERT_EQ(api().ExSetItemCnt(writer.h(), 3), 0);
    EXPECT_EQ(api().ExSetLineData(writer.h(), two.ref(), &comma), kDelvorWriteFailed);
    EXPECT_EQ(api().ExSetLineData(writer.h(), nullptr, &comma), kDelvorWriteFailed);
    ZepStrArray* null_array = nullptr;
    EXPECT_EQ(api().ExSetLineData(writer.h(), &null_array, &comma), kDelvorWriteFailed);
    // The writer stays usable.
    ASSERT_EQ(api().ExSetItemCnt(writer.h(), 2), 0);
    EXPECT_EQ(api().ExSetLineData(writer.h(), two.ref(), &comma), 0);
    EXPECT_EQ(api().ExFileClose(writer.h()), 0);
    EXPECT_EQ(slurp(path), "a,b\r\n");
  }
}

// A file that can grow no further (a size limit standing in for a full disk)
// takes a line up to its end: the line stops there with -60, whether the end
// falls among the items or inside the line end, and the bytes before it stay.
TEST_F(DelvorWriterTest, ShortWritesStopTheLineWhereTheFileEnds) {
  struct ShortCase {
    const char* name;
    rlim_t limit;
    std::string expected;
  };
  const ShortCase cases[] = {
      {"inside an item", 6, "aaaa,b"},
      {"at a delimiter", 4, "aaaa"},
      {"inside the line end", 10, "aaaa,bbbb\r"},
      {"nothing fits", 0, ""},
  };
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before_signal {};
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before_signal), 0);
  rlimit before_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before_limit), 0);
  const char* comma = ",";
  Array items(std::vector<std::string>{"aaaa", "bbbb"});
  for (const ShortCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (root_ / "short.csv").string();
    const char* p = path.c_str();
    Ins writer(kDelvorWriter);
    ASSERT_EQ(api().ExCreateFile(writer.h(), &p), 0);
    ASSERT_EQ(api().ExSetItemCnt(writer.h(), 2), 0);
    rlimit limited = before_limit;
    limited.rlim_cur = c.limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int32_t result = api().ExSetLineData(writer.h(), items.ref(), &comma);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before_limit), 0);
    EXPECT_EQ(result, kDelvorWriteFailed);
    EXPECT_EQ(api().ExFileClose(writer.h()), 0);
    EXPECT_EQ(shown(slurp(path)), shown(c.expected));
  }
  ::sigaction(SIGXFSZ, &before_signal, nullptr);
}

// What the address book's export writes, its import reads back: 14 items per
// line, each item that holds a quote, the delimiter or a line end quoted with
// its quotes doubled (the caller's task, as the address book does it). An item
// that ends with the delimiter is left out: its closing quote follows the
// delimiter and opens a new stretch (the reader fixtures show that case).
TEST_F(DelvorWriterTest, RoundTripThroughTheReader) {
  const std::vector<std::vector<std::string>> lines = {
      {"Suzuki", "鈴木 一郎", "03-1234-5678", "", "a,b", "say \"hi\"", "line\nbreak", "x", "yz",
       "\"", ",z", " spaced ", std::string(259, 'n'), "末尾"},
      {"", "", "", "", "", "", "", "", "", "", "", "", "", ""},
      {"1", "22", "333", "4444", "\"\"", "a\"\"b", "tab\there", "ｶﾅ", "\xe3\x80\x80", "q\"", "",
       "last but one", "\"start", "end\""},
  };
  auto needs_quotes = [](const std::string& item) {
    return item.find_first_of(",\"\n") != std::string::npos;
  };
  auto quoted = [](const std::string& item) {
    std::string out = "\"";
    for (char c : item) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
  };
  const std::string path = (root_ / "book.csv").string();
  const char* p = path.c_str();
  {
    Ins writer(kDelvorWriter);
    ASSERT_EQ(api().ExCreateFile(writer.h(), &p), 0);
    ASSERT_EQ(api().ExSetItemCnt(writer.h(), 14), 0);
    const char* comma = ",";
    for (const auto& line : lines) {
      std::vector<std::string> prepared;
      for (const std::string& item : line) prepared.push_back(needs_quotes(item) ? quoted(item) : item);
      Array items(prepared);
      ASSERT_EQ(api().ExSetLineData(writer.h(), items.ref(), &comma), 0);
    }
    ASSERT_EQ(api().ExFileClose(writer.h()), 0);
  }

  Ins reader(kDelvorReader);
  ASSERT_EQ(api().ImFileOpen(reader.h(), &p), 0);
  api().ImSetDelimiter(reader.h(), ',');
  int32_t items = 0;
  int32_t count = 0;
  ASSERT_EQ(api().ImGetCsvInfo(reader.h(), &items, &count), 0);
  EXPECT_EQ(items, 14);
  for (const auto& line : lines) {
    Array array(items, std::string(260, ' '));
    ASSERT_EQ(api().ImGetLineData(reader.h(), array.ref()), 0);
    std::vector<std::string> expected;
    for (std::string item : line) {
      if (item.size() % 2 != 0) item.push_back('\0');
      expected.push_back(item);
    }
    EXPECT_EQ(listed(array.values()), listed(expected));
  }
  Array array(items);
  EXPECT_EQ(api().ImGetLineData(reader.h(), array.ref()), kDelvorNoData);
  EXPECT_EQ(api().ImFileClose(reader.h()), 0);
}

}  // namespace
