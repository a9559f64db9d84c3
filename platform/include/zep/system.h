// Facts about the running system: tick counts, names, addresses, disk space.
//
// Nothing here keeps state; every call asks the system afresh and may be made
// from any thread. Names are what a Linux machine has in place of the Windows
// ones (each function says what it takes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zep/api.h"

namespace zep::system {

// Milliseconds since the system started, monotonic, never wrapping. Time spent
// suspended counts, as it does in the Windows tick (CLOCK_BOOTTIME).
ZEP_API uint64_t tick_count64();
// The same count cut to 32 bits: it wraps after about 49.7 days, as the
// system's tick does wherever the system shows or compares a tick. Compare two
// such ticks by unsigned difference, never by "<".
ZEP_API uint32_t tick_count32();

// The computer name: ZEP_COMPUTER_NAME when set and not empty, else the host
// name up to its first "." (uname's node name). Not cut: a caller that puts it
// into a fixed field cuts it there.
ZEP_API std::string computer_name();
// The full host name as the system keeps it (gethostname), for resolution.
ZEP_API std::string host_name();
// The name of the user this process runs as (the password database entry of
// the effective uid; $USER or $LOGNAME when there is none; else the uid as
// decimal text).
ZEP_API std::string user_name();
// The machine's domain: the DNS domain of this host (the part after the first
// "." of the host name, else of its canonical name as the local resolver gives
// it); empty when it has none, as a Windows PC in a workgroup has no primary
// domain. The NIS domain is not used: it is unrelated to the name a peer sees.
ZEP_API std::string domain_name();

// One IPv4 address of a network interface (getifaddrs). Addresses and masks
// are in host byte order: 192.168.1.37 is 0xC0A80125.
struct InterfaceAddress {
  std::string interface_name;  // "eth0"
  uint32_t interface_index = 0;
  uint32_t address = 0;
  uint32_t netmask = 0;
  bool up = false;
  bool loopback = false;
  bool point_to_point = false;  // PPP and other point-to-point links
};

// Every IPv4 address of every interface, in the system's order. Empty when the
// table cannot be read.
ZEP_API std::vector<InterfaceAddress> interface_addresses();

// "192.168.1.37" for 0xC0A80125, and back; parse_ipv4 gives nullopt for text
// that is not a dotted quad of decimal numbers up to 255.
ZEP_API std::string ipv4_text(uint32_t address);
ZEP_API std::optional<uint32_t> parse_ipv4(const std::string& text);

// Space of the file system that holds `folder`, in bytes.
struct DiskSpace {
  uint64_t available = 0;  // free to this (unprivileged) user
  uint64_t free = 0;       // free in all, root's reserve included
  uint64_t total = 0;
};
// nullopt when the folder does not exist or cannot be examined.
ZEP_API std::optional<DiskSpace> disk_space(const std::filesystem::path& folder);

}  // namespace zep::system
