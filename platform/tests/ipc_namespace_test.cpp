// The namespace folder without a runtime folder: one of ours under a random
// name in the temporary folder, found by every process of the user through
// the pointer file in the home folder, so that no other user can take the
// folder's name first and deny us all IPC.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "child_process.h"
#include "temp_root.h"
#include "zep/kernel_objects.h"
#include "zep/messages.h"

namespace fs = std::filesystem;
namespace msg = zep::messages;
using zep::IpcError;
using zep::testing::ChildProcess;
using zep::testing::TempRoot;

namespace {

// Sets an environment variable (or removes it) for one test.
class EnvSetting {
 public:
  EnvSetting(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~EnvSetting() {
    if (before_)
      ::setenv(name_, before_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;

 private:
  const char* name_;
  std::optional<std::string> before_;
};

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FallbackFolderTest : public ::testing::Test {
 protected:
  FallbackFolderTest() {
    fs::create_directories(home_);
    fs::create_directories(temporary_);
    fs::permissions(temporary_, fs::perms::all | fs::perms::sticky_bit);
  }

  fs::path resolve() {
    zep::IpcNamespace ns;
    EXPECT_EQ(zep::ipc_namespace(ns), IpcError::kNone);
    return ns.folder;
  }

  TempRoot root_;
  const fs::path home_ = root_ / "home";
  const fs::path temporary_ = root_ / "tmp";
  const fs::path pointer_ = home_ / ".cache" / "zep" / "ipc-namespace";
  EnvSetting home_env_{"HOME", home_.string()};
  EnvSetting temporary_env_{"TMPDIR", temporary_.string()};
  EnvSetting runtime_env_{"XDG_RUNTIME_DIR", std::nullopt};
  EnvSetting configured_env_{"ZEP_IPC_NAMESPACE", std::nullopt};
};

TEST_F(FallbackFolderTest, NoOtherUserCanTakeTheFolderFirst) {
  const fs::path fixed = temporary_ / ("zep-" + std::to_string(::geteuid()));
  if (::geteuid() == 0) {
    // Another user made the folder a fixed name would give.
    fs::create_directory(fixed);
    ASSERT_EQ(::chown(fixed.c_str(), 65534, 65534), 0);
  }
  const fs::path folder = resolve();
  EXPECT_EQ(folder.parent_path(), temporary_);
  EXPECT_NE(folder, fixed);
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(read_text(pointer_), folder.string() + "\n");
  EXPECT_EQ(resolve(), folder) << "a second look found another folder";

  // Another process of the user meets us there: a round trip with its queue.
  msg::ThreadQueue queue;
  ASSERT_TRUE(queue.valid());
  EXPECT_TRUE(fs::exists(fs::symlink_status(folder / ("queue." + std::to_string(queue.thread_id())))));
  ChildProcess echo({zep::testing::helper_path("message_peer"), "echo"}, {.pipe_stdout = true});
  const std::optional<std::string> line = echo.read_line();
  ASSERT_TRUE(line && line->rfind("tid ", 0) == 0);
  const auto tid = static_cast<msg::ThreadId>(std::stoul(line->substr(4)));
  ASSERT_TRUE(msg::post(tid, msg::kWmUser + 1, queue.thread_id(), 9).ok());
  ASSERT_TRUE(queue.wait(10000));
  msg::Message m;
  ASSERT_TRUE(queue.peek(m, true));
  EXPECT_EQ(m.lparam, 9);
  EXPECT_EQ(m.sender_pid, echo.pid());
  msg::post(tid, 0x7fff, 0, 0);
  EXPECT_EQ(echo.wait_exit(), 0);
}

TEST_F(FallbackFolderTest, AFolderThatIsGoneOrNotOursIsMadeAnew) {
  const fs::path first = resolve();
  fs::remove_all(first);
  const fs::path second = resolve();
  EXPECT_NE(second, first);
  EXPECT_EQ(read_text(pointer_), second.string() + "\n");

  // A pointer to a folder that others may write into is not followed.
  fs::permissions(second, fs::perms::group_write, fs::perm_options::add);
  const fs::path third = resolve();
  EXPECT_NE(third, second);
  EXPECT_EQ(fs::status(third).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
