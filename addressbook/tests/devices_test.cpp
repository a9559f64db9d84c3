// Tests of the registered-device lookups on dev.ini files of the fax data
// folder: display names and ports of sections, the section of a display
// name, the split of a server's share, and the folder of a device's files by
// its Type, with servers as folders under ZEP_NETWORK_ROOT and their address
// from Trebon.so bound by name as an installation binds it.
#include "zep/addressbook/devices.h"

#include "addressbook_fixture.h"

namespace zep::addressbook::testing {
namespace {

class Devices : public AddressBookWorld {
 protected:
  void SetUp() override {
    AddressBookWorld::SetUp();
    ::setenv("ZEP_NETWORK_ROOT", (root_ / "net").c_str(), 1);
    root_.write("faxdata/dev.ini",
                "[Configuration]\nRegisteredDevices=5\n"
                "[Device01]\nType=0\nDisplayName=Front desk\nPort=USB001\n"
                "[Device02]\nType=2\nDisplayName=Sales\nPort=\\\\srv\\fax\n"
                "RemoteSharedDirectory=\\\\localhost\\DEVDATA\n"
                "[Device03]\nType=99\nDisplayName=Sales\n"
                "[Device04]\nType=3\nRemoteSharedDirectory=\\\\\\NOHOST\n"
                "[Device05]\nType=3\nRemoteSharedDirectory=\\\\localhost\n"
                "[Device06]\nType=0\nDisplayName=Beyond the count\n"
                "[Device07]\nType=2\n");
  }
  void TearDown() override {
    ::unsetenv("ZEP_NETWORK_ROOT");
    AddressBookWorld::TearDown();
  }
  std::string dev_ini() const { return (root_ / "faxdata" / "dev.ini").string(); }
  std::string fax_data() const { return (root_ / "faxdata").string() + "/"; }
};

TEST_F(Devices, DisplayNamesAndPortsOfSections) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"", "Default device", ""},
      {"Default", "Default device", ""},
      {"Device01", "Front desk", "USB001"},
      {"device01", "Front desk", "USB001"},  // sections compare without case
      {"Device02", "Sales", "\\\\srv\\fax"},
      {"Device04", "", ""},
      {"Device42", "", ""},
  };
  for (const auto& [section, name, port] : cases) {
    EXPECT_EQ(GetDeviceDisplayName(section), name) << section;
    EXPECT_EQ(GetDevicePort(section), port) << section;
  }
}

TEST_F(Devices, TheSectionOfADisplayName) {
  const std::pair<const char*, const char*> cases[] = {
      {"Front desk", "Device01"},
      {"Sales", "Device02"},  // two of that name: the lower number
      {"sales", ""},          // letter case counts
      {"", ""},
      {"Beyond the count", ""},  // only RegisteredDevices sections are walked
      {"Nobody", ""},
  };
  for (const auto& [name, section] : cases) EXPECT_EQ(GetDeviceSection(name), section) << name;

  root_.write("faxdata/dev.ini", "[Device01]\nDisplayName=Front desk\n");  // no count
  EXPECT_EQ(GetDeviceSection("Front desk"), "");
}

TEST_F(Devices, TheServerShareSplitsIntoHostAndShare) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      // RemoteSharedDirectory, host, share part
      {"\\\\PC\\SHARE", "PC", "\\SHARE"},
      {"\\\\PC", "PC", ""},
      {"\\\\PC\\", "PC", ""},
      {"\\\\PC\\SHARE\\sub", "PC", "\\SHARE\\sub"},
      {"\\\\\\SHARE", "", "\\SHARE"},
  };
  for (const auto& [value, host, share] : cases) {
    root_.write("faxdata/dev.ini", std::string("[Device09]\nRemoteSharedDirectory=") + value + "\n");
    std::string full = "untouched", share_part;
    EXPECT_EQ(SplitRemoteSharedDirectory("Device09", dev_ini(), full, share_part), host) << value;
    EXPECT_EQ(full, value);
    EXPECT_EQ(share_part, share) << value;
  }
  root_.write("faxdata/dev.ini", "[Device09]\nType=2\n");
  std::string full = "untouched", share_part = "kept";
  EXPECT_EQ(SplitRemoteSharedDirectory("Device09", dev_ini(), full, share_part), "");
  EXPECT_EQ(full, "untouched");
  EXPECT_EQ(share_part, "kept");
}

TEST_F(Devices, TheServerFolderIsTheHiddenShareByAddress) {
  const std::pair<const char*, std::string> cases[] = {
      {"Device02", "\\\\127.0.0.1\\DEVDATA$"},
      {"Device04", "\\NOHOST$"},       // no host: the share part alone
      {"Device05", "\\\\127.0.0.1$"},  // no share part
      {"Device07", fax_data().substr(0, fax_data().size() - 1)},  // no RemoteSharedDirectory
  };
  for (const auto& [section, folder] : cases)
    EXPECT_EQ(GetRemoteSharePath(section, dev_ini()), folder) << section;
}

TEST_F(Devices, TheFolderOfADevicesFilesByType) {
  const std::string server = (root_ / "net" / "127.0.0.1" / "DEVDATA$").string() + "/";
  const std::tuple<int16_t, const char*, std::string> cases[] = {
      {0, "Device01", fax_data()},
      {1, "Device01", fax_data()},
      {99, "Device03", fax_data()},
      {2, "Device02", server},
      {3, "Device02", server},
      {3, "Device04", ""},       // a share without a host names no folder
      {3, "Device05", ""},       // a host without a share neither
      {2, "Device07", fax_data()},
  };
  for (const auto& [type, section, folder] : cases)
    EXPECT_EQ(GetDevicePath(type, section), folder) << type << " " << section;

  // Without a fax data folder there is neither dev.ini nor a folder.
  write_settings("");
  root_.write("settings/Norbel.cfg", "[Configuration]\nCountryCode=1\n");
  EXPECT_EQ(GetDeviceRegistryPath(), "");
  EXPECT_EQ(GetDevicePath(0, "Device01"), "");
  EXPECT_EQ(GetDevicePath(2, "Device02"), "");
  EXPECT_EQ(GetDeviceSection("Front desk"), "");
}

}  // namespace
}  // namespace zep::addressbook::testing
