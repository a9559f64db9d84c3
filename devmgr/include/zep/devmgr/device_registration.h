// Changes to dev.ini a whole device at a time: registering the devices the
// searches find (a network-direct device the fax core took, a device a
// serving PC offers), converting between a device record and the fax core's
// device information, and deleting a device with its address-book and
// journal rows.
//
// Crash windows. A registration adds the device to the fax core before its
// section is written, and a deletion removes it from the core before its
// section gets Type 99; a process that dies in between leaves the core and
// dev.ini apart, and the list synchronisation puts them together again (a
// core device without a section is written into the lowest free slot, a
// section whose device the core no longer has is freed).
//
// Callers: the searches (registrations, on their threads; the server search
// holds its own lock around each), the list view and the property sheets
// (deletion and conversions, on the window thread).
#pragma once

#include <cstdint>
#include <string>

#include "zep/devmgr/device_record.h"
#include "zep/devmgr/device_registry.h"
#include "zep/devmgr/fax_core_access.h"
#include "zep/devmgr/settings_files.h"
#include "zep/quorrel_records.h"

namespace zep::devmgr {

// ReadServerDeviceSection results.
inline constexpr int kServerSectionRead = 0;
inline constexpr int kServerSectionViaOtherPc = 2;   // Types 2..98: not offered
inline constexpr int kServerSectionDeleted = 99;
inline constexpr int kServerSectionMissing = -1;

// Registration results.
inline constexpr int kRegistered = 0;
inline constexpr int kAlreadyRegistered = 1;
inline constexpr int kNoFreeSlot = 2;         // all 99 slots in use: nothing written
inline constexpr int kKindDoesNotFit = 3;

// Search kinds of the server search.
inline constexpr int kSearchServerNetwork = 2;  // the serving PCs' network-direct devices
inline constexpr int kSearchServerLocal = 3;    // devices directly connected to serving PCs

// DeleteDevice results.
inline constexpr int kDeleted = 0;
inline constexpr int kDeleteCancelled = 1;
inline constexpr int kDeleteRefused = -1;

// Texts of the deletion.
inline constexpr int kTextAskDelete = 30;
inline constexpr int kTextAskDeleteDefault = 35;
inline constexpr int kTextDefaultReset = 36;
inline constexpr const char* kNoNameModel = "No Name";

class DeviceRegistration {
 public:
  explicit DeviceRegistration(const SettingsFiles& files);

  const DeviceRegistry& registry() const { return registry_; }

  // Reads a section of a serving PC's dev.ini (`file`) into a zeroed record.
  int ReadServerDeviceSection(DeviceRecord& record, int slot, const std::string& file) const;
  int AddServerDeviceSection(DeviceRecord& record, int search_kind, int32_t receive_counter) const;
  int AddNetworkDeviceSection(DeviceRecord& record, const QUORREL_DEVINFO& info, int32_t auto_id) const;
  int FindRegisteredDevice(const DeviceRecord& record) const;

  // Asks first (OK/Cancel through the form dialogs); see the .cpp for the steps.
  int DeleteDevice(int slot, const FaxCoreAccess& core) const;

  void FillDeviceFromCore(DeviceRecord& record, const QUORREL_DEVINFO& info) const;
  int BuildCoreDeviceParam(const DeviceRecord& record, QUORREL_DEVPARAM& param) const;
  // -1 when the core is not bound; 0 when it took the parameters; else 1.
  int PushDeviceParamToCore(const DeviceRecord& record, const FaxCoreAccess& core) const;

 private:
  std::string unique_name(const std::string& wanted) const;

  const SettingsFiles& files_;
  DeviceRegistry registry_;
};

}  // namespace zep::devmgr
