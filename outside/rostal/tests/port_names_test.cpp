// Tests of the port name to device file mapping: the Linux device each port
// name stands for by default, and Rostal.ini's [Ports] entries taking
// precedence (absolute paths only).
#include "port_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "temp_root.h"

namespace {

namespace rostal = zep::rostal;

TEST(PortNames, DefaultDevicesFollowThePortNumber) {
  struct Case {
    const char* name;
    std::optional<std::string> device;
  };
  const Case cases[] = {
      {"LPT1", "/dev/lp0"},        {"LPT3", "/dev/lp2"},        {"COM1", "/dev/ttyS0"},
      {"COM12", "/dev/ttyS11"},    {"USB1", "/dev/usb/lp0"},    {"USB2", "/dev/usb/lp1"},
      {"LPT", std::nullopt},       {"COM0", std::nullopt},      {"USB2x", std::nullopt},
      {"usb1", std::nullopt},      {"COM-1", std::nullopt},     {"PRN1", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(rostal::default_device(c.name), c.device) << c.name;
}

TEST(PortNames, RostalIniMapsNamesBeforeTheDefaults) {
  zep::testing::TempRoot root;
  const auto ini = root.write("bin/Rostal.ini",
                              "[Ports]\nCOM1=/srv/device/com1\nusb1 = \"/run/zep/usb link\"\nLPT1=\n"
                              "COM2=relative/tty\nLPT=/dev/mylp\n");
  struct Case {
    const char* name;
    std::optional<std::string> device;
  };
  const Case cases[] = {
      {"COM1", "/srv/device/com1"},     // mapped
      {"USB1", "/run/zep/usb link"},    // key compared without case, value unquoted
      {"LPT1", "/dev/lp0"},             // an empty value keeps the default
      {"COM2", std::nullopt},           // a relative path opens nothing
      {"LPT", "/dev/mylp"},             // a name without a default may be mapped
      {"COM3", "/dev/ttyS2"},           // not listed: the default
  };
  for (const Case& c : cases) EXPECT_EQ(rostal::device_path(c.name, ini), c.device) << c.name;
  EXPECT_EQ(rostal::device_path("COM3", root / "bin/missing.ini"), "/dev/ttyS2");
}

TEST(PortNames, TheShippedRostalIniKeepsTheDefaults) {
  const std::filesystem::path shipped = std::string(ZEP_SOURCE_DIR) + "/dist/bin/Rostal.ini";
  ASSERT_TRUE(std::filesystem::exists(shipped));
  for (const char* name : {"LPT1", "COM1", "USB1"})
    EXPECT_EQ(rostal::device_path(name, shipped), rostal::default_device(name)) << name;
}

}  // namespace
