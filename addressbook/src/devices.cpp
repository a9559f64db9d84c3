// Registered devices and their folders (see devices.h).
#include "zep/addressbook/devices.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "zep/addressbook/services.h"
#include "zep/form/bound_libraries.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/paths.h"
#include "zep/trebon.h"

namespace zep::addressbook {

namespace {

// Finds registered devices in an INI file in the fax data folder, works out the folder a device
// uses, and asks Trebon to run ZepGetAddressNote. GetDeviceRegistryPath locates the INI file, and
// the name, port and section lookups read it anew on each call, so this code caches nothing.
// GetDevicePath builds on GetRemoteSharePath, which splits the stored share text and puts the
// host's dotted address in place of its name. Lookups that find nothing answer with empty text.
constexpr const char* kRemoteShareKey = "RemoteSharedDirectory";
constexpr std::size_t kAddressBufferSize = 32;
using GetIPAddressFn = int32_t (*)(const char*, char*);
using AddressNoteFn = int32_t (*)(const char*, const char*);

// ZepGetAddressNote's answers worth another try: the command service busy or
// silent, the device not answering.
bool is_retryable(int32_t code) { return (code >= -4 && code <= -1) || (code >= -23 && code <= -21); }

std::string device_key(std::string_view section, std::string_view key) {
  return form::GetIniString(section, key, GetDeviceRegistryPath(), "");
}

// The host's dotted address through Trebon, or "" when it has none (or the
// library cannot be bound, which its binding traces).
std::string host_address(const std::string& host) {
  char buffer[kAddressBufferSize];
  std::memset(buffer, ' ', sizeof buffer);
  const int32_t result = form::trebon_library().call<GetIPAddressFn, int32_t>(
      "ZepGetIPAddress", TREBON_NOT_FOUND, host.c_str(), buffer);
  if (result != TREBON_OK) return "";
  std::string address;
  for (char c : std::string_view(buffer, sizeof buffer))
    if ((c >= '0' && c <= '9') || c == '.') address += c;
  return address;
}

// A folder text as the file system knows it: a network path through the
// platform's mapping ("" when it names none), any other text as it is.
std::string folder_on_disk(const std::string& folder) {
  if (!paths::is_network_path(folder)) return folder;
  const auto mapped = paths::map_network_path(folder);
  return mapped ? mapped->string() : "";
}

}  // namespace

std::string device_section_name(int number) {
  // Pads to two digits: 3 gives "Device03", 12 gives "Device12" and 100 stays "Device100".
  const std::string digits = std::to_string(number);
  return std::string("Device") + (digits.size() < 2 ? "0" : "") + digits;
}

std::string GetDeviceRegistryPath() {
  const std::string fax_data = folder_on_disk(form::GetFaxDataPath());
  return fax_data.empty() ? "" : paths::join(fax_data, kDeviceRegistryFile);
}

std::string GetDeviceDisplayName(std::string_view section) {
  if (section.empty() || section == kDefaultDeviceId) return GetLabelName(kLabelDefaultDevice);
  return device_key(section, "DisplayName");
}

std::string GetDevicePort(std::string_view section) {
  return section.empty() ? "" : device_key(section, "Port");
}

std::string GetDeviceSection(std::string_view display_name) {
  if (display_name.empty()) return "";
  const std::string dev_ini = GetDeviceRegistryPath();
  const int32_t count = form::GetIniInt("Configuration", "RegisteredDevices", dev_ini, 0);
  // Numbers run from 1 up to RegisteredDevices, and the first exact match wins when two devices
  // share a name. A missing DisplayName reads as "", which cannot match because an empty
  // display_name was turned away above.
  for (int number = 1; number <= count; ++number) {
    const std::string section = device_section_name(number);
    if (form::GetIniString(section, "DisplayName", dev_ini, "") == display_name) return section;
  }
  return "";
}

// For "\\srv\fax" this returns "srv" and adds "\fax", backslash included, to share. An empty key
// leaves full and share untouched, and share is appended to, so callers pass both in empty.
std::string SplitRemoteSharedDirectory(std::string_view section, const std::string& dev_ini,
                                       std::string& full, std::string& share) {
  const std::string value = form::GetIniString(section, kRemoteShareKey, dev_ini, "");
  if (value.empty()) return "";
  full = value;
  // The first two characters are the leading backslashes.
  const std::size_t host_start = std::min<std::size_t>(2, value.size());
  const std::size_t separator = value.find('\\', host_start);
  // With no further backslash, separator is npos and the count is huge; substr then stops at the
  // end, so the whole rest is the host.
  const std::string host = value.substr(host_start, separator - host_start);
  if (separator != std::string::npos && separator + 1 < value.size())
    share += value.substr(separator);
  return host;
}

std::string GetRemoteSharePath(std::string_view section, const std::string& dev_ini) {
  std::string full, share;
  const std::string host = SplitRemoteSharedDirectory(section, dev_ini, full, share);
  // An empty full means the device has no share key, and the Fax Data Path stands in.
  if (full.empty()) return form::GetFaxDataPath();
  const std::string address = host.empty() ? "" : host_address(host);
  if (!address.empty()) return "\\\\" + address + share + "$";
  return share + "$";
}

std::string GetDevicePath(int16_t type, std::string_view section) {
  const std::string fax_data = form::GetFaxDataPath();
  std::string folder = fax_data;
  if (type == kDeviceTypeServerConnected || type == kDeviceTypeServerNetwork) {
    folder = GetRemoteSharePath(section, GetDeviceRegistryPath());
    // "<share>$" without a host names no folder here.
    if (folder != fax_data && !paths::is_network_path(folder)) return "";
  }
  const std::string on_disk = folder_on_disk(folder);
  if (on_disk.empty()) return "";
  // on_disk is not empty here, so back() is valid. The closing slash lets callers append a file
  // name directly.
  return on_disk.back() == '/' ? on_disk : on_disk + "/";
}

bool CreateDevFile(int32_t retries, int32_t interval_ms) {
  using form::WriteTraceLog;
  WriteTraceLog("[CreateDevFile] >>>");
  WriteTraceLog("[CreateDevFile] [lngGetDeviceRetry]=" + std::to_string(retries));
  WriteTraceLog("[CreateDevFile] [lngGetdeviceInterval]=" + std::to_string(interval_ms));
  const std::string program_folder = form::GetZepDirectoryPath();
  const std::string fax_data_folder = form::GetFaxDataPath();
  bool written = false;
  // retries counts the calls after the first: 2 allows up to three calls, while zero or a negative
  // value allows one.
  for (int32_t attempt = 0; attempt <= std::max(retries, 0); ++attempt) {
    WriteTraceLog("[CreateDevFile] ZepGetAddressNote]>>> 1 Param=" + program_folder);
    WriteTraceLog("[CreateDevFile] ZepGetAddressNote]>>> 2 Param=" + fax_data_folder);
    const int32_t code = form::trebon_library().call<AddressNoteFn, int32_t>(
        "ZepGetAddressNote", TREBON_NOT_FOUND, program_folder.c_str(), fax_data_folder.c_str());
    WriteTraceLog("[CreateDevFile] [ZepGetAddressNote<<]=" + std::to_string(code));
    if (code == 0) {
      written = true;
      break;
    }
    // Leaving before the sleep spares the caller a useless wait after the last attempt, or after a
    // code that another try would not change.
    if (!is_retryable(code) || attempt == std::max(retries, 0)) break;
    if (interval_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
  }
  WriteTraceLog(std::string("[CreateDevFile] <<< ") + form::trace_bool(written));
  return written;
}

}  // namespace zep::addressbook
