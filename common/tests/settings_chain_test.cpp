// Tests of the settings chain: GetCfgSubkeyValue (which BravCtrl.cfg answers,
// plain and name<module> keys, missing file, key and value) and ReadRegValue
// (value, default, buffer limits, missing key).
//
// GetCfgSubkeyValue reads BravCtrl.cfg beside the program, so those cases run
// a copy of a helper program placed in a folder of the test's own, with or
// without a BravCtrl.cfg beside it and with or without a module loaded from a
// second folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_root.h"
#include "zep/settings_chain.h"

namespace {

namespace fs = std::filesystem;
using zep::registry::Root;

// Registry of the tests: one key per folder of the chain, and one key that
// BravCtrl.cfg names but the registry lacks (Software\Zep\Missing).
constexpr const char* kRegistry =
    "[Software\\Zep\\Hestor]\n"
    "\"Setting Path\"=\"/srv/zep/settings\"\n"
    "\n"
    "[Software\\Zep\\Program]\n"
    "\"Debug Log Path\"=\"/from/program\"\n"
    "\n"
    "[Software\\Zep\\Module]\n"
    "\"Debug Log Path\"=\"/from/module\"\n"
    "\n"
    "[Software\\Zep\\Reg]\n"
    "\"Short\"=\"abc\"\n"
    "\"Exact\"=\"1234567\"\n"
    "\"Long\"=\"123456789\"\n"
    "\"Count\"=dword:0000000a\n";

constexpr const char* kProgramCfg =
    "[initialization]\n"
    "subkey=Software\\Zep\\Program\n"
    "zep_subkey=Software\\Zep\\Hestor\n"
    "fax_subkey=Software\\Zep\\Missing\n";

constexpr const char* kModuleCfg =
    "[initialization]\n"
    "subkey=Software\\Zep\\Module\n";

struct LookupCase {
  const char* name;
  const char* program_cfg;  // name of the settings file beside the program; null: none
  bool load_module;    // the module (with its own BravCtrl.cfg) is loaded
  const char* key;
  const char* value_name;
  bool result;
  const char* value;   // "untouched": the buffer was not written
};

const LookupCase kLookupCases[] = {
    {"plain key", "BravCtrl.cfg", false, "zep_subkey", "Setting Path", true, "/srv/zep/settings"},
    {"settings file in the other spelling", "BravCtrl.Cfg", false, "zep_subkey", "Setting Path", true,
     "/srv/zep/settings"},
    {"module loaded", "BravCtrl.cfg", true, "subkey<Vantrel>", "Debug Log Path", true, "/from/module"},
    {"module by its system name", "BravCtrl.cfg", true, "subkey<Vantrel.dll>", "Debug Log Path", true,
     "/from/module"},
    {"module not loaded", "BravCtrl.cfg", false, "subkey<Vantrel>", "Debug Log Path", true, "/from/program"},
    {"plain key ignores a loaded module", "BravCtrl.cfg", true, "subkey", "Debug Log Path", true,
     "/from/program"},
    {"no BravCtrl.cfg", nullptr, false, "zep_subkey", "Setting Path", true, "untouched"},
    {"key not in BravCtrl.cfg", "BravCtrl.cfg", false, "lorvic_subkey", "Directory Path", true, "untouched"},
    {"value missing", "BravCtrl.cfg", false, "zep_subkey", "Directory Path", true, "untouched"},
    {"subkey missing", "BravCtrl.cfg", false, "fax_subkey", "Directory Path", false, "untouched"},
};

class SettingsLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.write("registry/machine.reg", kRegistry);
    // The probe runs from a folder of its own, so its BravCtrl.cfg is ours.
    program_ = root_ / "program" / "common_settings_probe";
    fs::create_directories(program_.parent_path());
    fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / "common_settings_probe", program_);
    fs::create_symlink(fs::path(ZEP_TEST_BIN_DIR) / "libzepplatform.so",
                       program_.parent_path() / "libzepplatform.so");
    module_ = root_ / "module" / "Vantrel.so";
    fs::create_directories(module_.parent_path());
    fs::copy_file(fs::path(ZEP_TEST_LIB_DIR) / "Vantrel.so", module_);
    root_.write("module/BravCtrl.cfg", kModuleCfg);
  }

  zep::testing::ChildResult probe(const LookupCase& c) {
    for (const char* name : {"BravCtrl.cfg", "BravCtrl.Cfg"}) fs::remove(program_.parent_path() / name);
    if (c.program_cfg != nullptr) root_.write(std::string("program/") + c.program_cfg, kProgramCfg);
    std::vector<std::string> args{program_.string()};
    if (c.load_module) args.insert(args.end(), {"--load", module_.string()});
    args.insert(args.end(), {c.key, c.value_name});
    return zep::testing::ChildProcess(args, {.pipe_stdout = true}).finish();
  }

  zep::testing::TempRoot root_;
  fs::path program_;
  fs::path module_;
};

TEST_F(SettingsLookup, FindsTheSettingsFileAndReadsTheValue) {
  for (const auto& c : kLookupCases) {
    SCOPED_TRACE(c.name);
    const auto run = probe(c);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, std::string("result=") + (c.result ? "1" : "0") + "\nvalue=" + c.value + "\n");
  }
}

TEST_F(SettingsLookup, NullArgumentsAreRefusedWithoutWriting) {
  char buffer[zep::settings::kPathBufferSize] = "untouched";
  EXPECT_FALSE(GetCfgSubkeyValue(nullptr, "Setting Path", buffer));
  EXPECT_FALSE(GetCfgSubkeyValue("zep_subkey", "Setting Path", nullptr));
  EXPECT_STREQ(buffer, "untouched");
}

// ReadRegValue: a 16-byte buffer filled with '#' is offered with a smaller
// size, so that any write past the size shows in the trailing bytes.
struct ReadCase {
  const char* name;
  const char* subkey;
  const char* value_name;
  int32_t buffer_size;
  const char* default_text;  // may be null
  bool result;
  std::string buffer;        // all 16 bytes afterwards
};

const ReadCase kReadCases[] = {
    {"value present", "Software\\Zep\\Reg", "Short", 8, "dflt", true,
     std::string("abc\0############", 16)},
    {"value exactly fills the buffer", "Software\\Zep\\Reg", "Exact", 8, "dflt", true,
     std::string("1234567\0########", 16)},
    {"value longer than the buffer", "Software\\Zep\\Reg", "Long", 8, "dflt", true,
     std::string("dflt\0###########", 16)},
    {"value missing", "Software\\Zep\\Reg", "Nope", 8, "dflt", true,
     std::string("dflt\0###########", 16)},
    {"value missing, no default", "Software\\Zep\\Reg", "Nope", 8, nullptr, true,
     std::string(16, '#')},
    {"default cut to the buffer", "Software\\Zep\\Reg", "Nope", 4, "defaults", true,
     std::string("def\0############", 16)},
    {"default cut at a character", "Software\\Zep\\Reg", "Nope", 4, "\xC3\xA9\xC3\xA9", true,
     std::string("\xC3\xA9\0#############", 16)},
    {"number as its four bytes", "Software\\Zep\\Reg", "Count", 8, "dflt", true,
     std::string("\x0a\0\0\0############", 16)},
    {"key missing", "Software\\Zep\\Gone", "Short", 8, "dflt", false, std::string(16, '#')},
};

TEST(RegistryRead, ValueOrDefaultWithinTheBuffer) {
  zep::testing::TempRoot root;
  root.write("registry/machine.reg", kRegistry);
  for (const auto& c : kReadCases) {
    SCOPED_TRACE(c.name);
    std::string buffer(16, '#');
    EXPECT_EQ(ReadRegValue(Root::LocalMachine, c.subkey, c.value_name, buffer.data(), c.buffer_size,
                           c.default_text),
              c.result);
    EXPECT_EQ(buffer, c.buffer);
  }
}

TEST(RegistryRead, OtherRootIsItsOwnFile) {
  zep::testing::TempRoot root;
  root.write("registry/machine.reg", kRegistry);
  root.write("registry/user.reg", "[Software\\Zep\\Reg]\n\"Short\"=\"user\"\n");
  char buffer[16] = {};
  EXPECT_TRUE(ReadRegValue(Root::CurrentUser, "Software\\Zep\\Reg", "Short", buffer, sizeof buffer, ""));
  EXPECT_STREQ(buffer, "user");
  EXPECT_FALSE(ReadRegValue(Root::CurrentUser, "Software\\Zep\\Hestor", "Setting Path", buffer,
                            sizeof buffer, ""));
}

}  // namespace
