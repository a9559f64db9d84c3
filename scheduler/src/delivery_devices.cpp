// The delivery thread's device choice: the candidate list built from dev.ini
// (ZepDeliverySetDevInfo), the choice among it (ZepDeliveryGetDevice) and the
// server's own section of a server-attached device
// (ZepDeliveryGetServerDeviceId).
//
// Rotation: "Auto" starts at the priority of [Default] TargetId, wraps to 1
// after the highest priority in use and moves TargetId to the device whose
// priority follows the old target's, so each job starts one device further
// on; "Priority" always starts at 1 and leaves TargetId alone. A device of
// Priority 0 is never a candidate; it can only be named. dev.ini has no lock:
// TargetId is written with the profile calls and the last writer wins.
#include "delivery_devices.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/scheduler/server_share.h"
#include "zep/text.h"

namespace zep::scheduler::delivery {

namespace {

constexpr const char* kDefaultSection = "Default";
constexpr const char* kNoDevice = "Device00";
constexpr int32_t kAllBits = -1;
constexpr std::size_t kTextSize = 260;

bool usable(int32_t status) { return status == 0 || status == 1 || status == 32 || status == 33; }
bool free_status(int32_t status) { return status == 0 || status == 32; }
bool busy_status(int32_t status) { return status == 1 || status == 33; }

int32_t dev_int(const char* dev_ini, const std::string& section, const char* key, int32_t def) {
  return zep::profile::get_int(dev_ini, section, key, def);
}

std::string dev_text(const std::filesystem::path& dev_ini, const std::string& section, const char* key) {
  return zep::profile::get_string(dev_ini, section, key, "", kTextSize);
}

// One section's record as the list holds it.
DeliveryDeviceRecord read_device(ZEP_SYSTEM_TABLE* table, const char* data_path, const char* dev_ini,
                                 const std::string& section, bool named) {
  DeliveryDeviceRecord device{};
  set_device_id(device, section);
  device.Type = dev_int(dev_ini, section, "Type", kDeviceFreeSlot);
  zep::text::copy_to_field(device.Port, dev_text(dev_ini, section, "Port"));
  device.PaperSize = named ? kAllBits : dev_int(dev_ini, section, "PaperSize", 0);
  device.Resolution = named ? kAllBits : dev_int(dev_ini, section, "Resolution", 0);
  device.Status = dev_int(dev_ini, section, "Status", 0);
  device.Priority = dev_int(dev_ini, section, "Priority", 0);
  device.TULKParameterSupport = dev_int(dev_ini, section, "TULKParameterSupport", 0);
  device.SendOption = dev_int(dev_ini, section, "SendOption", 0);
  if (device.Type == kDeviceServerDirect || device.Type == kDeviceServerNetwork) {
    set_device_path(device, server_share_name(dev_text(dev_ini, section, "RemoteSharedDirectory")).remote);
    ZepDeliveryGetServerDeviceId(table, &device);
  } else {
    set_device_path(device, data_path);
  }
  return device;
}

void log_device(const ZEP_SYSTEM_TABLE& table, const DeliveryDeviceRecord& device) {
  log_line(table, 0,
           format_text("$$$ Device(%s) Priority(%d) Type(%d) Status(%d) Path(%s)", device_id(device).c_str(),
                       device.Priority, device.Type, device.Status, device_path(device).c_str()));
}

}  // namespace

std::filesystem::path device_folder(const std::string& path_text) {
  if (zep::paths::is_network_path(path_text)) return zep::paths::map_network_path(path_text).value_or(std::filesystem::path());
  return std::filesystem::path(path_text);
}

std::string device_id(const DeliveryDeviceRecord& device) {
  return std::string(zep::text::read_field(std::span<const char>(device.DeviceId)));
}
std::string device_path(const DeliveryDeviceRecord& device) { return std::string(zep::text::read_field(device.Path)); }

void set_device_id(DeliveryDeviceRecord& device, const std::string& id) {
  std::memset(device.DeviceId, 0, sizeof device.DeviceId);
  std::memcpy(device.DeviceId, id.data(), std::min(id.size(), sizeof device.DeviceId));
}
void set_device_path(DeliveryDeviceRecord& device, const std::string& path) {
  zep::text::copy_to_field(device.Path, path);
}

bool is_rotation_request(const std::string& requested) { return requested == "Auto" || requested == "Priority"; }

}  // namespace zep::scheduler::delivery

namespace dl = zep::scheduler::delivery;
using zep::scheduler::format_text;
using zep::scheduler::log_line;

int32_t ZepDeliverySetDevInfo(ZEP_SYSTEM_TABLE* table, const char* data_path, const char* dev_ini,
                              const char* requested_text, int32_t count, DeliveryDeviceRecord* list) {
  const std::string requested(requested_text);
  log_line(*table, 0, format_text(">>> ZepDeliverySetDevInfo Start(DeviceId:%s)", requested.c_str()));
  // 1. The highest priority among usable devices, and how many have one.
  int32_t max = 0;
  int32_t with_priority = 0;
  for (int32_t i = 1; i <= count; ++i) {
    const std::string section = zep::scheduler::device_section(i);
    const int32_t type = zep::profile::get_int(dev_ini, section, "Type", zep::scheduler::kDeviceFreeSlot);
    const int32_t status = zep::profile::get_int(dev_ini, section, "Status", 0);
    if (type == zep::scheduler::kDeviceFreeSlot || !(status == 0 || status == 1 || status == 32 || status == 33))
      continue;
    const int32_t priority = zep::profile::get_int(dev_ini, section, "Priority", 0);
    max = std::max(max, priority);
    if (priority != 0) ++with_priority;
  }
  for (int32_t i = 0; i < count; ++i) {
    list[i] = DeliveryDeviceRecord{};
    list[i].Type = zep::scheduler::kDeviceFreeSlot;
  }
  // 2. The default device, for the log only.
  log_line(*table, 0,
           format_text("$$$ Default Section DeviceId(%s)",
                       zep::profile::get_string(dev_ini, "Default", "DeviceId", "", 260).c_str()));
  int32_t cur = 1;
  int32_t next = 0;
  if (requested == "Auto") {
    // 3. Rotation starts at the current target.
    const std::string target = zep::profile::get_string(dev_ini, "Default", "TargetId", "", 260);
    log_line(*table, 0, format_text("$$$ TargetId(%s)", target.c_str()));
    cur = zep::profile::get_int(dev_ini, target, "Priority", 0);
    if (cur == 0) cur = 1;
    next = cur + 1 > max ? 1 : cur + 1;
  } else if (requested != "Priority") {
    // 5. A named device is the one candidate, whatever its masks.
    if (count > 0) {
      list[0] = dl::read_device(table, data_path, dev_ini, requested, true);
      dl::log_device(*table, list[0]);
    }
    log_line(*table, 0, "<<< ZepDeliverySetDevInfo End");
    return 0;
  }
  // 6. The walk by priority.
  for (int32_t k = 0; k < std::min(count, with_priority);) {
    if (cur > max) cur = 1;
    if (next > max) next = 1;
    int32_t found = 0;
    for (int32_t i = 1; i <= count && found == 0; ++i) {
      const std::string section = zep::scheduler::device_section(i);
      if (zep::profile::get_int(dev_ini, section, "Type", zep::scheduler::kDeviceFreeSlot) !=
              zep::scheduler::kDeviceFreeSlot &&
          zep::profile::get_int(dev_ini, section, "Priority", 0) == cur)
        found = i;
    }
    if (found == 0) {
      ++k;
      continue;
    }
    const std::string section = zep::scheduler::device_section(found);
    if (!dl::usable(zep::profile::get_int(dev_ini, section, "Status", 0))) {
      ++cur;
      ++next;
      ++with_priority;
      ++k;
      continue;
    }
    list[k] = dl::read_device(table, data_path, dev_ini, section, false);
    dl::log_device(*table, list[k]);
    if (cur == next) zep::profile::write_string(dev_ini, "Default", "TargetId", section);
    ++cur;
    ++k;
  }
  log_line(*table, 0, "<<< ZepDeliverySetDevInfo End");
  return 0;
}

int32_t ZepDeliveryGetDevice(ZEP_SYSTEM_TABLE* table, const char* data_path, const char* dev_ini, int32_t paper,
                             int32_t resolution, DeliveryDeviceRecord* device) {
  log_line(*table, 0, ">>> ZepDeliveryGetDevice Start");
  const int32_t count = zep::profile::get_int(dev_ini, zep::scheduler::kConfigurationSection, "RegisteredDevices", 0);
  if (count <= 0) {
    log_line(*table, zep::scheduler::kNoUsableDevice, "(E) 設定ﾃﾞﾊﾞｲｽなし");
    return zep::scheduler::kNoUsableDevice;
  }
  std::vector<DeliveryDeviceRecord> list(static_cast<std::size_t>(count));
  const std::string requested = dl::device_id(*device);
  ZepDeliverySetDevInfo(table, data_path, dev_ini, requested.c_str(), count, list.data());

  int32_t result = zep::scheduler::kNoUsableDevice;
  const DeliveryDeviceRecord* chosen = nullptr;
  if (!dl::is_rotation_request(requested)) {
    // A named device: the slot of that name in all 16 characters. Its masks
    // are not tested, but a section that is gone from dev.ini (or a free
    // slot) has no device to send with: the job is closed, not left waiting
    // for good.
    for (const DeliveryDeviceRecord& slot : list) {
      if (std::memcmp(slot.DeviceId, device->DeviceId, sizeof slot.DeviceId) != 0) continue;
      if (slot.Type == zep::scheduler::kDeviceFreeSlot) break;
      if (dl::free_status(slot.Status)) chosen = &slot;
      else if (dl::busy_status(slot.Status)) result = zep::scheduler::kOnlyBusyDevices;
      break;
    }
  } else {
    bool busy_seen = false;
    for (const DeliveryDeviceRecord& slot : list) {
      if (slot.Type == zep::scheduler::kDeviceFreeSlot || (slot.PaperSize & paper) == 0 ||
          (slot.Resolution & resolution) == 0)
        continue;
      if (dl::free_status(slot.Status)) {
        chosen = &slot;
        break;
      }
      if (dl::busy_status(slot.Status)) busy_seen = true;
    }
    if (chosen == nullptr && busy_seen) result = zep::scheduler::kOnlyBusyDevices;
  }
  if (chosen != nullptr) {
    *device = *chosen;
    result = zep::scheduler::kDeliveryOk;
  } else {
    if (result == zep::scheduler::kNoUsableDevice) dl::set_device_id(*device, dl::kNoDevice);
    log_line(*table, result, "(E) 送信可能ﾃﾞﾊﾞｲｽなし");
  }
  log_line(*table, result, "<<< ZepDeliveryGetDevice End");
  return result;
}

int32_t ZepDeliveryGetServerDeviceId(ZEP_SYSTEM_TABLE* table, DeliveryDeviceRecord* device) {
  if (device->Type != zep::scheduler::kDeviceServerDirect && device->Type != zep::scheduler::kDeviceServerNetwork)
    return -1;
  const std::filesystem::path server_ini = dl::device_folder(dl::device_path(*device)) / "dev.ini";
  const int32_t count =
      zep::profile::get_int(server_ini, zep::scheduler::kConfigurationSection, "RegisteredDevices", 0);
  const std::string port(zep::text::read_field(device->Port));
  for (int32_t i = 1; i <= count; ++i) {
    const std::string section = zep::scheduler::device_section(i);
    // The same kind of device on the same port (compared byte for byte).
    if (zep::profile::get_int(server_ini, section, "Type", zep::scheduler::kDeviceFreeSlot) != device->Type - 2 ||
        dl::dev_text(server_ini, section, "Port") != port)
      continue;
    std::memset(device->ServerDeviceId, 0, sizeof device->ServerDeviceId);
    std::memcpy(device->ServerDeviceId, section.data(), std::min(section.size(), sizeof device->ServerDeviceId));
    break;
  }
  log_line(*table, 0,
           format_text("$$$ ZepDeliveryGetServerDeviceId(%s->%.16s)", dl::device_id(*device).c_str(),
                       device->ServerDeviceId));
  return 0;
}
