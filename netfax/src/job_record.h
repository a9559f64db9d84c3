// The device's job records, as its fax log (SNMP) and its traps carry them: a
// directory of 8-byte items (tag, kind, length, offset; big-endian) that says
// where each tagged value lies in a record's bytes.
//
// Every length and offset comes from the device and is checked against the
// bytes actually received: an item pointing outside its record, or a
// directory cut inside an item, reads as a missing tag, never past a buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zep/faxctrl.h"

namespace zep::wyvel {

// Tags the library reads.
inline constexpr uint16_t kTagJobName = 113;
inline constexpr uint16_t kTagJobType = 118;
inline constexpr uint16_t kTagJobStatus = 120;
inline constexpr uint16_t kTagStartTime = 122;
inline constexpr uint16_t kTagEndTime = 123;
inline constexpr uint16_t kTagTotalTransTime = 183;
inline constexpr uint16_t kTagTotalSendPages = 184;
inline constexpr uint16_t kTagNumberString = 187;
inline constexpr uint16_t kTagTransTime = 188;
inline constexpr uint16_t kTagTransPages = 189;
inline constexpr uint16_t kTagFaxJobStatus = 191;
inline constexpr uint16_t kTagJobLogId = 192;
inline constexpr uint16_t kTagBranchId = 193;
inline constexpr uint16_t kTagFaxStartTime = 195;
inline constexpr uint16_t kTagFaxEndTime = 196;
inline constexpr uint16_t kTagTrapIpAddress = 510;
inline constexpr uint16_t kJobTypePcFax = 11;
inline constexpr std::size_t kDirectoryItemSize = 8;

class JobRecord {
 public:
  JobRecord(std::span<const uint8_t> directory, std::span<const uint8_t> data) : directory_(directory), data_(data) {}

  bool has_tag(uint16_t tag) const;  // in the directory, whatever the record holds
  std::optional<std::span<const uint8_t>> value(uint16_t tag) const;
  std::optional<uint32_t> u16(uint16_t tag) const;
  std::optional<uint32_t> u32(uint16_t tag) const;
  // u32 when the value is 4 bytes long, else u16.
  std::optional<uint32_t> u32_or_u16(uint16_t tag) const;
  std::optional<std::string> text(uint16_t tag) const;  // up to its first NUL
  std::optional<std::string> ipv4(uint16_t tag) const;  // dotted
  std::optional<FaxCtrl_SystemTime> date_time(uint16_t tag) const;

 private:
  std::span<const uint8_t> directory_;
  std::span<const uint8_t> data_;
};

// A self-describing record (as traps carry when the port has no directory):
// u16 item count, the items, then the values; offsets count from its start.
// nullopt when the count claims more items than the bytes hold.
std::optional<JobRecord> self_describing_record(std::span<const uint8_t> payload);

// Destination matching of a settled number: `requested` loses each part from
// a 'P' up to and including the next 'N'; then in both every character other
// than a digit, '*' or '#' (within 128 characters) becomes '_'.
bool same_fax_number(const std::string& requested, const std::string& dialled);

}  // namespace zep::wyvel
