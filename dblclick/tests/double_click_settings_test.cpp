// The double-click settings program's files and pure rules: which choices an
// installation has (the scheduler's switches and the device rule over
// Norbel.Cfg and dev.ini), the files found in any spelling and written in the
// scheduler's, a missing Setting Path that names no file, the row removal of
// the layout and the split of a program path for the chooser.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "ambrel_root.h"
#include "zep/ambrel/double_click_layout.h"
#include "zep/ambrel/double_click_settings.h"

namespace {

namespace fs = std::filesystem;
using zep::ambrel::Availability;

// One installation as its three files describe it. `expected` lists the scanner first, then fax.
struct AvailabilityCase {
  const char* name;
  std::string hestor;     // [ZEP Control] lines
  int installation_type;  // Norbel.Cfg
  int pop_receive;
  std::string dev_ini;  // "" for no dev.ini
  Availability expected;
};

class Choices : public ::testing::TestWithParam<AvailabilityCase> {};

TEST_P(Choices, FollowTheSwitchesAndTheDeviceRule) {
  const AvailabilityCase& c = GetParam();
  zep::testing::AmbrelRoot root;
  root.write_hestor(c.hestor);
  root.write_norbel(c.installation_type, c.pop_receive);
  // An empty text leaves dev.ini out altogether, so the device rule meets a missing file and not
  // an empty one. Norbel.Cfg, in contrast, is written for each case, also with both values 0.
  if (!c.dev_ini.empty()) root.write_dev_ini(c.dev_ini);
  EXPECT_EQ(zep::ambrel::ReadAvailability(zep::ambrel::FindSettingFiles(root.bin())), c.expected);
}

const std::string kFaxOn = "Network Norbel=1\n";
// Two registered devices, neither of type 0 or 2: with the device rule asked, fax is off.
const std::string kOnlyType1 = "[Configuration]\nRegisteredDevices=2\n[Device01]\nType=1\n[Device02]\nType=1\n";

// A switch is on for any value but 0, also 2 or -1, and one of its kind is enough. The device rule
// looks only at sections numbered up to RegisteredDevices: with a count of 3, Device03 counts
// although Device02 is missing, while with a count of 2 it does not. The number has at least two
// digits, so Device1 and Device002 are passed over, but the case of the letters is free. A missing
// Type is not taken for 0, and a count of 0 or below leaves no device at all.
INSTANTIATE_TEST_SUITE_P(
    DoubleClick, Choices,
    ::testing::Values(
        AvailabilityCase{"NothingSet", "", 0, 0, "", {false, false}},
        AvailabilityCase{"CfpPushScanner", "Cfp Push Scanner=1\n", 0, 0, "", {true, false}},
        AvailabilityCase{"LpdPushScanner", "Lpd Push Scanner=2\n", 0, 0, "", {true, false}},
        AvailabilityCase{"CfpNorbel", "Cfp Norbel=1\n", 0, 0, "", {false, true}},
        AvailabilityCase{"NetworkNorbel", kFaxOn, 0, 0, "", {false, true}},
        AvailabilityCase{"ClientNorbel", "Client Norbel=-1\n", 0, 0, "", {false, true}},
        AvailabilityCase{"ZeroSwitches", "Cfp Push Scanner=0\nCfp Norbel=0\n", 0, 0, "", {false, false}},
        // Type 2 with POP receive: a device of Type 0 or 2 must be registered.
        AvailabilityCase{"PopOnlyType1Devices", kFaxOn, 2, 1, kOnlyType1, {false, false}},
        AvailabilityCase{"PopType2Device", kFaxOn, 2, 1,
                         "[Configuration]\nRegisteredDevices=3\n[Device01]\nType=1\n[Device03]\nType=2\n",
                         {false, true}},
        AvailabilityCase{"PopType0Device", kFaxOn, 2, 1, "[Configuration]\nRegisteredDevices=1\n[device01]\nType=0\n",
                         {false, true}},
        AvailabilityCase{"PopDeviceBeyondTheCount", kFaxOn, 2, 1,
                         "[Configuration]\nRegisteredDevices=2\n[Device01]\nType=1\n[Device03]\nType=0\n",
                         {false, false}},
        AvailabilityCase{"PopNoneRegistered", kFaxOn, 2, 1, "[Configuration]\nRegisteredDevices=0\n[Device01]\nType=0\n",
                         {false, false}},
        AvailabilityCase{"PopNegativeCount", kFaxOn, 2, 1, "[Configuration]\nRegisteredDevices=-3\n[Device01]\nType=0\n",
                         {false, false}},
        AvailabilityCase{"PopNoDevIni", kFaxOn, 2, 1, "", {false, false}},
        AvailabilityCase{"PopSectionOtherwiseSpelled", kFaxOn, 2, 1,
                         "[Configuration]\nRegisteredDevices=9\n[Device1]\nType=0\n[Device002]\nType=2\n", {false, false}},
        AvailabilityCase{"PopTypeMissing", kFaxOn, 2, 1, "[Configuration]\nRegisteredDevices=1\n[Device01]\nPort=USB1\n",
                         {false, false}},
        // The rule is asked only of type 2 with POP receive support.
        AvailabilityCase{"Type2WithoutPop", kFaxOn, 2, 0, kOnlyType1, {false, true}},
        AvailabilityCase{"Type1WithPop", kFaxOn, 1, 1, kOnlyType1, {false, true}},
        AvailabilityCase{"RuleNotAskedWithoutFax", "Lpd Push Scanner=1\n", 2, 1, kOnlyType1, {true, false}}),
    [](const ::testing::TestParamInfo<AvailabilityCase>& info) { return std::string(info.param.name); });

// The device that brings fax is number 100, so the search must go on past the two-digit names;
// Device99 has type 1 and does not help. The count of two thousand million is far above the
// sections there are and must not turn into that much work.
TEST(DoubleClickChoices, AHugeDeviceCountIsAnsweredAtOnce) {
  zep::testing::AmbrelRoot root;
  root.write_hestor(kFaxOn);
  root.write_norbel(2, 1);
  root.write_dev_ini("[Configuration]\nRegisteredDevices=2000000000\n[Device99]\nType=1\n[Device100]\nType=2\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(zep::ambrel::ReadAvailability(zep::ambrel::FindSettingFiles(root.bin())).fax);
  // A steady clock, so a change of the system time during the test cannot fail it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(DoubleClickFiles, AreFoundInAnySpellingAndWrittenInTheSchedulers) {
  zep::testing::AmbrelRoot root;
  root.write_hestor("Cfp Push Scanner=1\nDoubleClick Mode=3\nDoubleClick AppName=/opt/x/run\nOther Key=kept\n",
                    "hestor.cfg");
  root.write_norbel(2, 1, "NORBEL.CFG");
  root.write_dev_ini(kOnlyType1);
  // Looked up once and used for the rest of the test, also after the files have changed on disk.
  const zep::ambrel::SettingFiles files = zep::ambrel::FindSettingFiles(root.bin());
  // Fax is off here simply because no fax switch is set; the device rule has no part in it yet.
  EXPECT_EQ(zep::ambrel::ReadAvailability(files), (Availability{true, false}));
  // Fax on now: the device rule reads NORBEL.CFG and takes it away again.
  root.write_hestor("Cfp Push Scanner=1\nCfp Norbel=1\nDoubleClick Mode=3\nDoubleClick AppName=/opt/x/run\n"
                    "Other Key=kept\n",
                    "hestor.cfg");
  // The same answer for another reason. Had NORBEL.CFG not been found, the rule would not be asked
  // and the new switch would turn fax on.
  EXPECT_EQ(zep::ambrel::ReadAvailability(files), (Availability{true, false}));
  const zep::ambrel::StoredChoice stored = zep::ambrel::ReadStoredChoice(files);
  EXPECT_EQ(stored.mode, 3);
  EXPECT_EQ(stored.app_name, "/opt/x/run");

  ASSERT_TRUE(zep::ambrel::WriteChoice(files, 1, "/opt/y/go"));
  // A second file in the other spelling would leave two on a file system that tells case apart,
  // and the choice could be written to one and read from the other.
  EXPECT_FALSE(fs::exists(root.path() / "settings" / "Hestor.Cfg"));
  // The two keys change in their places and the foreign key after them is kept.
  EXPECT_EQ(root.read("settings/hestor.cfg"),
            "[ZEP Control]\nCfp Push Scanner=1\nCfp Norbel=1\nDoubleClick Mode=1\nDoubleClick AppName=/opt/y/go\n"
            "Other Key=kept\n");

  // No file yet: the scheduler's spelling is made.
  fs::remove(root.path() / "settings" / "hestor.cfg");
  // `files` still dates from when hestor.cfg existed, yet the new file gets the scheduler's
  // spelling, so the name on disk is settled at the write and not at the lookup. Section and keys
  // are made as well.
  ASSERT_TRUE(zep::ambrel::WriteChoice(files, 2, ""));
  EXPECT_EQ(root.read("settings/Hestor.Cfg"), "[ZEP Control]\nDoubleClick Mode=2\nDoubleClick AppName=\n");
}

// Without a Setting Path no file is named: defaults, and no write anywhere
// (never a settings file at the root of the file system or in the current
// folder).
TEST(DoubleClickFiles, AnEmptySettingPathNamesNoFileAndWritesNothing) {
  zep::testing::AmbrelRoot root;
  root.write_registry(false);
  // Everything is switched on in this file, so reading it by mistake would show as {true, true}
  // and mode 1 below.
  root.write_hestor("Cfp Push Scanner=1\nCfp Norbel=1\nDoubleClick Mode=1\n");
  const zep::ambrel::SettingFiles files = zep::ambrel::FindSettingFiles(root.bin());
  EXPECT_EQ(files.hestor_cfg, "");
  EXPECT_EQ(files.norbel_cfg, "");
  EXPECT_EQ(zep::ambrel::ReadAvailability(files), (Availability{false, false}));
  // The plain default, not yet fitted to the installation: moving on to a choice that exists is
  // AdjustMode's part.
  EXPECT_EQ(zep::ambrel::ReadStoredChoice(files).mode, zep::ambrel::kModeScanner);
  const bool root_file_before = fs::exists("/Hestor.Cfg");
  // The caller is told that nothing was stored; the checks below make sure that no file was left
  // in another place instead.
  EXPECT_FALSE(zep::ambrel::WriteChoice(files, 2, "/opt/x"));
  EXPECT_FALSE(zep::testing::made_root_hestor(root_file_before));
  EXPECT_FALSE(fs::exists("Hestor.Cfg"));
  EXPECT_EQ(root.read("settings/Hestor.Cfg"), "[ZEP Control]\nCfp Push Scanner=1\nCfp Norbel=1\nDoubleClick Mode=1\n");
}

// Here the whole registry file is gone, not just the value in its keys, and the answer is the same
// empty name.
TEST(DoubleClickFiles, AMissingRegistryKeyNamesNoFileEither) {
  zep::testing::AmbrelRoot root;
  root.write_hestor("Cfp Push Scanner=1\n");
  fs::remove(root.path() / "registry" / "machine.reg");
  EXPECT_EQ(zep::ambrel::FindSettingFiles(root.bin()).hestor_cfg, "");
}

struct ModeCase {
  int32_t stored;
  Availability available;
  int32_t shown;
};

// Modes 0 and 1 stand in for each other: 0 without a scanner becomes 1 if fax is there, 1 without
// fax becomes 0 if a scanner is, and with neither both become 2. Modes 2 and 3 need nothing and
// stay, and an unknown number such as 5 or -1 passes through, so that it can be written back.
TEST(DoubleClickMode, MovesToAChoiceTheInstallationHas) {
  const ModeCase cases[] = {
      {0, {true, true}, 0},   {0, {false, true}, 1},  {0, {false, false}, 2}, {0, {true, false}, 0},
      {1, {true, true}, 1},   {1, {true, false}, 0},  {1, {false, false}, 2}, {1, {false, true}, 1},
      {2, {false, false}, 2}, {3, {false, false}, 3}, {5, {false, false}, 5}, {-1, {true, true}, -1},
  };
  for (const ModeCase& c : cases)
    EXPECT_EQ(zep::ambrel::AdjustMode(c.stored, c.available), c.shown)
        << "mode " << c.stored << " scanner " << c.available.scanner << " fax " << c.available.fax;
}

TEST(DoubleClickLayout, EachMissingChoiceTakesOneRowAway) {
  using namespace zep::ambrel;
  const DoubleClickLayout full = LayoutFor(true, true);
  EXPECT_EQ(full.width, 275);
  EXPECT_EQ(full.height, 138);
  // The last of four rows, 16 units apart, at 22, 38, 54 and 70.
  EXPECT_EQ(full.control(kIdOther).rect, (UnitRect{13, 70, 239, 13}));
  EXPECT_EQ(full.control(kIdBrowse).rect, (UnitRect{219, 86, 43, 15}));
  for (const ControlPlace& control : full.controls) EXPECT_TRUE(control.shown) << control.id;

  // The place of a hidden radio is checked too. Its own removal does not move it, only that of a
  // row above: without fax its radio stays at 38, where exit moves up to, and without either
  // choice it lies at 22 with the scanner and exit.
  struct Expected {
    bool scanner, fax;
    int height;
    int scanner_y, fax_y, exit_y, other_y;
    bool scanner_shown, fax_shown;
  };
  const Expected cases[] = {
      {false, true, 122, 22, 22, 38, 54, false, true},
      {true, false, 122, 22, 38, 38, 54, true, false},
      {false, false, 106, 22, 22, 22, 38, false, false},
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE(::testing::Message() << "scanner " << e.scanner << " fax " << e.fax);
    const DoubleClickLayout layout = LayoutFor(e.scanner, e.fax);
    const int step = 138 - e.height;
    EXPECT_EQ(layout.width, 275);
    EXPECT_EQ(layout.height, e.height);
    EXPECT_EQ(layout.control(kIdScanner).rect.y, e.scanner_y);
    EXPECT_EQ(layout.control(kIdFax).rect.y, e.fax_y);
    EXPECT_EQ(layout.control(kIdExit).rect.y, e.exit_y);
    EXPECT_EQ(layout.control(kIdOther).rect, (UnitRect{13, e.other_y, 239, 13}));
    EXPECT_EQ(layout.control(kIdScanner).shown, e.scanner_shown);
    EXPECT_EQ(layout.control(kIdFax).shown, e.fax_shown);
    // The frame keeps its top and loses the freed rows from its height; the controls below the
    // radios keep their sizes and move up by the same amount.
    EXPECT_EQ(layout.control(kIdFrame).rect, (UnitRect{7, 7, 261, 101 - step}));
    EXPECT_EQ(layout.control(kIdAppName).rect, (UnitRect{22, 86 - step, 192, 12}));
    EXPECT_EQ(layout.control(kIdBrowse).rect, (UnitRect{219, 86 - step, 43, 15}));
    EXPECT_EQ(layout.control(kIdOk).rect, (UnitRect{159, 117 - step, 50, 14}));
    EXPECT_EQ(layout.control(kIdCancel).rect, (UnitRect{218, 117 - step, 50, 14}));
  }
}

// Both kinds of slash separate, and the later one counts, whichever it is: in "/opt/a\\b/c\\run"
// that is the backslash before "run". The folder keeps the separator. Without one, or with one
// only as the first character, both parts stay empty, so not even the name is offered.
TEST(DoubleClickBrowse, SplitsThePathAtItsLastSeparator) {
  using zep::ambrel::ChooserStart;
  const struct {
    const char* text;
    ChooserStart start;
  } cases[] = {
      {"/opt/tools/run", {"/opt/tools/", "run"}},
      {"/opt/tools/", {"/opt/tools/", ""}},
      {"C:\\Tools\\fax.exe", {"C:\\Tools\\", "fax.exe"}},
      {"/opt/a\\b/c\\run", {"/opt/a\\b/c\\", "run"}},
      {"run", {}},
      {"/run", {}},  // a separator only at the first character
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(zep::ambrel::SplitProgramPath(c.text), c.start) << c.text;
}

}  // namespace
