// Registration, priority moves, parameter pushes and deletion against the
// real fax core: Quorrel.so loaded in this process from the device manager's
// folder, as Dovrik loads it, while a child process (device_export_peer) owns
// the device engine with the scripted driver. The address book and journal
// programs are recording stand-ins.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core_owner.h"
#include "removal_programs.h"
#include "zep/devmgr/device_list_sync.h"
#include "zep/devmgr/device_registration.h"
#include "zep/profile.h"
#include "zep/quorrel_device.h"
#include "zep/quorrel_schema.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
using namespace zep::devmgr;

class CoreRegistration : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = std::make_unique<zep::testing::DevmgrRoot>();
    owner_ = std::make_unique<zep::testing::CoreOwner>(*root_);
    ASSERT_TRUE(owner_->ready());
    core_.get_info = owner_->get_info;
    core_.set_param = owner_->set_param;
    core_.delete_device = owner_->delete_device;
    core_.bound = true;
    add_ = owner_->add;
    list_ = owner_->list;
  }

  static void TearDownTestSuite() {
    owner_.reset();
    root_.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(root_ && owner_ && owner_->ready());
    fs::remove(root_->dev_ini());
    root_->dialogs().texts.clear();
    root_->dialogs().answer = zep::form::MessageAnswer::Ok;
  }

  // A device the network-direct search found at `port`, registered as the
  // search does: in the core behind the devices with a priority, then in
  // dev.ini from what the core holds.
  int register_found(const std::string& port) {
    DeviceRegistration registration(files_);
    QUORREL_DEVINFO info{};
    zep::text::copy_to_field(info.param.port, port);
    zep::text::copy_to_field(info.param.name, "found " + port);
    info.param.recv_enable = 1;
    info.param.send_priority = registration.registry().CountPriorityDevices() + 1;
    int32_t id = -6;
    for (int i = 0; i < 100 && id == -6; ++i) id = add_(1, &info.param);
    EXPECT_GE(id, 0) << port;
    if (id < 0) return 0;
    QUORREL_DEVINFO stored{};
    stored.id = id;
    EXPECT_EQ(core_.get_info(&stored), 0);
    DeviceRecord record;
    EXPECT_EQ(registration.AddNetworkDeviceSection(record, stored, id), kRegistered);
    return record.slot;
  }

  int32_t core_priority(int slot) {
    QUORREL_DEVINFO info{};
    info.id = zep::profile::get_int(root_->dev_ini(), *DeviceSectionName(slot), "AutoID", -1);
    EXPECT_EQ(core_.get_info(&info), 0);
    return info.param.send_priority;
  }
  int32_t key(int slot, const char* name) {
    return zep::profile::get_int(root_->dev_ini(), *DeviceSectionName(slot), name, -100);
  }
  int32_t core_count() { return list_(nullptr); }

  static inline std::unique_ptr<zep::testing::DevmgrRoot> root_;
  static inline std::unique_ptr<zep::testing::CoreOwner> owner_;
  static inline FaxCoreAccess core_;
  static inline decltype(&QuorrelDeviceAdd) add_ = nullptr;
  static inline decltype(&QuorrelDeviceGetList) list_ = nullptr;
  SettingsFiles files_ = root_->files();
};

TEST_F(CoreRegistration, FoundDevicesAreWrittenFromWhatTheCoreHolds) {
  const int first = register_found("192.0.2.11");
  const int second = register_found("192.0.2.12");
  ASSERT_EQ(first, 1);
  ASSERT_EQ(second, 2);
  EXPECT_EQ(zep::profile::get_string(root_->dev_ini(), "Device01", "Port", ""), "192.0.2.11");
  EXPECT_EQ(key(1, "Type"), 1);
  EXPECT_EQ(key(1, "Status"), 5);
  EXPECT_EQ(key(1, "Priority"), 1);
  EXPECT_EQ(key(2, "Priority"), 2);
  EXPECT_EQ(core_priority(2), 2);
  // The same address again: the core refuses it, so no second section.
  QUORREL_DEVPARAM again{};
  zep::text::copy_to_field(again.port, "192.0.2.11");
  EXPECT_EQ(add_(1, &again), -5);
}

TEST_F(CoreRegistration, APriorityMoveAndAParameterPushReachTheCore) {
  const int first = register_found("192.0.2.21");
  const int second = register_found("192.0.2.22");
  DeviceRegistration registration(files_);
  DeviceRecord record;
  ASSERT_EQ(registration.registry().ReadDeviceSection(record, second), 0);
  record.priority = 1;
  record.display_name = "Front desk";
  ASSERT_EQ(registration.registry().WriteDeviceSection(record, core_), 0);
  EXPECT_EQ(key(first, "Priority"), 2);
  EXPECT_EQ(core_priority(first), 2);
  ASSERT_EQ(registration.PushDeviceParamToCore(record, core_), 0);
  QUORREL_DEVINFO info{};
  info.id = static_cast<int32_t>(record.auto_id);
  ASSERT_EQ(core_.get_info(&info), 0);
  EXPECT_STREQ(info.param.name, "Front desk");
  EXPECT_EQ(info.param.send_priority, 1);
}

TEST_F(CoreRegistration, DeletionLeavesTheCoreThenFreesTheSlotAfterTheAddressBookAndJournal) {
  zep::testing::RemovalPrograms programs(root_->path() / "bin");
  const int first = register_found("192.0.2.31");
  const int second = register_found("192.0.2.32");
  const int32_t before = core_count();
  DeviceRegistration registration(files_);
  ASSERT_EQ(registration.DeleteDevice(first, core_), kDeleted);
  EXPECT_EQ(core_count(), before - 1);
  EXPECT_EQ(key(first, "Type"), 99);
  EXPECT_EQ(key(second, "Priority"), 1);
  EXPECT_EQ(core_priority(second), 1);
  EXPECT_EQ(programs.runs(), "Brennow start Device01\nBrennow end\nRavelle start Device01\nRavelle end\n");
}

TEST_F(CoreRegistration, ACoreRefusalKeepsTheSection) {
  zep::testing::RemovalPrograms programs(root_->path() / "bin");
  root_->write_dev_ini("[Default]\nDeviceId=Priority\n[Device01]\nType=1\nAutoID=999\nPriority=1\nDisplayName=Gone\n");
  DeviceRegistration registration(files_);
  EXPECT_EQ(registration.DeleteDevice(1, core_), kDeleteRefused);
  EXPECT_EQ(key(1, "Type"), 1);
  EXPECT_EQ(key(1, "Priority"), 1);
  EXPECT_EQ(programs.runs(), "");
}

// The device manager's own binding of the core from its folder, and one
// refresh cycle's sync through it: a device only the core knows gets a
// section, and a section whose device the core no longer has is freed.
TEST_F(CoreRegistration, TheBoundCoreBringsDevIniInStep) {
  FaxCoreBinding binding;
  ASSERT_EQ(binding.Bind(fs::path(ZEP_TEST_BIN_DIR)), kBindOk);
  QUORREL_DEVPARAM param{};
  zep::text::copy_to_field(param.port, "192.0.2.41");
  zep::text::copy_to_field(param.name, "core only");
  int32_t id = -6;
  for (int i = 0; i < 100 && id == -6; ++i) id = add_(1, &param);
  ASSERT_GE(id, 0);
  root_->write_dev_ini("[Device01]\nType=1\nAutoID=999\nPriority=0\n");

  ASSERT_EQ(SyncDevicesWithCore(files_, binding), 0);
  const int32_t devices = core_count();
  ASSERT_GT(devices, 0);
  int network_slots = 0;
  bool found = false;
  for (int slot = 1; slot <= 99; ++slot) {
    if (key(slot, "Type") != 1) continue;
    ++network_slots;
    EXPECT_NE(key(slot, "AutoID"), 999) << "a device the core no longer has keeps its slot";
    if (key(slot, "AutoID") == id) {
      found = true;
      EXPECT_EQ(zep::profile::get_string(root_->dev_ini(), *DeviceSectionName(slot), "DisplayName", ""), "core only");
      EXPECT_EQ(zep::profile::get_string(root_->dev_ini(), *DeviceSectionName(slot), "Port", ""), "192.0.2.41");
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(network_slots, devices);
}

}  // namespace
