// Which device file a port name of the system table opens: the [Ports] key of
// that name in Rostal.ini beside the library, else the Linux device that the
// name stands for by default (LPTn /dev/lp(n-1), COMn /dev/ttyS(n-1), USBn
// /dev/usb/lp(n-1)). Called by the library's open; pure apart from reading
// Rostal.ini.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zep::rostal {

inline constexpr const char* kIniFileName = "Rostal.ini";
inline constexpr const char* kPortsSection = "Ports";

// The default device of a port name: three letters LPT, COM or USB (as the
// table builder compares them) and a number from 1 up; nullopt for any other
// name ("LPT" alone, "COM0", "USB2x").
std::optional<std::string> default_device(std::string_view port_name);

// The device file of `port_name`: Rostal.ini's [Ports] value when it is set
// (it must be an absolute path; any other value opens nothing), else the
// default. nullopt when the name opens nothing.
std::optional<std::string> device_path(std::string_view port_name, const std::filesystem::path& ini_file);

}  // namespace zep::rostal
