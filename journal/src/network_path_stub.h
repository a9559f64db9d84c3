// The platform's network-root mapping of a "\\host\share\rest" text, declared
// here until the platform layer provides it (zep/paths.h); the definition in
// network_path_stub.cpp goes when it does.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "zep/paths.h"

namespace zep::paths {
std::optional<std::filesystem::path> map_network_path(const std::string& network_path);
}  // namespace zep::paths
