// Single instance: the first copy of a program holds the lock; a later copy
// finds the first copy's window and hands its work over by a key; the kernel
// frees the lock when the first copy dies.
#include "zep/single_instance.h"

#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "temp_root.h"

namespace win = zep::windows;
using zep::testing::ChildProcess;
using zep::testing::TempRoot;

namespace {

// The message_peer helper as a second process, its report lines on a pipe.
ChildProcess message_peer(std::vector<std::string> args) {
  args.insert(args.begin(), zep::testing::helper_path("message_peer"));
  return ChildProcess(std::move(args), {.pipe_stdout = true});
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  TempRoot root_;
};

TEST_F(SingleInstanceTest, SecondCopyFindsTheFirstAndHandsItsKeyOver) {
  ChildProcess first = message_peer({"instance", "Tollan", "ThunderRT6FormDC", "Fax Send"});
  ASSERT_EQ(first.read_line(), "first");
  auto ready = first.read_line();
  ASSERT_TRUE(ready && ready->rfind("ready ", 0) == 0);
  const std::string window = ready->substr(6, ready->find(' ', 6) - 6);

  ChildProcess second = message_peer({"instance", "Tollan", "ThunderRT6FormDC", "Fax Send"});
  EXPECT_EQ(second.read_line(), "second");
  EXPECT_EQ(second.read_line(), "handed " + window);
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(first.read_line(), "msg 256 120 1 " + std::to_string(::geteuid()));

  // This process is a later copy too, and another program is a first copy.
  zep::instance::SingleInstance here("Tollan");
  EXPECT_FALSE(here.first());
  EXPECT_TRUE(here.another_runs());
  zep::instance::SingleInstance other_program("Ravelle");
  EXPECT_TRUE(other_program.first());

  // Closing the first copy frees the lock for the next one.
  auto id = zep::instance::SingleInstance::find_first("ThunderRT6FormDC", "Fax Send");
  ASSERT_TRUE(id);
  ASSERT_TRUE(win::post(*id, zep::messages::kWmClose, 0, 0).ok());
  EXPECT_EQ(first.wait_exit(), 0);
  zep::instance::SingleInstance after("Tollan");
  EXPECT_TRUE(after.first());
}

TEST_F(SingleInstanceTest, LockOfACopyThatDiedIsFree) {
  ChildProcess first = message_peer({"instance", "Hestor", "cHestor", "Scheduler"});
  ASSERT_EQ(first.read_line(), "first");
  first.kill();
  zep::instance::SingleInstance next("Hestor");
  EXPECT_TRUE(next.first());
  EXPECT_FALSE(zep::instance::SingleInstance::find_first("cHestor", "Scheduler").has_value());
}

}  // namespace
