// A symbolic link that another user planted at the name of a settings file:
// a process running as root must neither write nor read through it when the
// link's folder can be written by someone else (a shared Fax Data Path, a
// world-writable folder, another user's folder). The profile and registry
// files go through the atomic writer; window list files are replaced by a
// rename and read without following links. A link in a folder only root can
// write is still followed. Runs as root only (links of another user).
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "temp_root.h"
#include "zep/messages.h"
#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/windows.h"

namespace {

namespace fs = std::filesystem;
using zep::testing::TempRoot;

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

uid_t nobody() {
  const passwd* entry = ::getpwnam("nobody");
  return entry != nullptr ? entry->pw_uid : 65534;
}

gid_t users_group() {
  const group* entry = ::getgrnam("users");
  return entry != nullptr ? entry->gr_gid : 100;
}

// A folder as another user may find it, and who owns the link planted in it.
struct LinkCase {
  const char* name;
  mode_t folder_mode;
  bool folder_of_nobody;  // else root's
  bool link_of_nobody;    // else root's
  bool followed;          // root goes through the link
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

const LinkCase kCases[] = {
    {"WorldWritableFolder", 01777, false, true, false},
    // A member of the group could have swapped root's own link.
    {"GroupWritableFolder", 02775, false, false, false},
    {"AnotherUsersFolder", 0755, true, true, false},
    {"RootsOwnFolder", 0755, false, false, true},
};

class PlantedLink : public ::testing::TestWithParam<LinkCase> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "links of another user need root";
    const LinkCase& c = GetParam();
    shared_ = root_ / "shared";
    fs::create_directories(shared_);
    ASSERT_EQ(::chown(shared_.c_str(), c.folder_of_nobody ? nobody() : 0, users_group()), 0);
    ASSERT_EQ(::chmod(shared_.c_str(), c.folder_mode), 0);
    // The files the links point at: root's, in a folder of root's.
    victim_ini_ = root_.write("private/victim.ini", "[A]\nk=victim\n");
    victim_reg_ = root_.write("private/victim.reg", "[Software\\Test]\n\"v\"=\"victim\"\n");
  }

  // A link at `name` in the shared folder, owned as the case says.
  fs::path plant(const std::string& name, const fs::path& to) {
    const fs::path link = shared_ / name;
    fs::create_symlink(to, link);
    EXPECT_EQ(::lchown(link.c_str(), GetParam().link_of_nobody ? nobody() : 0, users_group()), 0);
    return link;
  }

  TempRoot root_;
  fs::path shared_;
  fs::path victim_ini_;
  fs::path victim_reg_;
};

TEST_P(PlantedLink, ProfileWritesAndReadsOnlyThroughATrustedLink) {
  const LinkCase& c = GetParam();
  const fs::path link = plant("dev.ini", victim_ini_);
  EXPECT_EQ(zep::profile::get_string(link, "A", "k", "none"), c.followed ? "victim" : "none");
  EXPECT_EQ(zep::profile::write_string(link, "Default", "DeviceId", "Priority"), c.followed);
  EXPECT_EQ(slurp(victim_ini_) == "[A]\nk=victim\n", !c.followed);
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_P(PlantedLink, RegistryWritesAndReadsOnlyThroughATrustedLink) {
  const LinkCase& c = GetParam();
  const fs::path link = plant("machine.reg", victim_reg_);
  ::setenv("ZEP_REGISTRY_MACHINE", link.c_str(), 1);
  using zep::registry::Root;
  const auto read = zep::registry::query(Root::LocalMachine, "Software\\Test", "v").value;
  EXPECT_EQ(read ? read->text : "<missing>", c.followed ? "victim" : "<missing>");
  EXPECT_EQ(zep::registry::set_text(Root::LocalMachine, "Software\\Test", "w", "x"), c.followed);
  EXPECT_EQ(slurp(victim_reg_) == "[Software\\Test]\n\"v\"=\"victim\"\n", !c.followed);
}

INSTANTIATE_TEST_SUITE_P(Folders, PlantedLink, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A window's list file swapped for a link to a copy of itself: the window is
// not found through it, and the next rewrite replaces the link, never the
// file it points at.
TEST(PlantedWindowLink, ListFilesAreNeitherReadNorWrittenThroughALink) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of another user need root";
  TempRoot root;
  zep::messages::ThreadQueue queue;
  auto window = zep::windows::Window::create("cPlanted", "one", [](const zep::windows::Message&) { return 0; });
  ASSERT_NE(window, nullptr);
  fs::path list_file;
  for (const auto& entry : fs::directory_iterator(root / "ipc"))
    if (entry.path().filename().string().rfind("window.", 0) == 0) list_file = entry.path();
  ASSERT_FALSE(list_file.empty());
  const fs::path copy = root.write("private/window-copy", slurp(list_file));
  fs::remove(list_file);
  fs::create_symlink(copy, list_file);
  ASSERT_EQ(::lchown(list_file.c_str(), nobody(), users_group()), 0);

  EXPECT_FALSE(zep::windows::find_window("cPlanted", "one"));
  ASSERT_TRUE(window->set_caption("two"));
  EXPECT_FALSE(fs::is_symlink(list_file));
  EXPECT_NE(slurp(copy).find("caption=one"), std::string::npos);
  EXPECT_TRUE(zep::windows::find_window("cPlanted", "two"));
}

}  // namespace
