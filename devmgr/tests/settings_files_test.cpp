// The device manager's settings files: the path chain from ./BravCtrl.cfg
// through the registry (and what an empty link gives), the start-up step that
// fills an empty Fax Data Path, the server settings' defaults, the texts, and
// the shipped Norbel.cfg's keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "devmgr_fixture.h"
#include "zep/devmgr/settings_files.h"
#include "zep/profile.h"
#include "zep/registry.h"

namespace {

namespace fs = std::filesystem;
using zep::devmgr::FaxDataPathStep;
using zep::devmgr::SettingsFiles;

// Uses the fixture's folders unchanged. The fax side and the ZEP side both lead to bin here, while
// the two cfg files lie in settings and the device files in the Fax Data Path.
TEST(PathChain, EveryFolderComesFromTheRegistryThroughBravCtrl) {
  zep::testing::DevmgrRoot root;
  const SettingsFiles files = root.files();
  const std::string base = root.path().string();
  EXPECT_EQ(files.FaxDirectoryPath(), base + "/bin");
  EXPECT_EQ(files.FaxSettingPath(), base + "/settings");
  EXPECT_EQ(files.ZepDirectoryPath(), base + "/bin");
  EXPECT_EQ(files.HestorCfgPath(), base + "/settings/Hestor.cfg");
  EXPECT_EQ(files.NorbelCfgPath(), base + "/settings/Norbel.cfg");
  EXPECT_EQ(files.FaxDataFolder(), base + "/faxdata");
  EXPECT_EQ(files.DevIniPath(), base + "/faxdata/dev.ini");
  EXPECT_EQ(files.TempDevPath(), base + "/faxdata/temp_dev");
  EXPECT_EQ(files.QuorrelIniPath(), base + "/bin/Quorrel.ini");
  EXPECT_EQ(files.LanguageFilePath(), base + "/bin/Dovrik.ini");
}

// A broken link of the chain: which paths go empty.
struct BrokenCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must be unique in the table.
  const char* name;
  std::string bravctrl;  // BravCtrl.cfg's text; "-" for no file
  bool fax_paths;        // the fax side's folders found
  bool hestor;           // Hestor.cfg found
};

class BrokenChain : public ::testing::TestWithParam<BrokenCase> {};

// Each row rewrites or removes BravCtrl.cfg and leaves the rest of the fixture alone, so a path
// that goes empty does so because of the link that was cut.
TEST_P(BrokenChain, EmptyLinksGiveEmptyPathsAndNorbelFallsBackToTheCurrentFolder) {
  zep::testing::DevmgrRoot root;
  if (GetParam().bravctrl == "-") {
    fs::remove(root.path() / "bin" / "BravCtrl.cfg");
  } else {
    root.root().write("bin/BravCtrl.cfg", GetParam().bravctrl);
  }
  const SettingsFiles files = root.files();
  // Compares emptiness with the flag in both directions: a path that should be there but is empty
  // fails just as one that should be empty but is not.
  EXPECT_EQ(!files.FaxDirectoryPath().empty(), GetParam().fax_paths);
  EXPECT_EQ(!files.FaxDataFolder().empty(), GetParam().fax_paths);
  EXPECT_EQ(!files.DevIniPath().empty(), GetParam().fax_paths);
  EXPECT_EQ(!files.HestorCfgPath().empty(), GetParam().hestor);
  // Norbel.cfg is the exception in the chain. Without the fax side's folders its path does not go
  // empty but names the file in bin, the folder the fixture's settings treat as current.
  EXPECT_EQ(files.NorbelCfgPath(), GetParam().fax_paths ? (root.path() / "settings" / "Norbel.cfg").string()
                                                        : (root.path() / "bin" / "Norbel.cfg").string());
  // With no Hestor.cfg path the flag must read as 0 instead of failing or picking up a file from
  // elsewhere.
  if (!GetParam().hestor) {
    EXPECT_EQ(files.NetworkNorbelFlag(), 0);
  }
}

// The two subkeys fail independently: without fax_subkey Hestor.cfg is still found through
// zep_subkey, and without zep_subkey the fax folders remain. unknown_subkey names a registry key
// that does not exist and has no zep_subkey either, so both sides go empty.
INSTANTIATE_TEST_SUITE_P(
    Links, BrokenChain,
    ::testing::Values(BrokenCase{"no_bravctrl", "-", false, false},
                      BrokenCase{"no_fax_subkey", "[initialization]\nzep_subkey=SOFTWARE\\Test\\Zep\n", false, true},
                      BrokenCase{"unknown_subkey", "[initialization]\nfax_subkey=SOFTWARE\\Test\\None\n", false, false},
                      BrokenCase{"no_zep_subkey", "[initialization]\nfax_subkey=SOFTWARE\\Test\\Fax\n", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Start-up's Fax Data Path step.
struct StartCase {
  // In the rows below "-" and "" are different things: "-" means that the key or value is absent,
  // "" that it is present but empty.
  const char* name;
  std::string norbel_fax_data_path;  // "-" for no key
  bool fax_subkey;
  std::string registry_value;        // "-" for no value
  FaxDataPathStep step;
  std::string written;               // Norbel.cfg's value afterwards ("-" for none)
};

class FaxDataPathStart : public ::testing::TestWithParam<StartCase> {};

// Runs PrepareFaxDataPath once and checks both its answer and what Norbel.cfg holds afterwards, so
// a step that ends the start must also leave the file as it was.
TEST_P(FaxDataPathStart, FillsFromTheRegistryOrEndsTheStart) {
  zep::testing::DevmgrRoot root;
  const StartCase& c = GetParam();
  const std::string subkey = "SOFTWARE\\Test\\Data";
  root.root().write("bin/BravCtrl.cfg", c.fax_subkey ? "[initialization]\nfax_subkey=" + subkey + "\n"
                                                      : std::string("[initialization]\n"));
  // For a missing value the key still gets an unrelated one, so that the row tests an existing key
  // without a Fax Data Path and not a key that cannot be opened.
  root.write_registry("[" + subkey + "]\n" +
                      (c.registry_value == "-" ? std::string("\"Other\"=\"x\"\n")
                                               : "\"Fax Data Path\"=\"" + c.registry_value + "\"\n"));
  // Without the fax side's Setting Path Norbel.cfg is ./Norbel.cfg.
  const fs::path norbel = root.path() / "bin" / "Norbel.cfg";
  // For "-" this test writes no Norbel.cfg at all; the no_key_filled row thus also requires the
  // step to store the value without having found a key to replace.
  if (c.norbel_fax_data_path != "-")
    root.root().write("bin/Norbel.cfg", "[Configuration]\nFax Data Path=" + c.norbel_fax_data_path + "\n");
  const SettingsFiles files = root.files();
  // Asserted, not expected: if the path were another one, the checks below would look at a file
  // that the step never used.
  ASSERT_EQ(files.NorbelCfgPath(), norbel.string());
  EXPECT_EQ(zep::devmgr::PrepareFaxDataPath(files), c.step);
  // find_string tells an absent key from an empty one, which get_string with a default could blur.
  // registry_value_missing expects "-" afterwards and registry_value_empty "", each just as it
  // started.
  const auto stored = zep::profile::find_string(norbel, "Configuration", "Fax Data Path");
  EXPECT_EQ(stored.value_or("-"), c.written);
}

// A path already in Norbel.cfg wins over the registry: already_set keeps /srv/data although the
// registry says /elsewhere. In no_fax_subkey the registry does hold /srv/reg, but nothing in
// BravCtrl.cfg leads to it, so the start ends.
INSTANTIATE_TEST_SUITE_P(
    Steps, FaxDataPathStart,
    ::testing::Values(StartCase{"already_set", "/srv/data", true, "/elsewhere", FaxDataPathStep::kReady, "/srv/data"},
                      StartCase{"filled_from_registry", "", true, "/srv/reg", FaxDataPathStep::kReady, "/srv/reg"},
                      StartCase{"no_key_filled", "-", true, "/srv/reg", FaxDataPathStep::kReady, "/srv/reg"},
                      StartCase{"no_fax_subkey", "", false, "/srv/reg", FaxDataPathStep::kEndStart, ""},
                      // An empty folder would put dev.ini in the root folder.
                      StartCase{"registry_value_empty", "", true, "", FaxDataPathStep::kEndStart, ""},
                      StartCase{"registry_value_missing", "-", true, "-", FaxDataPathStep::kEndStart, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Simply joining the empty folder with the file name would give /dev.ini. Both paths must be empty
// instead, so that callers can tell that there is no file.
TEST(FaxDataPath, AnEmptyFolderNamesNoDevIni) {
  zep::testing::DevmgrRoot root;
  root.root().write("settings/Norbel.cfg", "[Configuration]\nFax Data Path=\n");
  const SettingsFiles files = root.files();
  EXPECT_EQ(files.DevIniPath(), "");
  EXPECT_EQ(files.TempDevPath(), "");
}

// The first half reads a dev.ini that lacks the server keys, the second one that has them. A
// missing ServerService reads as 1, the same value that the uninstall leaves after undoing server
// mode.
TEST(ServerSettings, ADevIniWithoutServerKeysReadsNorbelsDefaults) {
  zep::testing::DevmgrRoot root;
  // This replaces the whole Norbel.cfg, so the Fax Data Path has to be given again; without it the
  // dev.ini path would be empty. Default_ShareDir is where the default account name faxshare comes
  // from.
  root.root().write("settings/Norbel.cfg", "[Configuration]\nFax Data Path=" + (root.path() / "faxdata").string() +
                                               "\n[Dovrik]\nDefault_ShareDir=faxshare\n");
  root.write_dev_ini("[Configuration]\nDevice=0\n");
  const auto record = root.files().ReadServerSettings();
  EXPECT_EQ(record.server_service, 1);
  EXPECT_EQ(record.shared_account, "faxshare");
  EXPECT_EQ(record.ifax_receive, 1);
  EXPECT_EQ(record.pop_check_interval, 10);
  EXPECT_EQ(record.cc_count, 10);
  EXPECT_EQ(record.guest_default, 0);
  EXPECT_EQ(record.fax_data_path, (root.path() / "faxdata").string());

  // Each number differs from its default above (0 for 1, 3 for 10, 7 for 10), so a key that was
  // ignored would show up.
  root.write_dev_ini("[Configuration]\nServerService=0\nSharedAccount=acct\nPOPCheckInterval=3\nCCCount=7\n");
  const auto stored = root.files().ReadServerSettings();
  EXPECT_EQ(stored.server_service, 0);
  EXPECT_EQ(stored.shared_account, "acct");
  EXPECT_EQ(stored.pop_check_interval, 3);
  EXPECT_EQ(stored.cc_count, 7);
}

// Number 0 has a text and number 5 has none. After Dovrik.ini is removed the same object answers
// with an empty text, so the file is read at each call and not kept from the first one.
TEST(Texts, ANumberedTextOrEmpty) {
  zep::testing::DevmgrRoot root;
  const SettingsFiles files = root.files();
  EXPECT_EQ(files.GetText(0), "Device Manager");
  EXPECT_EQ(files.GetText(5), "");
  fs::remove(root.path() / "bin" / "Dovrik.ini");
  EXPECT_EQ(files.GetText(0), "");
}

TEST(ReceiveTimer, WrittenIntoHestorCfgOnlyWhenItsPathIsKnown) {
  zep::testing::DevmgrRoot root;
  EXPECT_TRUE(root.files().WriteReceiveTimer(45));
  // The default of -1 cannot be mistaken for the written 45, so a missing key fails here.
  EXPECT_EQ(zep::profile::get_int(root.path() / "settings" / "Hestor.cfg", "ZEP Control", "Receive Timer", -1), 45);

  // Keeps the fax side but drops zep_subkey, which leaves the Hestor.cfg path empty, as in the
  // no_zep_subkey row above.
  root.root().write("bin/BravCtrl.cfg", std::string("[initialization]\nfax_subkey=") + zep::testing::kFaxSubkey + "\n");
  // Removed so that its mere existence afterwards would show that something was written.
  fs::remove(root.path() / "settings" / "Hestor.cfg");
  const fs::path saved = fs::current_path();
  // A write to a bare relative name would land in the current folder. Moving that to bin puts such
  // a stray file where the checks below look for it, under both spellings, since file names are
  // case-sensitive here.
  fs::current_path(root.path() / "bin");
  EXPECT_FALSE(root.files().WriteReceiveTimer(46));
  // The current folder belongs to the whole process, so it is put back before the checks and
  // before the fixture's folder goes away.
  fs::current_path(saved);
  EXPECT_FALSE(fs::exists(root.path() / "settings" / "Hestor.cfg"));
  EXPECT_FALSE(fs::exists(root.path() / "bin" / "Hestor.cfg"));
  EXPECT_FALSE(fs::exists(root.path() / "bin" / "hestor.cfg"));
}

// The bool answers whether the key could be opened, not whether the value was found. The output is
// filled in either case, so a caller that needs to know if a value exists cannot rely on true.
TEST(RegistryValues, ReadWithDefaultsAndWriteWithAFallback) {
  zep::testing::DevmgrRoot root;
  using zep::registry::Root;
  const std::string key = "Software\\Test\\Dovrik";
  std::string text;
  uint32_t number = 0;
  // A key that cannot be opened: false, and the defaults.
  EXPECT_FALSE(zep::devmgr::ReadRegString(Root::CurrentUser, key, "Name", text, 260, "def"));
  EXPECT_EQ(text, "def");
  EXPECT_FALSE(zep::devmgr::ReadRegDword(Root::CurrentUser, key, "Left", number, 7));
  EXPECT_EQ(number, 7u);
  // Written, then read back; a missing value or one of another kind gives
  // the default with the key opened.
  uint32_t variable = 11;
  // The registry gets 120 while the variable passed last keeps its 11: a successful write must not
  // change it.
  EXPECT_TRUE(zep::devmgr::WriteRegDword(Root::CurrentUser, key, "Left", 120, 0, variable));
  EXPECT_EQ(variable, 11u);
  EXPECT_TRUE(zep::devmgr::ReadRegDword(Root::CurrentUser, key, "Left", number, 7));
  EXPECT_EQ(number, 120u);
  ASSERT_TRUE(zep::registry::set_text(Root::CurrentUser, key, "Name", "abcdef"));
  // Name now holds text, so reading it as a number gives the default 9, yet still true because the
  // key itself was opened.
  EXPECT_TRUE(zep::devmgr::ReadRegDword(Root::CurrentUser, key, "Name", number, 9));
  EXPECT_EQ(number, 9u);
  // The size counts the terminating NUL: with 4, three characters of abcdef are kept. The text is
  // cut short and not refused.
  EXPECT_TRUE(zep::devmgr::ReadRegString(Root::CurrentUser, key, "Name", text, 4, "def"));
  EXPECT_EQ(text, "abc");
  EXPECT_TRUE(zep::devmgr::ReadRegString(Root::CurrentUser, key, "None", text, 260, "def"));
  EXPECT_EQ(text, "def");
}

// Goes through the three states in turn: no path reachable, a path that is present but empty, and
// a real one. Only the last counts as installed.
TEST(StatusMonitor, InstalledWhenItsSubkeyNamesAPath) {
  zep::testing::DevmgrRoot root;
  EXPECT_FALSE(root.files().StatusMonitorInstalled());
  // The fax subkey is repeated because this write replaces the whole BravCtrl.cfg.
  root.root().write("bin/BravCtrl.cfg", std::string("[initialization]\nfax_subkey=") + zep::testing::kFaxSubkey +
                                            "\nstatus_subkey=SOFTWARE\\Test\\Stats\n");
  root.write_registry("[SOFTWARE\\Test\\Stats]\n\"ZepStatsPath\"=\"\"\n");
  EXPECT_FALSE(root.files().StatusMonitorInstalled());
  root.write_registry("[SOFTWARE\\Test\\Stats]\n\"ZepStatsPath\"=\"/opt/stats\"\n");
  EXPECT_TRUE(root.files().StatusMonitorInstalled());
}

// The shipped Norbel.cfg switches on what the code's defaults (-1) leave off
// and leaves the Fax Data Path to the registry.
TEST(ShippedNorbelCfg, SetsTheDeviceManagersKeys) {
  zep::testing::DevmgrRoot root;
  // Replaces the fixture's Norbel.cfg with the shipped one. Later writes go to this copy, so the
  // file in the source tree stays as it is.
  fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist" / "settings" / "Norbel.cfg", root.path() / "settings" / "Norbel.cfg",
                fs::copy_options::overwrite_existing);
  const SettingsFiles files = root.files();
  // With -1 as the default in these reads, a key missing from the shipped file gives -1 and fails,
  // even where the expected value is 0.
  EXPECT_EQ(files.NorbelInt("Dovrik", "ReceiveInterval_MAX", -1), 3600);
  EXPECT_EQ(files.NorbelInt("Dovrik", "DeviceReSearchMethod", -1), 0);
  EXPECT_EQ(files.NorbelInt("Dovrik", "SupportPopReceiveAbility", -1), 1);
  EXPECT_EQ(files.NorbelInt("RangeKind", "MAX", -1), 32);
  EXPECT_EQ(files.NorbelInt("RangeKind", "SelectedKind", -1), 1);
  EXPECT_EQ(files.InstallationType(), 1);
  // Must come before the step below, which fills the value. The same object then returns the new
  // folder, so it does not hold on to the empty one.
  EXPECT_EQ(files.FaxDataFolder(), "");
  EXPECT_EQ(zep::devmgr::PrepareFaxDataPath(files), FaxDataPathStep::kReady);
  EXPECT_EQ(files.FaxDataFolder(), (root.path() / "faxdata").string());
}

}  // namespace
