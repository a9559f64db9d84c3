// The image library's named locks between two real processes: one holder
// process at a time, re-entry by the holder (counted, from any of its
// threads), the wait of ImgCreateObject, freedom at the last release and at
// the holder's death, and the empty name that locks nobody out.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "pixmont_binding.h"
#include "temp_root.h"

namespace {

using zep::testing::PixmontPeer;
using zep::testing::pixmont;
using Clock = std::chrono::steady_clock;

class NamedLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pixmont().bound()) << dlerror(); }

  static bool taken(int32_t result) { return result != PIXMONT_LOCK_ERROR && result != PIXMONT_LOCK_HELD; }

  zep::testing::TempRoot root_;  // its own IPC namespace, shared with the peer
};

TEST_F(NamedLockTest, OneHolderProcessThatMayTakeItAgainUntilItsLastRelease) {
  PixmontPeer peer;
  const int32_t first = peer.ask_number("take FaxDocument 0");
  ASSERT_TRUE(taken(first));
  const int32_t again = peer.ask_number("take FaxDocument 0");
  ASSERT_TRUE(taken(again));
  EXPECT_NE(first, again);

  // Held elsewhere: -100 at once, and -100 after a wait that the holder outlasts.
  EXPECT_EQ(pixmont().take("FaxDocument"), PIXMONT_LOCK_HELD);
  const auto before = Clock::now();
  EXPECT_EQ(pixmont().take("FaxDocument", 300), PIXMONT_LOCK_HELD);
  EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(280));
  // Another name is free meanwhile.
  const int32_t other = pixmont().take("PrintProcess");
  ASSERT_TRUE(taken(other));
  EXPECT_EQ(pixmont().give_back(other), PIXMONT_RELEASED);

  // One release of two leaves it held; the last frees it.
  EXPECT_EQ(peer.ask_number("release " + std::to_string(first)), PIXMONT_RELEASED);
  EXPECT_EQ(pixmont().take("FaxDocument"), PIXMONT_LOCK_HELD);
  EXPECT_EQ(peer.ask_number("release " + std::to_string(first)), PIXMONT_NOT_RELEASED);
  EXPECT_EQ(peer.ask_number("release " + std::to_string(again)), PIXMONT_RELEASED);
  const int32_t mine = pixmont().take("FaxDocument");
  ASSERT_TRUE(taken(mine));
  EXPECT_EQ(peer.ask_number("take FaxDocument 0"), PIXMONT_LOCK_HELD);
  EXPECT_EQ(pixmont().give_back(mine), PIXMONT_RELEASED);
}

TEST_F(NamedLockTest, AWaitingTakeGetsTheLockWhenTheHolderLetsGo) {
  PixmontPeer peer;
  const int32_t held = peer.ask_number("take FaxDocument 0");
  ASSERT_TRUE(taken(held));
  auto waiting = std::async(std::launch::async, [] { return pixmont().take("FaxDocument", 10000); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(peer.ask_number("release " + std::to_string(held)), PIXMONT_RELEASED);
  const int32_t mine = waiting.get();
  ASSERT_TRUE(taken(mine));
  EXPECT_EQ(pixmont().give_back(mine), PIXMONT_RELEASED);
}

TEST_F(NamedLockTest, TheHoldersDeathFreesTheLock) {
  PixmontPeer peer;
  ASSERT_TRUE(taken(peer.ask_number("take FaxDocument 0")));
  ASSERT_TRUE(taken(peer.ask_number("take FaxDocument 0")));  // counted twice, released never
  EXPECT_EQ(pixmont().take("FaxDocument"), PIXMONT_LOCK_HELD);
  peer.kill();
  const int32_t mine = pixmont().take("FaxDocument", 5000);
  ASSERT_TRUE(taken(mine));
  EXPECT_EQ(pixmont().give_back(mine), PIXMONT_RELEASED);
}

TEST_F(NamedLockTest, EveryThreadOfTheHolderProcessIsAdmittedAndCounted) {
  const int32_t first = pixmont().take("FaxDocument");
  ASSERT_TRUE(taken(first));
  const int32_t from_thread = std::async(std::launch::async, [] { return pixmont().take("FaxDocument"); }).get();
  ASSERT_TRUE(taken(from_thread));
  PixmontPeer peer;
  EXPECT_EQ(pixmont().give_back(first), PIXMONT_RELEASED);
  EXPECT_EQ(peer.ask_number("take FaxDocument 0"), PIXMONT_LOCK_HELD);
  // The last release may come from another thread than the first take.
  EXPECT_EQ(std::async(std::launch::async, [&] { return pixmont().give_back(from_thread); }).get(), PIXMONT_RELEASED);
  const int32_t peers = peer.ask_number("take FaxDocument 0");
  EXPECT_TRUE(taken(peers));
  EXPECT_EQ(peer.ask_number("release " + std::to_string(peers)), PIXMONT_RELEASED);
}

TEST_F(NamedLockTest, TheEmptyNameLocksNobodyOut) {
  PixmontPeer peer;
  const int32_t theirs = peer.ask_number("take-empty 0");
  ASSERT_TRUE(taken(theirs));
  const int32_t mine = pixmont().take("");
  ASSERT_TRUE(taken(mine));
  EXPECT_EQ(pixmont().give_back(mine), PIXMONT_RELEASED);
  EXPECT_EQ(peer.ask_number("release " + std::to_string(theirs)), PIXMONT_RELEASED);
}

TEST_F(NamedLockTest, BadArgumentsAndUnknownHandles) {
  int32_t wait = 0;
  EXPECT_EQ(pixmont().create(nullptr, &wait), PIXMONT_LOCK_ERROR);
  EXPECT_EQ(pixmont().take(std::string(300, 'x')), PIXMONT_LOCK_ERROR);  // longer than a name may be
  // A null wait is one try.
  const int32_t handle = pixmont().create("FaxDocument", nullptr);
  ASSERT_TRUE(taken(handle));
  EXPECT_EQ(pixmont().release(nullptr), PIXMONT_NOT_RELEASED);
  EXPECT_EQ(pixmont().give_back(handle + 1000), PIXMONT_NOT_RELEASED);
  EXPECT_EQ(pixmont().give_back(handle), PIXMONT_RELEASED);
  EXPECT_EQ(pixmont().give_back(handle), PIXMONT_NOT_RELEASED);
}

}  // namespace
