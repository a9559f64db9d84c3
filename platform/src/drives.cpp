// Drive types of mount points from the mount table and sysfs (see drives.h).
#include "zep/drives.h"

#include <algorithm>
#include <initializer_list>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zep::drives {

namespace {

// The mount table writes blank, tab, newline and backslash inside a field as
// three octal digits after a backslash.
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The bound asks for three more characters after the backslash; a shorter tail is copied as it
    // stands. For "\040" the digits give (0 << 6) | (4 << 3) | 0 = 32, a blank.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string_view::npos) {
        out.push_back(static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) |
                                        (digits[2] - '0')));
        // Together with the loop's own ++i this steps over all four characters of the escape.
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> set) {
  for (std::string_view item : set)
    if (value == item) return true;
  return false;
}

// A file that cannot be opened gives an empty string, which the caller's comparison with "1" takes
// as not removable.
std::string read_first_line(const Path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The removable flag of the block device `name` (a partition answers its
// disk's flag, the parent folder of its sysfs entry).
bool is_removable_block(const Path& sysfs, const std::string& name) {
  // These names would make the entry below point at the block folder itself or at its parent
  // instead of a device.
  if (name.empty() || name == "." || name == "..") return false;
  const Path entry = sysfs / "class" / "block" / name;
  std::error_code ec;
  if (!std::filesystem::exists(entry, ec)) return false;
  Path flag = entry / "removable";
  if (!std::filesystem::exists(flag, ec) && std::filesystem::exists(entry / "partition", ec)) {
    // The entry is a link, so it is resolved first: the real folder of a partition such as sdb1
    // lies inside that of sdb, where the flag is.
    const Path real = std::filesystem::canonical(entry, ec);
    if (ec) return false;
    flag = real.parent_path() / "removable";
  }
  return read_first_line(flag) == "1";
}

// Turns "/mnt/usb//" into "/mnt/usb" but keeps a lone "/", since the last character is never
// removed.
Path without_trailing_slashes(const Path& root) {
  std::string text = root.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return Path(text);
}

}  // namespace

// Keeps the table's order, on which both lookups rely to tell a later mount from an earlier one.
std::vector<Mount> parse_mount_table(std::string_view table) {
  std::vector<Mount> mounts;
  std::size_t pos = 0;
  while (pos < table.size()) {
    std::size_t end = table.find('\n', pos);
    if (end == std::string_view::npos) end = table.size();
    std::istringstream line{std::string(table.substr(pos, end - pos))};
    // Advanced before the line is examined, so that a skipped line cannot stall the loop.
    pos = end + 1;
    std::string device, mount_point, fs_type;
    // Fields are split while still escaped; unescaping first would break a mount point containing
    // a blank in two. Lines with fewer than three fields are dropped.
    if (!(line >> device >> mount_point >> fs_type)) continue;
    if (device.starts_with('#')) continue;
    mounts.push_back({unescape(device), unescape(mount_point), unescape(fs_type)});
  }
  return mounts;
}

// The file system type is decided first, so a udf stick is CdRom even when its device is
// removable. What matches no test is Fixed.
DriveType mount_drive_type(const Mount& mount, const Path& sysfs) {
  const std::string_view type = mount.fs_type;
  if (one_of(type, {"iso9660", "udf"})) return DriveType::CdRom;
  if (one_of(type, {"cifs", "smb3", "smbfs", "nfs", "nfs4", "sshfs", "fuse.sshfs"}))
    return DriveType::Remote;
  if (one_of(type, {"tmpfs", "ramfs"})) return DriveType::RamDisk;
  if (mount.device.starts_with("/dev/")) {
    // Devices named through /dev/disk/by-* links resolve to their kernel
    // name, which sysfs lists.
    std::error_code ec;
    const Path real = std::filesystem::canonical(mount.device, ec);
    // If the device does not resolve, the last part of its name as written is looked up instead.
    const std::string name = (ec ? Path(mount.device) : real).filename().string();
    if (is_removable_block(sysfs, name)) return DriveType::Removable;
  }
  return DriveType::Fixed;
}

namespace {

// An unreadable table yields an empty string, hence no mounts and NoRootDir.
std::string process_mount_table() {
  std::ifstream in("/proc/self/mounts");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Accepts only a mount point itself; a folder below one gives NoRootDir, unlike drive_holding.
DriveType drive_type(const Path& root, std::string_view mount_table, const Path& sysfs) {
  if (!root.is_absolute()) return DriveType::NoRootDir;
  const Path point = without_trailing_slashes(root);
  const std::vector<Mount> mounts = parse_mount_table(mount_table);
  // Searched from the end because the last mount on a point hides those before it.
  for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
    if (Path(it->mount_point) == point) return mount_drive_type(*it, sysfs);
  return DriveType::NoRootDir;
}

DriveType drive_type(const Path& root) { return drive_type(root, process_mount_table(), "/sys"); }

DriveType drive_holding(const Path& folder, std::string_view mount_table, const Path& sysfs) {
  // Resolves "." and ".." by text alone; symbolic links are not followed.
  const Path target = folder.lexically_normal();
  if (!target.is_absolute()) return DriveType::NoRootDir;
  const auto components = [](const Path& p) {
    std::vector<Path> parts;
    // A trailing slash yields an empty last part, which would otherwise count as a level and spoil
    // the prefix test.
    for (const Path& part : p)
      if (!part.empty()) parts.push_back(part);
    return parts;
  };
  const std::vector<Path> inside = components(target);
  // Points into `mounts`, which must therefore stay unchanged until the return.
  const Mount* holder = nullptr;
  std::size_t holder_depth = 0;
  const std::vector<Mount> mounts = parse_mount_table(mount_table);
  for (const Mount& mount : mounts) {
    const Path point = Path(mount.mount_point).lexically_normal();
    if (!point.is_absolute()) continue;
    const std::vector<Path> above = components(point);
    // Comparing whole components keeps /mnt/usb2 out of /mnt/usb. The size test comes first so
    // that std::equal cannot run past the end of `inside`.
    if (above.size() > inside.size() || !std::equal(above.begin(), above.end(), inside.begin())) continue;
    // ">=": a later mount on the same point hides the earlier one.
    if (holder == nullptr || above.size() >= holder_depth) {
      // For /mnt/usb/a, "/" has depth 1 and /mnt/usb depth 3, so the deeper mount wins in either
      // order.
      holder = &mount;
      holder_depth = above.size();
    }
  }
  return holder ? mount_drive_type(*holder, sysfs) : DriveType::NoRootDir;
}

DriveType drive_holding(const Path& folder) { return drive_holding(folder, process_mount_table(), "/sys"); }

}  // namespace zep::drives
