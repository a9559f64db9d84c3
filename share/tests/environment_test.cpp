// The environment services: another computer's name is resolved, a device
// address takes the subnet choice over this machine's interfaces, and the
// choice's lines reach Corrin.Log.
#include "environment.h"

#include <gtest/gtest.h>

#include <string>

#include "corrin_log.h"
#include "corrin_root.h"
#include "zep/subnet_choice.h"
#include "zep/system.h"

namespace {

namespace zc = zep::corrin;

TEST(Environment, AnotherComputerNameIsResolved) {
  ::setenv("ZEP_COMPUTER_NAME", "THISPC", 1);
  EXPECT_EQ(zc::pc_address("localhost", "192.0.2.1"), 0x7F000001u);
  ::unsetenv("ZEP_COMPUTER_NAME");
}

TEST(Environment, DeviceAddressTakesTheSubnetChoiceAndLogsIt) {
  zep::testing::TempRoot root;
  zc::init_log((root / "log" / "Corrin.Log").string(), 256, 1048576);
  const auto table = zep::system::interface_addresses();
  ASSERT_FALSE(table.empty());
  const uint32_t device = 0xC0000201;  // 192.0.2.1
  const auto expected = zep::subnet::choose_local_address(table, device);
  ::setenv("ZEP_COMPUTER_NAME", "THISPC", 1);
  EXPECT_EQ(zc::pc_address("thispc", "192.0.2.1"), expected.address);  // its own name, in any case
  ::unsetenv("ZEP_COMPUTER_NAME");
  const std::string log = zep::testing::read_file_bytes(root / "log" / "Corrin.Log");
  for (const auto& check : expected.checks) {
    const std::string line =
        "[IPHLPAPI] Unit IPAddress:192.0.2.1 PC IPAddress:" + zep::system::ipv4_text(check.address);
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  zc::init_log("", 0, 0);
}

TEST(Environment, TheFamilyIsAlwaysNt) { EXPECT_EQ(zc::os_kind(), 64); }

}  // namespace
