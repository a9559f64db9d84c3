// The real fax core for the device manager's tests: Quorrel.so loaded in the
// test process from the build while a child process (device_export_peer)
// owns the device engine with the core's scripted driver, over the settings
// of a DevmgrRoot (Quorrel.ini in its bin folder, the core's database in its
// Setting Path, the debug log in its log folder). The test process runs in the
// root's bin folder, as the device manager runs in its own.
//
// Owns the child and the current folder change; the library stays loaded to
// the end of the process, as in the core's callers.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "child_process.h"
#include "devmgr_fixture.h"
#include "zep/quorrel_device.h"
#include "zep/quorrel_schema.h"
#include "zep/text.h"

namespace zep::testing {

inline constexpr const char* kCoreSubkey = "SOFTWARE\\Test\\DevmgrCore";

class CoreOwner {
 public:
  explicit CoreOwner(DevmgrRoot& root) {
    const std::filesystem::path base = root.path();
    root.write_registry(std::string("[") + kCoreSubkey + "]\n\"Setting Path\"=\"" + (base / "settings").string() +
                        "\"\n\"Debug Log Path\"=\"" + (base / "log").string() + "\"\n");
    root.root().write("driver.ini", "[*]\nproduct_name=Model A\nmanufacturer=Maker A\n");
    ::setenv("ZEP_SCRIPTED_FAXCTRL", (base / "driver.ini").c_str(), 1);
    const std::string driver = std::string(ZEP_CORE_TEST_LIB_DIR) + "/ScriptedFaxCtrl.so";
    root.root().write("bin/Quorrel.ini",
                      std::string("[initialization]\nsubkey=") + kCoreSubkey +
                          "\n[Setting]\nDevice Event Timer=8000\nDevice Control Timer=60000\nDevice Safe Wait=5\n"
                          "MultiProcess Sync Timer=8000\nFax Stop Timer=3000\nDevice Busy Retry Wait=5\n"
                          "Device Stop Timer=200\nDB Semaphore Timer=5000\n"
                          "[DB Configuration]\nDeviceMax=20\n[Device]\nDLL 01=" + driver +
                          "\n[Specification01]\nDevice Max=20\n[Parameter01]\nparam_num=8\n");
    zep::quorrel_schema::create_database(base / "settings" / zep::quorrel_schema::kDatabaseFile);
    saved_folder_ = std::filesystem::current_path();
    std::filesystem::current_path(base / "bin");
    library_ = ::dlopen((std::string(ZEP_TEST_BIN_DIR) + "/Quorrel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) return;
    add = bound<decltype(&QuorrelDeviceAdd)>("QuorrelDeviceAdd");
    list = bound<decltype(&QuorrelDeviceGetList)>("QuorrelDeviceGetList");
    get_info = bound<decltype(&QuorrelDeviceGetInfo)>("QuorrelDeviceGetInfo");
    set_param = bound<decltype(&QuorrelDeviceSetParam)>("QuorrelDeviceSetParam");
    delete_device = bound<decltype(&QuorrelDeviceDelete)>("QuorrelDeviceDelete");
    const auto control = bound<decltype(&QuorrelDeviceControl)>("QuorrelDeviceControl");
    owner_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{helper_path("device_export_peer"), (base / "bin").string()},
        ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
    if (owner_->read_line().value_or("").rfind("ready ", 0) != 0) return;
    owner_->write_line("control 0 1");
    if (owner_->read_line(std::chrono::seconds(60)).value_or("") != "control 0") return;
    for (int i = 0; i < 500 && control(0, QUORREL_CONTROL_ISSTARTED) != 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ready_ = control(0, QUORREL_CONTROL_ISSTARTED) == 1 && add && list && get_info && set_param && delete_device;
  }

  ~CoreOwner() {
    if (owner_) {
      owner_->write_line("control 0 80000000");
      owner_->read_line(std::chrono::seconds(30));
      owner_->close_stdin();
      owner_->wait_exit(std::chrono::seconds(30));
    }
    if (!saved_folder_.empty()) std::filesystem::current_path(saved_folder_);
  }

  bool ready() const { return ready_; }

  // A network-direct device added to the core (its id; -1 on failure).
  int32_t AddDevice(const std::string& port, const std::string& name) {
    QUORREL_DEVINFO info{};
    zep::text::copy_to_field(info.param.port, port);
    zep::text::copy_to_field(info.param.name, name);
    info.param.recv_enable = 1;
    int32_t id = -6;
    for (int i = 0; i < 100 && id == -6; ++i) id = add(1, &info.param);
    return id < 0 ? -1 : id;
  }

  decltype(&QuorrelDeviceAdd) add = nullptr;
  decltype(&QuorrelDeviceGetList) list = nullptr;
  decltype(&QuorrelDeviceGetInfo) get_info = nullptr;
  decltype(&QuorrelDeviceSetParam) set_param = nullptr;
  decltype(&QuorrelDeviceDelete) delete_device = nullptr;

 private:
  template <typename F>
  F bound(const char* name) {
    return reinterpret_cast<F>(::dlsym(library_, name));
  }

  std::unique_ptr<ChildProcess> owner_;
  std::filesystem::path saved_folder_;
  void* library_ = nullptr;
  bool ready_ = false;
};

}  // namespace zep::testing
