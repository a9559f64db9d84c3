// Registration, fax-core conversion and deletion of devices (see
// device_registration.h).
#include "zep/devmgr/device_registration.h"

#include <cstring>

#include "zep/devmgr/shared_services.h"
#include "zep/form/dialogs.h"
#include "zep/profile.h"
#include "zep/text.h"

namespace zep::devmgr {

namespace {

constexpr std::size_t kTextBuffer = kTextMaxBytes + 1;
constexpr int32_t kServerCheckInterval = 30;  // seconds between looks at a serving PC's counter
constexpr int32_t kNoParameterHeader = 2;
constexpr uint32_t kOptionSectionCode = 4;    // pcsend_option: department code and header supported
constexpr int32_t kMillisecondsPerMinute = 60000;

template <std::size_t N>
std::string field_text(const char (&field)[N]) {
  return std::string(text::utf8_cut(text::read_field(field), kTextMaxBytes));
}

// The serving PC's name: RemoteSharedDirectory "\\PC\share" from its third
// character up to the next "\".
std::string serving_pc_name(const std::string& remote_shared_directory) {
  if (remote_shared_directory.size() < 2) return {};
  const std::string rest = remote_shared_directory.substr(2);
  return rest.substr(0, rest.find('\\'));
}

// The keys both registrations write first, in the order the system writes
// them; each registration adds its own after them.
void write_registration_keys(const DeviceRegistry& r, const std::string& s, const DeviceRecord& record) {
  r.WriteInt(s, "AutoID", static_cast<int32_t>(record.auto_id));
  r.WriteInt(s, "Type", record.type);
  r.WriteText(s, "ModelName", record.model_name);
  r.WriteText(s, "DisplayName", record.display_name);
  r.WriteText(s, "Port", record.port);
  r.WriteInt(s, "PaperSize", static_cast<int32_t>(record.paper_size));
  r.WriteInt(s, "Resolution", static_cast<int32_t>(record.resolution));
  r.WriteInt(s, "Status", record.status);
  r.WriteInt(s, "Priority", record.priority);
  r.WriteInt(s, "Receive", record.receive);
  r.WriteText(s, "IFaxMailAddress", record.ifax_mail_address);
  r.WriteText(s, "IFaxPassword", record.ifax_password);
  r.WriteText(s, "ReceiveMailAddress", record.receive_mail_address);
  r.WriteInt(s, "IFaxRemotePassAvailable", record.ifax_remote_pass_available);
  r.WriteText(s, "IFaxRemotePass", record.ifax_remote_pass);
  r.WriteText(s, "RemoteSharedDirectory", record.remote_shared_directory);
  r.WriteText(s, "RemoteSharedDirectoryPass", record.remote_shared_directory_pass);
  r.WriteInt(s, "LocalDevCheckInterval", record.local_dev_check_interval);
}

}  // namespace

DeviceRegistration::DeviceRegistration(const SettingsFiles& files)
    : files_(files), registry_(files.DevIniPath()) {}

std::string DeviceRegistration::unique_name(const std::string& wanted) const {
  std::string name;
  registry_.MakeUniqueDisplayName(wanted, name);
  return name;
}

int DeviceRegistration::ReadServerDeviceSection(DeviceRecord& record, int slot, const std::string& file) const {
  const auto section = DeviceSectionName(slot);
  if (!section) return kServerSectionMissing;
  const std::string& s = *section;
  const int32_t type = profile::get_int(file, s, "Type", 100);
  if (type == kTypeDeleted) return kServerSectionDeleted;
  if (type < 0 || type > kLastRegisteredType) return kServerSectionMissing;
  if (type != kTypeLocal && type != kTypeNetworkDirect) return kServerSectionViaOtherPc;
  record.type = type;
  record.slot = 0;
  record.auto_id = 0;
  record.model_name = profile::get_string(file, s, "ModelName", "", kTextBuffer);
  record.port = profile::get_string(file, s, "Port", "", kTextBuffer);
  record.paper_size = static_cast<uint32_t>(profile::get_int(file, s, "PaperSize", -1));
  record.resolution = static_cast<uint32_t>(profile::get_int(file, s, "Resolution", -1));
  record.status = profile::get_int(file, s, "Status", -1);
  // A device the serving PC does not receive with cannot receive here.
  const int32_t receive = profile::get_int(file, s, "Receive", -1);
  if (receive == 1) record.receive = 2;
  else if (receive == 0) record.receive = 0;
  const int32_t support = profile::get_int(file, s, "TULKParameterSupport", kNoParameterHeader);
  record.tulk_parameter_support =
      (support == kNoParameterHeader || !files_.StatusMonitorInstalled())
          ? kNoParameterHeader
          : files_.NorbelInt(kDovrikSection, "Default_StatusMonitor", 0);
  return kServerSectionRead;
}

int DeviceRegistration::FindRegisteredDevice(const DeviceRecord& record) const {
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    const std::string s = *DeviceSectionName(slot);
    const int32_t type = registry_.ReadInt(s, "Type", -1);
    if (type == -1) break;
    if (!is_registered_type(type)) continue;
    if (registry_.ReadText(s, "ModelName") == record.model_name && registry_.ReadText(s, "Port") == record.port &&
        registry_.ReadText(s, "RemoteSharedDirectory") == record.remote_shared_directory)
      return slot;
  }
  return 0;
}

int DeviceRegistration::AddServerDeviceSection(DeviceRecord& record, int search_kind,
                                               int32_t receive_counter) const {
  // 1. The kind must fit the device's type on its serving PC.
  if (!((search_kind == kSearchServerNetwork && record.type == kTypeNetworkDirect) ||
        (search_kind == kSearchServerLocal && record.type == kTypeLocal)))
    return kKindDoesNotFit;
  // 2. Registered already.
  if (FindRegisteredDevice(record) != 0) return kAlreadyRegistered;
  // 3. Recount.
  registry_.UpdateRegisteredDevices();
  registry_.UpdateDeviceCount();
  // 4. Where it goes; a full registry takes nothing.
  const int slot = registry_.FindFreeDeviceSlot();
  if (slot == 0) return kNoFreeSlot;
  record.slot = slot;
  record.auto_id = 0;
  record.priority = registry_.CountPriorityDevices() + 1;
  record.type = search_kind == kSearchServerNetwork ? kTypeServerNetwork : kTypeServerLocal;
  record.local_dev_check_interval = kServerCheckInterval;
  // 5. "<model> - <serving PC>", unique.
  record.display_name = unique_name((record.model_name.empty() ? std::string(kNoNameModel) : record.model_name) +
                                    " - " + serving_pc_name(record.remote_shared_directory));
  // 6. The keys, without the department code.
  const std::string s = *DeviceSectionName(slot);
  const DeviceRegistry& r = registry_;
  write_registration_keys(r, s, record);
  r.WriteInt(s, "TULKParameterSupport", record.tulk_parameter_support);
  r.WriteInt(s, "RemoteRecvJobCounter", receive_counter);
  // 7. Order and counters.
  registry_.UpdateRotationTarget();
  registry_.UpdateRegisteredDevices();
  registry_.UpdateDeviceCount();
  return kRegistered;
}

int DeviceRegistration::AddNetworkDeviceSection(DeviceRecord& record, const QUORREL_DEVINFO& info,
                                                int32_t auto_id) const {
  // 1. Recount.
  registry_.UpdateRegisteredDevices();
  registry_.UpdateDeviceCount();
  // 2. The device as the fax core found it; a full registry takes nothing.
  const int slot = registry_.FindFreeDeviceSlot();
  if (slot == 0) return kNoFreeSlot;
  record.slot = slot;
  record.auto_id = static_cast<uint32_t>(auto_id);
  record.model_name = field_text(info.cap.product_name);
  record.port = field_text(info.param.port);
  record.priority = info.param.send_priority;
  record.paper_size = static_cast<uint32_t>(info.cap.pcsend_paperwidth);
  record.resolution = static_cast<uint32_t>(info.cap.pcsend_res);
  record.type = kTypeNetworkDirect;
  record.status = kStatusJustRegistered;
  // 3. Department code and the status monitor's parameter header.
  record.section_code.clear();
  if ((static_cast<uint32_t>(info.cap.pcsend_option) & kOptionSectionCode) == 0) {
    record.section_code_available = 2;
    record.tulk_parameter_support = kNoParameterHeader;
  } else {
    record.section_code_available = 0;
    record.tulk_parameter_support = files_.StatusMonitorInstalled()
                                        ? files_.NorbelInt(kDovrikSection, "Default_StatusMonitor", 0)
                                        : kNoParameterHeader;
  }
  // 4. Receiving.
  record.receive = info.param.recv_enable == 1 ? 0 : 1;
  // 5. Name.
  record.display_name = unique_name(record.model_name.empty() ? std::string(kNoNameModel) : record.model_name);
  // 6. The keys, without the serving PC's counter.
  const std::string s = *DeviceSectionName(slot);
  const DeviceRegistry& r = registry_;
  write_registration_keys(r, s, record);
  r.WriteInt(s, "SectionCodeAvailable", record.section_code_available);
  r.WriteText(s, "SectionCode", record.section_code);
  r.WriteInt(s, "TULKParameterSupport", record.tulk_parameter_support);
  // 7. Order and counters.
  registry_.UpdateRotationTarget();
  registry_.UpdateRegisteredDevices();
  registry_.UpdateDeviceCount();
  return kRegistered;
}

// Deleting a device:
//   1. read its section;
//   2. choose the question, and whether [Default] DeviceId must go back to
//      "Priority" (the device was the default, or rotation would be left
//      with one device);
//   3. anything but OK changes nothing;
//   4. reset the default device and say so (text 36);
//   5. a network-direct device leaves the fax core first; a refusal keeps
//      the section as it is;
//   6. the address book, then the journal, move the device's rows away;
//   7. the slot becomes free (Type 99, other keys kept);
//   8. the devices behind it in the priority order move forward;
//   9. the rotation target follows.
int DeviceRegistration::DeleteDevice(int slot, const FaxCoreAccess& core) const {
  const auto section = DeviceSectionName(slot);
  if (!section) return kDeleteRefused;
  DeviceRecord device;
  registry_.ReadDeviceSection(device, slot);

  const std::string device_id = registry_.ReadText("Default", "DeviceId");
  bool reset_default = false;
  std::string question;
  if (device_id == *section) {
    question = device.display_name + files_.GetText(kTextAskDeleteDefault);
    reset_default = true;
  } else {
    registry_.UpdateDeviceCount();
    const int32_t devices = registry_.ReadInt("Configuration", "Device", 0);
    reset_default = device_id == "Rotation" && devices == 2;
    question = files_.GetText(kTextAskDelete);
  }
  form::MessageRequest ask;
  ask.text = question;
  ask.caption = files_.GetText(0);
  ask.icon = form::MessageIcon::Question;
  ask.buttons = form::MessageButtons::OkCancel;
  if (form::show_message(ask) != form::MessageAnswer::Ok) return kDeleteCancelled;

  if (reset_default) {
    registry_.WriteText("Default", "DeviceId", "Priority");
    form::MessageRequest told;
    told.text = files_.GetText(kTextDefaultReset);
    told.caption = files_.GetText(0);
    told.icon = form::MessageIcon::Information;
    form::show_message(told);
  }

  if (device.type == kTypeNetworkDirect) {
    // Without the fax core the device cannot leave it; its section stays so
    // that the two do not drift apart.
    if (!core.can_call() || core.delete_device(static_cast<int32_t>(device.auto_id)) != 0) return kDeleteRefused;
  }

  RunDeviceRemovalPrograms(files_.FaxDirectoryPath(), *section);
  registry_.WriteInt(*section, "Type", kTypeDeleted);

  if (device.priority > 0) {
    for (int other = kFirstSlot; other <= kLastSlot; ++other) {
      const std::string s = *DeviceSectionName(other);
      const int32_t type = registry_.ReadInt(s, "Type", -1);
      if (type == -1) break;
      if (other == slot || !is_registered_type(type)) continue;
      const int32_t place = registry_.ReadInt(s, "Priority", -1);
      if (place > device.priority) registry_.SetPriority(other, place - 1, core);
    }
    registry_.UpdateDeviceCount();
  }
  registry_.UpdateRotationTarget();
  return kDeleted;
}

void DeviceRegistration::FillDeviceFromCore(DeviceRecord& record, const QUORREL_DEVINFO& info) const {
  record.auto_id = static_cast<uint32_t>(info.id);
  record.type = info.cap.type;
  record.model_name = field_text(info.cap.product_name);
  if (record.display_name.empty()) record.display_name = field_text(info.param.name);
  record.port = field_text(info.param.port);
  record.paper_size = static_cast<uint32_t>(info.cap.pcsend_paperwidth);
  record.resolution = static_cast<uint32_t>(info.cap.pcsend_res);
  if (info.param.recv_enable != 1) record.receive = 1;
  record.status = info.ch.status;
  record.priority = info.param.send_priority;
  record.receive_mail_address = field_text(info.param.param[4]);
}

int DeviceRegistration::BuildCoreDeviceParam(const DeviceRecord& record, QUORREL_DEVPARAM& param) const {
  const ServerSettingsRecord server = files_.ReadServerSettings();
  text::copy_to_field(param.name, record.display_name);
  text::copy_to_field(param.port, record.port);
  param.recv_enable = record.receive == 0 ? 1 : 0;
  param.send_priority = record.priority;
  const bool mailbox = server.ifax_receive == 0;
  text::copy_to_field(param.param[0], record.ifax_mail_address);
  text::copy_to_field(param.param[1], mailbox ? server.ifax_receive_pop_server : std::string());
  text::copy_to_field(param.param[2], mailbox ? server.ifax_receive_pop_account : std::string());
  text::copy_to_field(param.param[3], mailbox ? server.ifax_receive_pop_pass : std::string());
  text::copy_to_field(param.param[4], record.receive_mail_address);
  text::copy_to_field(param.param[5], record.ifax_password);
  text::copy_to_field(param.param[6], record.ifax_remote_pass_available == 1 ? record.ifax_remote_pass : std::string());
  text::copy_to_field(param.param[7],
                      std::to_string(static_cast<int64_t>(server.pop_check_interval) * kMillisecondsPerMinute));
  return 0;
}

int DeviceRegistration::PushDeviceParamToCore(const DeviceRecord& record, const FaxCoreAccess& core) const {
  if (!core.can_call()) return -1;
  QUORREL_DEVINFO info{};
  info.id = static_cast<int32_t>(record.auto_id);
  core.get_info(&info);
  BuildCoreDeviceParam(record, info.param);
  return core.set_param(info.id, &info.param) == 0 ? 0 : 1;
}

}  // namespace zep::devmgr
