// The tagged header of an LPR job on the wire (see zep/lpr_records.h): written
// by the LPR client, read back by the LPD service.
#include "zep/lpr_records.h"

#include <cstring>

namespace zep::lpr {

std::string encode_tag_header(std::span<const LprTagRecord> records) {
  std::string bytes;
  bytes.reserve(records.size() * 4);
  for (const LprTagRecord& record : records) {
    bytes.push_back(static_cast<char>(record.tag));
    bytes.push_back(static_cast<char>(record.length));
    bytes.append(record.value, record.length);
  }
  return bytes;
}

std::vector<LprTagRecord> decode_tag_header(std::string_view bytes, bool* complete) {
  std::vector<LprTagRecord> records;
  std::size_t pos = 0;
  bool whole = true;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 2) {
      whole = false;
      break;
    }
    auto length = static_cast<uint8_t>(bytes[pos + 1]);
    if (bytes.size() - pos - 2 < length) {
      whole = false;
      break;
    }
    LprTagRecord record{};
    record.tag = static_cast<uint8_t>(bytes[pos]);
    record.length = length;
    std::memcpy(record.value, bytes.data() + pos + 2, length);  // length <= 255: a zero stays after it
    records.push_back(record);
    pos += 2 + length;
  }
  if (complete != nullptr) *complete = whole;
  return records;
}

}  // namespace zep::lpr
