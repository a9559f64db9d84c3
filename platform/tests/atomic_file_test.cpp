// Atomic replacement and the locked read-modify-write: modes, links, failures
// that must leave the target alone, and the lock excluding a second holder.
#include "zep/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "temp_root.h"

namespace {

using zep::testing::TempRoot;
namespace af = zep::atomic_file;

mode_t mode_of(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::vector<std::string> leftovers(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.find(".tmp.") != std::string::npos) names.push_back(name);
  }
  return names;
}

TEST(AtomicFile, ReplaceKeepsOrSetsTheMode) {
  TempRoot root;
  auto old_file = root.write("settings/old.cfg", "old");
  std::filesystem::permissions(old_file, std::filesystem::perms(0604), std::filesystem::perm_options::replace);
  ASSERT_TRUE(af::replace(old_file, "new", 0600));  // the old file's mode wins
  EXPECT_EQ(mode_of(old_file), 0604u);
  EXPECT_EQ(af::read_whole(old_file), "new");

  auto secret = root / "settings/secret.cfg";
  ASSERT_TRUE(af::replace(secret, "s", 0600));
  EXPECT_EQ(mode_of(secret), 0600u);

  const mode_t mask = ::umask(022);
  auto plain = root / "settings/plain.cfg";
  ASSERT_TRUE(af::replace(plain, ""));
  ::umask(mask);
  EXPECT_EQ(mode_of(plain), 0644u);
  EXPECT_EQ(af::read_whole(plain), "");
  EXPECT_TRUE(leftovers(root / "settings").empty());
}

TEST(AtomicFile, FailuresLeaveTheTargetAlone) {
  TempRoot root;
  EXPECT_FALSE(af::replace(root / "missing/folder/x", "data"));
  std::filesystem::create_directory(root / "settings/adir");
  EXPECT_FALSE(af::replace(root / "settings/adir", "data"));
  EXPECT_TRUE(std::filesystem::is_directory(root / "settings/adir"));
  EXPECT_EQ(af::read_whole(root / "settings/adir"), std::nullopt);
  EXPECT_EQ(af::read_whole(root / "settings/none"), std::nullopt);

  // A target that exists but cannot be read is not taken for a missing one,
  // or the edit would start from nothing and wipe it.
  bool called = false;
  EXPECT_EQ(af::update(root / "settings/adir",
                       [&](const std::optional<std::string>&) -> std::optional<std::string> {
                         called = true;
                         return "x";
                       }),
            af::UpdateResult::kFailed);
  EXPECT_FALSE(called);
  EXPECT_TRUE(leftovers(root / "settings").empty());
}

TEST(AtomicFile, UpdateSeesTheCurrentContentAndCanLeaveItAlone) {
  TempRoot root;
  auto file = root / "settings/u.cfg";
  auto append = [](const std::optional<std::string>& current) -> std::optional<std::string> {
    return current.value_or("") + "+";
  };
  EXPECT_EQ(af::update(file, append), af::UpdateResult::kWritten);
  EXPECT_EQ(af::update(file, append), af::UpdateResult::kWritten);
  EXPECT_EQ(af::read_whole(file), "++");

  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  EXPECT_EQ(af::update(file, [](const std::optional<std::string>&) { return std::optional<std::string>(); }),
            af::UpdateResult::kUnchanged);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // not rewritten
  EXPECT_EQ(af::lock_path_for(file), root / "settings/.u.cfg.lock");
  // Every spelling of a name shares one lock.
  EXPECT_EQ(af::lock_path_for(root / "settings/BravCtrl.Cfg"), root / "settings/.bravctrl.cfg.lock");
}

TEST(AtomicFile, ReplaceThroughALinkKeepsTheLink) {
  TempRoot root;
  auto real = root.write("settings/real.cfg", "a");
  std::filesystem::create_symlink(real, root / "settings/link.cfg");
  ASSERT_TRUE(af::replace(root / "settings/link.cfg", "b"));
  EXPECT_TRUE(std::filesystem::is_symlink(root / "settings/link.cfg"));
  EXPECT_EQ(af::read_whole(real), "b");
}

TEST(AtomicFile, LockExcludesASecondHolder) {
  TempRoot root;
  auto file = root / "settings/l.cfg";
  std::atomic<bool> second_has_it{false};
  std::thread other;
  {
    af::FileLock first(file);
    ASSERT_TRUE(first.locked());
    other = std::thread([&] {
      af::FileLock second(file);  // its own open file description: it must wait
      second_has_it = second.locked();
    });
    // The second holder cannot get in while the first holds the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(second_has_it.load());
  }
  other.join();
  EXPECT_TRUE(second_has_it.load());
}

}  // namespace
