// The directly connected device's dev.ini entry on real files of a test root:
// registration (appended, or in a free section its model left behind),
// the refresh of an idle device (PaperSize, both Resolution layouts, the
// receive-poll period), the state marks with a busy mark never over a
// disconnected one, the version copy, and a registration that a dead
// process left half done.
#include "zep/scheduler/local_device_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scheduler_root.h"
#include "zep/text.h"

namespace {

namespace scheduler = zep::scheduler;
using zep::testing::RecordingHost;
using zep::testing::SchedulerRoot;

// Matches what dev_value gives back for a key that is not in dev.ini, so an expected row with this
// value asserts that the key is missing.
constexpr const char* kNone = "<none>";

struct Key {
  std::string section;
  std::string key;
  std::string value;
};

// One row of the table. The defaults describe an idle device with faxing on, so a row names only
// what it changes. The rows use designated initializers, which must keep the order of these
// fields, so moving a field here means reordering the rows too.
struct EntryCase {
  // Becomes the test's name suffix, so it must be unique and made of letters, digits and
  // underscores only, without blanks.
  const char* name;
  std::vector<Key> before;        // dev.ini before the update
  int32_t status = scheduler::kLocalStatusIdle;
  // Zero stands for faxing switched off, and then no entry is created even for an idle device.
  uint16_t send_period = 10;
  const char* model = "      MFX 3000";  // padded with leading blanks as the device gives it
  // The low bits times eight give PaperSize: 0x0007 is 7, stored as 56. With the top bit set, as
  // in 0x8003, PaperSize keeps its old value.
  uint16_t paper_caps = 0x0007;
  uint16_t resolution_caps = 0x0030;
  // What the table holds before the update. A new entry takes it as LocalDevCheckInterval; for an
  // entry that exists, an idle mark goes the other way and puts the entry's interval into the
  // table.
  uint16_t receive_period = 30;
  const char* version = "";       // Hestor.cfg [Norbel] "Version"
  // Only the keys listed here are checked, so a row must name a key, with kNone if need be, to
  // catch an unwanted write.
  std::vector<Key> after;         // dev.ini after the update (kNone: missing)
  // Zero cannot mean unchecked, because it is a real result: Receive 1 sets the period to 0.
  int32_t receive_period_after = -1;  // -1: not checked
};

// With Device01 and Device03 in use at priorities 2 and 1 and Device02 free (Type 99), the new
// section is Device04 with priority 3, the 7 of the free section being passed over;
// RegisteredDevices goes from 3 to 4 and Device from 2 to 3. When a free section has the same
// ModelName it is taken instead, so RegisteredDevices stays and only Device grows; of Device02 and
// Device03 the last wins, and Device04 with MFX 300 does not match. Its other keys, such as
// SendOption, stay.
const EntryCase kCases[] = {
    {.name = "CreatedInAnEmptyRegistry",
     .before = {},
     .after = {{"Configuration", "RegisteredDevices", "1"}, {"Configuration", "Device", "1"},
               {"Device01", "Type", "0"}, {"Device01", "AutoID", "0"}, {"Device01", "ModelName", "MFX 3000"},
               {"Device01", "DisplayName", "MFX 3000"}, {"Device01", "Port", "LPT1"}, {"Device01", "Priority", "1"},
               {"Device01", "Receive", "0"}, {"Device01", "LocalDevCheckInterval", "30"},
               {"Device01", "Status", "0"}, {"Device01", "PaperSize", "56"}, {"Device01", "Resolution", "3"}},
     .receive_period_after = 30},
    {.name = "AppendedAfterTheRegisteredDevicesWithTheNextPriority",
     .before = {{"Configuration", "RegisteredDevices", "3"}, {"Configuration", "Device", "2"},
                {"Device01", "Type", "1"}, {"Device01", "Priority", "2"},
                {"Device02", "Type", "99"}, {"Device02", "Priority", "7"},  // a free section holds no place
                {"Device03", "Type", "1"}, {"Device03", "Priority", "1"}},
     .after = {{"Configuration", "RegisteredDevices", "4"}, {"Configuration", "Device", "3"},
               {"Device04", "Type", "0"}, {"Device04", "Priority", "3"}, {"Device02", "Type", "99"}}},
    {.name = "AFreeSectionOfTheSameModelIsReusedTheLastOneWins",
     .before = {{"Configuration", "RegisteredDevices", "4"}, {"Configuration", "Device", "1"},
                {"Device01", "Type", "1"}, {"Device01", "Priority", "1"},
                {"Device02", "Type", "99"}, {"Device02", "ModelName", "MFX 3000"},
                {"Device03", "Type", "99"}, {"Device03", "ModelName", "MFX 3000"}, {"Device03", "SendOption", "4"},
                {"Device04", "Type", "99"}, {"Device04", "ModelName", "MFX 300"}},
     .after = {{"Configuration", "RegisteredDevices", "4"}, {"Configuration", "Device", "2"},
               {"Device03", "Type", "0"}, {"Device03", "Priority", "2"}, {"Device03", "Status", "0"},
               {"Device03", "SendOption", "4"}, {"Device02", "Type", "99"}, {"Device04", "Type", "99"},
               {"Device05", "Type", kNone}}},
    {.name = "NotCreatedWithFaxingOff",
     .before = {},
     .send_period = 0,
     .after = {{"Configuration", "RegisteredDevices", kNone}, {"Configuration", "Device", kNone},
               {"Device01", "Type", kNone}}},
    {.name = "NotCreatedByADisconnectedMark",
     .before = {},
     .status = scheduler::kLocalStatusDisconnected,
     .after = {{"Configuration", "RegisteredDevices", kNone}, {"Device01", "Type", kNone}}},
    {.name = "NotCreatedAtTheStartWhereOnlyTheVersionIsCopied",
     .before = {},
     .status = scheduler::kLocalStatusNone,
     .version = "4.10",
     .after = {{"Configuration", "Version", "4.10"}, {"Device01", "Type", kNone}}},
    {.name = "AnEmptyVersionLeavesTheRegistrysVersion",
     .before = {{"Configuration", "Version", "3.00"}},
     .status = scheduler::kLocalStatusNone,
     .after = {{"Configuration", "Version", "3.00"}}},
    {.name = "PaperSizeIsTheDevicesBitsTimesEight",
     .before = {{"Configuration", "RegisteredDevices", "1"}, {"Device01", "Type", "0"}, {"Device01", "PaperSize", "8"}},
     .paper_caps = 0x0003,
     .after = {{"Device01", "PaperSize", "24"}}},
    {.name = "APaperWordOfTheSecondLayoutLeavesPaperSize",
     .before = {{"Configuration", "RegisteredDevices", "1"}, {"Device01", "Type", "0"}, {"Device01", "PaperSize", "8"}},
     .paper_caps = 0x8003,
     .after = {{"Device01", "PaperSize", "8"}}},
    {.name = "AnIdleMarkTakesTheCheckIntervalBack",
     .before = {{"Configuration", "RegisteredDevices", "1"}, {"Device01", "Type", "0"},
                {"Device01", "LocalDevCheckInterval", "45"}, {"Device01", "ModelName", "old name"}},
     .after = {{"Device01", "ModelName", "MFX 3000"}, {"Device01", "Status", "0"}},
     .receive_period_after = 45},
    {.name = "ReceiveOneSwitchesTheReceivePollOff",
     .before = {{"Configuration", "RegisteredDevices", "1"}, {"Device01", "Type", "0"},
                {"Device01", "LocalDevCheckInterval", "45"}, {"Device01", "Receive", "1"}},
     .after = {{"Device01", "Status", "0"}},
     .receive_period_after = 0},
    {.name = "AMarkOtherThanIdleRefreshesNothing",
     .before = {{"Configuration", "RegisteredDevices", "1"}, {"Device01", "Type", "0"}, {"Device01", "PaperSize", "8"},
                {"Device01", "LocalDevCheckInterval", "45"}},
     .status = scheduler::kLocalStatusPowerSave,
     .after = {{"Device01", "Status", "3"}, {"Device01", "PaperSize", "8"}, {"Device01", "Resolution", kNone}},
     .receive_period_after = 30},
    {.name = "BusyNeverOverDisconnected",
     .before = {{"Configuration", "RegisteredDevices", "1"}, {"Device01", "Type", "0"}, {"Device01", "Status", "2"}},
     .status = scheduler::kLocalStatusBusy,
     .after = {{"Device01", "Status", "2"}}},
    {.name = "BusyOverIdle",
     .before = {{"Configuration", "RegisteredDevices", "1"}, {"Device01", "Type", "0"}, {"Device01", "Status", "0"}},
     .status = scheduler::kLocalStatusBusy,
     .after = {{"Device01", "Status", "1"}}},
    {.name = "DisconnectedOverBusy",
     .before = {{"Configuration", "RegisteredDevices", "1"}, {"Device01", "Type", "0"}, {"Device01", "Status", "1"}},
     .status = scheduler::kLocalStatusDisconnected,
     .after = {{"Device01", "Status", "2"}}},
    {.name = "TheFirstLocalSectionIsTheEntry",
     .before = {{"Configuration", "RegisteredDevices", "3"}, {"Device01", "Type", "1"}, {"Device02", "Type", "0"},
                {"Device03", "Type", "0"}},
     .status = scheduler::kLocalStatusPowerSave,
     .after = {{"Device02", "Status", "3"}, {"Device03", "Status", kNone}}},
    {.name = "ASectionPastRegisteredDevicesIsNotTheEntry",
     .before = {{"Configuration", "RegisteredDevices", "1"}, {"Device01", "Type", "1"}, {"Device02", "Type", "0"}},
     .status = scheduler::kLocalStatusBusy,
     .after = {{"Device02", "Status", kNone}}},
    // A registration cut short after its section and before its count: the
    // next one writes the same section and counts it once.
    {.name = "AHalfDoneRegistrationIsWrittenAgainInPlace",
     .before = {{"Configuration", "RegisteredDevices", "1"}, {"Device01", "Type", "1"}, {"Device01", "Priority", "1"},
                {"Device02", "Type", "0"}, {"Device02", "ModelName", "MFX 3000"}},
     .after = {{"Configuration", "RegisteredDevices", "2"}, {"Device02", "Type", "0"}, {"Device02", "Priority", "2"},
               {"Device03", "Type", kNone}}},
    {.name = "NoSectionPastDevice99",
     .before = {{"Configuration", "RegisteredDevices", "99"}},
     .after = {{"Configuration", "RegisteredDevices", "99"}, {"Device100", "Type", kNone},
               {"Configuration", "Device", kNone}}},
};

class LocalDeviceEntry : public ::testing::TestWithParam<EntryCase> {
 protected:
  LocalDeviceEntry() : host(root) {}
  // Must stay declared before host: members are built in this order and destroyed in reverse, and
  // host is constructed from root.
  SchedulerRoot root;
  RecordingHost host;
};

// Runs one row: fills dev.ini and the host's table, updates the entry once, then compares both
// with the row. Each row gets a fixture of its own, so nothing carries over from the row before.
TEST_P(LocalDeviceEntry, KeepsTheEntry) {
  const EntryCase& c = GetParam();
  for (const Key& k : c.before) root.dev(k.section, k.key, k.value);
  if (*c.version != '\0')
    zep::profile::write_string(root.settings() / "Hestor.Cfg", "Norbel", "Version", c.version);
  ZEP_SYSTEM_TABLE& table = host.table();
  table.SendPeriod = c.send_period;
  table.PaperCaps = c.paper_caps;
  table.ResolutionCaps = c.resolution_caps;
  table.ReceivePeriod = c.receive_period;
  // The default model has six leading blanks, yet the rows expect MFX 3000, so the update has to
  // strip them before it stores or compares the name.
  zep::text::copy_to_field(table.ModelName, c.model);
  zep::text::copy_to_field(table.PortName, "LPT1");

  EXPECT_EQ(scheduler::UpdateLocalDeviceEntry(host, 77, c.status), 0);

  for (const Key& k : c.after) EXPECT_EQ(root.dev_value(k.section, k.key), k.value) << k.section << " " << k.key;
  if (c.receive_period_after >= 0) {
    EXPECT_EQ(+table.ReceivePeriod, c.receive_period_after);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LocalDeviceEntry, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The order of the two marks matters: the disconnected one stores Status 2, and only then is the
// busy one skipped. The number before the bar in the log line is the mark's status, so one line
// with 2 and none with 1 shows that a skipped mark leaves no log line.
TEST(LocalDeviceEntryLog, AWrittenMarkIsLoggedWithItsStatusAndASkippedOneIsNot) {
  SchedulerRoot root;
  RecordingHost host(root);
  root.dev("Configuration", "RegisteredDevices", "1");
  root.dev("Device01", "Type", "0");
  scheduler::UpdateLocalDeviceEntry(host, 77, scheduler::kLocalStatusDisconnected);
  scheduler::UpdateLocalDeviceEntry(host, 77, scheduler::kLocalStatusBusy);
  const std::vector<std::string> lines = root.log();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "2|$$$ Local Device Status $$$"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "1|$$$ Local Device Status $$$"), 0);
}

// Both layouts of the device's resolution word, bit by bit and together.
TEST(LocalResolutionMask, BothLayoutsAsTable) {
  struct Case {
    uint16_t caps;
    uint32_t mask;
  };
  // The top bit 0x8000 picks the layout, so the same bit can mean two things: 0x0008 gives 0x800
  // in the first and 0x80 in the second. The combined rows are the sums of the single ones: 0x8E08
  // holds 0x0008, 0x0200, 0x0400 and 0x0800, which give 0x80 + 0x8000 + 0x10000 + 0x400 = 0x18480.
  const Case cases[] = {
      {0x0000, 0x0},    {0x0010, 0x1},    {0x0020, 0x2},      {0x0040, 0x4},      {0x0080, 0x40},
      {0x0002, 0x100},  {0x0004, 0x200},  {0x0008, 0x800},    {0x0001, 0x2000},   {0x00FF, 0x2B47},
      {0x0F00, 0x0},  // bits without a first-layout meaning
      {0x8000, 0x0},    {0x8008, 0x80},   {0x8800, 0x400},    {0x8200, 0x8000},   {0x8400, 0x10000},
      {0x8E08, 0x18480}, {0x80F7, 0x0},  // first-layout bits mean nothing in the second
  };
  for (const Case& c : cases) EXPECT_EQ(scheduler::LocalResolutionMask(c.caps), c.mask) << std::hex << c.caps;
}

TEST(LocalDeviceDisplayName, TheEntrysNameOrUnknown) {
  SchedulerRoot root;
  RecordingHost host(root);
  EXPECT_EQ(scheduler::LocalDeviceDisplayName(host), "(Unknown)");  // no entry
  // Two sections are counted so that Device02 is in reach; Device01 is a network device whose
  // DisplayName must not be given as the local one's.
  root.dev("Configuration", "RegisteredDevices", "2");
  root.dev("Device01", "Type", "1");
  root.dev("Device01", "DisplayName", "Network device");
  root.dev("Device02", "Type", "0");
  EXPECT_EQ(scheduler::LocalDeviceDisplayName(host), "(Unknown)");  // no DisplayName
  root.dev("Device02", "DisplayName", "Desk MFP");
  EXPECT_EQ(scheduler::LocalDeviceDisplayName(host), "Desk MFP");
}

}  // namespace
