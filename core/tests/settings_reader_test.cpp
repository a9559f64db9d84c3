// The fax core's settings lookup: which Quorrel.ini is used, the registry
// reader with its Quorrel.ini fallback, number texts and folder location.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings_reader.h"
#include "temp_root.h"
#include "zep/registry.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;
using zep::registry::Root;

// Puts the settings lookup through tables of cases, three of the five tests working in a temporary
// folder tree of their own and one passing plain texts. The stages covered are which folder's
// Quorrel.ini supplies the subkey, how a setting is taken from the registry, the ini section or
// the default, and how number texts and folder names are then interpreted. Where a table allows a
// null pointer, it means the item is absent, which is not the same as an empty text.
constexpr const char* kSubkey = "SOFTWARE\\Test\\Fax";

// The current folder's ini is chosen when its subkey is present and not empty. Otherwise the
// answer is the path in the module folder, even in the rows that write no file there, and the
// subkey then drops to kDefaultSubkey. The second row has both files, yet the empty current subkey
// lets Mod\Key through.
TEST(QuorrelIniChoice, CurrentFolderWinsOnlyWithASubkey) {
  struct Case {
    const char* name;
    const char* current_ini;  // nullptr: no file in the current folder
    const char* module_ini;   // nullptr: no file beside the library
    bool expect_current;
    const char* expect_subkey;
  };
  const Case cases[] = {
      {"current names a subkey", "[initialization]\nsubkey=Cur\\Key\n",
       "[initialization]\nsubkey=Mod\\Key\n", true, "Cur\\Key"},
      {"current subkey empty", "[initialization]\nsubkey=\n", "[initialization]\nsubkey=Mod\\Key\n",
       false, "Mod\\Key"},
      {"current without the key", "[Setting]\nDebug=0\n", nullptr, false, q::kDefaultSubkey},
      {"no file anywhere", nullptr, nullptr, false, q::kDefaultSubkey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zep::testing::TempRoot root;
    const fs::path current = root / "cwd";
    const fs::path module = root / "bin";
    fs::create_directories(current);
    if (c.current_ini) root.write("cwd/Quorrel.ini", c.current_ini);
    if (c.module_ini) root.write("bin/Quorrel.ini", c.module_ini);
    const q::IniChoice choice = q::choose_quorrel_ini(current, module);
    EXPECT_EQ(choice.ini_path, (c.expect_current ? current : module) / "Quorrel.ini");
    EXPECT_EQ(choice.subkey, c.expect_subkey);
  }
}

TEST(ReadQuorrelSetting, RegistryThenIniSectionNamedLikeTheSubkey) {
  struct Case {
    const char* name;
    bool key_exists;
    const char* registry_value;  // nullptr: value missing
    const char* ini_value;       // nullptr: no key in the ini section
    int32_t size;
    const char* expect;
  };
  // 300 characters cannot fit the 256-byte buffer of its row, so the reader has to go on to the
  // ini. The table keeps a pointer into this string, which must therefore outlive it.
  const std::string long_value(300, 'r');
  const Case cases[] = {
      {"registry value", true, "/from/registry", "/from/ini", 256, "/from/registry"},
      {"value missing: ini section supplies it", true, nullptr, "/from/ini", 256, "/from/ini"},
      {"value missing and no ini key", true, nullptr, nullptr, 256, "dflt"},
      {"ini text beginning with the marker counts as missing", true, nullptr, "&%)(=+-tail", 256,
       "dflt"},
      {"key missing: ini not read", false, nullptr, "/from/ini", 256, "dflt"},
      {"value longer than the buffer falls back to the ini", true, long_value.c_str(), "/ini", 256,
       "/ini"},
      {"value that does not fit, no ini key: default cut to the buffer", true, "abcdefgh", nullptr, 4,
       "dfl"},
      {"ini text cut to the buffer less one", true, nullptr, "/ini/long", 5, "/ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zep::testing::TempRoot root;
    // The row without a key still gets an ini text below, so its expected "dflt" shows that the
    // ini is no substitute for a missing key, only for a missing or unusable value.
    if (c.key_exists) {
      ASSERT_TRUE(zep::registry::create_key(Root::LocalMachine, kSubkey));
    }
    if (c.registry_value) {
      ASSERT_TRUE(zep::registry::set_text(Root::LocalMachine, kSubkey, "Directory Path", c.registry_value));
    }
    // The section header is written in all rows, so a null ini_value tests a missing key inside a
    // section that exists.
    std::string ini = "[" + std::string(kSubkey) + "]\n";
    if (c.ini_value) ini += "Directory Path=" + std::string(c.ini_value) + "\n";
    const fs::path ini_path = root.write("Quorrel.ini", ini);

    // The eight bytes beyond the size given to the reader are guards. Prefilling with 'x' also
    // makes any byte the reader fails to clear visible.
    std::vector<char> buffer(static_cast<std::size_t>(c.size) + 8, 'x');
    q::ReadQuorrelSetting(Root::LocalMachine, kSubkey, "Directory Path", buffer.data(), c.size, "dflt",
                          ini_path.c_str());
    EXPECT_STREQ(buffer.data(), c.expect);
    // Nothing is written past the buffer, and its unused part is zero.
    EXPECT_EQ(buffer[static_cast<std::size_t>(c.size)], 'x');
    // With size 5, "/ini" takes indexes 0 to 3 and this is its terminator. With size 256,
    // "/from/ini" ends at index 9, so a zero at 255 shows the tail was cleared too.
    EXPECT_EQ(buffer[static_cast<std::size_t>(c.size) - 1], '\0');
  }
}

// The prefix picks the base: "0X10" is 16 and "010" is 8. Reading stops at the first character
// that does not belong to the number, so "12abc" gives 12, and a text with no number gives 0.
// "0xffffffff" sets all 32 bits and comes back as -1.
TEST(NumberText, ReadLikeTheCLibrary) {
  const std::pair<const char*, int32_t> cases[] = {
      {"0", 0},      {"4", 4},          {"0x4", 4},         {"0X10", 16}, {"010", 8},
      {"0xffffff", 0xffffff}, {"0xffffffff", -1}, {"  -3", -3}, {"abc", 0}, {"", 0},
      {"12abc", 12},
  };
  for (const auto& [text, expect] : cases) EXPECT_EQ(q::parse_number_text(text), expect) << text;
}

TEST(LocateFolder, BelowTheBaseBeforeItself) {
  zep::testing::TempRoot root;
  const fs::path base = root / "base";
  fs::create_directories(base / "img");
  // With img below both folders, the result tells which place was tried first.
  fs::create_directories(root / "cwd" / "img");
  fs::create_directories(root / "cwd" / "own");
  root.write("base/file.txt", "x");
  const fs::path before = fs::current_path();
  fs::current_path(root / "cwd");
  // The table holds raw pointers, so these texts are kept in named strings that live as long as it
  // does.
  const std::string b = base.string();
  const std::string absolute_existing = (root / "cwd" / "own").string();
  const std::string absolute_missing = (root / "nothing").string();
  struct Case {
    const char* path;
    const char* base;
    int32_t expect;
  };
  const Case cases[] = {
      {"img", b.c_str(), q::kFoundBelowBase},           // found below base, also below cwd
      {"own", b.c_str(), q::kFoundItself},              // only below the current folder
      {"file.txt", b.c_str(), q::kFoundNeither},        // a file is no folder
      {"missing", b.c_str(), q::kFoundNeither},
      {absolute_existing.c_str(), b.c_str(), q::kFoundItself},
      {absolute_missing.c_str(), b.c_str(), q::kFoundNeither},
      {nullptr, b.c_str(), q::kFoundNeither},
      {"img", nullptr, q::kNoBase},
  };
  for (const Case& c : cases)
    EXPECT_EQ(q::LocateFolder(c.path, c.base), c.expect) << (c.path ? c.path : "(null)");
  // The current folder belongs to the whole process and would carry over into later tests. A
  // failed EXPECT does not leave the function, so the loop still reaches this line.
  fs::current_path(before);
}

// With always_below set, a relative value is joined to the setting path whether or not the folder
// exists. Without it the folder must be found: db is made here and becomes setting + "/db", while
// nodb comes back unchanged. The elsewhere folder is never created, so keeping an absolute path
// does not depend on its existence.
TEST(ConfiguredFolder, ImageAndTempAlwaysBelowTheSettingPath) {
  zep::testing::TempRoot root;
  const std::string setting = (root / "settings").string();
  fs::create_directories(root / "settings" / "db");
  const std::string elsewhere = (root / "elsewhere").string();
  struct Case {
    const char* name;
    std::string value;
    bool always_below;
    std::string expect;
  };
  const Case cases[] = {
      {"image folder not there yet", "img", true, setting + "/img"},
      {"image folder with a backslash", "System\\img", true, setting + "/System/img"},
      {"absolute image folder kept", elsewhere, true, elsewhere},
      {"empty image folder is the Setting Path", "", true, setting},
      {"database folder found below", "db", false, setting + "/db"},
      {"database folder not found stays relative", "nodb", false, "nodb"},
      {"database folder left at the Setting Path", setting, false, setting},
  };
  for (const Case& c : cases)
    EXPECT_EQ(q::join_configured_folder(c.value, setting, c.always_below), c.expect) << c.name;
}

}  // namespace
