// The directly connected device's dev.ini entry (see local_device_entry.h).
//
// One update, in order:
//   1. find the entry: the first Type 0 section; on the way, the highest
//      Priority of the registered devices and the last free section (Type 99)
//      that a device of the same model left behind;
//   2. none, faxing on (SendPeriod) and an idle mark: register it, in the
//      remembered free section or appended after the last one;
//   3. an idle mark refreshes the capabilities and takes the receive-poll
//      period back from the entry;
//   4. any mark but a busy one over a disconnected one is written;
//   5. the registry's version follows Hestor.cfg's.
#include "zep/scheduler/local_device_entry.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <utility>

#include "zep/profile.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/scheduler/server_polling.h"
#include "zep/text.h"

namespace zep::scheduler {
namespace {

constexpr int32_t kTypeLocal = 0;
constexpr int32_t kTypeFree = 99;
// The sections run Device01 .. Device99.
constexpr int32_t kLastSection = 99;
constexpr int32_t kReceiveOff = 1;
// Bit 15 of the capability words: the device uses its second bit layout.
constexpr uint16_t kCapsSecondLayout = 0x8000;
// dev.ini's PaperSize bits start at 8 (A4): the device's bits shifted by 3.
constexpr int64_t kPaperSizeFactor = 8;
constexpr int32_t kTextSize = 260;
// [Configuration] "Version" holds up to 32 characters.
constexpr int32_t kVersionSize = 33;
constexpr int32_t kDisplayNameSize = 1024;
constexpr const char* kUnknownName = "(Unknown)";

// The device's resolution bits and their dev.ini bits, one table per layout.
constexpr std::pair<uint16_t, uint32_t> kFirstLayout[] = {
    {0x10, 0x1}, {0x20, 0x2}, {0x40, 0x4}, {0x80, 0x40}, {0x02, 0x100}, {0x04, 0x200}, {0x08, 0x800}, {0x01, 0x2000},
};
constexpr std::pair<uint16_t, uint32_t> kSecondLayout[] = {
    {0x08, 0x80}, {0x800, 0x400}, {0x200, 0x8000}, {0x400, 0x10000},
};

// The model name without the leading blanks the device pads it with.
std::string model_name(const ZEP_SYSTEM_TABLE& table) {
  std::string_view name = zep::text::read_field(table.ModelName);
  const std::size_t first = std::min(name.find_first_not_of(' '), name.size());
  name.remove_prefix(first);
  return std::string(name);
}

struct Search {
  int32_t found = 0;       // the Type 0 section, 0 when none
  int32_t free_same = 0;   // the last Type 99 section of the same model
  int32_t max_priority = 0;
};

Search search(const std::filesystem::path& ini, int32_t registered, const std::string& model) {
  Search s;
  for (int32_t j = 1; j <= registered; ++j) {
    const std::string section = device_section(j);
    const int32_t type = zep::profile::get_int(ini, section, "Type", -1);
    if (type == kTypeLocal) {
      s.found = j;
      break;
    }
    const int32_t priority = zep::profile::get_int(ini, section, "Priority", -1);
    if (type != kTypeFree) s.max_priority = std::max(s.max_priority, priority);
    if (type == kTypeFree && zep::profile::get_string(ini, section, "ModelName", "", kTextSize) == model)
      s.free_same = j;
  }
  return s;
}

// Registers the entry; the section number, or 0 when dev.ini has no room.
int32_t register_entry(const ZEP_SYSTEM_TABLE& table, const std::filesystem::path& ini, int32_t registered,
                       const Search& s, const std::string& model) {
  const int32_t number = s.free_same != 0 ? s.free_same : registered + 1;
  if (number > kLastSection) return 0;
  const int32_t devices = zep::profile::get_int(ini, kConfigurationSection, "Device", 0);
  zep::profile::write_string(ini, kConfigurationSection, "Device", std::to_string(devices + 1));
  // "Type" goes last and "RegisteredDevices" after it: a process that dies
  // on the way leaves a section that is still free or not yet counted, so
  // the next registration takes the same section again.
  const std::string section = device_section(number);
  const std::pair<const char*, std::string> keys[] = {
      {"AutoID", "0"},
      {"ModelName", model},
      {"DisplayName", model},
      {"Port", std::string(zep::text::read_field(table.PortName))},
      {"Priority", std::to_string(s.max_priority + 1)},
      {"Receive", "0"},
      {"LocalDevCheckInterval", std::to_string(table.ReceivePeriod)},
      {"Type", std::to_string(kTypeLocal)},
  };
  for (const auto& [key, value] : keys) zep::profile::write_string(ini, section, key, value);
  if (s.free_same == 0)
    zep::profile::write_string(ini, kConfigurationSection, "RegisteredDevices", std::to_string(number));
  return number;
}

// An idle device's capabilities, and the receive-poll period its entry asks for.
void refresh_entry(ZEP_SYSTEM_TABLE& table, const std::filesystem::path& ini, const std::string& section,
                   const std::string& model) {
  // A paper word in the second layout has no dev.ini form: the entry keeps
  // the PaperSize it has.
  if ((table.PaperCaps & kCapsSecondLayout) == 0)
    zep::profile::write_string(ini, section, "PaperSize", std::to_string(table.PaperCaps * kPaperSizeFactor));
  zep::profile::write_string(ini, section, "Resolution", std::to_string(LocalResolutionMask(table.ResolutionCaps)));
  zep::profile::write_string(ini, section, "ModelName", model);
  const int32_t interval = zep::profile::get_int(ini, section, "LocalDevCheckInterval", 0);
  table.ReceivePeriod = zep::profile::get_int(ini, section, "Receive", 0) == kReceiveOff
                            ? 0
                            : static_cast<uint16_t>(interval);
}

}  // namespace

uint32_t LocalResolutionMask(uint16_t caps) {
  uint32_t mask = 0;
  const bool second = (caps & kCapsSecondLayout) != 0;
  const auto add = [&](const auto& layout) {
    for (const auto& [device_bit, dev_ini_bit] : layout)
      if ((caps & device_bit) != 0) mask |= dev_ini_bit;
  };
  if (second)
    add(kSecondLayout);
  else
    add(kFirstLayout);
  return mask;
}

int32_t UpdateLocalDeviceEntry(SchedulerHost& host, uint32_t /*window*/, int32_t status) {
  ZEP_SYSTEM_TABLE& table = host.table();
  const std::filesystem::path ini = dev_ini(table);
  const std::string model = model_name(table);
  const int32_t registered = zep::profile::get_int(ini, kConfigurationSection, "RegisteredDevices", 0);
  const Search s = search(ini, registered, model);

  int32_t number = s.found;
  if (number == 0 && table.SendPeriod != 0 && status == kLocalStatusIdle)
    number = register_entry(table, ini, registered, s, model);
  if (number != 0) {
    const std::string section = device_section(number);
    if (status == kLocalStatusIdle) refresh_entry(table, ini, section, model);
    if (status != kLocalStatusNone) {
      // A poll that starts on a lost device must not hide the loss.
      const int32_t now = zep::profile::get_int(ini, section, "Status", -1);
      if (!(status == kLocalStatusBusy && now == kLocalStatusDisconnected)) {
        zep::profile::write_string(ini, section, "Status", std::to_string(status));
        log_line(table, status, "$$$ Local Device Status $$$");
      }
    }
  }

  const std::string version = zep::profile::get_string(hestor_cfg(table), "Norbel", "Version", "", kVersionSize);
  if (!version.empty()) zep::profile::write_string(ini, kConfigurationSection, "Version", version);
  return 0;
}

std::string LocalDeviceDisplayName(SchedulerHost& host) {
  return zep::profile::get_string(dev_ini(host.table()), device_section(FindFirstLocalDevice(host)), "DisplayName",
                                  kUnknownName, kDisplayNameSize);
}

}  // namespace zep::scheduler
