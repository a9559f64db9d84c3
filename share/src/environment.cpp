// The environment services of environment.h.
#include "environment.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <string>
#include <utility>
#include <vector>

#include "corrin_log.h"
#include "send_link.h"
#include "zep/settings_chain.h"
#include "zep/subnet_choice.h"
#include "zep/system.h"
#include "zep/text.h"

namespace zep::corrin {

namespace {

// The dotted quad for a log line.
std::string dotted(uint32_t address) { return zep::system::ipv4_text(address); }

// The first IPv4 address of a host name (0 when it has none).
uint32_t first_address_of(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (name.empty() || ::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return 0;
  uint32_t address = 0;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
    address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
    break;
  }
  ::freeaddrinfo(found);
  return address;
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

int32_t os_kind() { return kOsKindNt; }

bool cfg_subkey_value(const char* key, const char* value_name, char* value) {
  const std::string module_key = std::string(key) + "<" + kModuleName + ">";
  return GetCfgSubkeyValue(module_key.c_str(), value_name, value);
}

std::string group_name() { return zep::system::domain_name(); }

std::string user_id() { return zep::system::user_name(); }

std::optional<uint32_t> pc_address_on_subnet(uint32_t device) {
  std::vector<zep::system::InterfaceAddress> table = zep::system::interface_addresses();
  if (table.empty()) return std::nullopt;
  const subnet::Choice choice = subnet::choose_local_address(std::move(table), device);
  for (const subnet::Check& check : choice.checks) {
    log_line(0, "[IPHLPAPI] Unit IPAddress:%s PC IPAddress:%s", dotted(device).c_str(), dotted(check.address).c_str());
    write_log(0, check.on_subnet ? "[IPHLPAPI] Subnet Mask Check OK" : "[IPHLPAPI] Subnet Mask Check NG");
  }
  return choice.address;
}

uint32_t pc_address(const std::string& computer, const std::string& device_address) {
  // The name a ComName field holds is cut to the field; this computer's own
  // name is cut alike, so a long host name is still known as itself.
  const std::string own = lower(as_com_name(zep::system::computer_name()));
  if (!computer.empty() && lower(computer) != own) return first_address_of(computer);
  if (!device_address.empty()) {
    if (const auto device = zep::system::parse_ipv4(device_address)) {
      if (const auto chosen = pc_address_on_subnet(*device)) return *chosen;
    }
  }
  // This computer's name resolves through the host's own name.
  return first_address_of(zep::system::host_name());
}

}  // namespace zep::corrin
