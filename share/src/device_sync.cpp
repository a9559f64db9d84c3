// Devices into dev.ini and the device notices (see device_sync.h).
#include "device_sync.h"

#include <cstring>
#include <mutex>
#include <string>

#include "core_binding.h"
#include "corrin_log.h"
#include "share_settings.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/text.h"

namespace zep::corrin {

namespace {

constexpr std::size_t kPopServerBuffer = 128;

struct StoredNotices {
  std::mutex lock;  // passes never overlap; the lock keeps tests and the unload honest
  ShareNoticeRecord device{};
  ShareNoticeRecord pop_server{};
};
StoredNotices& stored() {
  static StoredNotices held;
  return held;
}

// A default-built list has no buffer behind header(), so the room is tested before the header is
// read. The core's count is then capped: num 5 with room for 3 gives 3.
std::size_t device_count(const DeviceList& devices) {
  return devices.room() == 0 ? 0 : filled(devices, devices.header()->num);
}

// Compares whole records, unused entries included, so both builders must start from a zeroed
// record for equal states to match.
bool same(const ShareNoticeRecord& a, const ShareNoticeRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

int32_t first_status(const DeviceList& devices) { return device_count(devices) > 0 ? devices.at(0).ch.status : 0; }

// Sends `build` when it differs from `last` (and stores it); `none` is what
// goes out when the build is the zero record.
void notify_on_change(CorrinNotifyCallback notify, ShareNoticeRecord& last, const ShareNoticeRecord& build,
                      const ShareNoticeRecord& none) {
  // Example: with a zero record stored, a build with one disconnected device is sent; the same
  // build next pass is silent; once the device is back the zero build differs and `none` goes out,
  // one time only. Storing `none` instead would make each later zero build differ again.
  if (same(build, last)) return;
  last = build;
  const ShareNoticeRecord zero{};
  notify(same(build, zero) ? &none : &build);
}

// Touches `devices` only at the very end. Any nonzero result, positive ones included, counts as
// failure for get_device_info, which then empties the list.
int32_t read_devices(const AccountList& accounts, const FolderList& folders, DeviceList& devices,
                     CorrinNotifyCallback notify) {
  const auto shared = find_shared_account(accounts, folders);
  if (!shared) return kStepFailed;
  const std::string dev_ini = paths::join(shared->folder, kDevIniName);
  // With a null list the call serves as a count query: a negative answer is passed up as the
  // error, and zero devices fail the step.
  const int32_t count = core_device_get_list(nullptr);
  if (count < 0) return count;
  if (count == 0) return kStepFailed;
  QUORREL_CFGINFO cfg{};
  // Without a usable DeviceMax the buffer cannot be sized, so the step stops with the positive
  // device count as its nonzero result.
  if (core_uty_get_cfg(&cfg) != 0 || cfg.DeviceMax <= 0) return count;
  DeviceList list(static_cast<std::size_t>(cfg.DeviceMax));
  list.header()->num = 0;  // every device, with room for DeviceMax
  const int32_t listed = core_device_get_list(list.header());
  if (listed != 0) return listed;
  update_device_info(dev_ini, list);
  if (notify != nullptr) {
    // The lock stays held while notify runs. std::mutex is not recursive, so the callback must not
    // reach forget_device_notices() on this thread.
    std::lock_guard<std::mutex> hold(stored().lock);
    ShareNoticeRecord none{};
    none.Type = kNoticeDeviceDisconnection;
    none.Connect[0] = 1;
    none.Status = first_status(list);
    notify_on_change(notify, stored().device, build_disconnection_notice(dev_ini, list), none);
    // Reuses the same `none` record: Connect[0] and the first device's status carry over, and only
    // the type changes.
    none.Type = kNoticePopServer;
    notify_on_change(notify, stored().pop_server, build_pop_server_notice(dev_ini, list), none);
  }
  devices = std::move(list);
  return 0;
}

}  // namespace

int32_t update_device_info(const std::string& dev_ini, const DeviceList& devices) {
  write_log(0, ">>> UpdateDeviceInfo Start");
  const std::size_t n = device_count(devices);
  log_line(0, "$$$ %s(DevCount=%d) Update Start", dev_ini.c_str(), static_cast<int>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const QUORREL_DEVINFO& device = devices.at(i);
    const int index = static_cast<int>(i);
    log_line(0, "$$$ info[%d].id        = %d", index, device.id);
    log_line(0, "$$$ info[%d].param.port= %s", index, std::string(zep::text::read_field(device.param.port)).c_str());
    log_line(0, "$$$ info[%d].ch.status = %d", index, device.ch.status);
    const DeviceSection section = find_device_section(dev_ini, device.id);
    // Section number 0 means dev.ini has no section for this device id; writing anyway would put
    // values under a section that was never registered.
    if (section.number == 0) continue;  // not registered here
    profile::write_string(dev_ini, section.name, "ModelName", zep::text::read_field(device.cap.product_name));
    profile::write_string(dev_ini, section.name, "PaperSize", std::to_string(device.cap.pcsend_paperwidth));
    profile::write_string(dev_ini, section.name, "Resolution", std::to_string(device.cap.pcsend_res));
    profile::write_string(dev_ini, section.name, "SendOption", std::to_string(device.cap.pcsend_option));
    profile::write_string(dev_ini, section.name, "Status", std::to_string(device.ch.status));
  }
  write_log(0, "<<< UpdateDeviceInfo End");
  return 0;
}

// Matching devices are packed from entry 0 in list order: statuses 2, 0, 2 fill entries 0 and 1. A
// change in the order of disconnected devices therefore also counts as a changed notice.
ShareNoticeRecord build_disconnection_notice(const std::string& dev_ini, const DeviceList& devices) {
  ShareNoticeRecord notice{};
  std::size_t listed = 0;
  for (std::size_t i = 0; i < device_count(devices); ++i) {
    const QUORREL_DEVINFO& device = devices.at(i);
    if (device.ch.status != kStatusDisconnected) continue;
    // The record has room for 256 devices; more are not listed.
    if (listed == static_cast<std::size_t>(kNoticeEntries)) break;
    notice.Type = kNoticeDeviceDisconnection;
    notice.Connect[listed] = 1;
    // A disconnected device without a section in dev.ini is still listed, with section id 0.
    notice.SectionId[listed] = find_device_section(dev_ini, device.id).number;
    notice.Status = device.ch.status;
    ++listed;
  }
  return notice;
}

ShareNoticeRecord build_pop_server_notice(const std::string& dev_ini, const DeviceList& devices) {
  ShareNoticeRecord notice{};
  for (std::size_t i = 0; i < device_count(devices); ++i) {
    const QUORREL_DEVINFO& device = devices.at(i);
    if (device.ch.status != kStatusPopServer) continue;
    notice.Type = kNoticePopServer;
    notice.Connect[0] = 1;
    notice.SectionId[0] = find_device_section(dev_ini, device.id).number;
    notice.Status = kStatusPopServer;
    // The server name comes from dev.ini, not from the device, and is part of the compared record,
    // so editing it while the device stays in this state raises the notice again.
    const std::string server =
        profile::get_string(dev_ini, kConfigurationSection, "IFaxReceivePOPServer", "", kPopServerBuffer);
    zep::text::copy_to_field(notice.PopServer, server);
    break;
  }
  return notice;
}

// After this a device still in one of the states is announced again on the next pass with a
// callback, while a zero build matches the cleared record and stays silent.
void forget_device_notices() {
  std::lock_guard<std::mutex> hold(stored().lock);
  stored().device = {};
  stored().pop_server = {};
}

int32_t get_device_info(const AccountList& accounts, const FolderList& folders, DeviceList& devices,
                        CorrinNotifyCallback notify) {
  write_log(0, ">>> GetDeviceInfo Start");
  const int32_t result = read_devices(accounts, folders, devices, notify);
  // Replaces whatever the caller's list held before, so a failed pass cannot go on with devices
  // from an earlier read.
  if (result != 0) devices = DeviceList();
  write_log(result, "<<< GetDeviceInfo End");
  return result;
}

}  // namespace zep::corrin
