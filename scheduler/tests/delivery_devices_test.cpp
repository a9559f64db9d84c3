// The delivery thread's device choice against dev.ini files: the candidate
// order of "Auto" and "Priority" and the rotation target, a named device,
// busy and unusable devices, the server's own section of a server-attached
// device; and the entry record and the page copy of a queued job.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "delivery_root.h"
#include "zep/files.h"
#include "zep/scheduler/delivery.h"

namespace {

using zep::testing::DeliveryRoot;

// DeviceId is a 16-byte field that need not end in a NUL, so the length is bounded with strnlen.
std::string id_of(const DeliveryDeviceRecord& device) { return std::string(device.DeviceId, strnlen(device.DeviceId, 16)); }

// Builds the request form of the record: all zero except the name, cut to 16 bytes. The same
// record carries the answer back, so "Auto" goes in and, say, "Device02" comes out.
DeliveryDeviceRecord requested(const std::string& name) {
  DeliveryDeviceRecord device{};
  std::memcpy(device.DeviceId, name.data(), std::min<std::size_t>(name.size(), 16));
  return device;
}

class DeliveryDevicesTest : public ::testing::Test {
 protected:
  // The candidate list's DeviceIds, empty slots left out.
  std::vector<std::string> candidates(const std::string& name) {
    // One slot is allocated for each registered device, because the call is given this count as
    // the size of the list. Slots that no candidate fills keep the free type and are dropped
    // below.
    const int32_t count = std::stoi(d.root.dev_value("Configuration", "RegisteredDevices"));
    std::vector<DeliveryDeviceRecord> list(static_cast<std::size_t>(count));
    // With "Auto" this call also rewrites TargetId in dev.ini, so calling the helper changes what
    // the next choice starts from.
    EXPECT_EQ(ZepDeliverySetDevInfo(&d.table, data_path().c_str(), dev_ini().c_str(), name.c_str(), count, list.data()), 0);
    std::vector<std::string> ids;
    for (const auto& slot : list)
      if (slot.Type != zep::scheduler::kDeviceFreeSlot) ids.push_back(id_of(slot));
    return ids;
  }
  // Paper and resolution are bits tested against the device's PaperSize and Resolution masks. The
  // default paper bit 1 is not in a mask of 2, so such a device does not fit.
  int32_t choose(DeliveryDeviceRecord& device, int32_t paper = 1, int32_t resolution = 1) {
    return ZepDeliveryGetDevice(&d.table, data_path().c_str(), dev_ini().c_str(), paper, resolution, &device);
  }
  std::string data_path() const { return d.root.faxdata().string(); }
  std::string dev_ini() const { return d.root.dev_ini().string(); }

  DeliveryRoot d;
};

TEST_F(DeliveryDevicesTest, AutoStartsAtTheTargetAndMovesItOnPriorityLeavesIt) {
  d.device(1, {{"Priority", "1"}});
  d.device(2, {{"Priority", "3"}});
  d.device(3, {{"Priority", "2"}});
  d.device(4, {{"Priority", "0"}});  // only ever named
  d.root.dev("Default", "TargetId", "Device03");

  // Candidates come in ascending Priority: 1 is Device01, 2 is Device03, 3 is Device02. Device04
  // with priority 0 is left out, and TargetId stays as it was.
  EXPECT_EQ(candidates("Priority"), (std::vector<std::string>{"Device01", "Device03", "Device02"}));
  EXPECT_EQ(d.root.dev_value("Default", "TargetId"), "Device03");

  // The same order, rotated to begin at the target: Device03 (2), Device02 (3), then round to
  // Device01 (1). TargetId moves to the second entry, Device02.
  EXPECT_EQ(candidates("Auto"), (std::vector<std::string>{"Device03", "Device02", "Device01"}));
  EXPECT_EQ(d.root.dev_value("Default", "TargetId"), "Device02");
  EXPECT_TRUE(d.logged("$$$ TargetId(Device03)"));
  EXPECT_TRUE(d.logged("$$$ Device(Device03) Priority(2) Type(1) Status(0) Path(" + data_path() + ")"));

  // Each job starts one device further on, wrapping after the highest.
  DeliveryDeviceRecord device = requested("Auto");
  EXPECT_EQ(choose(device), 0);
  EXPECT_EQ(id_of(device), "Device02");
  EXPECT_EQ(d.root.dev_value("Default", "TargetId"), "Device01");
  // The record now holds the answer Device02, so it is rebuilt; passed on as it is, it would ask
  // for that device by name and skip the rotation.
  device = requested("Auto");
  EXPECT_EQ(choose(device), 0);
  EXPECT_EQ(id_of(device), "Device01");
  EXPECT_EQ(d.root.dev_value("Default", "TargetId"), "Device03");
}

TEST_F(DeliveryDevicesTest, AnUnusableDeviceIsPassedOverInTheWalk) {
  d.device(1, {{"Priority", "1"}, {"Status", "2"}});
  d.device(2, {{"Priority", "2"}, {"Status", "32"}});
  // Status 2 drops Device01 although it has the better priority, while status 32 leaves Device02 a
  // candidate.
  EXPECT_EQ(candidates("Priority"), (std::vector<std::string>{"Device02"}));
}

TEST_F(DeliveryDevicesTest, TheChoiceAsATable) {
  struct Case {
    const char* name;
    std::vector<std::map<std::string, std::string>> devices;
    std::string requested;
    int32_t result;
    // The DeviceId left in the record after the call. In the rows below it is the device on
    // success, Device00 when none is usable, and the unchanged request when "Priority" finds only
    // busy devices or none is registered.
    std::string chosen;
  };
  // The position in a row gives the device number, so the first map becomes Device01. In these
  // rows status 1 and 33 count as busy, 32 as free, and 2 and -2 as unusable.
  const std::vector<Case> cases = {
      {"named device ignores the masks", {{{"Priority", "1"}}, {{"PaperSize", "4"}, {"Resolution", "4"}}},
       "Device02", 0, "Device02"},
      {"named busy device", {{{"Status", "33"}}}, "Device01", zep::scheduler::kOnlyBusyDevices, "Device01"},
      {"named unusable device", {{{"Status", "-2"}}}, "Device01", zep::scheduler::kNoUsableDevice, "Device00"},
      {"named device that is not there", {{{"Priority", "1"}}}, "Device07", zep::scheduler::kNoUsableDevice, "Device00"},
      {"masks without the job's bit", {{{"Priority", "1"}, {"PaperSize", "2"}}}, "Priority",
       zep::scheduler::kNoUsableDevice, "Device00"},
      {"only busy devices fit", {{{"Priority", "1"}, {"Status", "1"}}, {{"Priority", "2"}, {"Status", "33"}}},
       "Priority", zep::scheduler::kOnlyBusyDevices, "Priority"},
      {"busy then free", {{{"Priority", "1"}, {"Status", "1"}}, {{"Priority", "2"}, {"Status", "32"}}}, "Priority", 0,
       "Device02"},
      {"only a disconnected device", {{{"Priority", "1"}, {"Status", "2"}}}, "Priority",
       zep::scheduler::kNoUsableDevice, "Device00"},
      {"priority 0 is never a candidate", {{{"Priority", "0"}}}, "Auto", zep::scheduler::kNoUsableDevice, "Device00"},
      {"no device registered", {}, "Auto", zep::scheduler::kNoUsableDevice, "Auto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from an empty dev.ini; otherwise the Device02 section of a two-device row
    // would still be there for a later row with one device.
    std::filesystem::remove(d.root.dev_ini());
    // The row without devices adds no section, so this explicit 0 is what it runs with.
    d.root.dev("Configuration", "RegisteredDevices", "0");
    for (std::size_t i = 0; i < c.devices.size(); ++i) d.device(static_cast<int32_t>(i + 1), c.devices[i]);
    DeliveryDeviceRecord device = requested(c.requested);
    EXPECT_EQ(choose(device), c.result);
    EXPECT_EQ(id_of(device), c.chosen);
  }
  // Checked after the loop because the log spans all rows: one row that ends without a usable
  // device is enough for the first message, the empty row for the second.
  EXPECT_TRUE(d.logged("(E) 送信可能ﾃﾞﾊﾞｲｽなし"));
  EXPECT_TRUE(d.logged("(E) 設定ﾃﾞﾊﾞｲｽなし"));
}

TEST_F(DeliveryDevicesTest, AServerAttachedDeviceTakesTheServersShareAndSection) {
  const std::filesystem::path server = d.root.root() / "net" / "127.0.0.1" / "fax$";
  std::filesystem::create_directories(server);
  zep::profile::write_string(server / "dev.ini", "Configuration", "RegisteredDevices", "3");
  // Only one of the three server sections may match: Device02 has the right port but type 0, and
  // Device01 gets a different port below.
  for (const auto& [section, type, port] : {std::tuple{"Device01", "1", "10.0.0.9"}, std::tuple{"Device02", "0", "10.0.0.9"},
                                            std::tuple{"Device03", "1", "10.0.0.9"}}) {
    zep::profile::write_string(server / "dev.ini", section, "Type", type);
    zep::profile::write_string(server / "dev.ini", section, "Port", port);
  }
  // One extra character after the right port. A comparison by prefix would take Device01 here, so
  // the test holds the match to the whole value.
  zep::profile::write_string(server / "dev.ini", "Device01", "Port", "10.0.0.9X");
  d.device(1, {{"Type", "3"}, {"Priority", "1"}, {"Port", "10.0.0.9"}, {"RemoteSharedDirectory", "\\\\localhost\\fax"}});
  DeliveryDeviceRecord device = requested("Priority");
  ASSERT_EQ(choose(device), 0);
  EXPECT_STREQ(device.Path, "\\\\127.0.0.1\\fax$");
  EXPECT_EQ(std::string(device.ServerDeviceId, strnlen(device.ServerDeviceId, 16)), "Device03");
  EXPECT_TRUE(d.logged("$$$ ZepDeliveryGetServerDeviceId(Device01->Device03)"));

  // The same id was resolved to Device03 above, but with the type set to kDeviceNetwork the lookup
  // must answer -1.
  DeliveryDeviceRecord local = requested("Device01");
  local.Type = zep::scheduler::kDeviceNetwork;
  EXPECT_EQ(ZepDeliveryGetServerDeviceId(&d.table, &local), -1);
}

TEST_F(DeliveryDevicesTest, TheEntryRecordCopiesTheJobForTheDevice) {
  QueuedJobParamRecord queued{};
  std::memcpy(queued.Job.OFName, "letter.doc", 10);
  std::memcpy(queued.Job.CSNumber, "0312345678", 10);
  std::memset(queued.Job.Reserved1, 'r', sizeof queued.Job.Reserved1);
  queued.Job.RestRecCnt = 2;
  struct Case {
    int32_t type;
    char device_type;
    std::string device_id;
  };
  // Types 0 and 1 keep the device's own id, while 2 and 3 take ServerDeviceId. The type is folded
  // to one character: 0 and 2 give '0', 1 and 3 give '1'.
  for (const Case& c : {Case{0, '0', "Device04"}, Case{1, '1', "Device04"}, Case{2, '0', "Device09"},
                        Case{3, '1', "Device09"}}) {
    SCOPED_TRACE(c.type);
    DeliveryDeviceRecord device = requested("Device04");
    device.Type = c.type;
    std::memcpy(device.ServerDeviceId, "Device09", 8);
    SendJobEntryRecord entry;
    ASSERT_EQ(ZepDeliveryTmpToOut(&d.table, "", &device, &queued, &entry), 0);
    EXPECT_EQ(entry.DeviceType[0], c.device_type);
    EXPECT_EQ(std::string(entry.DeviceId, 16), c.device_id + std::string(8, ' '));
    // Numbers are right-aligned in their field, so 2 in three characters is two blanks and the
    // digit; text is left-aligned and padded with blanks.
    EXPECT_EQ(std::string(entry.RestRecCnt, 3), "  2");
    EXPECT_EQ(std::string(entry.OFName, 12), "letter.doc  ");
    EXPECT_EQ(std::string(entry.Reserved1, 46), std::string(46, 'r'));
    // The source fields are padded with zero bytes, the entry with blanks. A NUL anywhere in it
    // means a field was copied without conversion or not filled.
    EXPECT_EQ(std::memchr(&entry, '\0', sizeof entry), nullptr);
  }
}

// The queued file stays, made writable, until the store frees its queued
// rows (and deletes it with the last): a group taken back after a kill is
// delivered again from it.
TEST_F(DeliveryDevicesTest, ThePageCopyIsReadOnlyAndTheQueuedFileStaysForItsRows) {
  const std::filesystem::path device_folder = d.root.root() / "device";
  std::filesystem::create_directories(device_folder);
  DeliveryDeviceRecord device = requested("Device01");
  std::strcpy(device.Path, device_folder.c_str());
  QueuedJobParamRecord queued{};
  // Copies the 14 characters without a terminator; the zeroed record supplies the bytes after
  // them.
  std::memcpy(queued.Job.JobFile, "S_TMP00004.tif", 14);
  const std::filesystem::path source = d.root.faxdata() / "S_TMP00004.tif";
  DeliveryRoot::write_file(source, "pages");
  // The source starts read-only, so finding it writable after the call proves that the call
  // cleared the attribute.
  ASSERT_TRUE(zep::files::set_read_only(source, true));
  // A read-only copy left over from before is replaced.
  DeliveryRoot::write_file(device_folder / "SND00007.tif", "old");
  ASSERT_TRUE(zep::files::set_read_only(device_folder / "SND00007.tif", true));

  // The last argument names the copy, padded to five digits: 7 gives SND00007.tif.
  EXPECT_EQ(ZepDeliveryFileRename(&d.table, d.root.faxdata().c_str(), &device, &queued, 7), 0);
  EXPECT_EQ(zep::testing::read_file_bytes(device_folder / "SND00007.tif"), "pages");
  EXPECT_TRUE(zep::files::is_read_only(device_folder / "SND00007.tif"));
  EXPECT_EQ(zep::testing::read_file_bytes(source), "pages");
  EXPECT_FALSE(zep::files::is_read_only(source));
  EXPECT_TRUE(d.logged("<<< ZepDeliveryFileRename End  (->" + device_folder.string() + ")"));

  // Without the queued file there is nothing to copy.
  std::filesystem::remove(source);
  // A new number is used so that the copy made for 7 cannot hide a file wrongly created by this
  // call.
  EXPECT_EQ(ZepDeliveryFileRename(&d.table, d.root.faxdata().c_str(), &device, &queued, 8), -1);
  EXPECT_TRUE(d.logged("(E) GetFileAttributes Error(" + source.string()));
  EXPECT_FALSE(std::filesystem::exists(device_folder / "SND00008.tif"));

  // A queued row's name that leaves the data folder is neither copied nor deleted.
  const std::filesystem::path outside = d.root.root() / "outside.tif";
  DeliveryRoot::write_file(outside, "not a queued page");
  // A parent path with a slash, one with a backslash, and the bare parent folder; each must be
  // refused.
  for (const char* name : {"../outside.tif", "..\\outside.tif", ".."}) {
    SCOPED_TRACE(name);
    // Clears the longer name before it. Without this, ".." written over "..\outside.tif" would
    // leave the old tail in place and repeat the previous case.
    std::memset(queued.Job.JobFile, 0, sizeof queued.Job.JobFile);
    std::memcpy(queued.Job.JobFile, name, std::strlen(name));
    EXPECT_EQ(ZepDeliveryFileRename(&d.table, d.root.faxdata().c_str(), &device, &queued, 9), -1);
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(device_folder / "SND00009.tif"));
  }
}

}  // namespace
