// Tests of the handle table: ids stand for their address until released, are
// never 0, are not handed out twice while live (also across the wrap of the
// 32-bit counter), and stay distinct when many threads issue at once.
#include "zep/handle_table.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

using zep::handles::HandleTable;
using zep::handles::Id;
using zep::handles::kNoHandle;

TEST(HandleTable, IssueLookUpRelease) {
  HandleTable table;
  int a = 1, b = 2;
  const Id ida = table.issue(&a);
  const Id idb = table.issue(&b);
  EXPECT_NE(ida, kNoHandle);
  EXPECT_NE(ida, idb);
  EXPECT_EQ(table.look_up(ida), &a);
  EXPECT_EQ(table.look_up(idb), &b);
  EXPECT_TRUE(table.release(ida));
  EXPECT_EQ(table.look_up(ida), nullptr);
  EXPECT_FALSE(table.release(ida)) << "a second release finds nothing";
  EXPECT_EQ(table.look_up(idb), &b);
  EXPECT_EQ(table.look_up(kNoHandle), nullptr);
  EXPECT_EQ(table.issue(nullptr), kNoHandle) << "a null address has no id";
  EXPECT_EQ(table.live_count(), 1u);
}

TEST(HandleTable, WrapSkipsZeroAndLiveIds) {
  HandleTable table(0xFFFFFFFEu);
  int held = 0, other = 0;
  ASSERT_EQ(table.issue(&held), 0xFFFFFFFEu);
  ASSERT_EQ(table.issue(&held), 0xFFFFFFFFu);
  EXPECT_EQ(table.issue(&other), 1u) << "0 is skipped";
  EXPECT_EQ(table.issue(&other), 2u);
  // The counter comes round to ids that are still live: they are skipped,
  // a released one is handed out again.
  ASSERT_TRUE(table.release(2u));
  table.restart_counter_at(0xFFFFFFFFu);
  EXPECT_EQ(table.issue(&other), 2u) << "0xFFFFFFFF and 1 are live";
  EXPECT_EQ(table.look_up(0xFFFFFFFFu), &held);
  EXPECT_EQ(table.look_up(1u), &other);
  table.restart_counter_at(kNoHandle);
  EXPECT_EQ(table.issue(&other), 3u) << "a counter set to 0 starts at the next free id";
}

TEST(HandleTable, ThreadsGetDistinctIds) {
  HandleTable table;
  constexpr int kThreads = 8, kEach = 2000;
  std::vector<std::vector<Id>> ids(kThreads);
  std::vector<int> objects(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) ids[t].push_back(table.issue(&objects[t]));
      // Half are released again while the others still issue.
      for (int i = 0; i < kEach; i += 2) table.release(ids[t][i]);
    });
  for (auto& thread : threads) thread.join();
  std::set<Id> seen;
  for (int t = 0; t < kThreads; ++t)
    for (Id id : ids[t]) {
      EXPECT_NE(id, kNoHandle);
      EXPECT_TRUE(seen.insert(id).second) << "id " << id << " issued twice";
    }
  EXPECT_EQ(table.live_count(), static_cast<std::size_t>(kThreads * kEach / 2));
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(table.look_up(ids[t][1]), &objects[t]);
}

TEST(HandleTable, ProcessTableAndHeldHandle) {
  int object = 0;
  Id id;
  {
    zep::handles::IssuedHandle held(&object);
    id = held.id();
    EXPECT_EQ(zep::handles::look_up_as<int>(id), &object);
    zep::handles::IssuedHandle moved = std::move(held);
    EXPECT_EQ(held.id(), kNoHandle);
    EXPECT_EQ(moved.id(), id);
  }
  EXPECT_EQ(zep::handles::look_up(id), nullptr) << "released when the holder goes";
}

}  // namespace
