// dev.ini in step with the fax core (see device_list_sync.h).
#include "zep/devmgr/device_list_sync.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "zep/devmgr/device_registration.h"
#include "zep/devmgr/device_registry.h"
#include "zep/devmgr/shared_services.h"

namespace zep::devmgr {

namespace {

constexpr const char* kTag = "GetDevInfoFromMDB";
constexpr int kMostListed = 100;
constexpr int32_t kTaken = -1;

void run(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

int SyncDevicesWithCore(const SettingsFiles& files, const FaxCoreBinding& core, const RefreshTimerHooks& timer) {
  const QuorrelExports& q = core.exports();
  if (!core.usable() || q.get_list == nullptr || q.get_cfg == nullptr) return 0;
  DeviceRegistration registration(files);
  const DeviceRegistry& registry = registration.registry();
  // 1. Recount.
  registry.UpdateRegisteredDevices();
  registry.UpdateDeviceCount();
  // 2. How many devices the core can hold.
  QUORREL_CFGINFO config{};
  q.get_cfg(&config);
  // 3. How many it holds.
  const int32_t count = q.get_list(nullptr);
  if (count == kCoreBusy) {
    core.DebugLog(kTag, 0, "QuorrelDeviceGetList : BUSY");
    return 0;
  }
  if (count < 0) {
    core.DebugLog(kTag, count, "QuorrelDeviceGetList : ERROR");
    return count;
  }
  if (count == 0) {
    core.DebugLog(kTag, 0, "QuorrelDeviceGetList : No Device");
    return 0;
  }
  core.DebugLog(kTag, count, "QuorrelDeviceGetList : SUCCESS");
  // 4. The list itself.
  const int32_t capacity = config.DeviceMax > 0 ? config.DeviceMax : count;
  CoreDeviceList buffer(capacity);
  const int32_t listed = q.get_list(buffer.list());
  if (listed != 0) {
    core.DebugLog(kTag, listed == kCoreBusy ? 0 : listed,
                  listed == kCoreBusy ? "QuorrelDeviceGetList : BUSY" : "QuorrelDeviceGetList : ERROR");
    return 0;
  }
  // 5. dev.ini is rewritten from here: no refresh cycle may run meanwhile.
  core.DebugLog(kTag, 0, "QuorrelDeviceGetList : SUCCESS");
  run(timer.stop);
  // 6. The ids still to be placed.
  const int32_t filled = std::min({buffer.list()->num, capacity, kMostListed});
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < filled; ++i) ids.push_back(buffer.list()->info[i].id);
  std::vector<bool> placed(ids.size(), false);
  const FaxCoreAccess access = core.access();
  // 7. The network-direct slots the registry holds.
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    const int32_t type = registry.GetDeviceType(slot);
    if (type == 100) break;
    if (type != kTypeNetworkDirect) continue;
    const int32_t auto_id = registry.GetDeviceAutoId(slot);
    std::size_t at = 0;
    while (at < ids.size() && (placed[at] || ids[at] != auto_id)) ++at;
    if (at == ids.size()) {
      // Gone from the core (or a second slot of one device): the slot is free.
      registry.WriteInt(*DeviceSectionName(slot), "Type", kTypeDeleted);
      continue;
    }
    DeviceRecord record;
    registry.ReadDeviceSection(record, slot);
    registration.FillDeviceFromCore(record, buffer.list()->info[at]);
    registry.WriteDeviceSection(record, access);
    placed[at] = true;
  }
  // 8. Devices new to the registry: the lowest free slots, in list order.
  std::size_t next = 0;
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    while (next < ids.size() && placed[next]) ++next;
    if (next == ids.size()) break;
    const int32_t type = registry.GetDeviceType(slot);
    if (type != kTypeDeleted && type != 100) continue;
    // Type comes with the whole section: written first, it would hide that
    // the slot was free and the device would take its last Priority's place.
    DeviceRecord record;
    record.slot = slot;
    record.type = kTypeNetworkDirect;
    registration.FillDeviceFromCore(record, buffer.list()->info[next]);
    registry.WriteDeviceSection(record, access);
    placed[next] = true;
  }
  // 9. Recount and let the refresh cycles run again.
  registry.UpdateDeviceCount();
  registry.UpdateRegisteredDevices();
  run(timer.start);
  return 0;
}

int DeleteAllDevices(const SettingsFiles& files, const FaxCoreBinding& core) {
  const DeviceRegistry registry(files.DevIniPath());
  // 1. Only the directly connected device, or none: nothing to empty.
  if (registry.CountNetworkAndServerDevices() == 0) return 0;
  // 2. A default device that names a slot about to be freed falls back.
  const std::string device_id = registry.ReadText("Default", "DeviceId");
  if (device_id != "Priority" && device_id != "Device01" && device_id != "Rotation")
    registry.WriteText("Default", "DeviceId", "Priority");
  // 3. Every device leaves the fax core; a refusal stops before dev.ini.
  const QuorrelExports& q = core.exports();
  if (!core.usable() || q.get_list == nullptr || q.delete_device == nullptr) return kClearRefused;
  const int32_t count = q.get_list(nullptr);
  if (count > 0) {
    QUORREL_CFGINFO config{};
    if (q.get_cfg != nullptr) q.get_cfg(&config);
    CoreDeviceList buffer(config.DeviceMax > 0 ? config.DeviceMax : count);
    if (q.get_list(buffer.list()) != 0) return kClearRefused;
    for (int32_t i = 0; i < buffer.list()->num; ++i)
      if (q.delete_device(buffer.list()->info[i].id) != 0) return kClearRefused;
  }
  // 4. Every slot up to the registry's end but the directly connected
  //    device's is freed, with its rows moved to the default device.
  const std::string directory = files.FaxDirectoryPath();
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    const std::string section = *DeviceSectionName(slot);
    const int32_t type = registry.ReadInt(section, "Type", -1);
    if (type == -1) break;
    if (type == kTypeLocal) {
      if (registry.ReadInt(section, "Priority", -1) > 0) registry.WriteInt(section, "Priority", 1);
      continue;
    }
    registry.WriteInt(section, "Type", kTypeDeleted);
    RunDeviceRemovalPrograms(directory, section);
  }
  // 5. Order and counters.
  registry.UpdateRotationTarget();
  registry.UpdateDeviceCount();
  registry.UpdateRegisteredDevices();
  return 0;
}

}  // namespace zep::devmgr
