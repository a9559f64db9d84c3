// Free space by statvfs (see free_space.h).
//
// A folder that does not exist (yet) is measured by its nearest existing
// parent: the space a file made there would take. A network path
// \\host\share\rest is looked for under the network root, where an
// administrator mounts other PCs' shares; its host and share folders must
// exist, and the errors for a missing one are the system's network-path and
// network-name numbers, which the send program shows its own message for.
#include "free_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "zep/paths.h"
#include "zep/pixmont.h"

namespace zep::pixmont {
namespace {

using Path = std::filesystem::path;

bool is_folder(const Path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_exists(const Path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A host or share as one folder name: not empty, no separator, not "." or "..".
bool plain_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// The nearest existing folder or file at or above `path`, never above `floor`
// (empty: no floor).
std::optional<Path> nearest_existing(Path path, const Path& floor) {
  for (;;) {
    if (path_exists(path)) return path;
    if (!floor.empty() && path == floor) return std::nullopt;
    Path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    if (parent == path) return std::nullopt;
    path = std::move(parent);
  }
}

// The folder to measure for a network path, or the error code.
int32_t network_folder(const std::string& text, Path& folder) {
  // "\\host\share\rest": the host runs to the next "\", the share to the one after.
  const std::string_view rest = std::string_view(text).substr(2);
  const std::size_t host_end = rest.find('\\');
  const std::string_view host = rest.substr(0, host_end);
  const Path root = paths::network_root();
  if (!plain_component(host) || !is_folder(root / std::string(host))) return PIXMONT_BAD_NETWORK_PATH;
  const std::string_view after_host = host_end == std::string_view::npos ? std::string_view() : rest.substr(host_end + 1);
  const std::string_view share = after_host.substr(0, after_host.find('\\'));
  const Path share_folder = root / std::string(host) / std::string(share);
  if (!plain_component(share) || !is_folder(share_folder)) return PIXMONT_BAD_NETWORK_NAME;
  const std::optional<Path> mapped = paths::map_network_path(text);
  if (!mapped) return PIXMONT_PATH_NOT_FOUND;
  const std::optional<Path> nearest = nearest_existing(mapped->lexically_normal(), share_folder.lexically_normal());
  folder = nearest.value_or(share_folder);
  return PIXMONT_SPACE_ENOUGH;
}

}  // namespace

int32_t free_space(const std::string& drive, int32_t limit, int32_t mode) {
  if (mode != PIXMONT_SPACE_KILOBYTES) return PIXMONT_SPACE_FAILED;
  if (drive.empty()) return PIXMONT_PATH_NOT_FOUND;
  Path folder;
  if (paths::is_network_path(drive)) {
    if (const int32_t error = network_folder(drive, folder); error != PIXMONT_SPACE_ENOUGH) return error;
  } else {
    std::string text = drive;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const std::optional<Path> nearest = nearest_existing(Path(text), {});
    if (!nearest) return PIXMONT_PATH_NOT_FOUND;
    folder = *nearest;
  }
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return PIXMONT_SPACE_FAILED;
  const uint64_t kilobytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize / 1024;
  return limit > 0 && kilobytes < static_cast<uint64_t>(limit) ? PIXMONT_SPACE_BELOW_LIMIT : PIXMONT_SPACE_ENOUGH;
}

}  // namespace zep::pixmont
