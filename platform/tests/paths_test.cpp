// The suite root, Windows-style defaults, joining, folder chains, and where
// the program and its modules live.
#include "zep/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "temp_root.h"
#include "zep/library.h"

namespace {

namespace fs = std::filesystem;

// Sets or clears one environment variable for the life of the object.
class EnvVar {
 public:
  // Stores the name pointer without copying the text, so the name must outlive the object; the
  // callers pass string literals. The value needs to live only for this call, because setenv
  // copies it.
  EnvVar(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before the change, since the pointer from getenv may
    // go stale once the variable is set or cleared.
    if (const char* old = ::getenv(name)) old_ = old;
    // Null and "" are different requests: null removes the variable, while "" leaves it set but
    // empty.
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  // Puts back the earlier state, telling a variable that was empty (set to "" again) from one that
  // was absent (removed again). Two objects for the same name must end in reverse order, as nested
  // scopes do.
  ~EnvVar() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  // A copy would restore the variable a second time, possibly after other code had changed it.
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// With a TempRoot alive the suite root is its folder. Later tests depend on this when they build
// expected paths from root.path().
TEST(SuiteRoot, ComesFromTheEnvironment) {
  zep::testing::TempRoot root;
  EXPECT_EQ(zep::paths::suite_root(), root.path());
}

TEST(SuiteRoot, OtherwiseIsTheParentOfTheLibraryFolder) {
  // libzepplatform.so lies in <build>/bin, as it lies in <root>/bin when
  // installed.
  const fs::path expected = fs::weakly_canonical(fs::path(ZEP_TEST_BIN_DIR).parent_path());
  // An unset and an empty ZEP_ROOT must both fall back to the library's location. The cast gives
  // both list elements the type const char*, without which the braced list has no single element
  // type.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    EnvVar env("ZEP_ROOT", value);
    EXPECT_EQ(fs::weakly_canonical(zep::paths::suite_root()), expected);
  }
}

TEST(WindowsDefault, LandsUnderTheSuiteRoot) {
  zep::testing::TempRoot root;
  const fs::path r = root.path();
  struct Case {
    const char* windows;
    fs::path expected;
  };
  // A drive letter or one leading backslash puts the path under the root; a relative name stays
  // relative and a double backslash becomes "//". For "C:\a\..\..\..\etc" the first ".." removes
  // "a", the other two find nothing left to remove, and "etc" lands directly under the root. Path
  // comparison sees a trailing slash as an extra empty element, so "Setting\" must lose its last
  // separator.
  const std::vector<Case> cases = {
      {"C:\\Program Files\\X", r / "Program Files" / "X"},
      {"c:\\Program Files\\TULK\\Setting\\", r / "Program Files" / "TULK" / "Setting"},
      {"\\Temp", r / "Temp"},
      {"C:", r},
      {"D:Data", r / "Data"},
      {"C:\\a\\.\\b", r / "a" / "b"},
      {"C:\\a\\..\\..\\..\\etc", r / "etc"},  // ".." never climbs above the root
      {"relative\\name.ini", "relative/name.ini"},
      {"/srv/zep/settings", "/srv/zep/settings"},
      {"\\\\server\\share\\x", "//server/share/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(zep::paths::from_windows_default(c.windows), c.expected) << c.windows;
}

TEST(Join, AcceptsBackslashesInTheStoredName) {
  struct Case {
    const char* folder;
    const char* name;
    const char* expected;
  };
  // Exactly one separator ends up between folder and name, whichever side brings it. A leading
  // backslash does not make the name absolute while there is a folder: "/srv/fax" and "\Send" give
  // "/srv/fax/Send", but an empty folder and "\a" give "/a". An empty name adds no trailing slash.
  const std::vector<Case> cases = {
      {"/srv/fax", "SND00001.tif", "/srv/fax/SND00001.tif"},
      {"/srv/fax/", "SND00001.tif", "/srv/fax/SND00001.tif"},
      {"/srv/fax", "\\Send\\SndRavelle.mdb", "/srv/fax/Send/SndRavelle.mdb"},
      {"/srv/fax/", "\\Send", "/srv/fax/Send"},
      {"/srv/fax", "common\\\\x.kqt", "/srv/fax/common/x.kqt"},
      {"/srv/fax", "", "/srv/fax"},
      {"", "a\\b", "a/b"},
      {"", "\\a", "/a"},
      {"/", "bin", "/bin"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zep::paths::join(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
}

TEST(FolderChain, CreatesEveryMissingFolder) {
  zep::testing::TempRoot root;
  const fs::path deep = root.path() / "a" / "b" / "c" / "d";
  EXPECT_TRUE(zep::paths::create_folder_chain(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(zep::paths::create_folder_chain(deep));  // already there
  // Appending "" leaves a trailing slash, so the last component is empty; the chain must still
  // count as made.
  EXPECT_TRUE(zep::paths::create_folder_chain(root.path() / "e" / "f" / ""));

  // A file in the way, and nothing to make.
  std::ofstream(root.path() / "file") << "x";
  EXPECT_FALSE(zep::paths::create_folder_chain(root.path() / "file" / "sub"));
  // Existence alone is not success: the last component must be a folder, so a plain file of that
  // name fails.
  EXPECT_FALSE(zep::paths::create_folder_chain(root.path() / "file"));
  EXPECT_FALSE(zep::paths::create_folder_chain(""));

  // Relative chains grow from the current folder.
  const fs::path saved = fs::current_path();
  // The current folder belongs to the whole process. The check before the restore is an EXPECT,
  // which carries on after a failure, so the saved folder is put back either way.
  fs::current_path(root.path());
  EXPECT_TRUE(zep::paths::create_folder_chain("rel/x/y"));
  fs::current_path(saved);
  EXPECT_TRUE(fs::is_directory(root.path() / "rel" / "x" / "y"));
}

TEST(TempFolder, FollowsTmpdirWhenItIsAFolder) {
  zep::testing::TempRoot root;
  {
    EnvVar env("TMPDIR", root.path().c_str());
    EXPECT_EQ(zep::paths::temp_folder(), root.path());
  }
  {
    // The temporary path dies at the end of this statement, which is fine because the environment
    // holds its own copy of the text.
    EnvVar env("TMPDIR", (root.path() / "missing").c_str());
    EXPECT_EQ(zep::paths::temp_folder(), "/tmp");
  }
  {
    EnvVar env("TMPDIR", nullptr);
    EXPECT_EQ(zep::paths::temp_folder(), "/tmp");
  }
}

// Gives an address inside the executable itself; the return value plays no part.
int function_in_this_program() { return 7; }

TEST(ModulePaths, ProgramAndModules) {
  const fs::path program = zep::paths::program_path();
  EXPECT_TRUE(program.is_absolute());
  EXPECT_EQ(program.filename(), "platform_paths_test");
  // equivalent() compares the files themselves, so a different spelling of the same folder, for
  // example through a link, still matches.
  EXPECT_TRUE(fs::equivalent(program.parent_path(), ZEP_TEST_BIN_DIR));

  EXPECT_EQ(zep::paths::module_path_of(reinterpret_cast<const void*>(&function_in_this_program)),
            program);
  const fs::path platform =
      zep::paths::module_path_of(reinterpret_cast<const void*>(&zep::paths::suite_root));
  EXPECT_EQ(platform.filename(), "libzepplatform.so");
  EXPECT_TRUE(platform.is_absolute());
  EXPECT_EQ(zep::paths::module_path_of(nullptr), fs::path());
  // A stack address belongs to no loaded file, so the lookup must give an empty path, as it does
  // for null.
  int on_the_stack = 0;
  EXPECT_EQ(zep::paths::module_path_of(&on_the_stack), fs::path());

  auto lib = zep::library::Library::open_in_folder(ZEP_TEST_LIB_DIR, "BindProbe.dll");
  ASSERT_TRUE(lib.loaded()) << lib.error();
  EXPECT_EQ(zep::paths::module_path_of(lib.find("BindProbeAnswer")), lib.file());
}

TEST(ModulePaths, LoadedModuleBySystemName) {
  auto lib = zep::library::Library::open_in_folder(ZEP_TEST_LIB_DIR, "BindProbe.dll");
  ASSERT_TRUE(lib.loaded()) << lib.error();
  // Case is ignored, and ".dll", ".so" or no extension all lead to the same loaded module.
  for (const char* name : {"BindProbe.dll", "bindprobe.DLL", "BINDPROBE", "BindProbe.so"}) {
    const auto found = zep::paths::loaded_module_path(name);
    ASSERT_TRUE(found.has_value()) << name;
    EXPECT_TRUE(fs::equivalent(*found, lib.file())) << name;
  }
  EXPECT_EQ(zep::paths::loaded_module_path("libzepplatform").value_or("").filename(),
            "libzepplatform.so");
  EXPECT_EQ(zep::paths::loaded_module_path("Vantrel.dll"), std::nullopt);
  // One letter short of a loaded module's name: a mere prefix must not match.
  EXPECT_EQ(zep::paths::loaded_module_path("BindProb.dll"), std::nullopt);
  EXPECT_EQ(zep::paths::loaded_module_path(""), std::nullopt);
}

// "\\host\share\rest" meets the file system under the network root; a text
// that names no share, or that would climb out of one, names no folder.
TEST(NetworkPath, MapsUnderTheNetworkRoot) {
  zep::testing::TempRoot root;
  EnvVar net("ZEP_NETWORK_ROOT", "/srv/net");
  struct Case {
    const char* text;
    const char* folder;  // nullptr: names no folder
  };
  // Host and share must each be one plain component, divided by a backslash. After the share "/"
  // and "\" both separate. Any ".." component there is refused, even in "a\..\b", which would stay
  // inside the share; "a..b" and "..." are ordinary names.
  const Case cases[] = {
      {R"(\\10.0.0.5\share$)", "/srv/net/10.0.0.5/share$"},
      {R"(\\10.0.0.5\share$\)", "/srv/net/10.0.0.5/share$"},
      {R"(\\pc1\data\Fax\SND00001.tif)", "/srv/net/pc1/data/Fax/SND00001.tif"},
      {R"(\\pc1\data\a/b\\c\.\d)", "/srv/net/pc1/data/a/b/c/d"},  // runs and "." collapse
      {R"(\\pc1\data\a..b\...)", "/srv/net/pc1/data/a..b/..."},   // dots inside names are names
      {R"(\\)", nullptr},                                        // no host
      {R"(\\\share)", nullptr},                                  // a share without a host
      {R"(\\\share\rest)", nullptr},
      {R"(\\pc1)", nullptr},                                     // no share
      {R"(\\pc1\)", nullptr},
      {R"(\\pc1\\rest)", nullptr},                               // empty share
      {R"(\\..\share)", nullptr},                                // host not one component
      {R"(\\.\share)", nullptr},
      {R"(\\pc1\..)", nullptr},                                  // share not one component
      {R"(\\pc1/x\share)", nullptr},                             // "/" inside the host
      {R"(\\pc1\sh/are\x)", nullptr},                            // "/" inside the share
      {R"(\\pc1\share\..\other)", nullptr},                      // climbs out of the share
      {R"(\\pc1\share\a\..\b)", nullptr},
      {R"(\\pc1\share\a/../../x)", nullptr},
      {R"(\share\rest)", nullptr},                               // rooted, not network
      {"share", nullptr},
      {"/srv/net/pc1/share", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<fs::path> mapped = zep::paths::map_network_path(c.text);
    if (c.folder == nullptr) {
      EXPECT_FALSE(mapped) << c.text << " -> " << mapped.value_or("");
    } else {
      ASSERT_TRUE(mapped) << c.text;
      EXPECT_EQ(*mapped, fs::path(c.folder)) << c.text;
    }
  }
  // A NUL inside a component ends no name early.
  EXPECT_FALSE(zep::paths::map_network_path(std::string("\\\\pc1\\sh\0x\\y", 12)));
  // The explicit length, 15, carries the NUL and the "b" into the string. Built from the bare
  // literal, the text would stop at "\\pc1\share\a", which is a valid path, and the check would
  // test nothing.
  EXPECT_FALSE(zep::paths::map_network_path(std::string("\\\\pc1\\share\\a\0b", 15)));
}

TEST(NetworkPath, RootComesFromTheEnvironmentOrTheSuiteRoot) {
  zep::testing::TempRoot root;
  {
    EnvVar net("ZEP_NETWORK_ROOT", nullptr);
    EXPECT_EQ(zep::paths::network_root(), root.path() / "net");
    EXPECT_EQ(zep::paths::map_network_path(R"(\\pc1\s\f)"), root.path() / "net/pc1/s/f");
  }
  {
    EnvVar net("ZEP_NETWORK_ROOT", "");
    EXPECT_EQ(zep::paths::network_root(), root.path() / "net");
  }
  {
    const fs::path here = fs::current_path();
    fs::current_path(root.path());
    // A relative value is taken from the current folder and normalised: "shares/.." cancels out
    // and leaves "mounts" under the root. The root is therefore queried before the old current
    // folder returns.
    EnvVar net("ZEP_NETWORK_ROOT", "shares/../mounts");
    EXPECT_EQ(zep::paths::network_root(), root.path() / "mounts");
    fs::current_path(here);
  }
}

TEST(NetworkPath, IsNetworkPath) {
  EXPECT_TRUE(zep::paths::is_network_path(R"(\\a.b.c.d\share$)"));
  // This looks at the prefix alone: two backslashes are enough here, although map_network_path
  // refuses the same text for want of a host.
  EXPECT_TRUE(zep::paths::is_network_path(R"(\\)"));
  EXPECT_FALSE(zep::paths::is_network_path(R"(\a)"));
  EXPECT_FALSE(zep::paths::is_network_path("//host/share"));
  EXPECT_FALSE(zep::paths::is_network_path(""));
}

}  // namespace
