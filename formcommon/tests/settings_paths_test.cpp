// Tests of the form programs' settings chain and profile reads on real files:
// the fallbacks of the chain, the profile-text rule, the write-backs of the
// *Init readers, the registry reads and the label reader.
#include "zep/form/settings_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "temp_root.h"
#include "zep/form/form_program.h"
#include "zep/form/labels.h"
#include "zep/profile.h"
#include "zep/registry.h"

namespace {

namespace form = zep::form;
using zep::registry::Root;

// Gives each test its own temporary root, with the program folder set to its bin subfolder.
// Without a BravCtrl.cfg the settings folder falls back to bin, which is why several tests write
// Norbel.cfg straight there.
class FormSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // GetLabelText takes no section name. With this program set, the label test expects its
    // answers from [RavelleLabelName].
    form::set_form_program(form::FormProgram::journal());
    form::set_program_folder(root_ / "bin");
  }
  // The folder is set through a free function, so it would outlive the fixture. Clearing it here
  // happens before root_ is destroyed and keeps the path from reaching a later test.
  void TearDown() override { form::set_program_folder({}); }
  // Has no trailing separator, so a test can append "/Norbel.cfg" and compare the result directly
  // with a getter's string.
  std::string program() const { return (root_ / "bin").string(); }
  zep::testing::TempRoot root_;
};

TEST_F(FormSettings, ChainFallsBackToTheProgramFolder) {
  struct Case {
    const char* what;
    const char* bravctrl;  // nullptr: no BravCtrl.cfg
    const char* setting_path;  // nullptr: no value
    bool from_registry;
  };
  // Each row completes one more link of the chain: the file, its fax_subkey, the registry key,
  // then a value that is not empty. Only the last row leaves the program folder.
  const Case cases[] = {
      {"no BravCtrl.cfg", nullptr, nullptr, false},
      {"no fax_subkey", "[initialization]\nzep_subkey=X\n", nullptr, false},
      {"key not in the registry", "[initialization]\nfax_subkey=Software\\Acme\\Fax\n", nullptr,
       false},
      {"empty value", "[initialization]\nfax_subkey=Software\\Acme\\Fax\n", "", false},
      {"value", "[initialization]\nfax_subkey=Software\\Acme\\Fax\n", "/srv/settings", true},
  };
  for (const Case& c : cases) {
    // The rows share one root and one registry, so both are cleared first, or an earlier row's
    // file or value would answer for this one. Removing a file that is not there is no error,
    // which the first row relies on.
    std::filesystem::remove(root_ / "bin" / "BravCtrl.cfg");
    zep::registry::delete_key(Root::LocalMachine, "Software\\Acme\\Fax");
    if (c.bravctrl) root_.write("bin/BravCtrl.cfg", c.bravctrl);
    // Tests the pointer, not the text: the "empty value" row does store an empty string, while
    // nullptr stores nothing.
    if (c.setting_path)
      zep::registry::set_text(Root::LocalMachine, "Software\\Acme\\Fax", "Setting Path",
                              c.setting_path);
    const std::string expected = c.from_registry ? "/srv/settings" : program();
    EXPECT_EQ(form::GetSettingPath(), expected) << c.what;
    // The paths are the folder joined with a fixed name. The files need not exist, as no row
    // creates them.
    EXPECT_EQ(form::GetSettingFilePath(), expected + "/Norbel.cfg") << c.what;
    EXPECT_EQ(form::GetDatabaseFilePath(), expected + "/NorbelNet.mdb") << c.what;
    // The other folders of the key are missing: they fall back alone.
    EXPECT_EQ(form::GetDirectoryPath(), program()) << c.what;
    EXPECT_EQ(form::GetZepDirectoryPath(), program()) << c.what;
  }
}

TEST_F(FormSettings, FilePathsFollowTheirFolders) {
  root_.write("bin/BravCtrl.cfg", "[initialization]\nfax_subkey=Software\\Acme\\Fax\n");
  const std::string settings = (root_ / "settings").string();
  zep::registry::set_text(Root::LocalMachine, "Software\\Acme\\Fax", "Setting Path", settings + "/");
  zep::registry::set_text(Root::LocalMachine, "Software\\Acme\\Fax", "Directory Path", program());
  // Written only to the settings folder and not to bin, so reading this value back shows that the
  // registry's Setting Path was followed.
  root_.write("settings/Norbel.cfg", "[Configuration]\nFax Data Path=/srv/faxdata\n");
  EXPECT_EQ(form::GetSettingPath(), settings + "/");  // a trailing separator is kept
  // The join adds no second separator: a folder ending in "/" gives "/Norbel.cfg" once, not
  // "//Norbel.cfg".
  EXPECT_EQ(form::GetSettingFilePath(), settings + "/Norbel.cfg");
  EXPECT_EQ(form::GetFaxDataPath(), "/srv/faxdata");
  // The two log databases follow the fax data folder, not the settings folder that holds
  // Norbel.cfg.
  EXPECT_EQ(form::GetSendLogDatabasePath(), "/srv/faxdata/SndRavelle.mdb");
  EXPECT_EQ(form::GetReceiveLogDatabasePath(), "/srv/faxdata/RcvRavelle.mdb");
  EXPECT_EQ(form::GetLabelFilePath(), program() + "/Language_Log.ini");
}

// Norbel.cfg's fax data folder, or the registry's while Norbel.cfg names
// none (a new install ships the key empty); Norbel.cfg keeps the registry's.
TEST_F(FormSettings, TheFaxDataFolderFallsBackToTheRegistry) {
  struct Case {
    const char* what;
    const char* norbel;    // Norbel.cfg's text
    const char* registry;  // nullptr: no value
    const char* expected;
    // Tells a key that is present but empty ("") from one that is absent (nullopt), which the last
    // two rows depend on.
    std::optional<std::string> stored;  // Norbel.cfg's key afterwards
  };
  const Case cases[] = {
      {"set", "[Configuration]\nFax Data Path=/srv/own\n", "/srv/reg", "/srv/own", "/srv/own"},
      {"empty", "[Configuration]\nFax Data Path=\n", "/srv/reg", "/srv/reg", "/srv/reg"},
      {"missing", "[Configuration]\nCountryCode=1\n", "/srv/reg", "/srv/reg", "/srv/reg"},
      {"in neither", "[Configuration]\nFax Data Path=\n", nullptr, "", ""},
      {"missing in both", "[Configuration]\nCountryCode=1\n", "", "", std::nullopt},
  };
  root_.write("bin/BravCtrl.cfg", "[initialization]\nfax_subkey=Software\\Acme\\Fax\n");
  for (const Case& c : cases) {
    // The registry key gets no Setting Path here, so the settings folder is bin and this is the
    // Norbel.cfg that is read.
    const std::string file = root_.write("bin/Norbel.cfg", c.norbel).string();
    zep::registry::delete_key(Root::LocalMachine, "Software\\Acme\\Fax");
    if (c.registry) zep::registry::set_text(Root::LocalMachine, "Software\\Acme\\Fax", "Fax Data Path", c.registry);
    // This read also does the write-back, so it must come before the check of the stored key. In
    // the "empty" row it finds no folder in Norbel.cfg, returns the registry's /srv/reg and leaves
    // /srv/reg in the file. With an empty registry value, as in "missing in both", the key is not
    // even created.
    EXPECT_EQ(form::GetFaxDataPath(), c.expected) << c.what;
    if (*c.expected != '\0') {
      EXPECT_EQ(form::GetSendLogDatabasePath(), std::string(c.expected) + "/SndRavelle.mdb") << c.what;
    }
    EXPECT_EQ(zep::profile::find_string(file, "Configuration", "Fax Data Path"), c.stored) << c.what;
  }
}

// The chain's answer is kept between reads while its files stay as they
// were: every change, also one in place that keeps the file's size, is seen
// at the next read.
TEST_F(FormSettings, TheChainFollowsEveryChangeOfItsFiles) {
  const auto set_path = [](const char* key, const char* folder) {
    zep::registry::set_text(Root::LocalMachine, key, "Setting Path", folder);
  };
  root_.write("bin/BravCtrl.cfg", "[initialization]\nfax_subkey=Software\\Acme\\Fax\n");
  set_path("Software\\Acme\\Fax", "/srv/one");
  // The two keys differ only in their last letter, so changing one byte of BravCtrl.cfg switches
  // the answer from /srv/one to /srv/two.
  set_path("Software\\Acme\\Fay", "/srv/two");
  EXPECT_EQ(form::GetSettingPath(), "/srv/one");
  // Files older than the file system's clock tick, whose answer is kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // Read twice after the wait, so that the second read can be served from the kept answer and the
  // edits below start from that state.
  EXPECT_EQ(form::GetSettingPath(), "/srv/one");
  EXPECT_EQ(form::GetSettingPath(), "/srv/one");

  // BravCtrl.cfg rewritten in place, same size, another key.
  {
    // Opening for both reading and writing keeps the contents; writing alone would truncate the
    // file. The block closes the stream, so the new byte is in the file before the next read.
    std::fstream file(root_ / "bin/BravCtrl.cfg", std::ios::in | std::ios::out | std::ios::binary);
    // The counted text stops just before the final letter of the key, so the offset is 44, the
    // place of the "x" in "Fax".
    file.seekp(static_cast<std::streamoff>(std::string("[initialization]\nfax_subkey=Software\\Acme\\Fa").size()));
    file.put('y');
  }
  EXPECT_EQ(form::GetSettingPath(), "/srv/two");
  // The registry value changed to one of the same length, at once.
  set_path("Software\\Acme\\Fay", "/srv/tw2");
  EXPECT_EQ(form::GetSettingPath(), "/srv/tw2");
  // A file that disappears counts as a change too: the answer goes back to the program folder
  // although both registry values are still there.
  std::filesystem::remove(root_ / "bin/BravCtrl.cfg");
  EXPECT_EQ(form::GetSettingPath(), program());
}

TEST_F(FormSettings, ProfileTextRule) {
  // The long value has 600 characters and is expected back as its first 511: it is cut, not
  // replaced by the default.
  const std::string file =
      root_.write("settings/t.ini", "[S]\nplain=value\nquoted=\"  inner  \"\nempty=\n"
                                    "long=" + std::string(600, 'x') + "\nnum=12ab\nneg=-7\n")
          .string();
  struct Case {
    const char* key;
    const char* def;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "d", "value"},
      {"quoted", "", "inner  "},  // leading blanks go, trailing ones stay
      {"empty", "d", ""},          // an empty value is no characters
      {"missing", "def", "def"},
      {"missing", "", ""},
      {"long", "", std::string(511, 'x')},
  };
  // The default stands in for an absent key only. The Init readers tested below treat an empty
  // value differently.
  for (const Case& c : cases) EXPECT_EQ(form::GetIniString("S", c.key, file, c.def), c.expected) << c.key;
  // The number is read from the leading digits, so "12ab" gives 12 and the rest is ignored.
  EXPECT_EQ(form::GetIniInt("S", "num", file, 5), 12);
  EXPECT_EQ(form::GetIniInt("S", "neg", file, 5), -7);
  EXPECT_EQ(form::GetIniInt("S", "missing", file, 5), 5);
  EXPECT_EQ(form::GetIniString("S", "plain", (root_ / "none.ini").string(), "d"), "d");
}

TEST_F(FormSettings, InitReadersWriteTheDefaultBack) {
  const std::string file = root_.write("bin/Norbel.cfg",
                                       "[Log]\ntext=kept\nempty=\nminus=-1\nzero=0\n").string();
  EXPECT_EQ(form::GetSettingStringInit("Log", "text", "d"), "kept");
  // An empty value counts as unset here, so the default is returned and also written to the file.
  EXPECT_EQ(form::GetSettingStringInit("Log", "empty", "filled"), "filled");
  EXPECT_EQ(form::GetSettingStringInit("Log", "new", ""), "");
  // A stored -1 counts as unset and is replaced by 30, while the 0 on the next line is a real
  // setting and stays.
  EXPECT_EQ(form::GetSettingIntInit("Log", "minus", 30), 30);
  EXPECT_EQ(form::GetSettingIntInit("Log", "zero", 30), 0);
  EXPECT_EQ(form::GetSettingIntInit("Log", "count", 65), 65);

  // Checked on the file itself after all the reads, since the returned values alone would not show
  // what was written back.
  EXPECT_EQ(zep::profile::find_string(file, "Log", "empty"), "filled");
  EXPECT_EQ(zep::profile::find_string(file, "Log", "new"), "");  // present and empty
  EXPECT_EQ(zep::profile::find_string(file, "Log", "minus"), "30");
  EXPECT_EQ(zep::profile::find_string(file, "Log", "zero"), "0");  // not written
  EXPECT_EQ(zep::profile::find_string(file, "Log", "count"), "65");
  EXPECT_EQ(zep::profile::find_string(file, "Log", "text"), "kept");
}

TEST_F(FormSettings, DebugModeAndSchedulerSwitch) {
  // Only 1 turns the mode on; 2 shows that not every nonzero number does. The file is rewritten at
  // the same size each round, so each read must notice the new content.
  for (const auto& [text, expected] :
       {std::pair{"1", true}, std::pair{"2", false}, std::pair{"0", false}}) {
    root_.write("bin/Norbel.cfg", std::string("[Debug]\nDebugMode=") + text + "\n");
    EXPECT_EQ(form::IsDebugMode(), expected) << text;
  }
  root_.write("bin/Hestor.cfg", "[ZEP Control]\nNetwork Norbel=1\n");
  EXPECT_EQ(form::GetNetworkNorbelSetting(), 1);
}

TEST_F(FormSettings, RegistryReadsAndWindowPlacement) {
  zep::registry::set_text(Root::LocalMachine, "Software\\Acme", "Name", "abc");
  zep::registry::set_text(Root::LocalMachine, "Software\\Acme", "Long", std::string(300, 'l'));
  // An empty value name addresses the key's own default value.
  zep::registry::set_text(Root::LocalMachine, "Software\\Acme", "", "default value");
  // Four characters and the terminating null make the 5 bytes. A number takes 4, so the read of
  // "Five" as a number below gives its default.
  zep::registry::set_text(Root::LocalMachine, "Software\\Acme", "Five", "abcd");  // 5 bytes
  zep::registry::set_dword(Root::LocalMachine, "Software\\Acme", "Count", 10);
  EXPECT_EQ(form::GetRegistryString(Root::LocalMachine, "Software\\Acme", "Name", "d"), "abc");
  // A text of 300 characters is too long for this reader and gives the default, unlike a profile
  // text, which is cut to its limit.
  EXPECT_EQ(form::GetRegistryString(Root::LocalMachine, "Software\\Acme", "Long", "d"), "d");
  EXPECT_EQ(form::GetRegistryString(Root::LocalMachine, "Software\\Acme", "", "d"), "default value");
  EXPECT_EQ(form::GetRegistryString(Root::LocalMachine, "", "Name", "d"), "d");
  EXPECT_EQ(form::GetRegistryString(Root::LocalMachine, "Software\\None", "Name", "d"), "d");
  EXPECT_EQ(form::GetRegistryDword(Root::LocalMachine, "Software\\Acme", "Count", 7), 10u);
  EXPECT_EQ(form::GetRegistryDword(Root::LocalMachine, "Software\\Acme", "Five", 7), 7u);
  EXPECT_EQ(form::GetRegistryDword(Root::LocalMachine, "Software\\Acme", "", 7), 7u);

  // The placement key: <fax_subkey>\Ravelle under HKEY_CURRENT_USER.
  EXPECT_EQ(form::GetUserRegistryDword("MainLeft", 3), 3u);  // no fax_subkey
  root_.write("bin/BravCtrl.cfg", "[initialization]\nfax_subkey=Software\\Acme\\Fax\n");
  // Written under the full path but read back by value name alone, which shows that the reader
  // builds the same path from fax_subkey.
  form::SetRegistryDword("Software\\Acme\\Fax\\Ravelle", "MainLeft", 1200, Root::CurrentUser);
  EXPECT_EQ(form::GetUserRegistryDword("MainLeft", 3), 1200u);
  EXPECT_EQ(form::GetUserRegistryDword("MainTop", 3), 3u);
}

TEST_F(FormSettings, LabelsReadTheProgramsSection) {
  root_.write("bin/Language_Log.ini", "[RavelleLabelName]\nMessage5=Journal\nPadded=  x  \n"
                                      "[NorbelLabelName]\nFormCaption=Send\n");
  EXPECT_EQ(form::GetLabelText("Message5"), "Journal");
  EXPECT_EQ(form::GetLabelText("Nothing"), "");
  // Names its own file and section, so it reads another section of the same file, and a missing
  // label gives its missing_text instead of an empty string.
  const form::LabelFile send{.file = (root_ / "bin" / "Language_Log.ini").string(),
                             .section = "NorbelLabelName", .missing_text = "LOSS",
                             .trim_ends = true};
  EXPECT_EQ(send.text("FormCaption"), "Send");
  EXPECT_EQ(send.text("Nothing"), "LOSS");
  const form::LabelFile absent{.file = "/nonexistent/x.ini", .section = "S",
                               .missing_text = "LOSS"};
  // A file that cannot be found is handled like a missing label.
  EXPECT_EQ(absent.text("K"), "LOSS");
}

}  // namespace
