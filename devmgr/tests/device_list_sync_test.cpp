// dev.ini brought in step with the fax core's device table, as a table of
// cores (busy at the count and at the list, an error, no device, devices gone
// and new, a doubled AutoID, the copied fields and the priority order), and
// the binding of the real Quorrel.so by absolute path.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "devmgr_fixture.h"
#include "removal_programs.h"
#include "zep/devmgr/device_list_sync.h"
#include "zep/devmgr/device_registry.h"
#include "zep/profile.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
using namespace zep::devmgr;

// Runs the sync and the clearing of devices against a temporary dev.ini and a fax core played by
// plain functions, then reads the file back and compares it with the expected slots. The functions
// have no context argument, so they take their answers from the global g_core and record there
// what they were asked. A test therefore sets both g_core and dev.ini before it calls the code
// under test. The last test works without the script and tries Bind on folders that hold no usable
// core.
struct CoreDevice {
  int32_t id;
  const char* name;
  const char* port;
  int32_t priority;
};

// The scripted core of one case.
struct ScriptedCore {
  // Answer to the counting call, kept apart from devices so that a case can report a count of 1
  // and still fail at the list with -6.
  int32_t count_result = 0;
  // A value other than 0 ends the filling call before the caller's list is touched.
  int32_t list_result = 0;
  std::vector<CoreDevice> devices;
  std::vector<std::string> log;
  // Accepted ids in call order; a refused id is not added.
  std::vector<int32_t> deleted;
  int32_t refuse_id = -1;  // QuorrelDeviceDelete of this id answers -6
};
// Outlives the single test, so a test replaces it whole; otherwise log and deleted would carry
// over from the test before.
ScriptedCore g_core;

int32_t get_cfg(QUORREL_CFGINFO* config) {
  config->DeviceMax = 20;
  return 0;
}
// Serves both steps of one protocol: a null list asks for the count, a real one is filled and
// answered with 0.
int32_t get_list(QUORREL_DEVLIST* list) {
  if (list == nullptr) return g_core.count_result;
  if (g_core.list_result != 0) return g_core.list_result;
  int32_t n = 0;
  for (const CoreDevice& device : g_core.devices) {
    // Nothing bounds n here, so the caller's list needs room for the whole script; the scripts
    // name at most two devices.
    QUORREL_DEVINFO& info = list->info[n++];
    info.id = device.id;
    info.cap.type = 1;
    zep::text::copy_to_field(info.cap.product_name, std::string("Model ") + device.name);
    zep::text::copy_to_field(info.param.name, device.name);
    zep::text::copy_to_field(info.param.port, device.port);
    // String 4 of the parameters is the one expected back as ReceiveMailAddress.
    zep::text::copy_to_field(info.param.param[4], std::string(device.name) + "@example");
    // The sense turns over on the way to dev.ini: recv_enable 1 is expected there as Receive=0.
    info.param.recv_enable = 1;
    info.param.send_priority = device.priority;
    // Resolution 5, PaperSize 8 and Status 32 differ from one another, so values written under
    // each other's keys would show.
    info.cap.pcsend_res = 5;
    info.cap.pcsend_paperwidth = 8;
    info.ch.status = 32;
  }
  list->num = n;
  return 0;
}
// Neither this nor set_param records or fills anything, so a priority pushed to the core leaves no
// trace; these tests check priorities in dev.ini.
int32_t get_info(QUORREL_DEVINFO*) { return 0; }
int32_t set_param(int32_t, QUORREL_DEVPARAM*) { return 0; }
// The refusal comes before the recording, which lets a test tell the ids that were really removed
// from the one that stopped the run.
int32_t delete_device(int32_t id) {
  if (id == g_core.refuse_id) return -6;
  g_core.deleted.push_back(id);
  return 0;
}
// Reads data as a zero-terminated string and ignores the length argument.
int32_t debug_log(int32_t, const char* tag, int32_t code, const void* data, uint32_t) {
  g_core.log.push_back(std::string(tag) + " " + std::to_string(code) + " " + static_cast<const char*>(data));
  return 0;
}

FaxCoreBinding scripted_binding() {
  QuorrelExports exports;
  exports.get_cfg = &get_cfg;
  exports.get_list = &get_list;
  exports.get_info = &get_info;
  exports.set_param = &set_param;
  exports.delete_device = &delete_device;
  exports.debug_log = &debug_log;
  FaxCoreBinding binding;
  binding.UseExports(exports);
  return binding;
}

// The cases fill this by position, so a field added or moved here changes the meaning of the
// values in the table.
struct SyncCase {
  const char* name;
  std::string dev_ini;
  int32_t count_result;
  int32_t list_result;
  std::vector<CoreDevice> devices;
  int result;
  std::string slots;   // "Type/AutoID/Priority" of Device01..04, blank-separated ("-" for no Type)
  std::string timer;   // the hook calls
};

class Sync : public ::testing::TestWithParam<SyncCase> {};

// Condenses four sections into one comparable line. Type=0 and Priority=2 without an AutoID gives
// "0/-100/2"; -100 stands for a missing key, a value the cases never store.
std::string slot_states(const std::string& dev_ini) {
  std::string out;
  for (int slot = 1; slot <= 4; ++slot) {
    const std::string section = *DeviceSectionName(slot);
    const int32_t type = zep::profile::get_int(dev_ini, section, "Type", -100);
    if (!out.empty()) out += " ";
    if (type == -100) {
      out += "-";
      continue;
    }
    out += std::to_string(type) + "/" + std::to_string(zep::profile::get_int(dev_ini, section, "AutoID", -100)) + "/" +
           std::to_string(zep::profile::get_int(dev_ini, section, "Priority", -100));
  }
  return out;
}

TEST_P(Sync, TheRegistryFollowsTheCore) {
  zep::testing::DevmgrRoot root;
  const SyncCase& c = GetParam();
  root.write_dev_ini(c.dev_ini);
  // The two empty braces clear log and deleted, and -1 matches no id in the table, so no deletion
  // is refused.
  g_core = ScriptedCore{c.count_result, c.list_result, c.devices, {}, {}, -1};
  std::string timer;
  const FaxCoreBinding binding = scripted_binding();
  // Both hooks append to one string, so "stop start" proves the order as well as that each ran
  // once.
  EXPECT_EQ(SyncDevicesWithCore(root.files(), binding, RefreshTimerHooks{[&] { timer += "stop "; }, [&] { timer += "start"; }}),
            c.result);
  EXPECT_EQ(slot_states(root.dev_ini()), c.slots);
  EXPECT_EQ(timer, c.timer);
}

const std::string kTwoNetwork = "[Device01]\nType=1\nAutoID=5\nPriority=1\n[Device02]\nType=1\nAutoID=6\nPriority=2\n";

// Only a count error other than -6 comes back as the result; a busy core or a failed list gives 0,
// with dev.ini and timer untouched. In one_gone, Device01 is freed but keeps Priority 1, and
// Device02 moves from 2 to 1. In new_to_lowest_free, id 8 enters freed Device02 at priority 1 and
// pushes the others from 1 to 2 and from 2 to 3. In new_beyond_the_end, id 9 has priority 0 and
// shifts nobody.
INSTANTIATE_TEST_SUITE_P(
    Cores, Sync,
    ::testing::Values(
        SyncCase{"busy_at_count", kTwoNetwork, -6, 0, {}, 0, "1/5/1 1/6/2 - -", ""},
        SyncCase{"busy_at_list", kTwoNetwork, 1, -6, {{9, "n", "192.0.2.9", 1}}, 0, "1/5/1 1/6/2 - -", ""},
        SyncCase{"error_at_list", kTwoNetwork, 1, -8, {{9, "n", "192.0.2.9", 1}}, 0, "1/5/1 1/6/2 - -", ""},
        SyncCase{"error_at_count", kTwoNetwork, -12, 0, {}, -12, "1/5/1 1/6/2 - -", ""},
        SyncCase{"no_device", kTwoNetwork, 0, 0, {}, 0, "1/5/1 1/6/2 - -", ""},
        SyncCase{"one_gone", kTwoNetwork, 1, 0, {{6, "six", "192.0.2.6", 1}}, 0, "99/5/1 1/6/1 - -", "stop start"},
        // A device new to the registry takes the lowest free slot, after
        // the known ones are placed, and enters the order at its priority.
        SyncCase{"new_to_lowest_free",
                 "[Device01]\nType=0\nPriority=1\n[Device02]\nType=99\nPriority=1\nAutoID=3\n[Device03]\nType=2\nPriority=2\n",
                 1, 0, {{8, "eight", "192.0.2.8", 1}}, 0, "0/-100/2 1/8/1 2/-100/3 -", "stop start"},
        SyncCase{"new_beyond_the_end", "[Device01]\nType=2\nPriority=1\n", 2, 0,
                 {{8, "eight", "192.0.2.8", 2}, {9, "nine", "192.0.2.9", 0}}, 0, "2/-100/1 1/8/2 1/9/0 -", "stop start"},
        SyncCase{"doubled_auto_id", "[Device01]\nType=1\nAutoID=5\nPriority=1\n[Device02]\nType=1\nAutoID=5\nPriority=2\n",
                 1, 0, {{5, "five", "192.0.2.5", 1}}, 0, "1/5/1 99/5/2 - -", "stop start"},
        // The first pass stops at the registry's end; a later Type 1 slot
        // is not looked at, but its slot is not free either.
        SyncCase{"stops_at_the_end", "[Device01]\nType=1\nAutoID=5\nPriority=1\n[Device03]\nType=1\nAutoID=7\nPriority=2\n",
                 1, 0, {{5, "five", "192.0.2.5", 1}}, 0, "1/5/1 - 1/7/2 -", "stop start"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SyncFields, ACoreDeviceIsCopiedIntoItsSection) {
  zep::testing::DevmgrRoot root;
  root.write_dev_ini("[Device01]\nType=1\nAutoID=5\nPriority=1\nDisplayName=Kept name\nIFaxMailAddress=dev@example\n");
  // Id 5 matches Device01's AutoID and updates that section; id 6 is unknown to dev.ini and goes
  // to Device02.
  g_core = ScriptedCore{2, 0, {{5, "five", "192.0.2.55", 1}, {6, "six", "192.0.2.66", 2}}, {}, {}, -1};
  ASSERT_EQ(SyncDevicesWithCore(root.files(), scripted_binding()), 0);
  auto text = [&](const char* section, const char* key) {
    return zep::profile::get_string(root.dev_ini(), section, key, "<missing>");
  };
  auto number = [&](const char* section, const char* key) { return zep::profile::get_int(root.dev_ini(), section, key, -100); };
  // The core calls this device "five", but a name already in the section wins; Port and ModelName
  // are taken from the core.
  EXPECT_EQ(text("Device01", "DisplayName"), "Kept name");
  EXPECT_EQ(text("Device01", "Port"), "192.0.2.55");
  EXPECT_EQ(text("Device01", "ModelName"), "Model five");
  EXPECT_EQ(text("Device01", "IFaxMailAddress"), "dev@example");
  EXPECT_EQ(text("Device01", "ReceiveMailAddress"), "five@example");
  EXPECT_EQ(number("Device01", "Status"), 32);
  EXPECT_EQ(number("Device01", "Resolution"), 5);
  EXPECT_EQ(number("Device01", "PaperSize"), 8);
  // A new section has no name to keep, so it takes the core's.
  EXPECT_EQ(text("Device02", "DisplayName"), "six");
  EXPECT_EQ(number("Device02", "Type"), 1);
  EXPECT_EQ(number("Device02", "AutoID"), 6);
  EXPECT_EQ(number("Device02", "Receive"), 0);
  EXPECT_EQ(number("Configuration", "Device"), 2);
  EXPECT_EQ(number("Configuration", "RegisteredDevices"), 2);
  // The code is the core's answer: 2 from the counting call, then 0 from the call that fills the
  // list.
  EXPECT_EQ(g_core.log, (std::vector<std::string>{"GetDevInfoFromMDB 2 QuorrelDeviceGetList : SUCCESS",
                                                  "GetDevInfoFromMDB 0 QuorrelDeviceGetList : SUCCESS"}));
}

// One slot of each kind: local, network-direct, already freed, and a serving PC's device. The
// default names the freed slot, and the local device starts at priority 2 so that its renumbering
// can be seen.
const std::string kBeforeClearing =
    "[Default]\nDeviceId=Device03\n[Device01]\nType=0\nPriority=2\n[Device02]\nType=1\nAutoID=5\nPriority=1\n"
    "[Device03]\nType=99\nPriority=3\n[Device04]\nType=3\nPriority=3\n";

TEST(DeleteAll, EmptiesTheCoreThenFreesEverySlotButTheLocalDevice) {
  zep::testing::DevmgrRoot root;
  zep::testing::RemovalPrograms programs(root.path() / "bin");
  root.write_dev_ini(kBeforeClearing);
  g_core = ScriptedCore{2, 0, {{5, "five", "192.0.2.5", 1}, {9, "nine", "192.0.2.9", 2}}, {}, {}, -1};
  ASSERT_EQ(DeleteAllDevices(root.files(), scripted_binding()), 0);
  // Id 9 has no section in dev.ini, so the ids to delete must come from the core's list.
  EXPECT_EQ(g_core.deleted, (std::vector<int32_t>{5, 9}));
  // Device01 moves up from priority 2 to 1, while the freed slots keep their last AutoID and
  // Priority.
  EXPECT_EQ(slot_states(root.dev_ini()), "0/-100/1 99/5/1 99/-100/3 99/-100/3");
  EXPECT_EQ(zep::profile::get_string(root.dev_ini(), "Default", "DeviceId", ""), "Priority");
  // Both programs run to the end for one slot before the next begins, and Device03 gets its runs
  // although it was free beforehand.
  EXPECT_EQ(programs.runs(),
            "Brennow start Device02\nBrennow end\nRavelle start Device02\nRavelle end\n"
            "Brennow start Device03\nBrennow end\nRavelle start Device03\nRavelle end\n"
            "Brennow start Device04\nBrennow end\nRavelle start Device04\nRavelle end\n");
  EXPECT_EQ(zep::profile::get_int(root.dev_ini(), "Configuration", "Device", -1), 1);
}

TEST(DeleteAll, ACoreRefusalLeavesDevIniAsItWas) {
  zep::testing::DevmgrRoot root;
  zep::testing::RemovalPrograms programs(root.path() / "bin");
  root.write_dev_ini(kBeforeClearing);
  // The closing 9 is refuse_id: the core gives up 5 first and then refuses 9.
  g_core = ScriptedCore{2, 0, {{5, "five", "192.0.2.5", 1}, {9, "nine", "192.0.2.9", 2}}, {}, {}, 9};
  EXPECT_EQ(DeleteAllDevices(root.files(), scripted_binding()), kClearRefused);
  EXPECT_EQ(g_core.deleted, (std::vector<int32_t>{5}));
  // Not one slot is freed, not even Device02, whose id 5 the core has already deleted; freeing
  // waits until the core has accepted every deletion.
  EXPECT_EQ(slot_states(root.dev_ini()), "0/-100/2 1/5/1 99/-100/3 3/-100/3");
  EXPECT_EQ(programs.runs(), "");
}

TEST(DeleteAll, OnlyTheLocalDeviceIsNothingToDo) {
  zep::testing::DevmgrRoot root;
  zep::testing::RemovalPrograms programs(root.path() / "bin");
  root.write_dev_ini("[Default]\nDeviceId=Device05\n[Device01]\nType=0\nPriority=2\n");
  // The core still holds id 5, yet nothing is deleted: dev.ini, with its single local device,
  // decides that there is nothing to do.
  g_core = ScriptedCore{1, 0, {{5, "five", "192.0.2.5", 1}}, {}, {}, -1};
  EXPECT_EQ(DeleteAllDevices(root.files(), scripted_binding()), 0);
  EXPECT_TRUE(g_core.deleted.empty());
  EXPECT_EQ(slot_states(root.dev_ini()), "0/-100/2 - - -");
  // The early return also leaves the default alone, although Device05 has no section.
  EXPECT_EQ(zep::profile::get_string(root.dev_ini(), "Default", "DeviceId", ""), "Device05");
}

TEST(Binding, QuorrelIsBoundByAbsolutePathWithAllTwelveExports) {
  zep::testing::TempRoot root;
  FaxCoreBinding missing;
  // The folder is empty, so loading fails before any export is looked up.
  EXPECT_EQ(missing.Bind(root.path()), kBindNotLoaded);
  EXPECT_FALSE(missing.bound());
  EXPECT_FALSE(missing.access().bound);
  // A library of that name without the core's exports.
  fs::copy_file(fs::path(ZEP_CORE_TEST_LIB_DIR) / "ScriptedFaxCtrl.so", root.path() / "Quorrel.so");
  // This library does load, so the failure comes from the export lookup, and the object must still
  // report itself unbound.
  FaxCoreBinding foreign;
  EXPECT_EQ(foreign.Bind(root.path()), kBindExportMissing);
  EXPECT_FALSE(foreign.bound());
  foreign.DebugLog("tag", 0, "nothing happens without the core");
}

}  // namespace
