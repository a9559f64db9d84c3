// The capability query by SNMP against real agents (snmpd per device address,
// inside a network namespace) through Ferrad from the build: the product name
// and the send capabilities of a fax device, an answering device that is no
// fax device, a device switched off, and the community file named by
// BravCtrl.cfg, which is read only inside the user's configuration folder.
// Both run in a network namespace with a mount table of their own.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "library_bindings.h"
#include "netns_rerun.h"
#include "snmp_access.h"
#include "snmp_peer.h"
#include "table_port.h"
#include "temp_root.h"
#include "wyvel_log.h"
#include "zep/paths.h"

namespace {

namespace fs = std::filesystem;
namespace wyvel = zep::wyvel;
using zep::testing::SnmpObject;

std::vector<SnmpObject> objects(const std::string& type_codes) {
  return {{"1.3.6.1.4.1.258.402.1.1.1.0", "string", type_codes},
          {"1.3.6.1.4.1.258.402.1.1.2.0", "integer", std::to_string((1 << 29) | (1 << 25))},
          {"1.3.6.1.4.1.258.402.1.1.3.0", "integer", "12"}};
}

class SnmpCapability : public ::testing::Test {
 protected:
  zep::testing::TempRoot root;

  void SetUp() override {
    if (!zep::testing::inside_test_netns()) return;
    wyvel::init_log((root / "log" / "Wyvel.Log").c_str(), 1024, 1048576);
    ASSERT_EQ(wyvel::LoadFerrad(ZEP_TEST_BIN_DIR), 0);
    zep::testing::keep_loaded({"Ferrad"});
  }
  void TearDown() override {
    if (!zep::testing::inside_test_netns()) return;
    wyvel::FreeFerrad();
    wyvel::init_log(nullptr, 0, 0);
  }
};

TEST_F(SnmpCapability, AFaxDeviceGivesItsProductAndSendCapabilities) {
  if (zep::testing::rerun_in_netns({"--device", "192.0.2.2", "--device", "192.0.2.3"})) return;
  zep::testing::SnmpAgent fax("192.0.2.2", "marnex", "TULK FAX 300 v1", objects("1,5"));
  zep::testing::SnmpAgent other("192.0.2.3", "marnex", "Some Printer", objects("1,2"));
  ASSERT_TRUE(fax.ready());
  ASSERT_TRUE(other.ready());
  struct Case {
    const char* port;
    int32_t result;
    std::string product;
    uint32_t paperwidth, res;
  };
  const std::vector<Case> cases = {
      {"192.0.2.2#1", 0, "TULK FAX 300 v1", 0x08 | 0x10 | 0x20, 0x03 | 0x04 | 0x40},
      {"192.0.2.3", 0, "", 0, 0},    // answers, but is no fax device
      {"192.0.2.9", -1, "", 0, 0},   // switched off
  };
  for (const Case& c : cases) {
    FaxCtrl_DevCap cap{};
    EXPECT_EQ(wyvel::ZepSnmpGetDevCap(c.port, &cap, nullptr), c.result) << c.port;
    EXPECT_EQ(std::string(cap.product_name), c.product) << c.port;
    EXPECT_EQ(cap.pcsend_paperwidth, c.paperwidth) << c.port;
    EXPECT_EQ(cap.pcsend_res, c.res) << c.port;
  }
}

TEST_F(SnmpCapability, TheCommunityFileIsReadOnlyInsideTheUsersConfigurationFolder) {
  if (zep::testing::rerun_in_netns({"--device", "192.0.2.2"})) return;
  zep::testing::SnmpAgent fax("192.0.2.2", "site-community", "TULK FAX 300 v1", objects("5"));
  ASSERT_TRUE(fax.ready());
  // BravCtrl.cfg lies beside this program: inside the namespace's own mount
  // table an empty folder of the test stands over the program's folder, so
  // the file never reaches the shared build folder.
  const fs::path bin = zep::paths::program_path().parent_path();
  const fs::path view = root / "bin-view";
  fs::create_directories(view);
  ASSERT_EQ(::mount(view.c_str(), bin.c_str(), nullptr, MS_BIND, nullptr), 0);
  struct Unmount {
    fs::path folder;
    ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
  } unmount{bin};
  const fs::path cfg = bin / "BravCtrl.cfg";
  const fs::path config = root / "config";
  fs::create_directories(config / "zep");
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  std::ofstream(config / "zep" / "search.ini") << "[SearchOption]\nComName=site-community\n";
  std::ofstream(root / "outside.ini") << "[SearchOption]\nComName=site-community\n";
  struct Case {
    const char* name;
    bool found;
  };
  const std::vector<Case> cases = {
      {"zep\\search.ini", true},
      {"/zep/search.ini", true},
      {"..\\outside.ini", false},  // leaves the folder: the default community is used
      {"", false},
  };
  for (const Case& c : cases) {
    std::ofstream(cfg) << "[NWCommon]\nNWCommonName=" << c.name << "\n";
    FaxCtrl_DevCap cap{};
    EXPECT_EQ(wyvel::ZepSnmpGetDevCap("192.0.2.2", &cap, nullptr), c.found ? 0 : -1) << c.name;
  }
}

}  // namespace
