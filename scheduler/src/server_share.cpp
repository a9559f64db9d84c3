// The server share name of server_share.h.
#include "zep/scheduler/server_share.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <memory>

#include "zep/scheduler/scheduler_settings.h"

namespace zep::scheduler {

namespace {

// Returns the address in host byte order, so the caller can take the octets off by shifting; 0
// stands for an empty or unresolved host.
uint32_t first_ipv4_address(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return 0;
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
  // Asking for AF_INET is what makes this cast valid; the value is read before owner frees the
  // list.
  return ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
}

}  // namespace

ServerShare server_share_name(const std::string& remote_directory) {
  ServerShare share;
  const std::size_t last = remote_directory.find_last_of('\\');
  share.share = last == std::string::npos ? remote_directory : remote_directory.substr(last + 1);
  // Steps over the two leading backslashes; the minimum keeps substr() from throwing on a text
  // shorter than that.
  const std::size_t host_at = std::min<std::size_t>(2, remote_directory.size());
  const std::size_t host_end = remote_directory.find('\\', host_at);
  share.host = remote_directory.substr(host_at, host_end == std::string::npos ? std::string::npos : host_end - host_at);
  const std::string rest = host_end == std::string::npos ? std::string() : remote_directory.substr(host_end);
  const uint32_t address = first_ipv4_address(share.host);
  share.remote = format_text("\\\\%u.%u.%u.%u%s$", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                             address & 0xFF, rest.c_str());
  return share;
}

}  // namespace zep::scheduler
