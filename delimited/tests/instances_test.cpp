// Instances and their handles in Delvor.so: handles are ids from a table, so a
// handle that is 0, deleted, never issued or of the other kind is refused and
// never followed; DeleteIns releases what the instance still holds; instances
// are independent, also across threads.
#include <dirent.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "delvor_support.h"
#include "temp_root.h"

namespace {

using delvor_test::api;
using delvor_test::Array;
using delvor_test::Ins;
using delvor_test::listed;

int open_descriptors() {
  int n = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (::readdir(dir) != nullptr) ++n;
  ::closedir(dir);
  return n;
}

class DelvorInstancesTest : public ::testing::Test {
 protected:
  zep::testing::TempRoot root_;
};

// Every export on a handle that names no instance of its kind: the reader's
// calls on 0, on a deleted reader, on a number never issued and on a writer;
// the writer's calls likewise.
TEST_F(DelvorInstancesTest, HandlesThatAreNoInstanceOfTheKindAreRefused) {
  const std::string path = root_.write("in.csv", "ab,cd\r\n").string();
  const char* p = path.c_str();
  int32_t unused = 0;

  const int32_t deleted_reader = api().CreateIns(kDelvorReader);
  ASSERT_NE(deleted_reader, 0);
  api().DeleteIns(deleted_reader, &unused);
  const int32_t deleted_writer = api().CreateIns(kDelvorWriter);
  ASSERT_NE(deleted_writer, 0);
  api().DeleteIns(deleted_writer, &unused);
  Ins live_reader(kDelvorReader);
  Ins live_writer(kDelvorWriter);
  const int32_t never_issued = 0x7ffffff0;

  for (int32_t h : {0, deleted_reader, never_issued, live_writer.h()}) {
    SCOPED_TRACE("as reader: " + std::to_string(h));
    Array array(2);
    int32_t items = -1;
    int32_t lines = -1;
    EXPECT_EQ(api().ImFileOpen(h, &p), kDelvorCannotOpen);
    EXPECT_EQ(api().ImSetDelimiter(h, ','), ',');
    EXPECT_EQ(api().ImGetCsvInfo(h, &items, &lines), kDelvorNoOpenFile);
    EXPECT_EQ(items, 0);
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(api().ImResetFilePointer(h), kDelvorNoOpenFile);
    EXPECT_EQ(api().ImGetLineData(h, array.ref()), kDelvorNoOpenFile);
    EXPECT_EQ(listed(array.values()), listed({"~", "~"}));
    EXPECT_EQ(api().ImFileClose(h), kDelvorNoOpenFile);
  }
  const std::string out = (root_ / "out.csv").string();
  const char* o = out.c_str();
  for (int32_t h : {0, deleted_writer, never_issued, live_reader.h()}) {
    SCOPED_TRACE("as writer: " + std::to_string(h));
    Array array(std::vector<std::string>{"a", "b"});
    const char* comma = ",";
    EXPECT_EQ(api().ExCreateFile(h, &o), kDelvorCannotCreate);
    EXPECT_EQ(api().ExSetDelimiter(h, ','), ',');
    EXPECT_EQ(api().ExSetItemCnt(h, 2), kDelvorNoOpenFile);
    EXPECT_EQ(api().ExSetLineData(h, array.ref(), &comma), kDelvorWriteFailed);
    EXPECT_EQ(api().ExFileClose(h), kDelvorNoOpenFile);
  }
  // None of it touched the live instances or created the file.
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(api().ImFileOpen(live_reader.h(), &p), 0);
  EXPECT_EQ(api().ImFileClose(live_reader.h()), 0);

  api().DeleteIns(0, &unused);  // ignored
  api().DeleteIns(0, nullptr);
  api().DeleteIns(deleted_reader, &unused);  // a second delete finds nothing
}

TEST_F(DelvorInstancesTest, HandlesAreDistinctAndNotReusedAtOnce) {
  std::set<int32_t> seen;
  int32_t unused = 0;
  for (int i = 0; i < 1000; ++i) {
    const int32_t h = api().CreateIns(i % 2 == 0 ? kDelvorReader : 7);
    ASSERT_NE(h, 0);
    EXPECT_TRUE(seen.insert(h).second) << "handle " << h << " issued twice";
    api().DeleteIns(h, &unused);
  }
}

// The record owns its file: deleting an instance that still holds one (the
// protocol says to close first) releases it instead of losing it.
TEST_F(DelvorInstancesTest, DeleteReleasesAFileStillHeld) {
  const std::string in = root_.write("in.csv", "ab,cd\r\n").string();
  const std::string out = (root_ / "out.csv").string();
  const char* i = in.c_str();
  const char* o = out.c_str();
  const int before = open_descriptors();
  {
    Ins reader(kDelvorReader);
    ASSERT_EQ(api().ImFileOpen(reader.h(), &i), 0);
    // Opening again replaces the file held before.
    ASSERT_EQ(api().ImFileOpen(reader.h(), &i), 0);
    Ins writer(kDelvorWriter);
    ASSERT_EQ(api().ExCreateFile(writer.h(), &o), 0);
    ASSERT_EQ(api().ExCreateFile(writer.h(), &o), 0);
    EXPECT_EQ(open_descriptors(), before + 2);
  }
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(DelvorInstancesTest, InstancesAreIndependentAcrossThreads) {
  constexpr int kThreads = 4;
  std::vector<std::string> paths;
  for (int t = 0; t < kThreads; ++t) {
    std::string text;
    for (int line = 0; line < 50; ++line)
      text += "t" + std::to_string(t) + ";" + std::to_string(line) + "\r\n";
    paths.push_back(root_.write("in" + std::to_string(t) + ".csv", text).string());
  }
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        Ins reader(kDelvorReader);
        const char* p = paths[t].c_str();
        int32_t items = 0;
        int32_t lines = 0;
        if (api().ImFileOpen(reader.h(), &p) != 0) ++failures[t];
        api().ImSetDelimiter(reader.h(), ';');
        if (api().ImGetCsvInfo(reader.h(), &items, &lines) != 0 || items != 2) ++failures[t];
        for (int line = 0;; ++line) {
          Array array(2);
          const int32_t r = api().ImGetLineData(reader.h(), array.ref());
          if (r == kDelvorNoData) {
            if (line != 50) ++failures[t];
            break;
          }
          std::string number = std::to_string(line);
          if (number.size() % 2 != 0) number.push_back('\0');
          if (r != 0 || array.values()[0] != "t" + std::to_string(t) ||
              array.values()[1] != number) {
            ++failures[t];
            break;
          }
        }
        if (api().ImFileClose(reader.h()) != 0) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
