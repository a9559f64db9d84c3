// The registry stand-in: the file format both ways, names without case, "key
// cannot be opened" against "value missing", the files chosen by the
// environment, key deletion with its subkeys, and writes from several processes.
#include "zep/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "child_process.h"
#include "temp_root.h"

namespace {

using zep::registry::Root;
using zep::registry::Value;
using zep::testing::TempRoot;
namespace registry = zep::registry;

constexpr Root kMachine = Root::LocalMachine;

std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Value binary_value(std::vector<uint8_t> bytes) {
  Value v;
  v.kind = Value::Kind::Binary;
  v.bytes = std::move(bytes);
  return v;
}

// Sets and restores one environment variable for a test's duration.
class ScopedEnv {
 public:
  // A null value unsets the variable, which is not the same as setting it to an empty text. The
  // old value is copied before the change, because setenv may invalidate what getenv returned.
  // Only the pointer to the name is kept, so the name must outlive the object; the tests pass
  // literals.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // An old_ without a value means the variable was not set before, so it is removed again rather
  // than left behind as an empty text.
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(RegistryFormat, WritesTheExportFormatAndReadsItBack) {
  TempRoot root;
  const char* key = "Software\\Vendor\\Product";
  ASSERT_TRUE(registry::set_text(kMachine, key, "Setting Path", "/srv/zep/settings"));
  ASSERT_TRUE(registry::set_text(kMachine, key, "Escapes", "C:\\dir\\ \"quoted\""));
  ASSERT_TRUE(registry::set_dword(kMachine, key, "Count", 10));
  ASSERT_TRUE(registry::set_dword(kMachine, key, "Max", 0xFFFFFFFFu));
  ASSERT_TRUE(registry::set_value(kMachine, key, "Blob", binary_value({0x01, 0x02, 0xAB})));
  ASSERT_TRUE(registry::set_value(kMachine, key, "Nothing", binary_value({})));
  ASSERT_TRUE(registry::set_text(kMachine, key, "", "default value"));
  ASSERT_TRUE(registry::set_text(kMachine, key, "Empty", ""));

  // Values stay in the order of their first write. Numbers take eight lowercase hex digits, so 10
  // becomes 0000000a; binary data is two digits a byte, joined by commas. Quotes and backslashes
  // inside a text get a backslash before them, and the value with the empty name is written as @.
  EXPECT_EQ(slurp(root / "registry/machine.reg"),
            "[Software\\Vendor\\Product]\n"
            "\"Setting Path\"=\"/srv/zep/settings\"\n"
            "\"Escapes\"=\"C:\\\\dir\\\\ \\\"quoted\\\"\"\n"
            "\"Count\"=dword:0000000a\n"
            "\"Max\"=dword:ffffffff\n"
            "\"Blob\"=hex:01,02,ab\n"
            "\"Nothing\"=hex:\n"
            "@=\"default value\"\n"
            "\"Empty\"=\"\"\n");

  // raw() gives a text with a closing zero, a number as four bytes with the lowest first, so 10 is
  // 0a 00 00 00, and binary data as it is. That keeps two empty values apart: the text Empty is
  // one zero byte, the binary Nothing has none.
  struct Case {
    const char* name;
    std::vector<uint8_t> raw;
  } cases[] = {
      {"Setting Path", {'/', 's', 'r', 'v', '/', 'z', 'e', 'p', '/', 's', 'e', 't', 't', 'i', 'n', 'g', 's', 0}},
      {"Escapes", {'C', ':', '\\', 'd', 'i', 'r', '\\', ' ', '"', 'q', 'u', 'o', 't', 'e', 'd', '"', 0}},
      {"Count", {0x0a, 0, 0, 0}},
      {"Max", {0xff, 0xff, 0xff, 0xff}},
      {"Blob", {0x01, 0x02, 0xab}},
      {"Nothing", {}},
      {"", {'d', 'e', 'f', 'a', 'u', 'l', 't', ' ', 'v', 'a', 'l', 'u', 'e', 0}},
      {"Empty", {0}},
  };
  for (const Case& c : cases) {
    auto q = registry::query(kMachine, key, c.name);
    ASSERT_TRUE(q.key_opened);
    ASSERT_TRUE(q.value.has_value()) << c.name;
    EXPECT_EQ(q.value->raw(), c.raw) << c.name;
  }
  EXPECT_EQ(registry::query(kMachine, key, "Count").value->dword, 10u);
  EXPECT_EQ(registry::query(kMachine, key, "Escapes").value->text, "C:\\dir\\ \"quoted\"");
}

TEST(RegistryFormat, ReadsHandWrittenFiles) {
  TempRoot root;
  // The title line, the comment and the blanks around brackets, names and values do not disturb
  // the reader. A backslash at the end of a hex line joins the next line to it, so Long has four
  // bytes. A separator at the end of a header changes nothing: [Software\A\] continues the key
  // [Software\A], and the values of both sections count.
  root.write("registry/machine.reg",
             "Windows Registry Editor Version 5.00\n"
             "\n"
             "; installed by hand\n"
             "  [ Software\\A ]  \n"
             "  \"Spaced\" = \"x\"  \n"
             "\"Upper\"=DWORD:0000ABCD\n"
             "\"Short\"=dword:1f\n"
             "\"Long\"=hex:01,02,\\\n"
             "  03,04\n"
             "\"Expand\"=hex(2):41,00\n"
             "\"Broken\"=\"no end\n"
             "\"Other\\\\Slash\"=\"a\\b\"\n"
             "@=dword:00000001\n"
             "[Software\\A\\]\n"
             "\"Second\"=\"merged\"\n");
  const char* key = "software\\a";
  EXPECT_EQ(registry::query(kMachine, key, "Spaced").value->text, "x");
  EXPECT_EQ(registry::query(kMachine, key, "Upper").value->dword, 0xABCDu);
  EXPECT_EQ(registry::query(kMachine, key, "Short").value->dword, 0x1Fu);
  EXPECT_EQ(registry::query(kMachine, key, "Long").value->bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_FALSE(registry::query(kMachine, key, "Expand").value.has_value());  // not a kind we hold
  EXPECT_FALSE(registry::query(kMachine, key, "Broken").value.has_value());
  EXPECT_EQ(registry::query(kMachine, key, "Other\\Slash").value->text, "a\\b");  // lone "\" kept
  EXPECT_EQ(registry::query(kMachine, key, "").value->dword, 1u);
  EXPECT_EQ(registry::query(kMachine, key, "Second").value->text, "merged");
  // Expand and Broken are left out because their lines do not read as values. The others come in
  // file order across both sections, with the default value as an empty name.
  EXPECT_EQ(registry::value_names(kMachine, key),
            (std::vector<std::string>{"Spaced", "Upper", "Short", "Long", "Other\\Slash", "", "Second"}));

  // A write keeps every line it does not change, even those it cannot read.
  const std::string before = slurp(root / "registry/machine.reg");
  ASSERT_TRUE(registry::set_dword(kMachine, key, "Short", 2));
  std::string expected = before;
  // 16 is the length of the text searched for, quotes included: 7 for the name, 1 for "=", 6 for
  // "dword:" and 2 digits. It has to change with that text, or the expected file is cut in the
  // wrong place.
  expected.replace(expected.find("\"Short\"=dword:1f"), 16, "\"Short\"=dword:00000002");
  EXPECT_EQ(slurp(root / "registry/machine.reg"), expected);

  ASSERT_TRUE(registry::set_text(kMachine, key, "long", "now text"));  // the continuation goes too
  EXPECT_EQ(slurp(root / "registry/machine.reg").find("03,04"), std::string::npos);
  EXPECT_EQ(registry::query(kMachine, key, "Long").value->text, "now text");
}

TEST(RegistryKeys, NamesWithoutCaseAndTheThreeOutcomesOfAQuery) {
  TempRoot root;
  root.write("registry/machine.reg",
             "[SOFTWARE\\TULK\\Varnel-DMS\\Pellmark]\n"
             "\"Directory Path\"=\"/opt/zep/bin\"\n"
             "[Software\\Deep\\Only\\Leaf]\n");
  // `opened` false means there is no such key; true without a `text` means the key is there but
  // lacks the value. A key also exists when a longer header passes through it:
  // [Software\Deep\Only\Leaf] alone makes Software\Deep\Only open. Doubled and outer separators
  // are ignored, and names match as a whole, so Varnel is not found in Varnel-DMS.
  struct Case {
    const char* subkey;
    const char* name;
    bool opened;
    std::optional<std::string> text;
  } cases[] = {
      {"SOFTWARE\\TULK\\Varnel-DMS\\Pellmark", "Directory Path", true, "/opt/zep/bin"},
      {"software\\tulk\\varnel-dms\\PELLMARK", "directory path", true, "/opt/zep/bin"},
      {"\\Software\\TULK\\\\Varnel-DMS\\Pellmark\\", "Directory Path", true, "/opt/zep/bin"},
      {"SOFTWARE\\TULK\\Varnel-DMS\\Pellmark", "Setting Path", true, std::nullopt},  // value missing
      {"SOFTWARE\\TULK\\Varnel-DMS\\Missing", "Directory Path", false, std::nullopt},  // key missing
      {"SOFTWARE\\TULK\\Varnel-DMS\\Pellmark\\Sub", "Directory Path", false, std::nullopt},
      {"SOFTWARE\\TULK\\Varnel", "Directory Path", false, std::nullopt},  // a prefix of a name is no key
      {"SOFTWARE\\TULK", "Directory Path", true, std::nullopt},  // parents of a key exist
      {"Software\\Deep\\Only", "x", true, std::nullopt},
      {"", "Directory Path", true, std::nullopt},  // the root always opens
  };
  for (const Case& c : cases) {
    auto q = registry::query(kMachine, c.subkey, c.name);
    EXPECT_EQ(q.key_opened, c.opened) << c.subkey;
    EXPECT_EQ(registry::key_exists(kMachine, c.subkey), c.opened) << c.subkey;
    EXPECT_EQ(q.value.has_value(), c.text.has_value()) << c.subkey << " " << c.name;
    if (q.value && c.text) {
      EXPECT_EQ(q.value->text, *c.text);
    }
  }
}

TEST(RegistryKeys, MissingFileIsAnEmptyRegistry) {
  TempRoot root;
  EXPECT_TRUE(registry::key_exists(kMachine, ""));
  EXPECT_FALSE(registry::key_exists(kMachine, "Software"));
  auto q = registry::query(kMachine, "", "Directory Path");
  // The root opens even without a file, so only the empty `value` tells the caller that nothing is
  // stored.
  EXPECT_TRUE(q.key_opened);
  EXPECT_FALSE(q.value.has_value());
  EXPECT_TRUE(registry::subkey_names(kMachine, "").empty());
}

TEST(RegistryKeys, ListsOfSubkeysAndValues) {
  TempRoot root;
  // Subkeys are the next name below the key, each given once in the spelling seen first and sorted
  // without case. A comes from [Soft\A\x], and the later [Soft\a] adds nothing; x lies one level
  // too deep, and [Softer] merely begins with the same letters as Soft.
  root.write("registry/machine.reg",
             "[Soft\\b]\n[Soft\\A\\x]\n[soft\\C]\n\"v2\"=\"\"\n\"V1\"=\"\"\n[Soft\\a]\n[Softer]\n");
  EXPECT_EQ(registry::subkey_names(kMachine, "SOFT"), (std::vector<std::string>{"A", "b", "C"}));
  EXPECT_EQ(registry::subkey_names(kMachine, ""), (std::vector<std::string>{"Soft", "Softer"}));
  EXPECT_EQ(registry::subkey_names(kMachine, "Soft\\C").size(), 0u);
  // Values, unlike subkeys, keep the order of the file.
  EXPECT_EQ(registry::value_names(kMachine, "Soft\\c"), (std::vector<std::string>{"v2", "V1"}));
  EXPECT_TRUE(registry::value_names(kMachine, "Missing").empty());
}

TEST(RegistryWrite, CreatesReplacesAndDeletes) {
  TempRoot root;
  const auto file = root / "registry/machine.reg";
  root.write("registry/machine.reg", "[A]\n\"x\"=\"1\"\n\n[B]\n\"y\"=dword:00000002\n");

  // A value set under another spelling replaces the one there, keeping its name.
  ASSERT_TRUE(registry::set_text(kMachine, "a", "X", "9"));
  ASSERT_TRUE(registry::set_text(kMachine, "A", "z", "3"));
  ASSERT_TRUE(registry::set_dword(kMachine, "New\\Key", "n", 4));
  // x keeps its spelling and place, z goes after it but before the blank line that ends the
  // section, and the new key is added at the end behind a blank line of its own.
  EXPECT_EQ(slurp(file),
            "[A]\n\"x\"=\"9\"\n\"z\"=\"3\"\n\n[B]\n\"y\"=dword:00000002\n\n[New\\Key]\n\"n\"=dword:00000004\n");

  EXPECT_TRUE(registry::create_key(kMachine, "B"));  // exists: nothing written
  EXPECT_TRUE(registry::create_key(kMachine, "New"));  // a parent exists already
  EXPECT_TRUE(registry::create_key(kMachine, "Empty\\Key"));
  EXPECT_TRUE(registry::key_exists(kMachine, "empty\\KEY"));
  EXPECT_TRUE(registry::create_key(kMachine, ""));

  EXPECT_TRUE(registry::delete_value(kMachine, "a", "x"));
  EXPECT_FALSE(registry::query(kMachine, "A", "x").value.has_value());
  // Deleting a value that is not there returns false, whereas the profile's delete_key reports
  // success in the same situation.
  EXPECT_FALSE(registry::delete_value(kMachine, "A", "x"));        // value missing
  EXPECT_FALSE(registry::delete_value(kMachine, "Missing", "x"));  // key missing

  // Refused: texts that would break the file, values on the root.
  EXPECT_FALSE(registry::set_text(kMachine, "A", "k", "two\nlines"));
  EXPECT_FALSE(registry::set_text(kMachine, "A", "k\n[B]", "v"));
  EXPECT_FALSE(registry::set_text(kMachine, "A\n[B]", "k", "v"));
  // The root can hold keys but no values of its own, so this fails although create_key on the same
  // empty path succeeds.
  EXPECT_FALSE(registry::set_text(kMachine, "", "k", "v"));
  EXPECT_FALSE(registry::query(kMachine, "A", "k").value.has_value());
}

// A key path with blanks or separators at its ends is the key without them,
// for a write as for a read: what is written reads back under the same
// spelling, and a second write changes the first one's section.
TEST(RegistryWrite, KeyPathsWithBlanksAtTheEndsNameOneKey) {
  const char* spellings[] = {" Software\\Zep", "Software\\Zep ", "\tSoftware\\Zep\t",
                             "\\ Software\\Zep \\", " \\Software\\Zep\\ "};
  for (const char* key : spellings) {
    TempRoot root;
    ASSERT_TRUE(registry::set_text(kMachine, key, "v", "1")) << key;
    ASSERT_TRUE(registry::set_dword(kMachine, key, "n", 2)) << key;
    // The third write must find the line of the first: v changes in place and stays ahead of n. A
    // second section or a repeated v would mean that the path was stored or compared with its
    // outer blanks.
    ASSERT_TRUE(registry::set_text(kMachine, key, "v", "3")) << key;
    EXPECT_EQ(slurp(root / "registry/machine.reg"), "[Software\\Zep]\n\"v\"=\"3\"\n\"n\"=dword:00000002\n")
        << "[" << key << "]";
    for (const char* asked : {key, "Software\\Zep"}) {
      auto q = registry::query(kMachine, asked, "v");
      EXPECT_TRUE(q.key_opened) << asked;
      // The fallback text avoids reading through an empty optional and makes the comparison fail
      // instead.
      EXPECT_EQ(q.value ? q.value->text : "missing", "3") << asked;
      EXPECT_EQ(registry::value_names(kMachine, asked), (std::vector<std::string>{"v", "n"})) << asked;
    }
    EXPECT_TRUE(registry::delete_key(kMachine, key)) << key;
    EXPECT_FALSE(registry::key_exists(kMachine, "Software\\Zep")) << key;
  }
  // Blanks inside the path belong to the names.
  TempRoot root;
  // The two names here are "A " and " B" with their blanks, so A\B is another key.
  ASSERT_TRUE(registry::set_text(kMachine, "A \\ B", "v", "1"));
  EXPECT_EQ(registry::query(kMachine, "A \\ B", "v").value->text, "1");
  EXPECT_FALSE(registry::key_exists(kMachine, "A\\B"));
}

TEST(RegistryWrite, DeletingAKeyRemovesItsSubkeys) {
  TempRoot root;
  const auto file = root / "registry/machine.reg";
  root.write("registry/machine.reg",
             "[Soft]\n\"keep\"=\"1\"\n\n[Soft\\App]\n\"a\"=\"1\"\n\n[Other]\n\"o\"=\"1\"\n\n"
             "[soft\\app\\Sub\\Deeper]\n\"d\"=\"1\"\n[Soft\\Application]\n\"s\"=\"1\"\n");
  // Deletion goes by whole names: Soft\App and the keys below it are removed wherever they stand,
  // [soft\app\Sub\Deeper] too although [Other] comes between. Soft\Application merely starts with
  // the same letters and stays. The blank line after the removed [Soft\App] goes with it.
  EXPECT_TRUE(registry::delete_key(kMachine, "SOFT\\APP"));
  EXPECT_FALSE(registry::key_exists(kMachine, "Soft\\App"));
  // Sub had no header of its own; it existed only through Sub\Deeper and vanishes with it.
  EXPECT_FALSE(registry::key_exists(kMachine, "Soft\\App\\Sub"));
  EXPECT_TRUE(registry::key_exists(kMachine, "Soft\\Application"));
  EXPECT_EQ(slurp(file),
            "[Soft]\n\"keep\"=\"1\"\n\n[Other]\n\"o\"=\"1\"\n\n[Soft\\Application]\n\"s\"=\"1\"\n");
  EXPECT_FALSE(registry::delete_key(kMachine, "Soft\\App"));  // gone already
  EXPECT_FALSE(registry::delete_key(kMachine, ""));           // the root stays
}

TEST(RegistryFiles, TheEnvironmentChoosesTheFiles) {
  TempRoot root;
  root.write("a/machine.reg", "[M]\n\"v\"=\"machine\"\n");
  root.write("b/user.reg", "[U]\n\"v\"=\"user\"\n");
  {
    ScopedEnv machine("ZEP_REGISTRY_MACHINE", (root / "a/machine.reg").c_str());
    ScopedEnv user("ZEP_REGISTRY_USER", (root / "b/user.reg").c_str());
    EXPECT_EQ(registry::file_of(Root::LocalMachine), root / "a/machine.reg");
    EXPECT_EQ(registry::file_of(Root::CurrentUser), root / "b/user.reg");
    EXPECT_EQ(registry::query(Root::LocalMachine, "M", "v").value->text, "machine");
    EXPECT_EQ(registry::query(Root::CurrentUser, "U", "v").value->text, "user");
    EXPECT_FALSE(registry::key_exists(Root::CurrentUser, "M"));
  }
  {
    // Defaults: the suite root's registry folder, and the user's config folder,
    // which a first write creates.
    ScopedEnv machine("ZEP_REGISTRY_MACHINE", nullptr);
    // An empty setting counts like none, so the default path is used.
    ScopedEnv user("ZEP_REGISTRY_USER", "");
    ScopedEnv config("XDG_CONFIG_HOME", (root / "config").c_str());
    EXPECT_EQ(registry::file_of(Root::LocalMachine), root.path() / "registry" / "machine.reg");
    EXPECT_EQ(registry::file_of(Root::CurrentUser), root / "config/zep/user.reg");
    ASSERT_TRUE(registry::set_dword(Root::CurrentUser, "Pellmark\\Tollan", "MainLeft", 120));
    // 120 is 7 * 16 + 8, hence 00000078.
    EXPECT_EQ(slurp(root / "config/zep/user.reg"), "[Pellmark\\Tollan]\n\"MainLeft\"=dword:00000078\n");
  }
  {
    // With neither variable set the path is built from HOME. Nothing is written here; only the
    // choice of the file is asked.
    ScopedEnv user("ZEP_REGISTRY_USER", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", (root / "home").c_str());
    EXPECT_EQ(registry::file_of(Root::CurrentUser), root / "home/.config/zep/user.reg");
  }
}

TEST(RegistryWrite, ConcurrentProcessesLoseNoValue) {
  TempRoot root;
  root.write("registry/machine.reg", "[Shared]\n\"existing\"=\"1\"\n");
  constexpr int kProcesses = 4;
  constexpr int kValues = 30;
  std::vector<std::vector<std::string>> commands;
  for (int p = 0; p < kProcesses; ++p) {
    // Half of them write into a key of their own, half into the shared key.
    std::string subkey = p % 2 ? "Shared" : "Own\\" + std::to_string(p);
    // Processes 1 and 3 share one key, 0 and 2 get Own\0 and Own\2. All of it lands in one file,
    // so even writers of different keys compete for the same rewrite. The prefix keeps the value
    // names of the processes apart.
    commands.push_back({zep::testing::helper_path("profile_writer_helper"), "registry", subkey,
                        "p" + std::to_string(p) + "_", std::to_string(kValues)});
  }
  for (int status : zep::testing::run_concurrently(commands)) EXPECT_EQ(status, 0);
  for (int p = 0; p < kProcesses; ++p) {
    std::string subkey = p % 2 ? "Shared" : "Own\\" + std::to_string(p);
    for (int i = 0; i < kValues; ++i) {
      std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
      auto q = registry::query(kMachine, subkey, name);
      ASSERT_TRUE(q.value.has_value()) << subkey << " " << name;
      // The helper is expected to store each value's own name as its text, so a text that ended up
      // under another name shows.
      EXPECT_EQ(q.value->text, name);
    }
  }
  // This value was there before the helpers started and must survive all their rewrites.
  EXPECT_TRUE(registry::query(kMachine, "Shared", "existing").value.has_value());
}

}  // namespace
