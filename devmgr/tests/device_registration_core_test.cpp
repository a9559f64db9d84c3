// Registration, priority moves, parameter pushes and deletion against the
// real fax core: Quorrel.so loaded in this process from the device manager's
// folder, as Dovrik loads it, while a child process (device_export_peer) owns
// the device engine with the scripted driver. The address book and journal
// programs are recording stand-ins.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "child_process.h"
#include "devmgr_fixture.h"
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
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;

constexpr const char* kCoreSubkey = "SOFTWARE\\Test\\DevmgrCore";

template <typename F>
F bound(void* library, const char* name) {
  return reinterpret_cast<F>(::dlsym(library, name));
}

class CoreRegistration : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = std::make_unique<zep::testing::DevmgrRoot>();
    const fs::path base = root_->path();
    root_->write_registry(std::string("[") + kCoreSubkey + "]\n\"Setting Path\"=\"" + (base / "settings").string() +
                          "\"\n\"Debug Log Path\"=\"" + (base / "log").string() + "\"\n");
    root_->root().write("driver.ini", "[*]\nproduct_name=Model A\nmanufacturer=Maker A\n");
    ::setenv("ZEP_SCRIPTED_FAXCTRL", (base / "driver.ini").c_str(), 1);
    const std::string driver = std::string(ZEP_CORE_TEST_LIB_DIR) + "/ScriptedFaxCtrl.so";
    root_->root().write("bin/Quorrel.ini",
                        std::string("[initialization]\nsubkey=") + kCoreSubkey +
                            "\n[Setting]\nDevice Event Timer=8000\nDevice Control Timer=60000\nDevice Safe Wait=5\n"
                            "MultiProcess Sync Timer=8000\nFax Stop Timer=3000\nDevice Busy Retry Wait=5\n"
                            "Device Stop Timer=200\nDB Semaphore Timer=5000\n"
                            "[DB Configuration]\nDeviceMax=20\n[Device]\nDLL 01=" + driver +
                            "\n[Specification01]\nDevice Max=20\n[Parameter01]\nparam_num=8\n");
    zep::quorrel_schema::create_database(base / "settings" / zep::quorrel_schema::kDatabaseFile);

    // Dovrik runs in its own folder and binds the core there.
    saved_folder_ = fs::current_path();
    fs::current_path(base / "bin");
    library_ = ::dlopen((std::string(ZEP_TEST_BIN_DIR) + "/Quorrel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << ::dlerror();
    core_.get_info = bound<DeviceGetInfoFn>(library_, "QuorrelDeviceGetInfo");
    core_.set_param = bound<DeviceSetParamFn>(library_, "QuorrelDeviceSetParam");
    core_.delete_device = bound<DeviceDeleteFn>(library_, "QuorrelDeviceDelete");
    core_.bound = true;
    add_ = bound<decltype(&QuorrelDeviceAdd)>(library_, "QuorrelDeviceAdd");
    list_ = bound<decltype(&QuorrelDeviceGetList)>(library_, "QuorrelDeviceGetList");
    auto control = bound<decltype(&QuorrelDeviceControl)>(library_, "QuorrelDeviceControl");
    ASSERT_TRUE(core_.can_call() && add_ && list_ && control);

    owner_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{zep::testing::helper_path("device_export_peer"), (base / "bin").string()},
        ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
    ASSERT_EQ(owner_->read_line().value_or("").rfind("ready ", 0), 0u);
    owner_->write_line("control 0 1");
    ASSERT_EQ(owner_->read_line(std::chrono::seconds(60)).value_or(""), "control 0");
    for (int i = 0; i < 500 && control(0, QUORREL_CONTROL_ISSTARTED) != 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(control(0, QUORREL_CONTROL_ISSTARTED), 1);
  }

  static void TearDownTestSuite() {
    if (owner_) {
      owner_->write_line("control 0 80000000");
      owner_->read_line(std::chrono::seconds(30));
      owner_->close_stdin();
      owner_->wait_exit(std::chrono::seconds(30));
      owner_.reset();
    }
    // The library stays loaded, as in its callers: the core keeps
    // per-process state for the life of the process.
    if (!saved_folder_.empty()) fs::current_path(saved_folder_);
    root_.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(root_ && owner_);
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
  static inline std::unique_ptr<ChildProcess> owner_;
  static inline fs::path saved_folder_;
  static inline void* library_ = nullptr;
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
