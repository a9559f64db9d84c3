// Stand-in for the platform's network-root mapping: "\\host\share\rest" is
// <ZEP_NETWORK_ROOT>/host/share/rest (default <suite root>/net). Host and
// share must each be one plain path component; a text without a host names no
// folder.
#include "network_path_stub.h"

#include <cstdlib>
#include <vector>

namespace zep::paths {

namespace {

bool plain_component(const std::string& part) {
  return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos &&
         part.find('\0') == std::string::npos;
}

}  // namespace

std::optional<std::filesystem::path> map_network_path(const std::string& network_path) {
  if (network_path.size() < 3 || network_path[0] != '\\' || network_path[1] != '\\')
    return std::nullopt;
  std::vector<std::string> parts;
  std::string current;
  for (std::size_t i = 2; i < network_path.size(); ++i) {
    const char c = network_path[i];
    if (c == '\\' || c == '/') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(current);
  if (parts.size() < 2 || !plain_component(parts[0]) || !plain_component(parts[1]))
    return std::nullopt;
  const char* root = std::getenv("ZEP_NETWORK_ROOT");
  std::filesystem::path mapped =
      root != nullptr && *root != '\0' ? std::filesystem::path(root) : suite_root() / "net";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    if (i >= 2 && (parts[i] == ".." || parts[i] == ".")) return std::nullopt;
    mapped /= parts[i];
  }
  return mapped;
}

}  // namespace zep::paths
