// Reading tagged values out of the device's job records (see job_record.h).
#include "job_record.h"

namespace zep::wyvel {
namespace {

// Works byte by byte, so host byte order and alignment do not matter: 0x01 0xFE gives 510. The
// caller must have checked that two bytes are there.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Cuts before replacing, so numbers that differ only after 128 characters compare equal. "03-12"
// becomes "03_12".
std::string normalized(const std::string& number) {
  std::string out = number.substr(0, 128);
  for (char& c : out)
    if (!((c >= '0' && c <= '9') || c == '*' || c == '#')) c = '_';
  return out;
}

}  // namespace

bool JobRecord::has_tag(uint16_t tag) const {
  for (std::size_t at = 0; at + kDirectoryItemSize <= directory_.size(); at += kDirectoryItemSize)
    if (be16(&directory_[at]) == tag) return true;
  return false;
}

// The first item with the tag decides: if its range is bad the answer is nullopt, and a later item
// with the same tag is not tried.
std::optional<std::span<const uint8_t>> JobRecord::value(uint16_t tag) const {
  for (std::size_t at = 0; at + kDirectoryItemSize <= directory_.size(); at += kDirectoryItemSize) {
    if (be16(&directory_[at]) != tag) continue;
    const std::size_t length = be16(&directory_[at + 4]);
    const std::size_t offset = be16(&directory_[at + 6]);
    // The offset is tested first so that the subtraction cannot wrap. With 20 bytes, offset 18 and
    // length 4, 4 exceeds the 2 left and the tag reads as missing.
    if (offset > data_.size() || length > data_.size() - offset) return std::nullopt;
    return data_.subspan(offset, length);
  }
  return std::nullopt;
}

std::optional<uint32_t> JobRecord::u16(uint16_t tag) const {
  const auto v = value(tag);
  if (!v || v->size() < 2) return std::nullopt;
  return be16(v->data());
}

std::optional<uint32_t> JobRecord::u32(uint16_t tag) const {
  const auto v = value(tag);
  if (!v || v->size() < 4) return std::nullopt;
  const uint8_t* p = v->data();
  // The casts come before the shifts because a byte promotes to signed int, where a top byte of
  // 0x80 or more would reach the sign bit.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

std::optional<uint32_t> JobRecord::u32_or_u16(uint16_t tag) const {
  const auto v = value(tag);
  if (!v) return std::nullopt;
  return v->size() == 4 ? u32(tag) : u16(tag);
}

std::optional<std::string> JobRecord::text(uint16_t tag) const {
  const auto v = value(tag);
  if (!v) return std::nullopt;
  std::string out(v->begin(), v->end());
  // Without a NUL, find gives npos and substr keeps the whole value. An empty value gives "", not
  // nullopt.
  return out.substr(0, out.find('\0'));
}

std::optional<std::string> JobRecord::ipv4(uint16_t tag) const {
  const auto v = value(tag);
  if (!v || v->size() < 4) return std::nullopt;
  const uint8_t* p = v->data();
  return std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." + std::to_string(p[3]);
}

std::optional<FaxCtrl_SystemTime> JobRecord::date_time(uint16_t tag) const {
  const auto v = value(tag);
  // Two bytes of year, then one byte per part: 07 E8 0C 1F starts 2024-12-31. Ranges are not
  // checked.
  if (!v || v->size() < 7) return std::nullopt;
  const uint8_t* p = v->data();
  FaxCtrl_SystemTime time{};
  time.year = be16(p);
  time.month = p[2];
  time.day = p[3];
  time.hour = p[4];
  time.minute = p[5];
  time.second = p[6];
  return time;
}

std::optional<JobRecord> self_describing_record(std::span<const uint8_t> payload) {
  if (payload.size() < 2) return std::nullopt;
  const std::size_t count = be16(payload.data());
  // The size test above keeps the subtraction from wrapping. The record only views payload, so the
  // bytes must outlive it.
  if (count * kDirectoryItemSize > payload.size() - 2) return std::nullopt;
  return JobRecord(payload.subspan(2, count * kDirectoryItemSize), payload);
}

bool same_fax_number(const std::string& requested, const std::string& dialled) {
  std::string stripped;
  for (std::size_t i = 0; i < requested.size(); ++i) {
    if (requested[i] == 'P') {
      const auto end = requested.find('N', i + 1);
      if (end != std::string::npos) {
        // Lands on the 'N', which the loop's own increment then skips: "P1N0312" becomes "0312". A
        // 'P' with no 'N' after it stays and is later turned into '_'.
        i = end;
        continue;
      }
    }
    stripped += requested[i];
  }
  return normalized(stripped) == normalized(dialled);
}

}  // namespace zep::wyvel
