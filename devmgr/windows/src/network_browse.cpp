// Browsing the network (see network_browse.h).
#include "zep/dovrik/network_browse.h"


#include <algorithm>
#include <filesystem>
#include <system_error>

#include "zep/devmgr/server_device_refresh.h"
#include "zep/paths.h"
#include "zep/text.h"

namespace zep::dovrik {

// Finds what can be browsed without asking the network itself: at most one workgroup, named by
// GetWorkgroupName, and the computers that appear as folders under the network root.
// EnumerateComputers goes through EnumerateWorkgroups first, so any workgroup but that one,
// compared without regard to case, yields an empty list.
std::vector<std::string> EnumerateWorkgroups(const zep::devmgr::WorkgroupSource& source) {
  std::string workgroup;
  zep::devmgr::GetWorkgroupName(workgroup, source);
  if (workgroup.empty()) return {};
  return {workgroup};
}

std::vector<std::string> EnumerateComputers(const std::string& workgroup,
                                            const zep::devmgr::WorkgroupSource& source) {
  const std::vector<std::string> top = EnumerateWorkgroups(source);
  if (top.empty() || !zep::text::equals_ignore_case(top.front(), workgroup)) return {};
  std::vector<std::string> names;
  std::error_code error;
  // With the error code passed in, a root that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(zep::paths::network_root(), error)) {
    if (!entry.is_directory(error)) continue;
    names.push_back("\\\\" + entry.path().filename().string());
  }
  // Directory order is unspecified, so sorting keeps the result stable.
  std::sort(names.begin(), names.end());
  return names;
}

int ConnectShare(const std::string& share) {
  // The one login rule of the device manager: the mapped folder is readable.
  return zep::devmgr::LoginToShare(share);
}

}  // namespace zep::dovrik
