// System facts: tick counts, computer, user and domain names, interface
// addresses and free disk space.
//
// Each function asks the system on every call and keeps nothing, so a changed
// host name or a new interface shows at the next call. Callers: the ring logs
// (tick modulo 1000), the network fax side (deadlines as 32-bit ticks, the PC's
// address on a device's subnet), the form programs (computer and user names),
// the free-space checks.
#include "zep/system.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

namespace zep::system {
namespace {

// The part of a dotted name after its first "." without a trailing root ".";
// empty for a single-label name.
std::string domain_part(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view rest = name.substr(dot + 1);
  while (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
  return std::string(rest);
}

}  // namespace

uint64_t tick_count64() {
  timespec ts{};
  // CLOCK_BOOTTIME keeps counting through suspend, as the Windows tick does;
  // it exists on every kernel we run on, CLOCK_MONOTONIC is only a fallback.
  if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0) ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t tick_count32() { return static_cast<uint32_t>(tick_count64()); }

std::string host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::string computer_name() {
  // Tests run several "PCs" on one machine, each a process with its own name.
  if (const char* forced = std::getenv("ZEP_COMPUTER_NAME"); forced != nullptr && *forced != '\0')
    return forced;
  utsname u{};
  std::string name = ::uname(&u) == 0 ? std::string(u.nodename) : host_name();
  return name.substr(0, name.find('.'));
}

std::string user_name() {
  const uid_t uid = ::geteuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  int rc;
  while ((rc = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found)) == ERANGE &&
         buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  if (rc == 0 && found != nullptr && found->pw_name != nullptr && *found->pw_name != '\0')
    return found->pw_name;
  for (const char* var : {"USER", "LOGNAME"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') return v;
  }
  return std::to_string(uid);
}

std::string domain_name() {
  const std::string host = host_name();
  if (host.empty()) return {};
  std::string domain = domain_part(host);
  if (!domain.empty()) return domain;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* result = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) return {};
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(result, &::freeaddrinfo);
  if (result->ai_canonname != nullptr) domain = domain_part(result->ai_canonname);
  return domain;
}

std::vector<InterfaceAddress> interface_addresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> guard(list, &::freeifaddrs);
  std::vector<InterfaceAddress> out;
  for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    InterfaceAddress entry;
    entry.interface_name = it->ifa_name != nullptr ? it->ifa_name : "";
    entry.interface_index = it->ifa_name != nullptr ? ::if_nametoindex(it->ifa_name) : 0;
    entry.address = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
    if (it->ifa_netmask != nullptr)
      entry.netmask =
          ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr.s_addr);
    entry.up = (it->ifa_flags & IFF_UP) != 0;
    entry.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
    entry.point_to_point = (it->ifa_flags & IFF_POINTOPOINT) != 0;
    out.push_back(std::move(entry));
  }
  return out;
}

std::string ipv4_text(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::optional<uint32_t> parse_ipv4(const std::string& text) {
  in_addr addr{};
  if (::inet_pton(AF_INET, text.c_str(), &addr) != 1) return std::nullopt;
  return ntohl(addr.s_addr);
}

std::optional<DiskSpace> disk_space(const std::filesystem::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  const uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  DiskSpace space;
  space.available = static_cast<uint64_t>(st.f_bavail) * unit;
  space.free = static_cast<uint64_t>(st.f_bfree) * unit;
  space.total = static_cast<uint64_t>(st.f_blocks) * unit;
  return space;
}

}  // namespace zep::system
