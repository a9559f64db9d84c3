// The device registry dev.ini: its slots, whole device sections, counters,
// the priority order with its renumbering, the rotation target, unique
// display names and the texts of the masks.
//
// The file. Sections [Device01]..[Device99], [Default], [Configuration]. A
// device lives in one slot; sections are never removed: a deleted device gets
// Type 99 and a new device takes the lowest slot whose Type is missing or 99,
// so the used sections run from Device01 without gaps and a scan that meets a
// section without "Type" has reached the end. Some operations scan to that
// end, others look at all 99 slots; each says which.
//
// Every operation opens the file by its path and reads or writes one key at a
// time through the profile layer; nothing is cached and there is no lock, as
// the scheduler, the sharing library and the form programs write the same
// file key by key. A missing file reads as an empty registry.
//
// Invariant of the priority order: the registered devices with a priority
// hold 1, 2, 3 ... without gaps or doubles; WriteDeviceSection keeps it when
// one device moves, enters or leaves the order. A free slot (Type missing or
// 99) holds no place in the order, whatever Priority its last device left.
//
// Callers: the list view, the property sheets, the searches (from their own
// threads) and the registrations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zep/devmgr/device_record.h"
#include "zep/devmgr/fax_core_access.h"

namespace zep::devmgr {

class SettingsFiles;

// Result codes.
inline constexpr int kRegistryOk = 0;
inline constexpr int kReadNotRegistered = 1;   // ReadDeviceSection: Type not 0..98
inline constexpr int kWriteNoSection = -1;     // WriteDeviceSection: slot outside 1..99
inline constexpr int kNameMadeUnique = 1;      // MakeUniqueDisplayName: a suffix was needed
inline constexpr int kRowNotSelected = -2;     // FindListRowDevice
inline constexpr int kNoDeviceIdSet = -1;      // UpdateRotationTarget: [Default] DeviceId empty

// "Device%02d" for slots 1..99; nullopt for any other number.
std::optional<std::string> DeviceSectionName(int slot);

// The selected row of the device list, as FindListRowDevice reads it:
// column 0 (DisplayName) and column 4 (Priority as text).
struct DeviceListRow {
  std::string display_name;
  std::string priority_text;
};

class DeviceRegistry {
 public:
  explicit DeviceRegistry(std::string dev_ini) : file_(std::move(dev_ini)) {}

  const std::string& file() const { return file_; }

  // Slots and single keys.
  int FindFreeDeviceSlot() const;            // lowest slot with Type -1 or 99; 0 when none
  int32_t GetDeviceType(int slot) const;     // 100 when missing
  int32_t GetDeviceAutoId(int slot) const;   // default -2; -1 when Type is missing

  // Whole sections.
  int ReadDeviceSection(DeviceRecord& record, int slot) const;
  int WriteDeviceSection(const DeviceRecord& record, const FaxCoreAccess& core) const;

  // Counters (all 99 slots) and counts.
  int UpdateDeviceCount() const;
  int UpdateRegisteredDevices() const;
  int CountNetworkAndServerDevices() const;
  int CountPriorityDevices() const;
  int CountLocalAndNetworkDevices() const;

  // Names and lookups.
  int MakeUniqueDisplayName(const std::string& name, std::string& out) const;
  int IsDisplayNameUsed(const std::string& name, int slot) const;
  int FindListRowDevice(const std::optional<DeviceListRow>& selected) const;

  // Order and default device.
  int UpdateRotationTarget() const;

  // Moves the Priority of `slot` to `priority`, in the fax core first for a
  // network-direct device with an AutoID (the core's answers change nothing).
  void SetPriority(int slot, int32_t priority, const FaxCoreAccess& core) const;

  // One key of a section, as the file holds it.
  int32_t ReadInt(const std::string& section, const char* key, int32_t def) const;
  std::string ReadText(const std::string& section, const char* key, const char* def = "") const;
  void WriteInt(const std::string& section, const char* key, int64_t value) const;
  void WriteText(const std::string& section, const char* key, const std::string& value) const;

 private:
  int32_t type_of(int slot, int32_t def) const;
  int32_t priority_of(int slot, int32_t def) const;

  std::string file_;
};

// The texts of the masks, joined by their separator text: PaperSize bits
// 3..5 give texts 601..603 (separator 600), Resolution bits 0..20 give texts
// 610..630 (separator 609); lowest bit first; at most 259 bytes.
std::string PaperSizeText(uint32_t mask, const SettingsFiles& texts);
std::string ResolutionText(uint32_t mask, const SettingsFiles& texts);
// A capability as a property sheet shows it: the mask's text, or text 631
// when the device reports none (a device without an SNMP agent leaves its
// masks 0).
std::string ShownCapability(const std::string& mask_text, const SettingsFiles& texts);

}  // namespace zep::devmgr
