// The journal's device questions from dev.ini (see device_registry.h).
#include "zep/journal/device_registry.h"

#include <cstdio>
#include <cstring>

#include "zep/paths.h"
#include "zep/journal/support_calls.h"
#include "zep/form/trace_log.h"

namespace zep::journal {

// Answers questions about fax devices from the dev.ini of a given folder. A folder text is first
// turned into a path on disk, that path is kept per folder, and values are then read through the
// shared cache_. Sections are named from a running number, so 3 gives "Device03". Types 2 and 3
// mark devices that are not local: their folder is built from the host in RemoteSharedDirectory,
// and their section on the server is found by comparing ports.
std::string device_section(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "Device%02d", n);
  return name;
}

// An empty result means there is no usable folder: the network path has no mapping, or the text is
// not absolute. file_in_folder passes that emptiness on instead of joining a name to it.
std::string folder_on_disk(const std::string& folder_text) {
  if (folder_text.rfind("\\\\", 0) == 0) {
    const auto mapped = paths::map_network_path(folder_text);
    return mapped ? mapped->string() : std::string();
  }
  // Nothing is read relative to the current folder.
  if (folder_text.empty() || folder_text[0] != '/') return {};
  return folder_text;
}

std::string file_in_folder(const std::string& folder_text, const std::string& name) {
  const std::string folder = folder_on_disk(folder_text);
  if (folder.empty()) return {};
  return paths::join(folder, name);
}

// The path is worked out once per folder text and kept, an empty one included, so a folder that
// could not be mapped at first stays unmapped for the life of this object.
const std::string& DeviceRegistry::ini(const std::string& folder) {
  auto it = ini_of_folder_.find(folder);
  if (it == ini_of_folder_.end())
    it = ini_of_folder_.emplace(folder, file_in_folder(folder, kDeviceIni)).first;
  return it->second;
}

std::string DeviceRegistry::trimmed(const std::string& folder, const std::string& section,
                                    const char* key) {
  std::string value = cache_.text(ini(folder), section, key);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  // The cut to 259 bytes comes after the trailing spaces are dropped, so a longer value can end in
  // a space again.
  if (value.size() > 259) value.resize(259);
  return value;
}

// Returns 0 when the versions agree and 1 when they differ. The texts are compared as they stand,
// so "1.0" and "1.00" differ, while two missing versions agree.
int DeviceRegistry::compare_server_version(const std::string& local_folder,
                                           const std::string& server_folder) {
  const std::string server = trimmed(server_folder, "Configuration", "Version");
  const std::string local = trimmed(local_folder, "Configuration", "Version");
  form::WriteTraceLog("The version of a server and a client is compared. [Version of SERVER]=" +
                      server + " [Version of CLIENT]=" + local);
  form::WriteTraceLog("[FaxData of server]=" + server_folder);
  if (server != local) {
    form::WriteTraceLog("FAILURE- A version is not in agreement.");
    return 1;
  }
  return 0;
}

int DeviceRegistry::device_type(const std::string& section, int def) {
  return cache_.integer(ini(fax_data_), section, "Type", def);
}

std::string DeviceRegistry::device_path(const std::string& section, const std::string& ini_folder) {
  const int type = cache_.integer(ini(ini_folder), section, "Type", 0);
  if (type == 2 || type == 3) return host_name(section, ini_folder);
  return fax_data_;
}

// For "\\srv\fax" the first two characters are skipped, the host is "srv" and "\fax" is appended
// to share. A lone closing backslash adds nothing. The caller must pass share in empty, since it
// is added to and not replaced.
std::string DeviceRegistry::split_remote_shared_directory(const std::string& section,
                                                          const std::string& ini_folder,
                                                          std::string& full, std::string& share) {
  full = cache_.text(ini(ini_folder), section, "RemoteSharedDirectory");
  if (full.size() <= 2) return {};
  const std::size_t slash = full.find('\\', 2);
  const std::string host = full.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
  if (slash != std::string::npos && slash + 1 < full.size()) share += full.substr(slash);
  return host;
}

std::string DeviceRegistry::host_name(const std::string& section, const std::string& ini_folder) {
  std::string full;
  std::string share;
  const std::string host = split_remote_shared_directory(section, ini_folder, full, share);
  if (host.empty()) return share + "$";
  form::WriteTraceLog("[HostName]= " + host);
  char buffer[33];
  std::memset(buffer, ' ', 32);
  buffer[32] = '\0';
  // The buffer is filled with spaces beforehand, so the loop below can pick out digits and dots
  // whatever length was written. When the lookup fails the result carries no host, just the share
  // and "$".
  if (ZepGetIPAddress(host, buffer) != 0) return share + "$";
  std::string address;
  for (int i = 0; i < 32; ++i)
    if ((buffer[i] >= '0' && buffer[i] <= '9') || buffer[i] == '.') address += buffer[i];
  const std::string result = "\\\\" + address + share + "$";
  form::WriteTraceLog("[IP ADDRESS]= " + result);
  return result;
}

std::string DeviceRegistry::server_device_id(const std::string& section,
                                             const std::string& server_folder) {
  const int type = device_type(section);
  if (type == 2 || type == 3) return find_server_device_by_port(section, server_folder);
  return section;
}

// Gives an empty text when the server registers no devices, and the local section name when no
// port matches. Server devices of type 2 and up are passed over; a missing Type counts as 0 and is
// considered.
std::string DeviceRegistry::find_server_device_by_port(const std::string& section,
                                                       const std::string& server_folder) {
  const std::string port = cache_.text(ini(fax_data_), section, "Port");
  const std::string& server_ini = ini(server_folder);
  const int count = cache_.integer(server_ini, "Configuration", "RegisteredDevices", 0);
  if (count <= 0) return {};
  for (int n = 1; n <= count; ++n) {
    const std::string name = device_section(n);
    if (cache_.integer(server_ini, name, "Type", 0) < 2 &&
        cache_.text(server_ini, name, "Port") == port)
      return name;
  }
  return section;
}

bool DeviceRegistry::is_local_device(const std::string& section) {
  const int type = device_type(section);
  return type != 2 && type != 3;
}

std::string DeviceRegistry::display_name(const std::string& device_id) {
  if (device_id == kNoTargetDevice) return cache_.label("NoTargetDevice");
  if (device_id == "Auto" || device_id == "Priority") return cache_.label("AutoDevice");
  return trimmed(fax_data_, device_id, "DisplayName");
}

std::string DeviceRegistry::port(const std::string& device_id) {
  if (device_id == kNoTargetDevice) return cache_.label("NoTargetPort");
  if (device_id == "Rotation" || device_id == "Priority") return {};
  return trimmed(fax_data_, device_id, "Port");
}

}  // namespace zep::journal
