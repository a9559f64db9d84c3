// Port name to device file (port_names.h).
#include "port_names.h"

#include <charconv>

#include "zep/profile.h"

namespace zep::rostal {

namespace {

struct DefaultFamily {
  std::string_view prefix;
  std::string_view device_stem;  // the device of port n is stem + (n - 1)
};

constexpr DefaultFamily kFamilies[] = {
    {"LPT", "/dev/lp"},
    {"COM", "/dev/ttyS"},
    {"USB", "/dev/usb/lp"},
};

}  // namespace

std::optional<std::string> default_device(std::string_view port_name) {
  for (const DefaultFamily& family : kFamilies) {
    if (!port_name.starts_with(family.prefix)) continue;
    const std::string_view digits = port_name.substr(family.prefix.size());
    unsigned number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || number == 0)
      return std::nullopt;
    return std::string(family.device_stem) + std::to_string(number - 1);
  }
  return std::nullopt;
}

std::optional<std::string> device_path(std::string_view port_name, const std::filesystem::path& ini_file) {
  if (port_name.empty()) return std::nullopt;
  const auto mapped = profile::find_string(ini_file, kPortsSection, port_name);
  if (mapped && !mapped->empty()) {
    // A relative name would depend on the caller's current folder.
    if (!mapped->starts_with("/")) return std::nullopt;
    return *mapped;
  }
  return default_device(port_name);
}

}  // namespace zep::rostal
