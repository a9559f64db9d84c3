// dev.ini: slots, sections, counters, the priority order (see
// device_registry.h for the file's rules).
#include "zep/devmgr/device_registry.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zep/devmgr/settings_files.h"
#include "zep/profile.h"
#include "zep/text.h"

namespace zep::devmgr {

namespace {

// Keeps the device list in an ini file through the profile functions: one section per slot,
// counters in Configuration and the rotation target in Default. The methods hold no copy of the
// values, so each query goes back to the file. Several scans take the first slot without a Type as
// the end of the list but step over other unregistered slots. WriteDeviceSection is the central
// write: it stores the record, shifts the other devices through SetPriority, and then has
// UpdateRotationTarget look up the device in place 1. It leaves the counters alone;
// UpdateDeviceCount and UpdateRegisteredDevices rewrite them when called.
constexpr std::size_t kTextBuffer = kTextMaxBytes + 1;
constexpr std::size_t kSectionCodeBuffer = kSectionCodeMaxBytes + 1;
constexpr const char* kDefaultSection = "Default";
constexpr const char* kConfiguration = "Configuration";
constexpr const char* kRotation = "Rotation";

}  // namespace

// The number is padded to two digits, so 7 becomes Device07. A slot outside the range gives
// nullopt, which callers must test; the loops from kFirstSlot to kLastSlot may dereference the
// result directly.
std::optional<std::string> DeviceSectionName(int slot) {
  if (slot < kFirstSlot || slot > kLastSlot) return std::nullopt;
  char name[16];
  std::snprintf(name, sizeof name, "Device%02d", slot);
  return std::string(name);
}

int32_t DeviceRegistry::ReadInt(const std::string& section, const char* key, int32_t def) const {
  return profile::get_int(file_, section, key, def);
}

std::string DeviceRegistry::ReadText(const std::string& section, const char* key, const char* def) const {
  return profile::get_string(file_, section, key, def, kTextBuffer);
}

void DeviceRegistry::WriteInt(const std::string& section, const char* key, int64_t value) const {
  profile::write_string(file_, section, key, std::to_string(value));
}

void DeviceRegistry::WriteText(const std::string& section, const char* key, const std::string& value) const {
  profile::write_string(file_, section, key, value);
}

// The default covers both a slot out of range and a section without a Type. Callers pass a value
// that no registered device has, -1 or 100, to recognise that case.
int32_t DeviceRegistry::type_of(int slot, int32_t def) const {
  const auto section = DeviceSectionName(slot);
  return section ? ReadInt(*section, "Type", def) : def;
}

int32_t DeviceRegistry::priority_of(int slot, int32_t def) const {
  const auto section = DeviceSectionName(slot);
  return section ? ReadInt(*section, "Priority", def) : def;
}

// Takes the lowest slot that has no Type or is marked deleted, which fills gaps before the list
// grows and so suits the scans that stop at the first slot without a Type. 0 means that no slot is
// free.
int DeviceRegistry::FindFreeDeviceSlot() const {
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    const int32_t type = type_of(slot, -1);
    if (type == -1 || type == kTypeDeleted) return slot;
  }
  return 0;
}

int32_t DeviceRegistry::GetDeviceType(int slot) const { return type_of(slot, 100); }

// Two different failures: -1 when the slot has no section or no Type, -2 when the device is there
// but has no AutoID.
int32_t DeviceRegistry::GetDeviceAutoId(int slot) const {
  const auto section = DeviceSectionName(slot);
  if (!section || ReadInt(*section, "Type", 100) == 100) return -1;
  return ReadInt(*section, "AutoID", -2);
}

// The type is checked before the first assignment, so the caller's record is unchanged when
// kReadNotRegistered comes back. After that, a missing key does not fail the read; its field gets
// the default given here.
int DeviceRegistry::ReadDeviceSection(DeviceRecord& record, int slot) const {
  const auto section = DeviceSectionName(slot);
  if (!section || !is_registered_type(ReadInt(*section, "Type", 100))) return kReadNotRegistered;
  const std::string& s = *section;
  record.slot = slot;
  // A missing key gives -1, which the unsigned field holds as 0xFFFFFFFF; PaperSize and Resolution
  // below behave the same way.
  record.auto_id = static_cast<uint32_t>(ReadInt(s, "AutoID", -1));
  record.type = ReadInt(s, "Type", -1);
  record.model_name = ReadText(s, "ModelName");
  record.display_name = ReadText(s, "DisplayName");
  record.port = ReadText(s, "Port");
  record.paper_size = static_cast<uint32_t>(ReadInt(s, "PaperSize", -1));
  record.resolution = static_cast<uint32_t>(ReadInt(s, "Resolution", -1));
  record.status = ReadInt(s, "Status", -1);
  record.priority = ReadInt(s, "Priority", -1);
  record.receive = ReadInt(s, "Receive", -1);
  record.ifax_mail_address = ReadText(s, "IFaxMailAddress");
  record.ifax_password = ReadText(s, "IFaxPassword");
  record.receive_mail_address = ReadText(s, "ReceiveMailAddress");
  record.ifax_remote_pass = ReadText(s, "IFaxRemotePass");
  // A file written before the switch existed: the password's presence says.
  record.ifax_remote_pass_available =
      ReadInt(s, "IFaxRemotePassAvailable", record.ifax_remote_pass.empty() ? 0 : 1);
  record.remote_shared_directory = ReadText(s, "RemoteSharedDirectory");
  record.remote_shared_directory_pass = ReadText(s, "RemoteSharedDirectoryPass");
  record.local_dev_check_interval = ReadInt(s, "LocalDevCheckInterval", -1);
  record.section_code_available = ReadInt(s, "SectionCodeAvailable", 0);
  record.section_code = profile::get_string(file_, s, "SectionCode", "", kSectionCodeBuffer);
  record.tulk_parameter_support = ReadInt(s, "TULKParameterSupport", 2);
  return kRegistryOk;
}

// An invalid slot is refused before anything is written. Otherwise the fields go first, then the
// other devices' priorities, and this device's own Priority last.
int DeviceRegistry::WriteDeviceSection(const DeviceRecord& record, const FaxCoreAccess& core) const {
  const auto section = DeviceSectionName(record.slot);
  if (!section) return kWriteNoSection;
  const std::string& s = *section;
  // Whether the slot was free before this write decides where the device
  // comes from in the priority order; the Type written below hides it.
  const int32_t type_before = ReadInt(s, "Type", -1);
  const bool slot_was_free = type_before == -1 || type_before == kTypeDeleted;

  // WriteInt takes 64 bits, so without the cast a field of 0xFFFFFFFF would be stored as
  // 4294967295 instead of the -1 it was read from.
  WriteInt(s, "AutoID", static_cast<int32_t>(record.auto_id));
  WriteInt(s, "Type", record.type);
  WriteText(s, "ModelName", record.model_name);
  WriteText(s, "DisplayName", record.display_name);
  WriteText(s, "Port", record.port);
  WriteInt(s, "PaperSize", static_cast<int32_t>(record.paper_size));
  WriteInt(s, "Resolution", static_cast<int32_t>(record.resolution));
  WriteInt(s, "Status", record.status);
  WriteInt(s, "Receive", record.receive);
  WriteText(s, "IFaxMailAddress", record.ifax_mail_address);
  WriteText(s, "IFaxPassword", record.ifax_password);
  WriteText(s, "ReceiveMailAddress", record.receive_mail_address);
  WriteInt(s, "IFaxRemotePassAvailable", record.ifax_remote_pass_available);
  WriteText(s, "IFaxRemotePass", record.ifax_remote_pass);
  WriteText(s, "RemoteSharedDirectory", record.remote_shared_directory);
  WriteText(s, "RemoteSharedDirectoryPass", record.remote_shared_directory_pass);
  WriteInt(s, "LocalDevCheckInterval", record.local_dev_check_interval);
  WriteInt(s, "SectionCodeAvailable", record.section_code_available);
  // Cut to the same byte limit that sizes the buffer ReadDeviceSection uses for this key.
  WriteText(s, "SectionCode", std::string(text::utf8_cut(record.section_code, kSectionCodeMaxBytes)));
  WriteInt(s, "TULKParameterSupport", record.tulk_parameter_support);

  // Priority renumbering: the others make room for, or close the gap of, the
  // device's move from `old_place` to `new_place`. A slot that was free held
  // no place, whatever Priority its last device left behind.
  const int32_t old_place = slot_was_free ? 0 : ReadInt(s, "Priority", -1);
  const int32_t new_place = record.priority;
  // With the place unchanged nobody else has to move, so the renumbering is skipped.
  if (old_place == new_place) {
    WriteInt(s, "Priority", new_place);
    return kRegistryOk;
  }
  // With places 1 to 4 taken, a move from 4 to 2 turns 2 and 3 into 3 and 4; a move from 1 to 3
  // turns 2 and 3 into 1 and 2. Leaving from 2 turns 3 and 4 into 2 and 3, and entering at 2
  // pushes 2, 3 and 4 up by one.
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    const int32_t type = type_of(slot, -1);
    if (type == -1) break;
    // The device's own slot already carries its new Type but still its old Priority, so it must
    // not be shifted along with the others.
    if (slot == record.slot || !is_registered_type(type)) continue;
    const int32_t d = priority_of(slot, -1);
    int32_t moved = d;
    // Place 0 means outside the order. This case has to come before the general forward move,
    // which would otherwise raise devices with Priority 0 to 1.
    if (old_place > new_place && new_place == 0) {
      if (d > old_place) moved = d - 1;  // the device leaves the order
    } else if (old_place > new_place) {
      if (new_place <= d && d < old_place) moved = d + 1;  // it moves forward
    } else if (old_place == 0) {
      if (d >= new_place) moved = d + 1;  // it enters the order
    } else {
      if (old_place < d && d <= new_place) moved = d - 1;  // it moves back
    }
    // Only changed places are written, which also spares the core a call for devices that stay
    // put.
    if (moved != d) SetPriority(slot, moved, core);
  }
  // Must precede UpdateRotationTarget, which searches the stored priorities for place 1. It is
  // written directly rather than through SetPriority, so the core is not told of this device's own
  // place here.
  WriteInt(s, "Priority", new_place);
  UpdateRotationTarget();
  return kRegistryOk;
}

// The file is updated in any case; the core is told as well only for a network-direct device with
// a nonzero AutoID, and only while the core can be called.
void DeviceRegistry::SetPriority(int slot, int32_t priority, const FaxCoreAccess& core) const {
  const auto section = DeviceSectionName(slot);
  if (!section) return;
  const int32_t auto_id = ReadInt(*section, "AutoID", 0);
  if (ReadInt(*section, "Type", -1) == kTypeNetworkDirect && auto_id != 0 && core.can_call()) {
    QUORREL_DEVINFO info{};
    info.id = auto_id;
    // Fetches the current parameters first, because set_param takes the whole block and only
    // send_priority is meant to change.
    core.get_info(&info);
    info.param.send_priority = priority;
    core.set_param(auto_id, &info.param);
  }
  WriteInt(*section, "Priority", priority);
}

// Runs through the whole range without stopping at a gap, then stores the total as well as
// returning it.
int DeviceRegistry::UpdateDeviceCount() const {
  int count = 0;
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot)
    if (is_registered_type(type_of(slot, -1))) ++count;
  WriteInt(kConfiguration, "Device", count);
  return count;
}

// The upper bound includes kTypeDeleted, so deleted slots count here: types 0, 1 and kTypeDeleted
// give 3.
int DeviceRegistry::UpdateRegisteredDevices() const {
  int count = 0;
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    const int32_t type = type_of(slot, -1);
    if (type >= 0 && type <= kTypeDeleted) ++count;
  }
  WriteInt(kConfiguration, "RegisteredDevices", count);
  return count;
}

int DeviceRegistry::CountNetworkAndServerDevices() const {
  int count = 0;
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    const int32_t type = type_of(slot, 100);
    // 100 is the default passed above, so it marks a slot without a Type and ends the scan.
    if (type == 100) break;
    if (type >= kTypeNetworkDirect && type <= kLastRegisteredType) ++count;
  }
  return count;
}

int DeviceRegistry::CountPriorityDevices() const {
  int count = 0;
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    const int32_t type = type_of(slot, -1);
    if (type == -1) break;
    // Place 0 and a missing Priority (-1) both mean that the device is not in the order.
    if (is_registered_type(type) && priority_of(slot, -1) > 0) ++count;
  }
  return count;
}

int DeviceRegistry::CountLocalAndNetworkDevices() const {
  int count = 0;
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    const int32_t type = type_of(slot, -1);
    if (type == kTypeLocal || type == kTypeNetworkDirect) ++count;
  }
  return count;
}

// A free name is returned unchanged with kRegistryOk. Otherwise the lowest unused number is
// appended: with "Fax", "Fax (1)" and "Fax (3)" taken, "Fax" becomes "Fax (2)". The name is not
// parsed for an existing number, so a taken "Fax (1)" would become "Fax (1) (1)".
int DeviceRegistry::MakeUniqueDisplayName(const std::string& name, std::string& out) const {
  out.clear();
  std::vector<std::string> names;
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    const int32_t type = type_of(slot, -1);
    if (type == -1) break;
    if (is_registered_type(type)) names.push_back(ReadText(*DeviceSectionName(slot), "DisplayName"));
  }
  bool taken = false;
  for (const std::string& used : names) taken = taken || used == name;
  if (!taken) {
    out = name;
    return kRegistryOk;
  }
  std::array<bool, 100> in_use{};
  for (const std::string& used : names) {
    for (int n = 1; n <= 99; ++n) {
      if (used == name + " (" + std::to_string(n) + ")") {
        in_use[n] = true;
        break;
      }
    }
  }
  for (int n = 1; n <= 98; ++n) {
    if (!in_use[n]) {
      out = name + " (" + std::to_string(n) + ")";
      break;
    }
  }
  return kNameMadeUnique;
}

// The given slot is left out of the comparison, so a device being edited may keep its own name.
int DeviceRegistry::IsDisplayNameUsed(const std::string& name, int slot) const {
  for (int s = kFirstSlot; s <= kLastSlot; ++s) {
    const int32_t type = type_of(s, -1);
    if (type == -1) break;
    if (s != slot && is_registered_type(type) && ReadText(*DeviceSectionName(s), "DisplayName") == name) return 1;
  }
  return 0;
}

// Finds the slot behind a list row by place and name together. Text without digits converts to 0
// and so matches devices whose Priority is 0, not those lacking the key.
int DeviceRegistry::FindListRowDevice(const std::optional<DeviceListRow>& selected) const {
  if (!selected) return kRowNotSelected;
  const int32_t priority = static_cast<int32_t>(std::strtol(selected->priority_text.c_str(), nullptr, 10));
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    const int32_t type = type_of(slot, -1);
    if (type == -1) break;
    if (!is_registered_type(type)) continue;
    if (priority_of(slot, -1) == priority &&
        ReadText(*DeviceSectionName(slot), "DisplayName") == selected->display_name)
      return slot;
  }
  return 0;
}

// Acts only when DeviceId is "Rotation"; a DeviceId naming anything else keeps its TargetID. With
// no device in the order the target becomes kNoDeviceSection.
int DeviceRegistry::UpdateRotationTarget() const {
  const std::string device_id = ReadText(kDefaultSection, "DeviceId");
  if (device_id.empty()) return kNoDeviceIdSet;
  if (device_id != kRotation) return kRegistryOk;
  if (CountPriorityDevices() < 1) {
    WriteText(kDefaultSection, "TargetID", kNoDeviceSection);
    return kRegistryOk;
  }
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    if (is_registered_type(type_of(slot, 100)) && priority_of(slot, 0) == 1) {
      WriteText(kDefaultSection, "TargetID", *DeviceSectionName(slot));
      break;
    }
  }
  return kRegistryOk;
}

namespace {

// Text numbers run parallel to the bits. For paper sizes, mask 0x28 has bits 3 and 5, giving text
// 601, separator 600 and text 603. Bits outside the range are ignored, and no matching bit gives
// an empty string.
std::string mask_text(uint32_t mask, int first_bit, int last_bit, int first_text, int separator,
                      const SettingsFiles& texts) {
  std::string out;
  bool first = true;
  for (int bit = first_bit; bit <= last_bit; ++bit) {
    if ((mask & (1u << bit)) == 0) continue;
    if (!first) out += texts.GetText(separator);
    out += texts.GetText(first_text + bit - first_bit);
    first = false;
  }
  return std::string(text::utf8_cut(out, kTextMaxBytes));
}

}  // namespace

std::string PaperSizeText(uint32_t mask, const SettingsFiles& texts) { return mask_text(mask, 3, 5, 601, 600, texts); }
std::string ResolutionText(uint32_t mask, const SettingsFiles& texts) { return mask_text(mask, 0, 20, 610, 609, texts); }

// An empty list of capabilities is replaced by a text of its own, so the reader does not see a
// blank.
std::string ShownCapability(const std::string& mask_text, const SettingsFiles& texts) {
  constexpr int kNotReportedText = 631;
  return mask_text.empty() ? texts.GetText(kNotReportedText) : mask_text;
}

}  // namespace zep::devmgr
