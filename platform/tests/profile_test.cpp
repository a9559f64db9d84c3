// Private-profile files: how lines read, how rewrites keep the rest of the
// file, the C surface's buffers and results, and writes from several processes.
#include "zep/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "child_process.h"
#include "temp_root.h"

namespace {

using zep::testing::TempRoot;
namespace profile = zep::profile;

// Binary mode hands over the bytes as they are, so carriage returns and a byte order mark show up
// in the comparisons. A file that cannot be opened gives an empty string, just like an empty file,
// so a check that nothing was created has to ask the file system instead.
std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string with_crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// One file that holds every kind of line a reader meets.
const char kMixed[] =
    "top=before any section\n"
    "decoy=[Other]\n"
    "Plain=before any section\n"
    "[Main]\n"
    "Plain=value\n"
    "  Spaced   =   padded value   \n"
    "Quoted=\"  inner  \"\n"
    "Single='x'\n"
    "Mismatch=\"abc'\n"
    "OnlyQuote=\"\n"
    "Empty=\n"
    ";Comment=1\n"
    "  ; Indented=2\n"
    ";=semicolon key\n"
    "Semi;colon=a;b\n"
    "#hash=h\n"
    "Hash=#v\n"
    "NoEquals line\n"
    "First=1\n"
    "FIRST=2\n"
    "Eq=a=b\n"
    "Utf8=日本語\n"
    "\n"
    "  [ main ] text after the bracket\n"
    "Merged=m\n"
    "Plain=shadowed\n"
    "Trap=x [Main]\n"
    "[Other]\n"
    "Plain=other\n"
    "Value=[Main]\n";

struct ReadCase {
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

// The key Plain stands four times in kMixed, each time with another value: ahead of any section,
// in [Main], in the later [ main ] and in [Other]. The expected "value" and "other" therefore show
// which line was taken. [Main] ends at the header [ main ], and keys below that one, such as
// Merged, read as missing although its name matches.
const ReadCase kReadCases[] = {
    {"Main", "Plain", "value"},
    {"MAIN", "plain", "value"},                 // names without case
    {"Main", "Spaced", "padded value"},         // blanks around key and value
    {" Main ", " Spaced ", "padded value"},     // blanks around asked names
    {"Main", "Quoted", "  inner  "},            // one pair of quotes, inside kept
    {"Main", "Single", "x"},
    {"Main", "Mismatch", "\"abc'"},             // quotes must match
    {"Main", "OnlyQuote", "\""},
    {"Main", "Empty", ""},                      // present and empty
    {"Main", "Comment", std::nullopt},
    {"Main", ";Comment", std::nullopt},         // a comment is no key
    {"Main", "Indented", std::nullopt},
    {"Main", ";", std::nullopt},                // the key ";" always reads as missing
    {"Main", "Semi;colon", "a;b"},              // ";" inside is ordinary
    {"Main", "#hash", "h"},                     // "#" is ordinary
    {"Main", "Hash", "#v"},
    {"Main", "NoEquals line", std::nullopt},
    {"Main", "NoEquals", std::nullopt},
    {"Main", "First", "1"},                     // the first duplicate wins
    {"Main", "Eq", "a=b"},
    {"Main", "Utf8", "日本語"},
    {"Main", "Merged", std::nullopt},           // only the first [Main] is searched
    {"Other", "Plain", "other"},                // "[" inside a line opens no section
    {"Other", "Value", "[Main]"},
    {"Main", "top", std::nullopt},              // lines before a section are ignored
    {"", "top", std::nullopt},
    {"Main", "Missing", std::nullopt},
    {"Missing", "Plain", std::nullopt},
};

TEST(ProfileRead, EveryKindOfLineInEveryFileForm) {
  TempRoot root;
  const std::pair<const char*, std::string> forms[] = {
      {"LF", kMixed},
      {"CRLF", with_crlf(kMixed)},
      {"BOM", "\xEF\xBB\xBF" + std::string(kMixed)},
      {"BOM+CRLF", "\xEF\xBB\xBF" + with_crlf(kMixed)},
  };
  for (const auto& [form, content] : forms) {
    auto file = root.write("settings/mixed.ini", content);
    for (const ReadCase& c : kReadCases) {
      EXPECT_EQ(profile::find_string(file, c.section, c.key), c.expected)
          << form << " [" << c.section << "] " << c.key;
    }
  }
}

// In kMixed the mark sits before a line that is ignored anyway. Here it touches the header of the
// only section: if it were taken as part of the line, [A] would not be recognised, and both the
// key and the section name would be lost.
TEST(ProfileRead, FirstKeyOfAFileWithBom) {
  TempRoot root;
  auto file = root.write("bom.ini", "\xEF\xBB\xBF[A]\nk=v\n");
  EXPECT_EQ(profile::find_string(file, "A", "k"), "v");
  EXPECT_EQ(profile::section_names(file), std::vector<std::string>{"A"});
}

// A buffer of 0 means no limit. A larger size n leaves room for n - 1 bytes, and the cut moves
// back to the last whole UTF-8 character: size 7 gives six bytes, exactly two three-byte
// characters, while size 5 gives four, of which only three can be used.
TEST(ProfileRead, StringDefaultsAndBufferCuts) {
  TempRoot root;
  auto file = root.write("s.ini", "[S]\nabc=abcdef\njp=日本語\nempty=\n");
  struct Case {
    const char* key;
    const char* def;
    size_t buffer;
    std::string expected;
  } cases[] = {
      {"abc", "d", 0, "abcdef"},
      {"abc", "d", 4, "abc"},         // size - 1 bytes
      {"abc", "d", 1, ""},
      {"abc", "d", 7, "abcdef"},
      {"jp", "d", 5, "日"},           // 4 bytes would split the second character
      {"jp", "d", 7, "日本"},
      {"jp", "d", 10, "日本語"},
      {"empty", "d", 0, ""},          // an empty value is not the default
      {"none", "dflt  ", 0, "dflt"},  // trailing blanks of a default go
      {"none", "  dflt", 0, "  dflt"},
      {"none", "&%)(=+-", 0, "&%)(=+-"},
      {"none", "日本語", 5, "日"},     // a default is cut like a value
  };
  for (const Case& c : cases) {
    EXPECT_EQ(profile::get_string(file, "S", c.key, c.def, c.buffer), c.expected)
        << c.key << " size " << c.buffer;
  }
}

// The number is read from the front of the value: one sign is taken, then digits count until the
// first other character. Thus 12abc gives 12, 0x1F stops at the x and gives 0, and "- 3" has no
// digit right after its sign and gives 0. Results wrap at 32 bits: 4294967295 is 2^32 - 1 and
// becomes -1, 2147483648 becomes INT32_MIN.
TEST(ProfileRead, IntegersLikeTheWindowsCall) {
  TempRoot root;
  auto file = root.write("i.ini",
                         "[N]\n"
                         "a=12abc\nb=-3\nc=x\nd=  7\ne=+5\nf=\ng=4294967295\nh='42'\n"
                         "i=- 3\nj=0x1F\nk=2147483648\nl=007\n");
  struct Case {
    const char* key;
    int32_t expected;
  } cases[] = {
      {"a", 12}, {"b", -3}, {"c", 0},   {"d", 7},           {"e", 5},          {"f", 0},
      {"g", -1}, {"h", 42}, {"i", 0},   {"j", 0},           {"k", INT32_MIN},  {"l", 7},
      {"missing", 99},
  };
  // 99 differs from the result of each present key, so a value without digits, like x or the empty
  // one, is shown to give 0 and not the default. Only the absent key yields 99.
  for (const Case& c : cases) EXPECT_EQ(profile::get_int(file, "N", c.key, 99), c.expected) << c.key;
  EXPECT_EQ(profile::get_int(file, "NoSection", "a", -8), -8);
}

TEST(ProfileRead, MissingFileReadsAsAllDefaults) {
  TempRoot root;
  auto file = root / "settings/absent.ini";
  EXPECT_EQ(profile::find_string(file, "A", "b"), std::nullopt);
  EXPECT_EQ(profile::get_string(file, "A", "b", "def"), "def");
  EXPECT_EQ(profile::get_int(file, "A", "b", 5), 5);
  EXPECT_TRUE(profile::get_section(file, "A").empty());
  EXPECT_TRUE(profile::section_names(file).empty());
  EXPECT_TRUE(profile::key_names(file, "A").empty());
  // A folder in the file's place is no file either.
  EXPECT_EQ(profile::get_string(root / "settings", "A", "b", "def"), "def");
}

// The lists skip the key ahead of any section, the comment, the line without "=" and the second a,
// since A already stands there. Names keep the spelling of their first line, and entries keep the
// order of the file. The header [] has no name and is left out.
TEST(ProfileRead, SectionsAndNameLists) {
  TempRoot root;
  auto file = root.write("l.ini",
                         "orphan=1\n"
                         "[One]\nA=1\n;c=2\nB = \"two\"\na=dup\nline without equals\n"
                         "[Two]\n[one]\nC=3\nB=shadowed\n[]\nx=y\n");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Of the two sections [One] and [one] only the first holds keys; the list
  // of sections names both.
  EXPECT_EQ(profile::get_section(file, "ONE"), (Pairs{{"A", "1"}, {"B", "two"}}));
  EXPECT_TRUE(profile::get_section(file, "Two").empty());
  EXPECT_EQ(profile::section_names(file), (std::vector<std::string>{"One", "Two", "one"}));
  EXPECT_EQ(profile::key_names(file, "one"), (std::vector<std::string>{"A", "B"}));
}

TEST(ProfileRead, FileNameFoundWithoutRegardToCase) {
  TempRoot root;
  root.write("bin/BravCtrl.cfg", "[initialization]\nfax_subkey=X\n");
  EXPECT_EQ(profile::get_string(root / "bin/BravCtrl.Cfg", "initialization", "fax_subkey", ""), "X");
  EXPECT_EQ(profile::get_string(root / "BIN/bravctrl.CFG", "initialization", "fax_subkey", ""), "X");

  // A write by another spelling changes the existing file, not a new one.
  ASSERT_TRUE(profile::write_string(root / "Bin/BRAVCTRL.CFG", "initialization", "zep_subkey", "Y"));
  // This check needs a file system that tells case apart: elsewhere "Bin" would name the existing
  // "bin" and be found.
  EXPECT_FALSE(std::filesystem::exists(root / "Bin"));
  EXPECT_EQ(slurp(root / "bin/BravCtrl.cfg"), "[initialization]\nfax_subkey=X\nzep_subkey=Y\n");

  // A new file takes the caller's spelling inside the folder that exists.
  ASSERT_TRUE(profile::write_string(root / "BIN/New.ini", "s", "k", "v"));
  EXPECT_TRUE(std::filesystem::exists(root / "bin/New.ini"));
}

TEST(ProfileRead, SeesAnotherWritersChangeAtOnce) {
  TempRoot root;
  auto file = root.write("c.ini", "[S]\nk=1\n");
  EXPECT_EQ(profile::get_int(file, "S", "k", 0), 1);
  // Both texts have the same length and are written in quick succession, so neither the size nor a
  // coarse modification time gives the change away. A cache that relied on them would still answer
  // 1.
  root.write("c.ini", "[S]\nk=2\n");
  EXPECT_EQ(profile::get_int(file, "S", "k", 0), 2);
}

// ---- Writing ------------------------------------------------------------------

using Operation = std::function<bool(const std::filesystem::path&)>;

struct WriteCase {
  const char* name;
  std::optional<std::string> before;  // nullopt: no file
  Operation operation;
  bool result;
  std::optional<std::string> after;  // nullopt: still no file
};

// The helpers return closures instead of acting at once, because each case runs later against a
// file in its own temporary folder. The closures copy the pointers and not the text, so s, k and v
// must be string literals or otherwise outlive the run. The list given to put_section is copied
// whole.
std::vector<WriteCase> write_cases() {
  // A write goes to the first section of the name, where reads look. It returns false when a value
  // holds CR or LF, a key holds "=" or starts with "[", or a section name holds "]", since such a
  // line would read back as something else.
  auto write = [](const char* s, const char* k, const char* v) {
    return [=](const std::filesystem::path& f) { return profile::write_string(f, s, k, v); };
  };
  // Success means the key is gone, so deleting one that was never there returns true as well.
  // Duplicates within the first section all go, otherwise the next read would find the second one.
  // A copy in a later section of the same name stays, because reads do not reach it.
  auto del_key = [](const char* s, const char* k) {
    return [=](const std::filesystem::path& f) { return profile::delete_key(f, s, k); };
  };
  // All sections of the name go, otherwise the next one would become the first and its keys would
  // come to light. The blank line that closes the body goes too: "x=0\n[A]\nk=1\n\n[B]" becomes
  // "x=0\n[B]".
  auto del_section = [](const char* s) {
    return [=](const std::filesystem::path& f) { return profile::delete_section(f, s); };
  };
  // Replaces the whole body, comments included, but leaves the blank line before the next section,
  // and drops later sections of the same name. Blanks around a key are trimmed, so " n2 " is
  // written as n2.
  auto put_section = [](const char* s, std::vector<std::pair<std::string, std::string>> e) {
    return [=](const std::filesystem::path& f) { return profile::write_section(f, s, e); };
  };
  const std::string two = "; head\n[A]\nx=1\n\n[B]\ny=2\n";
  // A new section is set off by a blank line, and an unfinished last line is completed first, so
  // "[A]\nx=1" gains one line end to close x=1 and another for the blank line. A new file starts
  // with the header directly. When a value is replaced, the text up to it stays, as in "  Key = ",
  // but the rest of the line goes: ";x" belongs to the old value and is not a comment.
  return {
      {"new file", std::nullopt, write("S", "k", "v"), true, "[S]\nk=v\n"},
      {"new key at end of its section", two, write("a", "z", "9"), true,
       "; head\n[A]\nx=1\nz=9\n\n[B]\ny=2\n"},
      {"new section at end", two, write("C", "k", "v"), true, two + "\n[C]\nk=v\n"},
      {"new section after file without final line end", "[A]\nx=1", write("B", "k", "v"), true,
       "[A]\nx=1\n\n[B]\nk=v\n"},
      {"value replaced in place", "[A]\n  Key = old  ;x\nn=1\n", write("a", "KEY", "new"), true,
       "[A]\n  Key = new\nn=1\n"},
      {"first duplicate replaced", "[A]\nk=1\n[a]\nk=2\n", write("A", "k", "3"), true,
       "[A]\nk=3\n[a]\nk=2\n"},
      {"key of a later section of the name goes to the first", "[A]\nk=1\n\n[a]\nj=2\n",
       write("A", "j", "3"), true, "[A]\nk=1\nj=3\n\n[a]\nj=2\n"},
      {"same value leaves file alone", "[A]\nk = v\n", write("A", "k", "v"), true, "[A]\nk = v\n"},
      {"CRLF kept", "[A]\r\nx=1\r\n", write("A", "y", "2"), true, "[A]\r\nx=1\r\ny=2\r\n"},
      {"BOM kept", "\xEF\xBB\xBF[A]\nx=1\n", write("A", "x", "2"), true, "\xEF\xBB\xBF[A]\nx=2\n"},
      {"empty value written", "[A]\nx=1\n", write("A", "x", ""), true, "[A]\nx=\n"},
      {"key in empty section", "[A]\n\n[B]\n", write("A", "k", "v"), true, "[A]\nk=v\n\n[B]\n"},
      {"comment key written but never read", "[A]\n", write("A", ";", "v"), true, "[A]\n;=v\n"},
      {"delete key, every duplicate of the first section", "[A]\nk=1\nK=2\nj=3\n[a]\nk=4\n",
       del_key("A", "k"), true, "[A]\nj=3\n[a]\nk=4\n"},
      {"delete key found only in a later section", "[A]\nj=3\n[a]\nk=4\n", del_key("A", "k"), true,
       "[A]\nj=3\n[a]\nk=4\n"},
      {"delete missing key", "[A]\nj=3\n", del_key("A", "k"), true, "[A]\nj=3\n"},
      {"delete key of missing file creates nothing", std::nullopt, del_key("A", "k"), true,
       std::nullopt},
      {"delete section, every copy", "x=0\n[A]\nk=1\n\n[B]\nj=2\n[a]\nk=3\n", del_section("A"), true,
       "x=0\n[B]\nj=2\n"},
      {"delete missing section", "[B]\n", del_section("A"), true, "[B]\n"},
      {"write section replaces body", "[A]\nold=1\n;c\n\n[B]\nj=2\n[a]\nk=3\n",
       put_section("A", {{"n1", "v1"}, {" n2 ", "v2"}}), true, "[A]\nn1=v1\nn2=v2\n\n[B]\nj=2\n"},
      {"write section creates it", "[B]\nj=2\n", put_section("A", {{"n", "v"}}), true,
       "[B]\nj=2\n\n[A]\nn=v\n"},
      // Texts that would change the file's structure are refused.
      {"line break in value", "[A]\n", write("A", "k", "v\n[B]"), false, "[A]\n"},
      {"CR in value", "[A]\n", write("A", "k", "v\rw"), false, "[A]\n"},
      {"equals sign in key", "[A]\n", write("A", "a=b", "v"), false, "[A]\n"},
      {"key opening a section", "[A]\n", write("A", "[B]", "v"), false, "[A]\n"},
      {"bracket in section", "[A]\n", write("A]x", "k", "v"), false, "[A]\n"},
      {"line break in section key", "[A]\n", put_section("A", {{"k\nx", "v"}}), false, "[A]\n"},
  };
}

TEST(ProfileWrite, RewritesKeepTheRestOfTheFile) {
  for (const WriteCase& c : write_cases()) {
    TempRoot root;
    auto file = root / "settings/w.ini";
    // Without a `before` only the file is absent. The settings folder itself has to be there,
    // since listing it below throws when it is missing.
    if (c.before) root.write("settings/w.ini", *c.before);
    EXPECT_EQ(c.operation(file), c.result) << c.name;
    if (c.after) {
      EXPECT_EQ(slurp(file), *c.after) << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(file)) << c.name;
    }
    // No temporary file stays behind, whatever happened.
    for (const auto& entry : std::filesystem::directory_iterator(root / "settings")) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << c.name;
    }
  }
}

// Reading back does not always return what was written: outer blanks and one pair of matching
// quotes are lost on the way, so 'q' comes back as q and "  b  " as b. Blanks at the ends survive
// only inside quotes in the file.
TEST(ProfileWrite, WrittenValuesReadBack) {
  TempRoot root;
  auto file = root / "rt.ini";
  ASSERT_TRUE(profile::write_string(file, "Sec", "Path", "C:\\Program Files\\x"));
  ASSERT_TRUE(profile::write_string(file, "sec", "Quoted", "'q'"));
  ASSERT_TRUE(profile::write_string(file, "Sec", "Blanks", "  b  "));
  // The write reports success although no read will find the key: the line starts with ";" and
  // counts as a comment, so the last check gets its default.
  ASSERT_TRUE(profile::write_string(file, "Sec", ";", "never"));
  EXPECT_EQ(profile::get_string(file, "SEC", "path", ""), "C:\\Program Files\\x");
  EXPECT_EQ(profile::get_string(file, "Sec", "Quoted", ""), "q");
  EXPECT_EQ(profile::get_string(file, "Sec", "Blanks", ""), "b");
  EXPECT_EQ(profile::get_string(file, "Sec", ";", "default"), "default");
}

TEST(ProfileWrite, FailsWhereTheFolderIsMissing) {
  TempRoot root;
  EXPECT_FALSE(profile::write_string(root / "no/such/folder/x.ini", "A", "k", "v"));
  EXPECT_FALSE(std::filesystem::exists(root / "no"));
}

// A file put in place of the old one would start out with the mode its creator gives it, so a
// rewrite has to carry the old mode over. Otherwise a write could change who may read the
// settings.
TEST(ProfileWrite, KeepsTheFileModeAndUsesALockFileBeside) {
  TempRoot root;
  auto file = root.write("m.ini", "[A]\n");
  std::filesystem::permissions(file, std::filesystem::perms(0640), std::filesystem::perm_options::replace);
  ASSERT_TRUE(profile::write_string(file, "A", "k", "v"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(std::filesystem::exists(root / ".m.ini.lock"));
}

TEST(ProfileWrite, SymbolicLinkStaysALink) {
  TempRoot root;
  auto real = root.write("real.ini", "[A]\n");
  std::filesystem::create_symlink(real, root / "link.ini");
  // Renaming a new file onto the link's own path would replace the link by a regular file and
  // leave the target as it was. Both checks below are needed to rule that out.
  ASSERT_TRUE(profile::write_string(root / "link.ini", "A", "k", "v"));
  EXPECT_TRUE(std::filesystem::is_symlink(root / "link.ini"));
  EXPECT_EQ(slurp(real), "[A]\nk=v\n");
}

// Several processes write different keys of one file at the same time; each
// write is a locked read-modify-write, so every key must be there afterwards.
TEST(ProfileWrite, ConcurrentProcessesLoseNoKey) {
  TempRoot root;
  auto file = root.write("settings/shared.ini", "[Shared]\nexisting=1\n");
  constexpr int kProcesses = 6;
  constexpr int kKeys = 40;
  std::vector<std::vector<std::string>> commands;
  for (int p = 0; p < kProcesses; ++p) {
    // Each process has its own key prefix, p0_ to p5_, so no two of them write the same key, and a
    // key missing afterwards points to an update that another process overwrote.
    commands.push_back({zep::testing::helper_path("profile_writer_helper"), "profile",
                        file.string(), "Shared", "p" + std::to_string(p) + "_",
                        std::to_string(kKeys)});
  }
  for (int status : zep::testing::run_concurrently(commands)) EXPECT_EQ(status, 0);

  EXPECT_EQ(profile::get_string(file, "Shared", "existing", ""), "1");
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kKeys; ++i) {
      const std::string prefix = "p" + std::to_string(p) + "_";
      // The helper is expected to store the prefix, "-value-" and the index: key p2_7 holds
      // p2_-value-7. LOST equals no such value, so a missing key fails here and is easy to tell
      // from a wrong one.
      EXPECT_EQ(profile::get_string(file, "Shared", prefix + std::to_string(i), "LOST"),
                prefix + "-value-" + std::to_string(i));
    }
  }
  // 6 * 40 + 1 = 241 keys, the written ones and `existing`. The count reveals extra keys, which
  // the lookups above would pass over.
  EXPECT_EQ(profile::key_names(file, "Shared").size(), size_t{kProcesses * kKeys + 1});
}

// ---- The C surface ----------------------------------------------------------------

// The bytes the call left in the buffer, up to `count` (lists hold zeros).
std::string bytes(const char* buf, int32_t count) { return std::string(buf, static_cast<size_t>(count)); }

TEST(ProfileCApi, StringReadsAndBufferCuts) {
  TempRoot root;
  const std::string file = root.write("c.ini", "[S]\nk=abcdef\njp=日本語\ne=\n").string();
  struct Case {
    const char* key;
    const char* def;
    int32_t size;
    int32_t result;
    std::string text;
  } cases[] = {
      {"k", "d", 64, 6, "abcdef"},
      {"k", "d", 7, 6, "abcdef"},
      {"k", "d", 6, 5, "abcde"},  // cut to size - 1
      {"k", "d", 1, 0, ""},
      {"jp", "d", 5, 3, "日"},     // never half a character
      {"e", "d", 64, 0, ""},      // present and empty
      {"none", "dflt ", 64, 4, "dflt"},
      {"none", nullptr, 64, 0, ""},
  };
  for (const Case& c : cases) {
    char buf[80];
    // The fill lets the checks see the edges of the write: without a closing zero the string
    // compared below would run on into the Zs, and buf[size] must still be Z. The largest size,
    // 64, has to stay below 80 so that this byte lies inside the array.
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(zep_profile_get_string(file.c_str(), "S", c.key, c.def, buf, c.size), c.result) << c.key;
    EXPECT_EQ(std::string(buf), c.text) << c.key << " size " << c.size;
    EXPECT_EQ(buf[c.size], 'Z') << "wrote past the buffer: " << c.key;
  }
  char buf[4] = {'Z', 'Z', 'Z', 'Z'};
  // With size 0 there is no room even for the closing zero, so the call writes nothing and returns
  // 0.
  EXPECT_EQ(zep_profile_get_string(file.c_str(), "S", "k", "d", buf, 0), 0);
  EXPECT_EQ(buf[0], 'Z');
  EXPECT_EQ(zep_profile_get_string(file.c_str(), "S", "k", "d", nullptr, 10), 0);
  // A null file name acts like a missing file: the default is copied and its length returned.
  EXPECT_EQ(zep_profile_get_string(nullptr, "S", "k", "d", buf, 4), 1);
  EXPECT_STREQ(buf, "d");
}

TEST(ProfileCApi, ListsOfSectionsKeysAndEntries) {
  TempRoot root;
  const std::string file = root.write("l.ini", "[Alpha]\nk1=v1\nk2=\"v2\"\n[Beta]\n[日本]\n").string();
  const char* f = file.c_str();
  // A list is each name with a zero after it and one more zero at the end, which the result leaves
  // out. Alpha, Beta and 日本 take 6 + 5 + 7 = 18 bytes, so 19 are needed to hold all. A buffer of
  // 18 keeps two bytes for closing zeros; the first two names use 11 of the other 16, and in the
  // last 5 only one three-byte character fits.
  struct Case {
    const char* what;
    int32_t size;
    int32_t result;
    std::string content;  // the first `result` bytes and the zero after them
  } sections[] = {
      {"fits", 64, 18, std::string("Alpha\0Beta\0日本\0\0", 19)},
      {"exactly", 19, 18, std::string("Alpha\0Beta\0日本\0\0", 19)},
      // One byte short: the last name is cut at a character boundary, the
      // rest of the buffer is zeros and the count is size - 2.
      {"one short", 18, 16, std::string("Alpha\0Beta\0日\0\0\0\0", 18)},
      {"cut in first", 5, 3, std::string("Alp\0\0", 5)},
      {"two bytes", 2, 0, std::string("\0\0", 2)},
  };
  for (const Case& c : sections) {
    char buf[80];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(zep_profile_get_string(f, nullptr, "ignored", "d", buf, c.size), c.result) << c.what;
    EXPECT_EQ(bytes(buf, static_cast<int32_t>(c.content.size())), c.content) << c.what;
    EXPECT_EQ(buf[c.size], 'Z') << c.what;
  }

  char buf[64];
  EXPECT_EQ(zep_profile_get_string(f, "alpha", nullptr, "d", buf, 64), 6);
  EXPECT_EQ(bytes(buf, 7), std::string("k1\0k2\0\0", 7));
  EXPECT_EQ(zep_profile_get_string(f, "Beta", nullptr, "d", buf, 64), 0);
  EXPECT_EQ(bytes(buf, 2), std::string("\0\0", 2));
  // The default plays no part in a list: copying "d" would have given 1, yet a missing section
  // gives 0 like an empty one.
  EXPECT_EQ(zep_profile_get_string(f, "Missing", nullptr, "d", buf, 64), 0);
  EXPECT_EQ(zep_profile_get_section(f, "ALPHA", buf, 64), 12);
  EXPECT_EQ(bytes(buf, 13), std::string("k1=v1\0k2=v2\0\0", 13));
  // Of the 8 bytes two are kept for closing zeros, and k1=v1 with its own zero fills the other 6
  // exactly, so nothing of k2 appears.
  EXPECT_EQ(zep_profile_get_section(f, "Alpha", buf, 8), 6);
  EXPECT_EQ(bytes(buf, 8), std::string("k1=v1\0\0\0", 8));
  EXPECT_EQ(zep_profile_get_string((root / "absent.ini").c_str(), nullptr, nullptr, "d", buf, 64), 0);
}

TEST(ProfileCApi, TwoSectionsOfOneName) {
  TempRoot root;
  const std::string file = root.write("d.ini", "[A]\nk=1\n[B]\n[a]\nk=2\nj=3\n").string();
  const char* f = file.c_str();
  char buf[64];
  EXPECT_EQ(zep_profile_get_string(f, nullptr, nullptr, "d", buf, 64), 6);
  EXPECT_EQ(bytes(buf, 7), std::string("A\0B\0a\0\0", 7));
  EXPECT_EQ(zep_profile_get_string(f, "a", nullptr, "d", buf, 64), 2);
  EXPECT_EQ(bytes(buf, 3), std::string("k\0\0", 3));
  EXPECT_EQ(zep_profile_get_section(f, "a", buf, 64), 4);
  EXPECT_EQ(bytes(buf, 5), std::string("k=1\0\0", 5));
  EXPECT_EQ(zep_profile_get_int(f, "a", "k", 0), 1);
  // j stands only under [a], which a read does not reach, so the default comes back.
  EXPECT_EQ(zep_profile_get_int(f, "A", "j", 9), 9);
  // A write reaches the key where a read looks for it.
  EXPECT_EQ(zep_profile_write_string(f, "a", "j", "4"), 1);
  // The write added j=4 under [A], the first section of the name, instead of changing the j=3
  // under [a].
  EXPECT_EQ(zep_profile_get_int(f, "A", "j", 9), 4);
}

TEST(ProfileCApi, IntegersAndWrites) {
  TempRoot root;
  const std::string file = (root / "w.ini").string();
  const char* f = file.c_str();
  EXPECT_EQ(zep_profile_write_string(f, "A", "n", "-42x"), 1);
  EXPECT_EQ(zep_profile_write_string(f, "A", "m", "7"), 1);
  EXPECT_EQ(zep_profile_write_string(f, "B", "k", "v"), 1);
  EXPECT_EQ(zep_profile_get_int(f, "a", "N", 5), -42);
  EXPECT_EQ(zep_profile_get_int(f, "A", "missing", 5), 5);
  EXPECT_EQ(zep_profile_get_int(nullptr, "A", "n", 5), 5);

  EXPECT_EQ(zep_profile_write_string(f, "A", "n", nullptr), 1);  // a null value deletes the key
  EXPECT_EQ(zep_profile_get_int(f, "A", "n", 5), 5);
  EXPECT_EQ(zep_profile_get_int(f, "A", "m", 5), 7);
  EXPECT_EQ(zep_profile_write_string(f, "A", nullptr, nullptr), 1);  // a null key deletes the section
  // [A] went together with the blank line after it, so the file now begins with [B].
  EXPECT_EQ(slurp(file), "[B]\nk=v\n");

  EXPECT_EQ(zep_profile_write_string(nullptr, "A", "k", "v"), 0);
  EXPECT_EQ(zep_profile_write_string(f, nullptr, "k", "v"), 0);
  EXPECT_EQ(zep_profile_write_string(f, "A", "k", "two\nlines"), 0);
  EXPECT_EQ(zep_profile_write_string((root / "no/folder/x.ini").c_str(), "A", "k", "v"), 0);
}

}  // namespace
