// Settings files written by many processes and by several users of a group:
// a FIFO in a file's place, writers of two spellings of one new file, writers killed between their
// temporary file and the rename, and the members of a shared folder's group
// writing one file after another. Every writer here is a real process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_root.h"
#include "zep/atomic_file.h"
#include "zep/files.h"
#include "zep/profile.h"
#include "zep/registry.h"

namespace {

namespace fs = std::filesystem;
namespace profile = zep::profile;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::helper_path;
using zep::testing::TempRoot;

// The names in a folder that the filter accepts, sorted.
template <class Filter>
std::vector<std::string> names_in(const fs::path& folder, Filter accept) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (accept(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> temporaries(const fs::path& folder) {
  return names_in(folder, [](const std::string& name) { return name.find(".tmp.") != std::string::npos; });
}

// ---- A FIFO in a settings file's place ---------------------------------------------

// Runs `call` on its own thread; should it wait on the FIFO (an open for
// reading waits for a writer), a writer comes and goes so that it ends, and
// the wait is reported.
template <class Call>
auto without_waiting_on(const fs::path& fifo, Call call) {
  auto result = std::async(std::launch::async, call);
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "the call waited on the FIFO " << fifo;
    for (int attempt = 0; attempt < 100 && result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready;
         ++attempt) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }
  return result.get();
}

TEST(SharedSettings, AFifoInAFilesPlaceReadsAsMissingWithoutWaiting) {
  TempRoot root;
  const fs::path fifo = root / "settings/fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const char* f = fifo.c_str();
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t expected;
  } cases[] = {
      {"string", [&] { char buf[16]; return zep_profile_get_string(f, "S", "k", "dflt", buf, 16); }, 4},
      {"integer", [&] { return zep_profile_get_int(f, "S", "k", 7); }, 7},
      {"section list", [&] { char buf[16]; return zep_profile_get_string(f, nullptr, nullptr, "", buf, 16); }, 0},
      {"section", [&] { char buf[16]; return zep_profile_get_section(f, "S", buf, 16); }, 0},
      {"write", [&] { return zep_profile_write_string(f, "S", "k", "v"); }, 0},
      {"registry", [&] {
         ::setenv("ZEP_REGISTRY_MACHINE", f, 1);
         return static_cast<int32_t>(zep::registry::key_exists(zep::registry::Root::LocalMachine, "A"));
       }, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(without_waiting_on(fifo, c.call), c.expected) << c.what;
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

// ---- Two spellings of one new file ----------------------------------------------

// The name "shared.ini" with the letters whose bit is set in `mask` in upper
// case: 16 spellings of one name for the first four letters.
std::string spelling(unsigned mask) {
  std::string name = "shared.ini";
  for (unsigned bit = 0; bit < 4; ++bit)
    if (mask & (1u << bit)) name[bit] = static_cast<char>(name[bit] - 'a' + 'A');
  return name;
}

TEST(SharedSettings, FirstWritersOfManySpellingsMakeOneFile) {
  constexpr unsigned kSpellings = 16;
  constexpr int kKeys = 5;
  // A few rounds: each starts with no file, so that the first writes race.
  for (int round = 0; round < 3; ++round) {
    TempRoot root;
    std::vector<std::vector<std::string>> commands;
    for (unsigned s = 0; s < kSpellings; ++s) {
      commands.push_back({helper_path("profile_writer_helper"), "profile",
                          (root / "settings" / spelling(s)).string(), "Shared",
                          "w" + std::to_string(s) + "_", std::to_string(kKeys)});
    }
    for (int status : zep::testing::run_concurrently(commands)) EXPECT_EQ(status, 0);

    const auto files = names_in(root / "settings", [](const std::string& name) { return name[0] != '.'; });
    ASSERT_EQ(files.size(), 1u) << "round " << round << ": " << testing::PrintToString(files);
    const auto locks = names_in(root / "settings", [](const std::string& name) {
      return name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0;
    });
    EXPECT_EQ(locks, std::vector<std::string>{".shared.ini.lock"});
    for (unsigned s = 0; s < kSpellings; ++s) {
      for (int i = 0; i < kKeys; ++i) {
        const std::string prefix = "w" + std::to_string(s) + "_";
        EXPECT_EQ(profile::get_string(root / "settings" / spelling(s), "Shared", prefix + std::to_string(i), "LOST"),
                  prefix + "-value-" + std::to_string(i));
      }
    }
  }
}

// ---- Writers killed between the temporary file and the rename -------------------

TEST(SharedSettings, TemporariesOfKilledWritersGoWithTheNextWrite) {
  TempRoot root;
  const fs::path file = root.write("settings/killed.ini", "[S]\nkept=1\n");
  constexpr int kKills = 20;
  for (int i = 0; i < kKills; ++i) {
    ChildProcess writer({helper_path("interrupted_writer"), "die", file.string(), "S",
                         "k" + std::to_string(i), "v"});
    ASSERT_EQ(writer.wait_exit(), ChildProcess::kNotExited) << "the writer was not killed at its rename";
    // Each writer removed the temporary files of the ones killed before it and
    // left its own.
    EXPECT_EQ(temporaries(root / "settings").size(), 1u) << "after kill " << i;
  }
  EXPECT_EQ(profile::key_names(file, "S"), std::vector<std::string>{"kept"});

  ASSERT_TRUE(profile::write_string(file, "S", "after", "2"));
  EXPECT_TRUE(temporaries(root / "settings").empty()) << testing::PrintToString(temporaries(root / "settings"));
  EXPECT_EQ(profile::key_names(file, "S"), (std::vector<std::string>{"kept", "after"}));

  // The registry's writes clean up the same way.
  const fs::path leftover = root.write("registry/.machine.reg.tmp.42", "half");
  ASSERT_TRUE(zep::registry::set_text(zep::registry::Root::LocalMachine, "A", "v", "1"));
  EXPECT_FALSE(fs::exists(leftover));
}

// Every writer that renames a temporary file into place (a lockless
// replacement, a file copy) leaves it when killed at the rename; the next
// writer of the same target removes it, and so does a program's sweep of the
// folder at its start.
TEST(SharedSettings, TemporariesOfKilledReplacementsAndCopiesGoWithTheNextWriter) {
  struct Case {
    const char* what;
    const char* mode;
    std::function<bool(const fs::path& target, const fs::path& source)> next;  // the next writer
  };
  const std::vector<Case> cases = {
      {"replace, then replace", "die-replace",
       [](const fs::path& target, const fs::path&) { return zep::atomic_file::replace(target, "next"); }},
      {"copy, then copy", "die-copy",
       [](const fs::path& target, const fs::path& source) {
         return zep::files::copy_file(source, target, zep::files::IfTargetExists::Overwrite).ok();
       }},
      {"copy, then the start's sweep", "die-copy",
       [](const fs::path& target, const fs::path&) {
         zep::atomic_file::remove_dead_temporaries_in(target.parent_path(), "s_tmp");
         return true;
       }},
  };
  for (const Case& c : cases) {
    TempRoot root;
    const fs::path target = root.write("data/S_TMP00001.tif", "old");
    const fs::path source = root.write("source.tif", "pages");
    const fs::path other = root.write("data/.Other.tif.tmp.7", "another target's");
    const bool copy = std::string(c.mode) == "die-copy";
    for (int i = 0; i < 2; ++i) {
      ChildProcess writer({helper_path("interrupted_writer"), c.mode, copy ? source.string() : target.string(),
                           copy ? target.string() : "killed"});
      ASSERT_EQ(writer.wait_exit(), ChildProcess::kNotExited) << c.what << ": not killed at its rename";
    }
    // The second writer removed the first one's file and left its own.
    ASSERT_EQ(temporaries(root / "data").size(), 2u) << c.what;
    ASSERT_TRUE(c.next(target, source)) << c.what;
    EXPECT_EQ(temporaries(root / "data"), std::vector<std::string>{other.filename().string()}) << c.what;
    EXPECT_NE(zep::atomic_file::read_whole(target), "killed") << c.what;
  }
}

// A writer still at work (one that replaces a file without the lock) keeps its
// temporary file: only a dead writer's goes.
TEST(SharedSettings, TemporaryOfALiveWriterStays) {
  TempRoot root;
  const fs::path file = root.write("settings/live.ini", "[S]\n");
  ChildProcess writer({helper_path("interrupted_writer"), "pause", file.string(), "[S]\nfrom=writer\n"},
                      ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
  ASSERT_EQ(writer.read_line(), "paused");
  ASSERT_EQ(temporaries(root / "settings").size(), 1u);

  ASSERT_TRUE(profile::write_string(file, "S", "from", "test"));
  EXPECT_EQ(temporaries(root / "settings").size(), 1u) << "a live writer's temporary file was removed";

  ASSERT_TRUE(writer.write_line("go"));
  EXPECT_EQ(writer.read_line(), "done");
  EXPECT_EQ(writer.wait_exit(), 0);
  EXPECT_EQ(profile::get_string(file, "S", "from", ""), "writer");
  EXPECT_TRUE(temporaries(root / "settings").empty());
}

// ---- A folder shared by a group ----------------------------------------------------

// Two members of one group write a file in the group's 0770 folder, one after
// the other, with the usual umask 022. Run as root: the members are
// simulated users.
class GroupFolderTest : public ::testing::Test {
 protected:
  static constexpr gid_t kGroup = 64100;
  static inline const ChildOptions kFirst{.as_user = 64101, .as_group = 64101, .extra_groups = {kGroup}};
  static inline const ChildOptions kSecond{.as_user = 64102, .as_group = 64102, .extra_groups = {kGroup}};

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to write as the members of a group";
    // The members pass through the root folder and work in the group's one.
    fs::permissions(root_.path(), fs::perms(0711), fs::perm_options::replace);
    folder_ = root_ / "shared";
    fs::create_directory(folder_);
    ASSERT_EQ(::chown(folder_.c_str(), 0, kGroup), 0);
    fs::permissions(folder_, fs::perms(0770), fs::perm_options::replace);
    // The file as an install leaves it: the group's, read-write for it.
    file_ = root_.write("shared/Group.ini", "[S]\ninstalled=1\n");
    ASSERT_EQ(::chown(file_.c_str(), 0, kGroup), 0);
    fs::permissions(file_, fs::perms(0660), fs::perm_options::replace);
    mask_ = ::umask(022);
  }
  void TearDown() override {
    if (::geteuid() == 0) ::umask(mask_);
  }

  // The writer runs from a copy the member can reach (ChildProcess makes it).
  int write_as(const ChildOptions& who, const std::string& key) {
    ChildProcess writer({helper_path("profile_writer_helper"), "profile", file_.string(), "S", key, "1"}, who);
    EXPECT_TRUE(writer.started()) << "the writer was not started as " << *who.as_user;
    return writer.wait_exit();
  }

  static struct stat stat_of(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
  }

  TempRoot root_;
  fs::path folder_;
  fs::path file_;
  mode_t mask_ = 022;
};

TEST_F(GroupFolderTest, EveryMemberWritesAfterAnother) {
  ASSERT_EQ(write_as(kFirst, "first"), 0);
  // The rewritten file is the first member's now, but still the group's.
  struct stat file = stat_of(file_);
  EXPECT_EQ(file.st_uid, *kFirst.as_user);
  EXPECT_EQ(file.st_gid, kGroup);
  EXPECT_EQ(file.st_mode & 07777, 0660u);
  // The lock file the first member made is the group's and open to it.
  struct stat lock = stat_of(zep::atomic_file::lock_path_for(file_));
  EXPECT_EQ(lock.st_gid, kGroup);
  EXPECT_EQ(lock.st_mode & 07777, 0660u);

  ASSERT_EQ(write_as(kSecond, "second"), 0) << "the second member could not write after the first";
  ASSERT_EQ(write_as(kFirst, "third"), 0);
  EXPECT_EQ(profile::key_names(file_, "S"), (std::vector<std::string>{"installed", "first0", "second0", "third0"}));
  EXPECT_EQ(stat_of(file_).st_gid, kGroup);
}

// A lock file that a member's writer made with its umask (0644, its own) before
// the lock files took the target's mode: the other members lock it read-only.
TEST_F(GroupFolderTest, ALockFileOthersMayOnlyReadStillLocks) {
  const fs::path lock = zep::atomic_file::lock_path_for(file_);
  root_.write("shared/" + lock.filename().string(), "");
  ASSERT_EQ(::chown(lock.c_str(), *kFirst.as_user, *kFirst.as_group), 0);
  fs::permissions(lock, fs::perms(0644), fs::perm_options::replace);

  ASSERT_EQ(write_as(kFirst, "first"), 0);
  ASSERT_EQ(write_as(kSecond, "second"), 0);
  EXPECT_EQ(profile::key_names(file_, "S"), (std::vector<std::string>{"installed", "first0", "second0"}));
}

}  // namespace
