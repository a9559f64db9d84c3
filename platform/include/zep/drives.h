// Drive types of mount points, in place of the system's drive-type query.
//
// A "drive root" on Linux is a mount point. Its type is read from the mount
// table (the file system type and device of the mount) and, for a block
// device, from sysfs (its "removable" flag, or its parent disk's for a
// partition):
//   iso9660, udf                         CdRom
//   cifs, smb3, smbfs, nfs, nfs4, fuse.sshfs, sshfs   Remote
//   tmpfs, ramfs                         RamDisk
//   a block device whose removable flag is 1           Removable
//   any other mount                      Fixed
// A path that is no mount point (or not absolute) is NoRootDir, as a text
// that names no root is for the system's query. The numbers are the system's
// drive-type values, which trace lines show.
//
// The parser and the classifier take the table text and the sysfs folder so
// that tests feed them fixtures; drive_type(root) reads /proc/self/mounts and
// /sys. Stateless; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zep/api.h"

namespace zep::drives {

using Path = std::filesystem::path;

enum class DriveType : int {
  Unknown = 0,
  NoRootDir = 1,
  Removable = 2,
  Fixed = 3,
  Remote = 4,
  CdRom = 5,
  RamDisk = 6,
};

// One line of the mount table (fstab format: device, mount point, type,
// options ...), with the octal escapes of the table ("\040" for a blank)
// undone.
struct Mount {
  std::string device;
  std::string mount_point;
  std::string fs_type;
};

// The mounts of a table text, in the table's order; malformed lines are
// skipped.
ZEP_API std::vector<Mount> parse_mount_table(std::string_view table);

// The type of one mount; `sysfs` is the folder sysfs is mounted on.
ZEP_API DriveType mount_drive_type(const Mount& mount, const Path& sysfs);

// The type of the drive whose root is `root`: the last mount of the table on
// that point (a later mount hides an earlier one there), NoRootDir when the
// point has none. Trailing "/" of the root are ignored.
ZEP_API DriveType drive_type(const Path& root, std::string_view mount_table, const Path& sysfs);
// The same over this process's mount table and /sys.
ZEP_API DriveType drive_type(const Path& root);

// The type of the drive that holds `folder`: the deepest mount point of the
// table above the folder (compared by path components, without touching the
// disk), the last mount on that point winning. NoRootDir for a relative path
// and for a folder no mount of the table holds.
ZEP_API DriveType drive_holding(const Path& folder, std::string_view mount_table, const Path& sysfs);
// The same over this process's mount table and /sys.
ZEP_API DriveType drive_holding(const Path& folder);

}  // namespace zep::drives
