// dev.ini as the device manager reads and writes it: the counters and the
// free slot, the priority renumbering (with the fax-core calls it makes for
// network-direct devices), unique display names, the rotation target, the
// read defaults and the mask texts, each as a table of registries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devmgr_fixture.h"
#include "zep/devmgr/device_registry.h"
#include "zep/profile.h"

namespace {

using zep::devmgr::DeviceRecord;
using zep::devmgr::DeviceRegistry;
using zep::devmgr::FaxCoreAccess;

// The fax-core calls of a renumbering, in order.
std::vector<std::string> g_core_calls;
// Hands back 77 as the core's own priority, a value no case expects. A renumbering that sent the
// parameters back unchanged would log "set 41 77" in place of "set 41 2".
int32_t record_get_info(QUORREL_DEVINFO* info) {
  g_core_calls.push_back("get " + std::to_string(info->id));
  info->param.send_priority = 77;  // what the core held
  return 0;
}
int32_t record_set_param(int32_t id, QUORREL_DEVPARAM* param) {
  g_core_calls.push_back("set " + std::to_string(id) + " " + std::to_string(param->send_priority));
  return -6;  // a busy core changes nothing in dev.ini
}
int32_t record_delete(int32_t id) {
  g_core_calls.push_back("delete " + std::to_string(id));
  return 0;
}
// Fills in the delete call too, although no case expects one: a renumbering that deleted a device
// in the core would add a line to the log and fail the comparison.
FaxCoreAccess recording_core() { return FaxCoreAccess{true, &record_get_info, &record_set_param, &record_delete}; }

// Builds one device section. The zero in the name is fixed, so slot must be 1 to 9; 10 would give
// Device010. A priority of -1 leaves the key out, which differs from a stored 0. The extra text
// must end with a newline, because the next section's header is appended straight after it.
std::string section(int slot, int type, int priority, const std::string& extra = "") {
  std::string text = "[Device0" + std::to_string(slot) + "]\nType=" + std::to_string(type) + "\n";
  if (priority != -1) text += "Priority=" + std::to_string(priority) + "\n";
  return text + extra;
}

struct CountCase {
  const char* name;
  std::string dev_ini;
  int registered_devices;
  int device;
  int free_slot;
  int network_and_server;
  int priority_devices;
  int local_and_network;
};

class Counters : public ::testing::TestWithParam<CountCase> {};

TEST_P(Counters, CountAsTheScanRuleOfEachSays) {
  zep::testing::DevmgrRoot root;
  const CountCase& c = GetParam();
  // An empty text leaves dev.ini absent rather than creating an empty file, so the no_file case
  // runs every counter against a missing file.
  if (!c.dev_ini.empty()) root.write_dev_ini(c.dev_ini);
  DeviceRegistry registry(root.dev_ini());
  EXPECT_EQ(registry.UpdateRegisteredDevices(), c.registered_devices);
  EXPECT_EQ(registry.UpdateDeviceCount(), c.device);
  EXPECT_EQ(registry.FindFreeDeviceSlot(), c.free_slot);
  EXPECT_EQ(registry.CountNetworkAndServerDevices(), c.network_and_server);
  EXPECT_EQ(registry.CountPriorityDevices(), c.priority_devices);
  EXPECT_EQ(registry.CountLocalAndNetworkDevices(), c.local_and_network);
  // The counters are written where the other programs read them.
  EXPECT_EQ(zep::profile::get_int(root.dev_ini(), "Configuration", "RegisteredDevices", -5), c.registered_devices);
  // No counter yields -5, so reading it back would mean the key was not written. In the no_file
  // case both keys must read 0, which means the updates store a zero count too.
  EXPECT_EQ(zep::profile::get_int(root.dev_ini(), "Configuration", "Device", -5), c.device);
}

// Fills slots 1 to 99 with type 2 devices. It formats the names itself because they need two
// digits from Device10 on, which section() cannot give.
std::string full_registry() {
  std::string text;
  for (int slot = 1; slot <= 99; ++slot) {
    char name[32];
    std::snprintf(name, sizeof name, "Device%02d", slot);
    text += std::string("[") + name + "]\nType=2\nPriority=0\n";
  }
  return text;
}

// The cases show what each counter takes in. A deleted device (type 99) still counts as registered
// but not in Device: deleted_second gives 2 and 1. Type 0 counts as local and network, type 2 as
// network and server, and type 1 as both. Priority 0 is not a priority device, so the full
// registry has none. A free slot of 0 means that none is left, while a slot holding a deleted
// device or no Type can be taken.
INSTANTIATE_TEST_SUITE_P(
    Registries, Counters,
    ::testing::Values(
        CountCase{"no_file", "", 0, 0, 1, 0, 0, 0},
        CountCase{"deleted_second", section(1, 1, 1) + section(2, 99, 2), 2, 1, 2, 1, 1, 1},
        CountCase{"deleted_first_of_three", section(1, 99, 0) + section(2, 1, 1) + section(3, 2, 2), 3, 2, 1, 2, 2, 1},
        // A section without Type ends the scans that stop there; the
        // all-slot counters still see Device04.
        CountCase{"gap", section(1, 0, 1) + "[Device02]\nPriority=2\n" + section(4, 1, 3), 2, 2, 2, 0, 1, 2},
        CountCase{"full", full_registry(), 99, 99, 0, 99, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Priorities of Device01..03 (-1: no key), the write, and what follows.
struct RenumberCase {
  const char* name;
  std::string dev_ini;
  int slot;
  // 0 takes the device out of the order; 1 and up is the place it asks for.
  int32_t new_priority;
  std::vector<int32_t> expected;  // Priority of Device01..03 afterwards
  std::vector<std::string> core_calls;
};

class Renumbering : public ::testing::TestWithParam<RenumberCase> {};

TEST_P(Renumbering, KeepsTheOrderWithoutGapsOrDoubles) {
  zep::testing::DevmgrRoot root;
  const RenumberCase& c = GetParam();
  root.write_dev_ini(c.dev_ini);
  DeviceRegistry registry(root.dev_ini());
  DeviceRecord record;
  record.slot = c.slot;
  // The written device is of type 2 and gets no AutoID here, so the core calls a case expects come
  // from the other devices that its move pushes along.
  record.type = 2;
  record.display_name = "written";
  record.priority = c.new_priority;
  // The log is a global that outlives a case; without clearing it, the calls of an earlier case
  // would be compared as well.
  g_core_calls.clear();
  ASSERT_EQ(registry.WriteDeviceSection(record, recording_core()), 0);
  // The default of -1 marks a missing key, so the last -1 of same_place says that the write gave
  // Device03 no priority. Each case must list three expected values, as they are indexed by slot.
  for (int slot = 1; slot <= 3; ++slot)
    EXPECT_EQ(zep::profile::get_int(root.dev_ini(), "Device0" + std::to_string(slot), "Priority", -1),
              c.expected[slot - 1])
        << "Device0" << slot;
  EXPECT_EQ(g_core_calls, c.core_calls);
}

const std::string kNetworkWithId = "AutoID=41\n";

// A move shifts just the devices between the old and the new place. In third_to_first, Device03
// goes from 3 to 1, so places 1 and 2 become 2 and 3. In first_moves_back, Device01 goes from 1 to
// 3, so 2 and 3 close up to 1 and 2. With the leftover priority, taking the stale 1 of Device03
// for its old place would wrongly move Device01 and Device02 down to 0 and 1.
INSTANTIATE_TEST_SUITE_P(
    Orders, Renumbering,
    ::testing::Values(
        RenumberCase{"same_place", section(1, 2, 1) + section(2, 2, 2), 2, 2, {1, 2, -1}, {}},
        RenumberCase{"third_to_first", section(1, 2, 1) + section(2, 2, 2) + section(3, 2, 3), 3, 1, {2, 3, 1}, {}},
        RenumberCase{"third_leaves", section(1, 2, 1) + section(2, 2, 2) + section(3, 2, 3), 3, 0, {1, 2, 0}, {}},
        RenumberCase{"first_leaves", section(1, 2, 1) + section(2, 2, 2) + section(3, 2, 3), 1, 0, {0, 1, 2}, {}},
        RenumberCase{"first_moves_back", section(1, 2, 1) + section(2, 2, 2) + section(3, 2, 3), 1, 3, {3, 1, 2}, {}},
        RenumberCase{"enters_in_the_middle", section(1, 2, 1) + section(2, 2, 2) + section(3, 2, 0), 3, 2, {1, 3, 2}, {}},
        // A network-direct device with an AutoID moves in the fax core too,
        // whatever the core answers; one without an AutoID does not.
        RenumberCase{"network_device_moves_in_core",
                     section(1, 1, 1, kNetworkWithId) + section(2, 1, 2) + section(3, 2, 3), 3, 1, {2, 3, 1},
                     {"get 41", "set 41 2"}},
        // A free slot holds no place, whatever its last device left: a device
        // written into it enters the order (nothing drops out of it).
        RenumberCase{"free_slot_with_leftover_priority", section(1, 2, 1) + section(2, 2, 2) + section(3, 99, 1), 3, 3,
                     {1, 2, 3}, {}},
        RenumberCase{"free_slot_without_priority", section(1, 2, 1) + section(2, 2, 2) + section(3, 99, -1), 3, 1,
                     {2, 3, 1}, {}},
        RenumberCase{"new_slot", section(1, 1, 1, kNetworkWithId) + section(2, 2, 2), 3, 1, {2, 3, 1},
                     {"get 41", "set 41 2"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceSection, ASlotOutsideTheRegistryWritesNothing) {
  zep::testing::DevmgrRoot root;
  DeviceRegistry registry(root.dev_ini());
  // Valid slots run from 1 to 99, so 0 and 100 are the values just outside. The type answered for
  // them is 100, which keeps a bad slot apart from a deleted device with its 99.
  for (int slot : {0, 100, -3}) {
    DeviceRecord record;
    record.slot = slot;
    EXPECT_EQ(registry.WriteDeviceSection(record, FaxCoreAccess{}), zep::devmgr::kWriteNoSection);
    EXPECT_EQ(registry.GetDeviceType(slot), 100);
    EXPECT_EQ(registry.GetDeviceAutoId(slot), -1);
  }
  // The fixture sets up no dev.ini, so a file found here could only come from one of the rejected
  // writes.
  EXPECT_FALSE(std::filesystem::exists(root.dev_ini()));
}

TEST(DeviceSection, WrittenRecordReadsBackAndTheDepartmentCodeIsCutAtACharacter) {
  zep::testing::DevmgrRoot root;
  DeviceRegistry registry(root.dev_ini());
  DeviceRecord record;
  record.slot = 4;
  record.auto_id = 12;
  record.type = 1;
  record.model_name = "Model";
  record.display_name = "Front desk";
  record.port = "192.0.2.7";
  record.paper_size = 24;
  record.resolution = 3;
  record.status = 5;
  record.priority = 1;
  record.receive = 0;
  record.ifax_remote_pass = "8261";
  record.ifax_remote_pass_available = 1;
  record.section_code_available = 1;
  record.section_code = std::string(29, 'a') + "\xc3\xa9\xc3\xa9";  // 33 bytes, the second é crosses 31
  record.tulk_parameter_support = 0;
  ASSERT_EQ(registry.WriteDeviceSection(record, FaxCoreAccess{}), 0);

  DeviceRecord back;
  ASSERT_EQ(registry.ReadDeviceSection(back, 4), 0);
  EXPECT_EQ(back.slot, 4);
  EXPECT_EQ(back.auto_id, 12u);
  EXPECT_EQ(back.display_name, "Front desk");
  EXPECT_EQ(back.paper_size, 24u);
  EXPECT_EQ(back.priority, 1);
  // The 29 letters and the first two-byte character make 31 bytes. The second character would take
  // bytes 32 and 33 and is dropped whole, so no half character reaches the file.
  EXPECT_EQ(back.section_code, std::string(29, 'a') + "\xc3\xa9");
  EXPECT_EQ(registry.GetDeviceAutoId(4), 12);
  EXPECT_EQ(registry.GetDeviceType(4), 1);
}

// What a section reads as when keys are missing.
struct DefaultCase {
  const char* name;
  std::string body;
  // 0 when the section was read, 1 when it holds no registered device.
  int result;
  int32_t remote_pass_available;
  int32_t status;
  int32_t tulk;
};

class ReadDefaults : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(ReadDefaults, MissingKeysTakeTheReadersDefaults) {
  zep::testing::DevmgrRoot root;
  root.write_dev_ini("[Device01]\n" + GetParam().body);
  DeviceRegistry registry(root.dev_ini());
  DeviceRecord record;
  // A status that neither the sections nor the defaults contain. It tells a record left alone
  // (1234) from one whose missing Status was read as -1.
  record.status = 1234;
  ASSERT_EQ(registry.ReadDeviceSection(record, 1), GetParam().result);
  EXPECT_EQ(record.ifax_remote_pass_available, GetParam().remote_pass_available);
  EXPECT_EQ(record.status, GetParam().status);
  EXPECT_EQ(record.tulk_parameter_support, GetParam().tulk);
  if (GetParam().result == 0) {
    // The field is unsigned, so the -1 of a missing key shows up as 0xFFFFFFFF; the same goes for
    // paper_size below.
    EXPECT_EQ(record.auto_id, 0xFFFFFFFFu);
    EXPECT_EQ(record.priority, -1);
    EXPECT_EQ(record.receive, -1);
    EXPECT_EQ(record.local_dev_check_interval, -1);
    EXPECT_EQ(record.section_code_available, 0);
    EXPECT_EQ(record.paper_size, 0xFFFFFFFFu);
  }
}

// Without a stored switch, availability follows from the password: 1 when there is one, 0 when
// there is none. A stored switch wins, so switch_stored gives 0 despite its password. The last two
// cases store Status=0, yet the record keeps 1234.
INSTANTIATE_TEST_SUITE_P(
    Sections, ReadDefaults,
    ::testing::Values(DefaultCase{"remote_pass_set", "Type=1\nIFaxRemotePass=8261\n", 0, 1, -1, 2},
                      DefaultCase{"remote_pass_empty", "Type=1\n", 0, 0, -1, 2},
                      DefaultCase{"switch_stored", "Type=1\nIFaxRemotePass=8261\nIFaxRemotePassAvailable=0\n", 0, 0,
                                  -1, 2},
                      // Not a registered device: the record is left as it was.
                      DefaultCase{"deleted", "Type=99\nStatus=0\n", 1, 0, 1234, 0},
                      DefaultCase{"no_type", "Status=0\n", 1, 0, 1234, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
  const char* name;
  std::vector<std::string> existing;
  std::string wanted;
  // 0 when the wanted name was free, 1 when a suffix had to be added.
  int result;
  std::string out;
};

class UniqueNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(UniqueNames, TakeTheSmallestFreeSuffix) {
  zep::testing::DevmgrRoot root;
  std::string text;
  int slot = 0;
  for (const std::string& name : GetParam().existing)
    text += section(++slot, 1, 0, "DisplayName=" + name + "\n");
  root.write_dev_ini(text);
  DeviceRegistry registry(root.dev_ini());
  // Starts with text of its own so that the free case also proves that the name is written to out,
  // not just reported as free.
  std::string out = "junk";
  EXPECT_EQ(registry.MakeUniqueDisplayName(GetParam().wanted, out), GetParam().result);
  EXPECT_EQ(out, GetParam().out);
}

// The search takes the lowest unused number, not one above the highest: with "ABC" and "ABC (2)"
// taken, the answer is "ABC (1)". Names are compared with their case, so "abc" does not block
// "ABC".
INSTANTIATE_TEST_SUITE_P(
    Names, UniqueNames,
    ::testing::Values(NameCase{"free", {"XYZ"}, "ABC", 0, "ABC"},
                      NameCase{"first_suffix", {"ABC"}, "ABC", 1, "ABC (1)"},
                      NameCase{"next_suffix", {"ABC", "ABC (1)"}, "ABC", 1, "ABC (2)"},
                      NameCase{"gap_suffix", {"ABC", "ABC (2)"}, "ABC", 1, "ABC (1)"},
                      NameCase{"case_counts", {"abc"}, "ABC", 0, "ABC"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UniqueNamesDeleted, ADeletedDevicesNameIsFreeAgain) {
  zep::testing::DevmgrRoot root;
  root.write_dev_ini(section(1, 99, 0, "DisplayName=ABC\n") + section(2, 1, 1, "DisplayName=Other\n"));
  DeviceRegistry registry(root.dev_ini());
  std::string out;
  EXPECT_EQ(registry.MakeUniqueDisplayName("ABC", out), 0);
  EXPECT_EQ(out, "ABC");
  // The second argument is the slot to leave out of the search. Device02 does not clash with its
  // own name, but the same name asked for on behalf of slot 1 is in use.
  EXPECT_EQ(registry.IsDisplayNameUsed("Other", 2), 0);
  EXPECT_EQ(registry.IsDisplayNameUsed("Other", 1), 1);
}

struct RotationCase {
  const char* name;
  std::string dev_ini;
  int result;
  std::string target;  // "" when nothing is written
};

class Rotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(Rotation, TargetIsThePriorityOneDevice) {
  zep::testing::DevmgrRoot root;
  root.write_dev_ini(GetParam().dev_ini);
  DeviceRegistry registry(root.dev_ini());
  EXPECT_EQ(registry.UpdateRotationTarget(), GetParam().result);
  EXPECT_EQ(zep::profile::get_string(root.dev_ini(), "Default", "TargetId", ""), GetParam().target);
}

// Under Rotation the target is the section name of the device with priority 1, here Device02
// although Device01 comes first. With no such device the call still succeeds and writes Device00.
// Priority mode succeeds without a target, and a missing DeviceId gives -1.
INSTANTIATE_TEST_SUITE_P(
    Defaults, Rotation,
    ::testing::Values(
        RotationCase{"rotation", "[Default]\nDeviceId=Rotation\n" + section(1, 1, 2) + section(2, 2, 1), 0, "Device02"},
        RotationCase{"rotation_no_priority", "[Default]\nDeviceId=Rotation\n" + section(1, 1, 0), 0, "Device00"},
        RotationCase{"priority", "[Default]\nDeviceId=Priority\n" + section(1, 1, 1), 0, ""},
        RotationCase{"no_device_id", section(1, 1, 1), -1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListRow, FindsTheDeviceByNameAndPriority) {
  zep::testing::DevmgrRoot root;
  // Two devices share the name A, so the priority has to decide between them. Device03 matches its
  // row in both name and priority but is deleted, so that search ends in 0.
  root.write_dev_ini(section(1, 1, 1, "DisplayName=A\n") + section(2, 2, 2, "DisplayName=A\n") +
                     section(3, 99, 3, "DisplayName=B\n"));
  DeviceRegistry registry(root.dev_ini());
  EXPECT_EQ(registry.FindListRowDevice(std::nullopt), zep::devmgr::kRowNotSelected);
  EXPECT_EQ(registry.FindListRowDevice(zep::devmgr::DeviceListRow{"A", "2"}), 2);
  EXPECT_EQ(registry.FindListRowDevice(zep::devmgr::DeviceListRow{"A", "1"}), 1);
  EXPECT_EQ(registry.FindListRowDevice(zep::devmgr::DeviceListRow{"B", "3"}), 0);
}

// The texts and separators come from the Dovrik.ini that the fixture writes. Bits without a text
// there, such as 1 for paper and bit 21 for resolution, add neither a text nor a separator: 16 | 1
// gives plain "B4".
TEST(MaskTexts, SetBitsLowestFirstWithTheSeparatorBetween) {
  zep::testing::DevmgrRoot root;
  const auto files = root.files();
  EXPECT_EQ(zep::devmgr::PaperSizeText(8 | 32, files), "A4+A3");
  EXPECT_EQ(zep::devmgr::PaperSizeText(16 | 1, files), "B4");
  EXPECT_EQ(zep::devmgr::PaperSizeText(0, files), "");
  EXPECT_EQ(zep::devmgr::ResolutionText((1u << 0) | (1u << 20) | (1u << 21), files), "R0/R20");
}

}  // namespace
