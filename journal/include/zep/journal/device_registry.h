// The journal's device questions, answered from the device registry dev.ini:
// which folder holds a device's journals (the local fax data folder, or the
// hidden share of a server PC reached by address), whether a server's
// registry has the local version, which of the server's sections a local
// entry stands for, whether a device is local, and the name and port shown
// for a device id. Reads only; never writes dev.ini.
//
// Folder texts stay as the registry spells them ("\\10.0.0.5\share$" for a
// share) in results and trace lines; folder_on_disk() is where such a text
// meets the file system. Reads go through the caller's LoadCache, so one load
// reads each key once; the address of a host is asked at every call of
// host_name() (the loader asks once per host).
#pragma once

#include <map>
#include <string>

#include "zep/journal/load_cache.h"

namespace zep::journal {

inline constexpr const char* kDeviceIni = "dev.ini";
inline constexpr const char* kNoTargetDevice = "Device00";

// "Device" + n in at least two digits.
std::string device_section(int n);

// The file-system folder of a folder text: a network text through the
// platform's network root, an absolute path as it is; "" for a text that
// names no folder (empty, relative, a share without a host).
std::string folder_on_disk(const std::string& folder_text);
// folder_on_disk(folder) + "/" + name, or "" when the folder names none.
std::string file_in_folder(const std::string& folder_text, const std::string& name);

class DeviceRegistry {
 public:
  // `fax_data` is the local fax data folder text.
  DeviceRegistry(std::string fax_data, LoadCache& cache)
      : fax_data_(std::move(fax_data)), cache_(cache) {}

  const std::string& fax_data() const { return fax_data_; }

  // 1 when the dev.ini versions of the two folders differ, else 0.
  int compare_server_version(const std::string& local_folder, const std::string& server_folder);
  // The folder of the device's data: its server's share for Type 2 or 3.
  std::string device_path(const std::string& section, const std::string& ini_folder);
  // "\\" + address + share + "$", or share + "$" when the host is unknown.
  std::string host_name(const std::string& section, const std::string& ini_folder);
  // The host of "RemoteSharedDirectory"; appends "\share" to `share`.
  std::string split_remote_shared_directory(const std::string& section,
                                            const std::string& ini_folder, std::string& full,
                                            std::string& share);
  std::string server_device_id(const std::string& section, const std::string& server_folder);
  std::string find_server_device_by_port(const std::string& section,
                                         const std::string& server_folder);
  bool is_local_device(const std::string& section);
  int device_type(const std::string& section, int def = 0);
  std::string display_name(const std::string& device_id);
  std::string port(const std::string& device_id);

 private:
  // dev.ini of a folder, its path made once per folder: rows ask per cell.
  const std::string& ini(const std::string& folder);
  std::string trimmed(const std::string& folder, const std::string& section, const char* key);

  std::string fax_data_;
  LoadCache& cache_;
  std::map<std::string, std::string, std::less<>> ini_of_folder_;
};

}  // namespace zep::journal
