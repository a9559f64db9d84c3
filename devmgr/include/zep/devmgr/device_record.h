// The device record: the device manager's in-memory form of one [DeviceNN]
// section of dev.ini, and the values its keys take.
//
// The record passes between functions of the device manager only, so it
// holds ordinary strings; the limits of the file's buffers are kept by the
// reader (texts of at most 259 bytes, SectionCode of at most 31, each cut at
// a character boundary). The caller owns a record and starts from a
// value-initialised one ("zeroed").
#pragma once

#include <cstdint>
#include <string>

namespace zep::devmgr {

// Slots Device01 to Device99; "Device00" names no device.
inline constexpr int kFirstSlot = 1;
inline constexpr int kLastSlot = 99;
inline constexpr const char* kNoDeviceSection = "Device00";

// "Type" values.
inline constexpr int32_t kTypeLocal = 0;             // directly connected to this PC
inline constexpr int32_t kTypeNetworkDirect = 1;     // reached through the fax core
inline constexpr int32_t kTypeServerLocal = 2;       // directly connected to a serving PC
inline constexpr int32_t kTypeServerNetwork = 3;     // network-direct on a serving PC
inline constexpr int32_t kTypeDeleted = 99;          // the slot is free
inline constexpr int32_t kLastRegisteredType = 98;   // Types 0..98 are registered devices

// "Status" values the device manager itself writes.
inline constexpr int32_t kStatusJustRegistered = 5;

// Buffers of the file: texts of 260 bytes, the department code of 32.
inline constexpr std::size_t kTextMaxBytes = 259;
inline constexpr std::size_t kSectionCodeMaxBytes = 31;

struct DeviceRecord {
  int32_t slot = 0;
  uint32_t auto_id = 0;
  int32_t type = 0;
  std::string model_name;
  std::string display_name;
  std::string port;
  uint32_t paper_size = 0;
  uint32_t resolution = 0;
  int32_t status = 0;
  int32_t priority = 0;
  int32_t receive = 0;
  std::string ifax_mail_address;
  std::string ifax_password;
  std::string receive_mail_address;
  int32_t ifax_remote_pass_available = 0;
  std::string ifax_remote_pass;
  std::string remote_shared_directory;
  std::string remote_shared_directory_pass;
  int32_t local_dev_check_interval = 0;
  int32_t section_code_available = 0;
  std::string section_code;
  int32_t tulk_parameter_support = 0;
};

constexpr bool is_registered_type(int32_t type) { return type >= 0 && type <= kLastRegisteredType; }

}  // namespace zep::devmgr
