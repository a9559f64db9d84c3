// The system table builder (LoadSystemTable) and the busy-matrix load
// (ZepMatrixSet). The steps of LoadSystemTable run in a fixed order and stop
// at the first failure, leaving the table partly filled; the ring log lines
// come after the Protocol.Cfg step, because the log's size limits are table
// fields that step fills.
#include "zep/system_table_builder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "zep/hestor_cfg.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/ring_log.h"
#include "zep/settings_chain.h"
#include "zep/text.h"

namespace {

namespace st = zep::system_table;
namespace pc = zep::protocol_cfg;
namespace hc = zep::hestor_cfg;
namespace settings = zep::settings;

constexpr const char* kDisplayItemSection = "DisplayItem";
constexpr const char* kSchedulerCaption = "SchedulerCaption";
constexpr int32_t kCaptionSize = 64;

std::string current_folder(int32_t* error) {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) {
    *error = errno;
    return {};
  }
  return buffer;
}

int32_t protocol_int(const std::string& file, const char* key, int32_t def) {
  return zep::profile::get_int(file, pc::kSection, key, def);
}

// "PowerSave EndSession": a stored 0 gives 1, a stored 1 gives 0; any other
// value is used as it is.
int32_t end_session_switch(int32_t stored) {
  if (stored == 0) return 1;
  if (stored == 1) return 0;
  return stored;
}

// Port kind from the first three letters of the port name; -1 for none.
int32_t port_kind(std::string_view port) {
  const std::string_view head = port.substr(0, 3);
  if (head == "LPT") return st::kPortKindLpt;
  if (head == "COM") return st::kPortKindCom;
  if (head == "USB") return st::kPortKindUsb;
  return -1;
}

void log_line(const ZEP_SYSTEM_TABLE* table, int32_t code, const std::string& text) {
  WriteBravLog(table, code, text.c_str(), 0);
}

// Reads the Protocol.Cfg keys of the table, in the order of the key table.
void read_protocol_keys(ZEP_SYSTEM_TABLE* table, const std::string& file) {
  table->CommandTimer = protocol_int(file, pc::kCommandTimer, pc::kCommandTimerDefault);
  table->ResponseTimer = protocol_int(file, pc::kResponseTimer, pc::kResponseTimerDefault);
  table->ObjectTimeout = protocol_int(file, pc::kObjectTimeout, pc::kObjectTimeoutDefault);
  table->EnquiryPollingTimer =
      protocol_int(file, pc::kEnquiryPollingTimer, pc::kEnquiryPollingTimerDefault);
  table->LogDataSize =
      static_cast<uint32_t>(protocol_int(file, pc::kLogDataSize, pc::kLogDataSizeDefault));
  table->LogFileSize =
      static_cast<uint32_t>(protocol_int(file, pc::kLogFileSize, pc::kLogFileSizeDefault));
  table->ReceiveTimer1 = protocol_int(file, pc::kReceiveTimer1, pc::kReceiveTimer1Default);
  table->ReceiveTimer2 = protocol_int(file, pc::kReceiveTimer2, pc::kReceiveTimer2Default);
  table->ReceiveTimer3 = protocol_int(file, pc::kReceiveTimer3, pc::kReceiveTimer3Default);
  table->SendTimer1 = protocol_int(file, pc::kSendTimer1, pc::kSendTimer1Default);
  table->SendTimer2 = protocol_int(file, pc::kSendTimer2, pc::kSendTimer2Default);
  table->EraseFile = protocol_int(file, pc::kEraseFile, pc::kEraseFileDefault);
  table->BaudRate = protocol_int(file, pc::kBaudRate, pc::kBaudRateDefault);
  table->RtsFlow = protocol_int(file, pc::kRtsFlow, pc::kRtsFlowDefault);
  // Byte Size, Parity and Stop Bits keep their low byte.
  table->ByteSize = static_cast<uint8_t>(protocol_int(file, pc::kByteSize, pc::kByteSizeDefault));
  table->Parity = static_cast<uint8_t>(protocol_int(file, pc::kParity, pc::kParityDefault));
  table->StopBits = static_cast<uint8_t>(protocol_int(file, pc::kStopBits, pc::kStopBitsDefault));
  table->FlowControl = protocol_int(file, pc::kFlowControl, pc::kFlowControlDefault);
  table->DsrFlow = protocol_int(file, pc::kDsrFlow, pc::kDsrFlowDefault);
  table->DtrControl = protocol_int(file, pc::kDtrControl, pc::kDtrControlDefault);
  table->DsrSensitivity = protocol_int(file, pc::kDsrSensitivity, pc::kDsrSensitivityDefault);
  table->EnableWriteFileError =
      protocol_int(file, pc::kEnableWriteFileError, pc::kEnableWriteFileErrorDefault);
  table->FixedValueA = st::kFixedValue;
  table->FixedValueB = st::kFixedValue;
}

// The [ZEP Control] switches of Hestor.cfg; the periods go to 0 while the
// device's fax side is off, and the start flag while its scan side is off too.
void read_scheduler_switches(ZEP_SYSTEM_TABLE* table, const std::string& file) {
  table->SendPeriod = static_cast<uint16_t>(zep::profile::get_int(file, hc::kSection, hc::kOutputTimer, 0));
  table->StartFlag = static_cast<uint16_t>(zep::profile::get_int(file, hc::kSection, hc::kCfpStartFlag, 0));
  const int32_t cfp_norbel = zep::profile::get_int(file, hc::kSection, hc::kCfpNorbel, 0);
  const int32_t push_scanner = zep::profile::get_int(file, hc::kSection, hc::kCfpPushScanner, 0);
  if (cfp_norbel != 0) return;
  log_line(table, 0, "★ Cfp Norbel OFF");
  table->ReceivePeriod = 0;
  table->SendPeriod = 0;
  table->WaitPeriod = 0;
  if (push_scanner == 0) {
    log_line(table, 0, "★ Cfp Push Scanner OFF");
    table->StartFlag = 0;
  } else {
    log_line(table, table->StartFlag, "★ Cfp Push Scanner ON");
  }
}

}  // namespace

namespace zep::system_table {

bool CapabilityRecords::allocate() {
  free();
  try {
    extended_ = std::make_unique<Record>();
    local_ = std::make_unique<Record>();
  } catch (const std::bad_alloc&) {
    free();
    return false;
  }
  extended_id_ = handles::IssuedHandle(extended_.get());
  local_id_ = handles::IssuedHandle(local_.get());
  return extended_id_.id() != handles::kNoHandle && local_id_.id() != handles::kNoHandle;
}

void CapabilityRecords::free() {
  // Ids go first, so no reader finds an id whose record is gone.
  extended_id_.reset();
  local_id_.reset();
  extended_.reset();
  local_.reset();
}

}  // namespace zep::system_table

int32_t LoadSystemTable(ZEP_SYSTEM_TABLE* table, zep::system_table::CapabilityRecords& records,
                        zep::system_table::ProtocolValues* values) {
  if (table == nullptr) return st::kBuildRefused;
  // 1. Clear the table: a byte no step sets stays 0.
  std::memset(table, 0, sizeof *table);

  // 2. BravCtrl.cfg in the current folder: the window caption.
  int32_t error = 0;
  const std::string folder = current_folder(&error);
  if (error != 0) return error;
  const std::string bravctrl = zep::paths::join(folder, settings::kSettingsFileName);
  zep::text::copy_to_field(table->WindowCaption,
                           zep::profile::get_string(bravctrl, kDisplayItemSection, kSchedulerCaption,
                                                    "", kCaptionSize));

  // 3. The Directory Path of the "subkey" key; the key itself must open.
  const auto directory = CurrentFolderSubkeyValue(settings::kDeviceSubkey, settings::kDirectoryPath);
  if (!directory) return st::kBuildRefused;
  zep::text::copy_to_field(table->DirectoryPath, *directory);

  // 4. Libraries are bound by absolute path from the Directory Path, never
  //    searched for, so the folder is not put on a search path here.

  // 5. The capability records, empty.
  table->LocalBufferSize = st::kCapabilityRecordSize;
  if (!records.allocate()) return st::kNoCapabilityRecord;
  table->ExtendedCaps = records.extended_id();
  table->LocalCaps = records.local_id();

  // 6. The Setting Path, under the same subkey; Protocol.Cfg lies there.
  zep::text::copy_to_field(
      table->SettingPath,
      CurrentFolderSubkeyValue(settings::kDeviceSubkey, settings::kSettingPath).value_or(""));
  const std::string setting_path(zep::text::read_field(table->SettingPath));
  const std::string protocol = zep::paths::join(setting_path, pc::kFileName);

  // 7. The shared buffers' prefix and the port; the port fixes the port kind.
  zep::text::copy_to_field(table->MemoryMapPrefix,
                           zep::profile::get_string(protocol, pc::kSection, pc::kOemMemoryMapPrefix,
                                                    pc::kOemMemoryMapPrefixDefault,
                                                    pc::kOemMemoryMapPrefixSize));
  zep::text::copy_to_field(table->PortName,
                           zep::profile::get_string(protocol, pc::kSection, pc::kPortName,
                                                    pc::kPortNameDefault, pc::kPortNameSize));
  const int32_t kind = port_kind(zep::text::read_field(table->PortName));
  if (kind < 0) return st::kBuildRefused;
  table->PortKind = kind;

  // 8. The other Protocol.Cfg keys, and the three values for the caller.
  read_protocol_keys(table, protocol);
  if (values != nullptr) {
    values->long_command_timer =
        protocol_int(protocol, pc::kLongCommandTimer, pc::kLongCommandTimerDefault);
    values->end_session_switch = end_session_switch(
        protocol_int(protocol, pc::kPowerSaveEndSession, pc::kPowerSaveEndSessionDefault));
    values->buffer_size =
        protocol_int(protocol, pc::kCfpMaxBufferSize, pc::kCfpMaxBufferSizeDefault) * 1024 +
        st::kBufferSizeExtra;
  }

  // 9. The log now has its limits.
  log_line(table, 0, "★ " + protocol + " 展開完了");

  // 10. The platform: this system runs where the table knows the NT family.
  table->PlatformId = st::kPlatformNtFamily;

  // 11, 12. Hestor.cfg's switches.
  const std::string hestor = zep::paths::join(setting_path, hc::kFileName);
  read_scheduler_switches(table, hestor);

  // 13.
  log_line(table, 0, "★ " + hestor + " 展開完了");
  return st::kBuilt;
}

int32_t ZepMatrixSet(zep::system_table::BusyMatrix* matrix, int32_t* class_count,
                     std::array<int32_t, zep::protocol_cfg::kMatrixClassCount>* owners) {
  constexpr int32_t kClasses = pc::kMatrixClassCount;
  constexpr std::size_t kTokenLimit = 15;
  if (class_count != nullptr) *class_count = kClasses;
  try {
    const std::string setting_path =
        CurrentFolderSubkeyValue(settings::kDeviceSubkey, settings::kSettingPath).value_or("");
    const std::string protocol = zep::paths::join(setting_path, pc::kFileName);
    for (int32_t row = 0; row < kClasses; ++row) {
      if (matrix != nullptr) (*matrix)[row].fill(0);
      const std::string list = zep::profile::get_string(protocol, pc::kSection, pc::kMatrixRowKeys[row],
                                                        "", pc::kMatrixRowSize);
      // Tokens end at each comma and at the last character; a token keeps
      // its first 15 characters and converts like atoi.
      std::string token;
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] != ',' && token.size() < kTokenLimit) token.push_back(list[i]);
        if (list[i] == ',' || i + 1 == list.size()) {
          const long number = std::strtol(token.c_str(), nullptr, 10);
          if (matrix != nullptr && number >= 0 && number < kClasses) (*matrix)[row][number] = 1;
          token.clear();
        }
      }
      if (owners != nullptr) (*owners)[row] = 0;
    }
  } catch (...) {
    // A row that could not be read stays blocked (0), as an empty key does.
  }
  return 0;
}
