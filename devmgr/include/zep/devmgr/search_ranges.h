// The search ranges in Norbel.cfg: [NetworkDirectlyConnected] (kind 0),
// [ServerDirectlyConnected] (kind 1) and [ServerLocalConnected] (kind 2),
// entries "range0", "range1" ... read from range0 up to the first empty or
// missing value; removed rows are written as empty values.
//
// Values. Network-direct: start ":" end, dotted IPv4 texts as typed (an
// octet may carry leading zeros). Server kinds: name ":" account ":"
// password ":" name kind ("0" workgroup, "1" PC), the password in the
// protected form of zep/secret_codec.h; a value splits at each first colon.
//
// Counting a network-direct range: the addresses from start to end, both
// included (1 when they are equal). A range whose end lies below its start,
// with an octet above 255, or malformed (no colon within its first 16
// characters, an address longer than 15 characters or not four dot-separated
// groups of 1 to 3 digits) counts 0 and scans nothing; the other ranges are
// searched as usual.
// Callers: the search settings dialog (writes), the searches (read).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zep/devmgr/shared_services.h"

namespace zep {
class SecretCodec;
}  // namespace zep

namespace zep::devmgr {

class SettingsFiles;

inline constexpr int kRangeKindNetworkDirect = 0;
inline constexpr int kRangeKindServerNetwork = 1;
inline constexpr int kRangeKindServerLocal = 2;

// The section of a kind; nullptr for any other number.
const char* RangeSection(int kind);

// 1 when "range<index>" is empty or missing (or the kind is unknown), else 0;
// `out` receives the value (network-direct values cut to 259 bytes; server
// values whole, as a sealed password may make them longer).
int IsRangeEmpty(const SettingsFiles& files, int kind, int index, std::string& out);
void WriteRange(const SettingsFiles& files, int kind, int index, const std::string& value);
// From `index` upward every non-empty value is written empty; the first empty
// or missing one ends the walk.
void ClearRangesFrom(const SettingsFiles& files, int kind, int index);
// The values from range0 up to the first empty or missing one.
std::vector<std::string> ReadRanges(const SettingsFiles& files, int kind);

// A network-direct range of two well-formed addresses, or nullopt.
struct NetworkRange {
  AddressRecord start;
  AddressRecord end;
  uint32_t first = 0;  // the addresses as numbers, most significant octet first
  uint32_t last = 0;
};
std::optional<NetworkRange> ParseNetworkRange(std::string_view value);
// The number of addresses a value makes the search scan (rules above).
uint64_t RangeAddressCount(std::string_view value);

// A server range with its password opened.
struct ServerRange {
  std::string name;
  std::string account;
  std::string password;
  std::string name_kind;  // "0" workgroup, "1" PC
};
ServerRange ParseServerRange(std::string_view value, const SecretCodec& codec);
// The stored value with the password sealed; nullopt when it cannot be sealed.
std::optional<std::string> FormatServerRange(const ServerRange& range, const SecretCodec& codec);

}  // namespace zep::devmgr
