// Debug.cfg: the texts every internet-fax mail carries (subject and body) and
// the address that may stand in for a trap's sender. The file lies in the
// Directory Path of fax_subkey; it is read at each use, nothing is cached, and
// an absent file or key gives an empty text.
//
// Callers: the mail send (subject, body) and the trap reading (address).
#pragma once

#include <string>

namespace zep::wyvel {

inline constexpr const char* kDebugCfgFileName = "Debug.cfg";
inline constexpr std::size_t kDebugMailTextLimit = 259;  // SUBJECT, TEXT
inline constexpr std::size_t kDebugAddressLimit = 31;    // IPADDRESS

struct DebugCfg {
  std::string subject;     // [DEBUG] SUBJECT
  std::string text;        // [DEBUG] TEXT
  std::string ip_address;  // [DEBUG] IPADDRESS; empty: the trap's own sender
};

// The file in `folder`; each value cut at its limit.
DebugCfg read_debug_cfg(const std::string& folder);
// The file in the Directory Path of fax_subkey.
DebugCfg read_debug_cfg();

}  // namespace zep::wyvel
