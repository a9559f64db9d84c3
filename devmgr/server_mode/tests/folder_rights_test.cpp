// Folder rights as POSIX ACLs on a real folder tree, read back by getfacl:
// what a grant reaches (folders with default entries, files, the folders
// above), what it never reaches (targets of links), and that a revoke takes
// away exactly what grants add.
#include "zep/server_mode/folder_rights.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_root.h"

namespace zep::server_mode {
namespace {

namespace fs = std::filesystem;

// getfacl's entries of one path, "#effective" notes dropped.
std::vector<std::string> acl_lines(const fs::path& path) {
  zep::testing::ChildProcess run({"/usr/bin/getfacl", "--omit-header", "--absolute-names", "--physical", path.string()},
                                 {.pipe_stdout = true});
  std::istringstream lines(run.finish().output);
  std::vector<std::string> entries;
  std::string line;
  while (std::getline(lines, line)) {
    line = line.substr(0, line.find('\t'));
    if (!line.empty()) entries.push_back(line);
  }
  return entries;
}

bool has(const fs::path& path, const std::string& entry) {
  const std::vector<std::string> lines = acl_lines(path);
  return std::find(lines.begin(), lines.end(), entry) != lines.end();
}

// Entries naming a user or group (the base entries left out).
std::vector<std::string> named_entries(const fs::path& path) {
  std::vector<std::string> named;
  for (const std::string& line : acl_lines(path)) {
    const std::string bare = line.rfind("default:", 0) == 0 ? line.substr(8) : line;
    if ((bare.rfind("user:", 0) == 0 || bare.rfind("group:", 0) == 0) && bare.find("::") == std::string::npos)
      named.push_back(line);
  }
  return named;
}

void set_acl(const fs::path& path, const std::string& spec) {
  zep::testing::ChildProcess run({"/usr/bin/setfacl", "-m", spec, path.string()});
  ASSERT_EQ(run.finish().exit_code, 0) << spec;
}

class FolderRightsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/getfacl", X_OK) != 0) GTEST_SKIP() << "getfacl (package acl) is not installed";
    if (!folder_takes_acls(root_.path())) GTEST_SKIP() << "the temporary folder's file system keeps no ACLs";
    // A grant adds search entries on folders above the tree that "nobody"
    // cannot pass: above our temporary folder there must be none, or the
    // test would change folders that are not its own.
    for (fs::path p = root_.path().parent_path(); ; p = p.parent_path()) {
      struct stat st;
      if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
        GTEST_SKIP() << p << " cannot be searched by others";
      if (p == p.root_path()) break;
    }
    closed_ = root_ / "closed";
    data_ = closed_ / "data";
    fs::create_directories(data_ / "Device01");
    fs::permissions(closed_, fs::perms::owner_all, fs::perm_options::replace);
    root_.write("closed/data/dev.ini", "[Configuration]\n");
    root_.write("closed/data/Device01/page.tif", "II*");
    outside_file_ = root_.write("outside.txt", "not shared");
    fs::create_directories(root_ / "outside_dir");
    fs::create_symlink(outside_file_, data_ / "link.txt");
    fs::create_directory_symlink(root_ / "outside_dir", data_ / "link_dir");
  }

  zep::testing::TempRoot root_;
  fs::path closed_, data_, outside_file_;
};

TEST_F(FolderRightsTest, GrantReachesTheTreeAndTheWayInButNoLinkTarget) {
  grant_acl_rights(data_, Principal::user("nobody"));
  for (const fs::path& folder : {data_, data_ / "Device01"}) {
    EXPECT_TRUE(has(folder, "user:nobody:rwx")) << folder;
    EXPECT_TRUE(has(folder, "default:user:nobody:rwx")) << folder;
  }
  for (const fs::path& file : {data_ / "dev.ini", data_ / "Device01/page.tif"})
    EXPECT_TRUE(has(file, "user:nobody:rw-")) << file;
  // The folders above that nobody cannot pass get a search-only entry.
  EXPECT_TRUE(has(closed_, "user:nobody:--x"));
  EXPECT_TRUE(has(root_.path(), "user:nobody:--x"));
  EXPECT_TRUE(named_entries(outside_file_).empty());
  EXPECT_TRUE(named_entries(root_ / "outside_dir").empty());
}

TEST_F(FolderRightsTest, RevokeTakesBackEverythingAGrantAdded) {
  for (const Principal& who : {Principal::user("nobody"), Principal::group("users")}) {
    grant_acl_rights(data_, who);
    revoke_acl_rights(data_, who);
  }
  for (const fs::path& path : {root_.path(), closed_, data_, data_ / "Device01", data_ / "dev.ini",
                               data_ / "Device01/page.tif"})
    EXPECT_EQ(named_entries(path), std::vector<std::string>{}) << path;
  // No default ACL is left behind either: new files follow the umask again.
  EXPECT_FALSE(has(data_, "default:user::rwx"));
}

TEST_F(FolderRightsTest, EntriesOfOthersStay) {
  set_acl(data_ / "dev.ini", "user:daemon:r--");
  set_acl(data_, "default:user:daemon:r-x");
  // An entry above the tree that someone else gave stays, and makes a search
  // entry needless.
  set_acl(closed_, "user:nobody:r-x");
  grant_acl_rights(data_, Principal::user("nobody"));
  EXPECT_TRUE(has(closed_, "user:nobody:r-x"));
  revoke_acl_rights(data_, Principal::user("nobody"));
  EXPECT_TRUE(has(closed_, "user:nobody:r-x"));
  EXPECT_EQ(named_entries(data_ / "dev.ini"), std::vector<std::string>{"user:daemon:r--"});
  EXPECT_EQ(named_entries(data_), std::vector<std::string>{"default:user:daemon:r-x"});
}

TEST_F(FolderRightsTest, GroupGetsGroupEntries) {
  grant_acl_rights(data_, Principal::group("users"));
  EXPECT_TRUE(has(data_, "group:users:rwx"));
  EXPECT_TRUE(has(data_, "default:group:users:rwx"));
  EXPECT_TRUE(has(data_ / "dev.ini", "group:users:rw-"));
  EXPECT_TRUE(has(closed_, "group:users:--x"));
}

TEST_F(FolderRightsTest, UnknownNameChangesNothing) {
  grant_acl_rights(data_, Principal::user("zep-no-such-user"));
  grant_acl_rights(data_, Principal::user(""));
  for (const fs::path& path : {closed_, data_, data_ / "dev.ini"})
    EXPECT_EQ(named_entries(path), std::vector<std::string>{}) << path;
}

}  // namespace
}  // namespace zep::server_mode
