// The network-direct search end to end, inside a network namespace of its
// own (tests/peers/netns-run): two simulated network fax devices at
// 192.0.2.2 and 192.0.2.3 answer on the SMTP port, the fax core's engine
// (a child process) asks them through the real network fax library Wyvel,
// and what the search finds reaches the core, dev.ini and the list. 192.0.2.4
// is an address where nobody answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "core_engine_owner.h"
#include "devmgr_fixture.h"
#include "fax_device_sim.h"
#include "netns_test.h"
#include "search_test_host.h"
#include "zep/devmgr/device_registry.h"
#include "zep/profile.h"

namespace {

namespace fs = std::filesystem;

// At the end of a failed case, the end of the core's log, where each
// address's query and its answer are told.
struct LogOnFailure {
  fs::path root;
  ~LogOnFailure() {
    if (::testing::Test::HasFailure()) std::cerr << "core log (end):\n" << zep::testing::core_log_end(root, 120);
  }
};

TEST(WyvelSearch, TwoSimulatedDevicesReachTheCoreDevIniAndTheList) {
  ZEP_RUN_IN_NETNS({"192.0.2.2", "192.0.2.3"});
  zep::testing::DevmgrRoot root;
  const LogOnFailure log{root.path()};
  const fs::path bin = root.path() / "bin";
  // Wyvel and the libraries it binds, from the program folder.
  for (const char* library : {"Wyvel.so", "Pardell.so", "Sorvin.so", "Gavrin.so", "Osprel.so", "Ferrad.so"})
    fs::create_symlink(fs::path(ZEP_TEST_BIN_DIR) / library, bin / library);
  fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist/bin/ifax.ini", bin / "ifax.ini");
  std::vector<std::unique_ptr<zep::testing::FaxDeviceSim>> devices;
  for (const char* address : {"192.0.2.2", "192.0.2.3"}) {
    zep::testing::FaxDeviceOptions options;
    options.address = address;
    options.pc_address = zep::testing::kNetnsPcAddress;
    options.extra = {"--smtp-port", "25"};
    devices.push_back(std::make_unique<zep::testing::FaxDeviceSim>(options));
  }
  const zep::testing::CoreEngineOwner core(root, "SOFTWARE\\Test\\WyvelSearch", "", 1, (bin / "Wyvel.so").string());
  ASSERT_TRUE(core.started()) << core.error();
  const auto list = core.bound<decltype(&QuorrelDeviceGetList)>("QuorrelDeviceGetList");
  ASSERT_NE(list, nullptr);
  root.root().write("settings/Norbel.cfg", "[Configuration]\nFax Data Path=" + (root.path() / "faxdata").string() +
                                               "\n[RangeKind]\nSelectedKind=1\n"
                                               "[NetworkDirectlyConnected]\nrange0=192.0.2.2:192.0.2.4\n");

  zep::dovrik::testing::RecordingHost host(root.files());
  ASSERT_EQ(host.core().Bind(fs::path(ZEP_TEST_BIN_DIR)), zep::devmgr::kBindOk);
  zep::dovrik::testing::RecordingWindow window;
  zep::dovrik::DeviceSearch search(host, window);
  ASSERT_EQ(search.DeviceFind(), 0);
  EXPECT_EQ(window.steps.load(), 3);
  EXPECT_EQ(list(nullptr), 2);
  ASSERT_EQ(host.rows.size(), 2u);
  for (int slot : {1, 2}) {
    const std::string section = *zep::devmgr::DeviceSectionName(slot);
    EXPECT_EQ(zep::profile::get_string(root.dev_ini(), section, "Port", ""), slot == 1 ? "192.0.2.2" : "192.0.2.3");
    EXPECT_EQ(zep::profile::get_string(root.dev_ini(), section, "Type", ""), "1");
    EXPECT_EQ(zep::profile::get_string(root.dev_ini(), section, "ModelName", ""), "TULK FAX 300");
    EXPECT_EQ(host.rows[slot - 1].port, slot == 1 ? "192.0.2.2" : "192.0.2.3");
  }
}

}  // namespace
