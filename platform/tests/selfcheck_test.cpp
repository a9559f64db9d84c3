// zep-selfcheck run as a real program against a throw-away suite root.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "temp_root.h"
#include "zep/process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kSelfcheck = fs::path(ZEP_TEST_BIN_DIR) / "zep-selfcheck";
// The probe libraries that put_library copies into a root's bin under other names come from here.
const fs::path kLibDir = ZEP_TEST_LIB_DIR;

// A file that cannot be opened gives an empty string and no error, so a missing report shows up as
// failed line checks in the tests.
std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A suite root laid out as the setup script lays it out: BravCtrl.cfg in bin,
// one registry key per subkey with its folders.
class InstalledRoot {
 public:
  zep::testing::TempRoot root;

  InstalledRoot() {
    fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist" / "bin" / "BravCtrl.cfg",
                  root.path() / "bin" / "BravCtrl.cfg");
    write_registry([](std::string&) {});
  }

  // Writes machine.reg from the shipped template with this root filled in;
  // `edit` may change the text first.
  void write_registry(const std::function<void(std::string&)>& edit) {
    // The template is read anew on each call, so an edit never builds on an earlier one.
    std::string text = read_all(fs::path(ZEP_SOURCE_DIR) / "dist" / "registry" / "machine.reg.in");
    const std::string marker = "@ZEP_ROOT@";
    // Each search starts again at the beginning, so the loop ends only because the root's path
    // does not itself contain the marker.
    for (auto pos = text.find(marker); pos != std::string::npos; pos = text.find(marker))
      text.replace(pos, marker.size(), root.path().string());
    // The edit comes after the markers are filled in and sees the text as it will be written.
    edit(text);
    // The unnamed stream closes at the end of this statement, so the file is complete before a
    // check starts; opening it truncates the registry the constructor wrote.
    std::ofstream(root.path() / "registry" / "machine.reg", std::ios::binary) << text;
  }

  // copy_file throws if the target exists, so each name can be put into a root only once.
  void put_library(const char* from, const char* as) {
    fs::copy_file(kLibDir / from, root.path() / "bin" / as);
  }

  // Runs the check; answers its exit code and fills `output`.
  int run(std::string& output) {
    zep::process::StartOptions options;
    options.stdout_file = root.path() / "selfcheck.out";
    auto code = zep::process::run(kSelfcheck.string(), {}, 60s, options);
    output = read_all(options.stdout_file);
    // A run without an exit code becomes -1, which matches neither the 0 nor the 1 that the tests
    // expect.
    return code.value_or(-1);
  }
};

// True if one line begins with `start` after its leading spaces and holds `part` anywhere. An
// empty `part` is found in every line, so then `start` alone decides. Blank lines never match.
bool has_line(const std::string& output, const std::string& start, const std::string& part) {
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const auto first = line.find_first_not_of(' ');
    if (first != std::string::npos && line.compare(first, start.size(), start) == 0 &&
        line.find(part) != std::string::npos)
      return true;
  }
  return false;
}

TEST(Selfcheck, HealthyRootPasses) {
  InstalledRoot installed;
  const fs::path& root = installed.root.path();
  installed.put_library("BindProbe.so", "Quorrel.so");
  // The copy keeps the helper's execute permission, which sets it apart from the plain file in the
  // "program not executable" case.
  fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / "process_child_helper", root / "bin" / "Hestor");
  std::string out;
  EXPECT_EQ(installed.run(out), 0) << out;
  EXPECT_TRUE(has_line(out, "zep_subkey", "SOFTWARE\\TULK\\Varnel-DMS\\Hestor")) << out;
  EXPECT_TRUE(has_line(out, "Fax Data Path", (root / "faxdata").string() + " (exists)")) << out;
  EXPECT_TRUE(has_line(out, "Quorrel.dll", "loaded " + (root / "bin" / "Quorrel.so").string()))
      << out;
  // Wyvel and Tollan are left out of this root on purpose: parts that are not built are reported,
  // yet the result stays OK.
  EXPECT_TRUE(has_line(out, "Wyvel.dll", "not built")) << out;
  EXPECT_TRUE(has_line(out, "Hestor", "present")) << out;
  EXPECT_TRUE(has_line(out, "Tollan", "not built")) << out;
  EXPECT_TRUE(has_line(out, "result:", "OK")) << out;
}

TEST(Selfcheck, BrokenInstallsFail) {
  struct Case {
    const char* what;
    std::function<void(InstalledRoot&)> spoil;
    const char* line_start;  // the line that tells what is wrong
    const char* line_part;
  };
  const std::vector<Case> cases = {
      {"library that does not load",
       [](InstalledRoot& t) { t.put_library("BrokenProbe.so", "Wyvel.so"); }, "Wyvel.dll",
       "load error"},
      {"no BravCtrl.cfg",
       [](InstalledRoot& t) { fs::remove(t.root.path() / "bin" / "BravCtrl.cfg"); }, "missing",
       ""},
      {"subkey missing from the registry",
       [](InstalledRoot& t) {
         t.write_registry([](std::string& text) {
           // Only the header is renamed, so the values below it move to the other key. Were the
           // header absent from the template, replace would throw and the test would fail.
           const std::string section = "[SOFTWARE\\TULK\\Varnel-DMS\\Pellmark]";
           text.replace(text.find(section), section.size(), "[SOFTWARE\\TULK\\Elsewhere]");
         });
       },
       "key cannot be opened", ""},
      {"folder missing", [](InstalledRoot& t) { fs::remove_all(t.root.path() / "faxdata"); },
       "Fax Data Path", "(missing)"},
      {"required value not set",
       [](InstalledRoot& t) {
         t.write_registry([](std::string& text) {
           const auto at = text.find("\"Fax Data Path\"");
           // Erases the whole line with its newline: with the name at 40 and the newline at 70,
           // the count is 70 + 1 - 40 = 31.
           text.erase(at, text.find('\n', at) + 1 - at);
         });
       },
       "result:", "Fax Data Path of fax_subkey not set"},
      {"program not executable",
       [](InstalledRoot& t) { std::ofstream(t.root.path() / "bin" / "tollan") << "x"; }, "Tollan",
       "not executable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case spoils a root of its own, so exactly one thing is wrong in it.
    InstalledRoot fresh;
    c.spoil(fresh);
    std::string out;
    // Exactly 1 is asked for, so a check that gave no exit code does not pass as a reported
    // failure.
    EXPECT_EQ(fresh.run(out), 1) << out;
    EXPECT_TRUE(has_line(out, c.line_start, c.line_part)) << out;
    EXPECT_TRUE(has_line(out, "result:", "FAILED")) << out;
  }
}

}  // namespace
