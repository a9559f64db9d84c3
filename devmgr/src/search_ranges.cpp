// Search ranges of Norbel.cfg (see search_ranges.h).
#include "zep/devmgr/search_ranges.h"

#include "zep/secret_codec.h"
#include "zep/devmgr/settings_files.h"
#include "zep/profile.h"
#include "zep/text.h"

namespace zep::devmgr {

namespace {

// Stores search ranges as numbered keys, range0 upwards, in one section per kind, and converts
// their text to and from structures. A list has no stored length: it ends at the first empty
// value, and reading and clearing both rely on that. Network ranges are a pair of addresses
// checked strictly; server ranges are four fields whose password passes through the SecretCodec in
// both directions.
constexpr std::size_t kValueBuffer = 260;
// The length of the longest address, 255.255.255.255.
constexpr std::size_t kAddressTextMax = 15;
// One more than the longest address, so the colon is still found right after it.
constexpr std::size_t kSeparatorLook = 16;

std::string range_key(int index) { return "range" + std::to_string(index); }

// Four dot-separated groups of 1 to 3 digits, each at most 255.
std::optional<uint32_t> strict_address(std::string_view text) {
  if (text.empty() || text.size() > kAddressTextMax) return std::nullopt;
  uint32_t value = 0;
  int groups = 0;
  std::size_t at = 0;
  while (groups < 4) {
    std::size_t digits = 0;
    uint32_t octet = 0;
    // Up to four digits are read so that the check below can reject a fourth; the limit also keeps
    // octet from overflowing on long input.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
      octet = octet * 10 + static_cast<uint32_t>(text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || digits > 3 || octet > 255) return std::nullopt;
    value = (value << 8) | octet;
    ++groups;
    if (groups < 4) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
  }
  if (at != text.size()) return std::nullopt;
  return value;
}

}  // namespace

const char* RangeSection(int kind) {
  switch (kind) {
    case kRangeKindNetworkDirect: return "NetworkDirectlyConnected";
    case kRangeKindServerNetwork: return "ServerDirectlyConnected";
    case kRangeKindServerLocal: return "ServerLocalConnected";
    default: return nullptr;
  }
}

// An unknown kind counts as empty, which ends the loops in ReadRanges and ClearRangesFrom at once.
int IsRangeEmpty(const SettingsFiles& files, int kind, int index, std::string& out) {
  out.clear();
  const char* section = RangeSection(kind);
  if (section == nullptr) return 1;
  const std::size_t buffer = kind == kRangeKindNetworkDirect ? kValueBuffer : 0;
  out = profile::get_string(files.NorbelCfgPath(), section, range_key(index), "", buffer);
  return out.empty() ? 1 : 0;
}

void WriteRange(const SettingsFiles& files, int kind, int index, const std::string& value) {
  const char* section = RangeSection(kind);
  if (section != nullptr) profile::write_string(files.NorbelCfgPath(), section, range_key(index), value);
}

// Works upwards, reading each value before blanking it, and stops at the first empty one; values
// beyond a gap are not reached.
void ClearRangesFrom(const SettingsFiles& files, int kind, int index) {
  std::string value;
  for (int i = index; IsRangeEmpty(files, kind, i, value) == 0; ++i) WriteRange(files, kind, i, "");
}

std::vector<std::string> ReadRanges(const SettingsFiles& files, int kind) {
  std::vector<std::string> values;
  std::string value;
  for (int i = 0; IsRangeEmpty(files, kind, i, value) == 0; ++i) values.push_back(value);
  return values;
}

// Both halves must pass the strict check before the range is filled. The order of start and end is
// not checked here; RangeAddressCount does that.
std::optional<NetworkRange> ParseNetworkRange(std::string_view value) {
  const std::size_t colon = value.substr(0, kSeparatorLook).find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view start_text = value.substr(0, colon);
  const std::string_view end_text = value.substr(colon + 1);
  const auto first = strict_address(start_text);
  const auto last = strict_address(end_text);
  if (!first || !last) return std::nullopt;
  NetworkRange range;
  ParseAddress(range.start, start_text);
  ParseAddress(range.end, end_text);
  range.first = *first;
  range.last = *last;
  return range;
}

uint64_t RangeAddressCount(std::string_view value) {
  const auto range = ParseNetworkRange(value);
  if (!range || range->last < range->first) return 0;
  return static_cast<uint64_t>(range->last) - range->first + 1;
}

ServerRange ParseServerRange(std::string_view value, const SecretCodec& codec) {
  ServerRange range;
  std::string* fields[] = {&range.name, &range.account, &range.password, &range.name_kind};
  std::string_view rest = value;
  for (int i = 0; i < 4; ++i) {
    // The last field takes all the remaining text, colons included. With fewer colons the later
    // fields stay empty.
    const std::size_t colon = i < 3 ? rest.find(':') : std::string_view::npos;
    *fields[i] = std::string(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest = rest.substr(colon + 1);
  }
  range.password = codec.Reveal(range.password);
  return range;
}

// If the password cannot be protected there is no result at all, so it never ends up in the text
// unprotected.
std::optional<std::string> FormatServerRange(const ServerRange& range, const SecretCodec& codec) {
  const std::optional<std::string> sealed = codec.Protect(range.password);
  if (!sealed) return std::nullopt;
  return range.name + ":" + range.account + ":" + *sealed + ":" + range.name_kind;
}

}  // namespace zep::devmgr
