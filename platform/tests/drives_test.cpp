// Drive types of mount points over a fixture mount table and a fixture sysfs
// folder: each file system kind, removable disks and their partitions, a
// point mounted twice, escaped blanks, and texts that name no mount point.
#include "zep/drives.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fixture_sysfs.h"
#include "temp_root.h"

namespace {

namespace fs = std::filesystem;
using zep::drives::DriveType;
using zep::testing::FixtureSysfs;

constexpr const char* kMountTable =
    "/dev/sda2 / ext4 rw,relatime 0 0\n"
    "proc /proc proc rw,nosuid 0 0\n"
    "tmpfs /run tmpfs rw,nosuid 0 0\n"
    "ramfs /mnt/ram ramfs rw 0 0\n"
    "/dev/sda1 /boot/efi vfat rw 0 0\n"
    "/dev/sdb1 /media/usb\\040stick vfat rw,nosuid 0 0\n"
    "/dev/sdc /media/floppy vfat rw 0 0\n"
    "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
    "/dev/sr1 /media/dvd udf ro 0 0\n"
    "//server/share /mnt/share cifs rw 0 0\n"
    "server:/export /mnt/nfs nfs rw 0 0\n"
    "server:/export4 /mnt/nfs4 nfs4 rw 0 0\n"
    "user@host:/data /mnt/ssh fuse.sshfs rw 0 0\n"
    "/dev/sdd1 /mnt/data ext4 rw 0 0\n"
    "\n"
    "malformed-line\n"
    "/dev/sdb1 /mnt/twice ext4 rw 0 0\n"
    "tmpfs /mnt/twice tmpfs rw 0 0\n";

TEST(DriveTypes, FromTheMountTable) {
  zep::testing::TempRoot root;
  FixtureSysfs sysfs(root / "sys");
  sysfs.disk("sda", false);
  sysfs.partition("sda", "sda1");
  sysfs.partition("sda", "sda2");
  sysfs.disk("sdb", true);
  sysfs.partition("sdb", "sdb1");
  sysfs.disk("sdc", true);  // a disk without partitions
  sysfs.disk("sdd", false);
  sysfs.partition("sdd", "sdd1");

  struct Case {
    const char* root;
    DriveType type;
  };
  const Case cases[] = {
      {"/", DriveType::Fixed},
      {"/boot/efi", DriveType::Fixed},
      {"/boot/efi/", DriveType::Fixed},            // trailing "/" ignored
      {"/proc", DriveType::Fixed},                 // no block device: fixed
      {"/media/usb stick", DriveType::Removable},  // escaped blank; the partition's disk
      {"/media/floppy", DriveType::Removable},     // the disk itself
      {"/media/cdrom", DriveType::CdRom},
      {"/media/dvd", DriveType::CdRom},
      {"/mnt/share", DriveType::Remote},
      {"/mnt/nfs", DriveType::Remote},
      {"/mnt/nfs4", DriveType::Remote},
      {"/mnt/ssh", DriveType::Remote},
      {"/run", DriveType::RamDisk},
      {"/mnt/ram", DriveType::RamDisk},
      {"/mnt/data", DriveType::Fixed},
      {"/mnt/twice", DriveType::RamDisk},          // the later mount hides the earlier
      {"/mnt/data/sub", DriveType::NoRootDir},     // inside a mount, not its root
      {"/media/usb", DriveType::NoRootDir},
      {"/media/usb\\040stick", DriveType::NoRootDir},
      {"/nowhere", DriveType::NoRootDir},
      {"media/cdrom", DriveType::NoRootDir},       // relative texts name no root
      {"", DriveType::NoRootDir},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zep::drives::drive_type(c.root, kMountTable, sysfs.path()), c.type) << c.root;
}

TEST(DriveTypes, RemovableFlagNeedsItsSysfsEntry) {
  zep::testing::TempRoot root;
  FixtureSysfs sysfs(root / "sys");
  // /dev/sdx1 has no sysfs entry at all, /dev/sdy has one with no flag file:
  // both are taken as fixed, never as removable.
  fs::create_directories(sysfs.path() / "class/block/sdy");
  const char* table =
      "/dev/sdx1 /a ext4 rw 0 0\n"
      "/dev/sdy /b ext4 rw 0 0\n"
      "/dev/../../sdb /c ext4 rw 0 0\n";
  EXPECT_EQ(zep::drives::drive_type("/a", table, sysfs.path()), DriveType::Fixed);
  EXPECT_EQ(zep::drives::drive_type("/b", table, sysfs.path()), DriveType::Fixed);
  EXPECT_EQ(zep::drives::drive_type("/c", table, sysfs.path()), DriveType::Fixed);
}

TEST(DriveTypes, ParsesEscapesAndSkipsMalformedLines) {
  const auto mounts = zep::drives::parse_mount_table(
      "a\\011b /x\\134y\\012z t 0 0\n"
      "only-two fields\n"
      "# comment line\n"
      "d /p\\04 t\n");
  ASSERT_EQ(mounts.size(), 2u);
  EXPECT_EQ(mounts[0].device, "a\tb");
  EXPECT_EQ(mounts[0].mount_point, "/x\\y\nz");
  EXPECT_EQ(mounts[1].mount_point, "/p\\04");  // an escape cut short stays as written
}

TEST(DriveTypes, ThisSystemsRootIsAMount) {
  // The process's own table always has "/", and a folder made here is none.
  EXPECT_NE(zep::drives::drive_type("/"), DriveType::NoRootDir);
  zep::testing::TempRoot root;
  EXPECT_EQ(zep::drives::drive_type(root.path() / "bin"), DriveType::NoRootDir);
}

}  // namespace
