// GetSystemFreeSpace: folders and their nearest existing parents, the limit
// in kilobytes, and network paths found under the network root.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/statvfs.h>

#include <climits>
#include <filesystem>
#include <string>

#include "pixmont_binding.h"
#include "temp_root.h"

namespace {

namespace fs = std::filesystem;
using zep::testing::pixmont;

class FreeSpaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, which would otherwise call through a null function
    // pointer.
    ASSERT_TRUE(pixmont().bound()) << dlerror();
    fs::create_directories(root_ / "net" / "server" / "share" / "fax");
    ::setenv("ZEP_NETWORK_ROOT", (root_ / "net").c_str(), 1);
    struct statvfs st {};
    ASSERT_EQ(::statvfs(root_.path().c_str(), &st), 0);
    // Space open to unprivileged callers, counted in f_frsize units and widened before
    // multiplying: 1,000,000 units of 4096 bytes give 4,000,000 KB.
    available_kb_ = static_cast<uint64_t>(st.f_bavail) * st.f_frsize / 1024;
  }
  // The variable belongs to the whole process and would otherwise outlast this test.
  void TearDown() override { ::unsetenv("ZEP_NETWORK_ROOT"); }

  int32_t ask(const std::string& drive, int32_t limit, int32_t mode = PIXMONT_SPACE_KILOBYTES) {
    return pixmont().free_space(drive.c_str(), &limit, &mode);
  }

  zep::testing::TempRoot root_;
  uint64_t available_kb_ = 0;
};

TEST_F(FreeSpaceTest, Table) {
  const std::string settings = (root_ / "settings").string();
  const struct {
    std::string drive;
    int32_t limit;
    int32_t result;
  } cases[] = {
      {settings, 1000, PIXMONT_SPACE_ENOUGH},
      {settings + "/", 1, PIXMONT_SPACE_ENOUGH},
      {settings + "/not/made/yet", 1000, PIXMONT_SPACE_ENOUGH},  // its nearest parent counts
      {settings, 0, PIXMONT_SPACE_ENOUGH},
      {settings, -5, PIXMONT_SPACE_ENOUGH},
      {"", 1000, PIXMONT_PATH_NOT_FOUND},
      {"\\\\server\\share\\", 1000, PIXMONT_SPACE_ENOUGH},
      {"\\\\server\\share\\fax\\later\\", 1000, PIXMONT_SPACE_ENOUGH},
      {"\\\\server\\share", 1000, PIXMONT_SPACE_ENOUGH},
      {"\\\\nohost\\share\\", 1000, PIXMONT_BAD_NETWORK_PATH},
      {"\\\\\\share\\", 1000, PIXMONT_BAD_NETWORK_PATH},
      {"\\\\..\\net\\", 1000, PIXMONT_BAD_NETWORK_PATH},
      {"\\\\", 1000, PIXMONT_BAD_NETWORK_PATH},
      {"\\\\server\\noshare\\", 1000, PIXMONT_BAD_NETWORK_NAME},
      {"\\\\server", 1000, PIXMONT_BAD_NETWORK_NAME},
      {"\\\\server\\\\", 1000, PIXMONT_BAD_NETWORK_NAME},
      {"\\\\server\\..\\", 1000, PIXMONT_BAD_NETWORK_NAME},
      {"\\\\server\\share\\..\\..\\", 1000, PIXMONT_PATH_NOT_FOUND},  // would leave its share
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drive + " " + std::to_string(c.limit));
    EXPECT_EQ(ask(c.drive, c.limit), c.result);
  }
}

TEST_F(FreeSpaceTest, TheLimitIsInKilobytes) {
  const std::string settings = (root_ / "settings").string();
  if (available_kb_ + 10 > uint64_t{INT32_MAX}) GTEST_SKIP() << "more free space than a limit can name";
  const auto free_kb = static_cast<int32_t>(available_kb_);
  // Other writers may change the free space a little meanwhile: keep clear of it.
  EXPECT_EQ(ask(settings, free_kb / 2), PIXMONT_SPACE_ENOUGH);
  // With 10,000,000 KB free this asks for 11,001,024 KB. Read as bytes, that limit would be met
  // easily, so the answer pins the unit. The added 1024 keeps a margin on a nearly full disk.
  EXPECT_EQ(ask(settings, free_kb + free_kb / 10 + 1024), PIXMONT_SPACE_BELOW_LIMIT);
  EXPECT_EQ(ask("\\\\server\\share\\fax\\", free_kb + free_kb / 10 + 1024), PIXMONT_SPACE_BELOW_LIMIT);
}

TEST_F(FreeSpaceTest, BadArguments) {
  int32_t limit = 1000, mode = PIXMONT_SPACE_KILOBYTES;
  // One pointer is null per call and the rest are valid, so the failure comes from that one.
  EXPECT_EQ(pixmont().free_space(nullptr, &limit, &mode), PIXMONT_SPACE_FAILED);
  EXPECT_EQ(pixmont().free_space("/", nullptr, &mode), PIXMONT_SPACE_FAILED);
  EXPECT_EQ(pixmont().free_space("/", &limit, nullptr), PIXMONT_SPACE_FAILED);
  for (int32_t other : {0, 1, 3})
    EXPECT_EQ(ask((root_ / "settings").string(), 1000, other), PIXMONT_SPACE_FAILED) << other;
}

}  // namespace
